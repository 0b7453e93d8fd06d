#!/usr/bin/env bash
# The Windows build: cross-builds the engine and vorn-cli with MinGW-w64 into build/windows, runs
# their unit tests and tests/windows_e2e_test.sh under wine (a prefix of its own in a temporary
# folder), and checks the zip and the MSI.
#   scripts/test-windows.sh [--build-only | --no-build] [LINUX_VORN_CLI]
# LINUX_VORN_CLI (or $VORN_LINUX_CLI; default build/test/cli/vorn-cli) is the Linux build the
# Windows outputs are compared with byte for byte. --build-only installs, cross-builds and checks
# the package; --no-build runs the tests on the build already there (scripts/test.sh builds
# beside the Linux tests, then tests).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
BUILD_DIR=${WINDOWS_BUILD_DIR:-build/windows}
build=1 run=1
case "${1:-}" in
  --build-only) run=; shift ;;
  --no-build) build=; shift ;;
esac
linux_cli=${1:-${VORN_LINUX_CLI:-build/test/cli/vorn-cli}}
# The unit tests that run under wine; the other test programs are not even built.
unit_tests=(vorn_platform_tests vorn_templates_tests vorn_engine_tests vorn_cipher_path_tests vorn_settings_tests
            vorn_plate_order_tests vorn_cli_commands_tests)

missing() { for package in "$@"; do dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || echo "$package"; done; }
install() {
  local sudo=
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y -q --no-install-recommends "$@" > /dev/null || { $sudo apt-get update -q > /dev/null && $sudo apt-get install -y -q --no-install-recommends "$@" > /dev/null; }
}
build_packages=(g++-mingw-w64-x86-64-posix googletest zip msitools wixl)
mapfile -t need < <(missing "${build_packages[@]}")
[ ${#need[@]} = 0 ] || install "${need[@]}"
with_wine=1
mapfile -t need < <(missing wine wine64)
if [ ${#need[@]} -gt 0 ] && ! install "${need[@]}"; then
  echo "test-windows: wine cannot be installed here (${need[*]}): building only, no test runs" >&2
  with_wine=
fi

seconds() { date +%s%N; }
took() { local ms=$(( ($(seconds) - $1) / 1000000 )); printf '%d.%d s' $((ms / 1000)) $((ms % 1000 / 100)); }

if [ -n "$build" ]; then
  start=$(seconds)
  # Release: debugging information would more than double the build (the executables are static).
  mkdir -p "$(dirname "$BUILD_DIR")"
  cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release > "$BUILD_DIR.configure.log" 2>&1 || { cat "$BUILD_DIR.configure.log"; exit 1; }
  cmake --build "$BUILD_DIR" -j2 --target vorn-cli "${unit_tests[@]}" vorn_windows_package
  echo "test-windows: cross-build $(took "$start")"
fi

version=$(sed -n 's/^project(Vorn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=$BUILD_DIR/packaging/windows/vorn-cli-$version-windows-x64
listing=$(unzip -l "$package.zip")
for file in vorn-cli.exe README.txt vorn.sample.ini; do
  grep -q " vorn-cli-$version-windows-x64/$file\$" <<< "$listing" || { echo "test-windows: $file missing from $package.zip" >&2; exit 1; }
done
if [ -x "$(command -v wixl)" ] && ! grep -q 'PATH' <<< "$(msiinfo export "$package.msi" Environment)"; then
  echo "test-windows: the MSI puts nothing on the PATH" >&2
  exit 1
fi
echo "test-windows: the zip holds its files; the MSI its PATH entry"
[ -n "$with_wine" ] && [ -n "$run" ] || exit 0

export WINEPREFIX=$(mktemp -d /tmp/vorn-wine.XXXXXX) WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
start=$(seconds)
# One wine server for every run: each program then starts in a fraction of a second.
wineserver -p
wineboot -i > /dev/null 2>&1
prefix_time=$(took "$start")

start=$(seconds)
failed=()
for test in "${unit_tests[@]}"; do
  exe=$(find "$BUILD_DIR" -name "$test.exe" | head -n 1)
  # Run from its build folder, as ctest would; the tests find their fixtures by absolute path (Z:).
  if ! (cd "$(dirname "$exe")" && wine "./$test.exe" --gtest_brief=1); then failed+=("$test"); fi
done
unit_time=$(took "$start")

# The MSI installs into the prefix and puts vorn-cli on the PATH of a new console.
start=$(seconds)
if [ -x "$(command -v wixl)" ]; then
  wine msiexec /i "$(winepath -w "$package.msi")" /qn
  if wine cmd /c "vorn-cli --version" | grep -q "vorn-cli $version"; then echo "test-windows: MSI: vorn-cli on the PATH"
  else failed+=(msi); fi
  wine msiexec /x "$(winepath -w "$package.msi")" /qn
fi
msi_time=$(took "$start")

start=$(seconds)
if [ -x "$linux_cli" ]; then
  bash tests/windows_e2e_test.sh "$BUILD_DIR/cli/vorn-cli.exe" "$linux_cli" || failed+=(windows_e2e_test)
else
  echo "test-windows: no Linux vorn-cli at $linux_cli to compare with: end-to-end test not run" >&2
  failed+=(windows_e2e_test)
fi
e2e_time=$(took "$start")

echo "test-windows: wine prefix $prefix_time, unit tests $unit_time, MSI $msi_time, end-to-end $e2e_time"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test-windows: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test-windows: all passed"
