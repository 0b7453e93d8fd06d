#!/usr/bin/env bash
# The Windows build: cross-builds the engine and vorn-cli with MinGW-w64 into build/windows, runs
# their unit tests and tests/windows_e2e_test.sh under wine (a prefix of its own in a temporary
# folder), and checks the zip and the MSI. With the Qt of scripts/build-qt-mingw.sh (built once
# and cached outside the checkout; VORN_QT_MINGW_PREFIX names another) also the desktop client
# vorn.exe, its tests under wine on an Xvfb screen and tests/windows_client_e2e_test.sh.
# VORN_WINDOWS_CLIENT=0 leaves the client out.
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
# The client's test programs that run under wine and count; client_reported would name those
# that run but only report.
client_tests=(portal_logic_test browser_control_host_test batch_progress_test workbench_test workbench_threads_test
              interface_language_test)
client_reported=()
with_client=1
[ "${VORN_WINDOWS_CLIENT:-1}" != 0 ] || with_client=

missing() { for package in "$@"; do dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || echo "$package"; done; }
install() {
  local sudo=
  [ "$(id -u)" = 0 ] || sudo=sudo
  # Another program may hold the package manager's lock for a while (automatic updates): wait.
  local apt=(apt-get -o DPkg::Lock::Timeout=600)
  $sudo "${apt[@]}" install -y -q --no-install-recommends "$@" > /dev/null ||
    { $sudo "${apt[@]}" update -q > /dev/null && $sudo "${apt[@]}" install -y -q --no-install-recommends "$@" > /dev/null; }
}
build_packages=(g++-mingw-w64-x86-64-posix googletest zip msitools wixl ninja-build dpkg-dev qt6-base-dev-tools
                qt6-translations-l10n xvfb xauth)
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

client_targets=()
qt_option=()
if [ -n "$with_client" ]; then
  client_targets=(vorn vorn_client_package vorn-workbench-batch vorn-screenshots "${client_tests[@]}" "${client_reported[@]}")
fi
if [ -n "$build" ]; then
  if [ -n "$with_client" ]; then
    start=$(seconds)
    # Nothing to do once cached; else about 45 min of work on one core, at the lowest priority.
    qt_prefix=$(bash scripts/build-qt-mingw.sh | tail -n 1)
    qt_option=(-DVORN_QT_MINGW_PREFIX="$qt_prefix")
    echo "test-windows: Qt for MinGW $(took "$start") ($qt_prefix)"
  fi
  start=$(seconds)
  # Release: debugging information would more than double the build (the executables are static).
  mkdir -p "$(dirname "$BUILD_DIR")"
  cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release "${qt_option[@]}" > "$BUILD_DIR.configure.log" 2>&1 ||
    { cat "$BUILD_DIR.configure.log"; exit 1; }
  cmake --build "$BUILD_DIR" -j2 --target vorn-cli "${unit_tests[@]}" vorn_windows_package "${client_targets[@]}"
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
client_package=$BUILD_DIR/packaging/windows/vorn-$version-windows-x64
if [ -n "$with_client" ]; then
  listing=$(unzip -l "$client_package.zip")
  for file in vorn.exe README.txt vorn.sample.ini translations/qt_zh_CN.qm translations/qtbase_zh_CN.qm; do
    grep -q " vorn-$version-windows-x64/$file\$" <<< "$listing" ||
      { echo "test-windows: $file missing from $client_package.zip" >&2; exit 1; }
  done
  if [ -x "$(command -v wixl)" ] && ! grep -q 'vorn.exe' <<< "$(msiinfo export "$client_package.msi" Shortcut)"; then
    echo "test-windows: the client's MSI has no Start-menu entry" >&2
    exit 1
  fi
  echo "test-windows: the client's zip holds its files; its MSI its Start-menu entry"
fi
[ -n "$with_wine" ] && [ -n "$run" ] || exit 0

export WINEPREFIX=$(mktemp -d /tmp/vorn-wine.XXXXXX) WINEDEBUG=-all
xvfb=
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
if [ -n "$with_client" ]; then
  # One Xvfb screen for every wine program: the prefix's desktop is made on it at its first start.
  for display in $(seq 140 199); do [ -e "/tmp/.X$display-lock" ] || break; done
  Xvfb ":$display" -screen 0 2560x2048x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  export DISPLAY=:$display
fi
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

# The desktop client: its test programs in windows of their own on an Xvfb screen, Qt's own file
# dialogs (wine's native one stalls them), Qt's Chinese texts beside each as in the package.
client_time=-
if [ -n "$with_client" ]; then
  start=$(seconds)
  run_gui() {  # run_gui FOLDER PROGRAM ARGS...: under wine on the Xvfb screen
    local folder=$1
    shift
    mkdir -p "$folder/translations"
    cp "$client_package/translations/"*.qm "$folder/translations/"
    (cd "$folder" && wine "$@" -platform windows:dialogs=none)
  }
  for test in "${client_tests[@]}" "${client_reported[@]}"; do
    exe=$(find "$BUILD_DIR" -name "$test.exe" | head -n 1)
    log=$(mktemp /tmp/vorn-wine-test.XXXXXX)
    # Wine takes the charset of file names from the locale: C.UTF-8, which every system has (and
    # which the client takes for Chinese, as it does on Linux).
    if LANG=C.UTF-8 LC_ALL= VORN_EXPECT_LANGUAGE=zh run_gui "$(dirname "$exe")" "./$test.exe" -o "$(winepath -w "$log"),txt" \
         > /dev/null 2>&1; then
      echo "test-windows: $test: $(grep '^Totals' "$log")"
    elif [[ " ${client_reported[*]} " == *" $test "* ]]; then
      echo "test-windows: $test (reported only): $(grep -c '^FAIL' "$log") failed under wine: $(grep '^FAIL' "$log" | cut -c1-120 | tr '\n' ' ')"
    else
      grep -A4 '^FAIL' "$log" | head -n 40 >&2 || tail -n 20 "$log" >&2
      failed+=("$test")
    fi
    rm -f "$log"
  done
  # The client's MSI installs vorn.exe with Qt's texts and a Start-menu entry, and removes them.
  if [ -x "$(command -v wixl)" ]; then
    wine msiexec /i "$(winepath -w "$client_package.msi")" /qn
    installed=$(find "$WINEPREFIX/drive_c" \( -ipath '*/Start Menu/Programs/Vorn/Vorn.lnk' -o \
                     -ipath '*/Program Files/Vorn/Client/vorn.exe' -o -ipath '*/Client/translations/qt_zh_CN.qm' \) | wc -l)
    wine msiexec /x "$(winepath -w "$client_package.msi")" /qn
    if [ "$installed" = 3 ] && [ ! -e "$WINEPREFIX/drive_c/Program Files/Vorn/Client/vorn.exe" ]; then
      echo "test-windows: the client's MSI installs vorn.exe, its texts and its Start-menu entry, and removes them"
    else
      failed+=(client-msi)
    fi
  fi
  linux_build=$(dirname "$(dirname "$linux_cli")")
  if [ -x "$linux_build/workbench/vorn-workbench-batch" ]; then
    bash tests/windows_client_e2e_test.sh "$(find "$BUILD_DIR" -name vorn-workbench-batch.exe | head -n 1)" \
         "$linux_build/workbench/vorn-workbench-batch" "$linux_cli" || failed+=(windows_client_e2e_test)
  else
    echo "test-windows: no Linux workbench batch at $linux_build/workbench to compare with" >&2
    failed+=(windows_client_e2e_test)
  fi
  client_time=$(took "$start")
fi

echo "test-windows: wine prefix $prefix_time, unit tests $unit_time, MSI $msi_time, end-to-end $e2e_time, client $client_time"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test-windows: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test-windows: all passed"
