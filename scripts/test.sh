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
# in_background LOG COMMAND...: runs it with its output in LOG, stopped if this script ends first.
in_background() {
  local log=$1
  shift
  "$@" > "$log" 2>&1 &
  background=$!
  trap 'kill "$background" 2> /dev/null || true' EXIT
}
# finished LOG WHAT: waits for it; on failure shows LOG and stops, else its summary lines.
finished() {
  if ! wait "$background"; then
    cat "$1"
    echo "test: $2 failed" >&2
    exit 1
  fi
  trap - EXIT
  grep '^test-windows:' "$1"
}
in_background build/windows-build.log nice -n 19 bash scripts/test-windows.sh --build-only
tests_ok=1
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 || tests_ok=
step "Linux tests done"
finished build/windows-build.log "the Windows cross-build"
[ -n "$tests_ok" ] || { echo "test: Linux tests failed" >&2; exit 1; }
# The Windows tests under wine (one program at a time, mostly waiting on it) beside the sanitizer
# builds, fuzzing and the threaded suites, with clang in build/asan and build/tsan.
in_background build/windows-test.log bash scripts/test-windows.sh --no-build "$BUILD_DIR/cli/vorn-cli"
sanitizers_ok=1
bash scripts/test-sanitizers.sh || sanitizers_ok=
step "sanitizers done"
finished build/windows-test.log "the Windows tests"
step "Windows tests done"
[ -n "$sanitizers_ok" ] || { echo "test: the sanitizer builds' tests failed" >&2; exit 1; }
