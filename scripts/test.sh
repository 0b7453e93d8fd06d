#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

step_start=$(date +%s)
step() { local now; now=$(date +%s); echo "== $1 ($((now - step_start)) s since the start)"; }

bash scripts/setup.sh
# Compiles are cached between runs on one machine (every build below, the sanitizer and Windows
# builds too); paths are taken relative to the checkout, so another clone of the same sources
# hits the cache. A new machine compiles everything.
if command -v ccache > /dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
BUILD_DIR=${BUILD_DIR:-build/test}
rm -rf "$BUILD_DIR" build/windows
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j2
step "Linux build done"
# vorn-cli and the desktop client for Windows are cross-built at the lowest priority beside the
# Linux tests, which spend much of their time waiting on browsers, daemons and disks (on a new
# machine the Qt for MinGW first, once; it is cached outside the checkout); then run under wine
# and compared with this build's vorn-cli and workbench.
mkdir -p build
nice -n 19 bash scripts/test-windows.sh --build-only > build/windows-build.log 2>&1 &
windows_build=$!
trap 'kill "$windows_build" 2> /dev/null || true' EXIT
tests_ok=1
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 || tests_ok=
step "Linux tests done"
if ! wait "$windows_build"; then
  cat build/windows-build.log
  echo "test: the Windows cross-build failed" >&2
  exit 1
fi
trap - EXIT
grep '^test-windows:' build/windows-build.log
[ -n "$tests_ok" ] || { echo "test: Linux tests failed" >&2; exit 1; }
# The Windows tests under wine (one program at a time, mostly waiting on it) beside the sanitizer
# builds, fuzzing and the threaded suites, with clang in build/asan and build/tsan.
bash scripts/test-windows.sh --no-build "$BUILD_DIR/cli/vorn-cli" > build/windows-test.log 2>&1 &
windows_tests=$!
trap 'kill "$windows_tests" 2> /dev/null || true' EXIT
sanitizers_ok=1
bash scripts/test-sanitizers.sh || sanitizers_ok=
step "sanitizers done"
if ! wait "$windows_tests"; then
  cat build/windows-test.log
  echo "test: the Windows tests failed" >&2
  exit 1
fi
trap - EXIT
grep '^test-windows:' build/windows-test.log
step "Windows tests done"
[ -n "$sanitizers_ok" ] || { echo "test: the sanitizer builds' tests failed" >&2; exit 1; }
