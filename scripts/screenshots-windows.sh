#!/usr/bin/env bash
# Captures the Windows build's workbench (the same scenes as scripts/screenshots.sh) and About box
# under wine on an Xvfb screen into build/screenshots-windows/: in Chinese in the folder itself,
# in English in en/, and in Chinese at 200 % (the prefix's display at 192 dpi) in scale-200/.
# The portal is left out: wine's browser control draws nothing. Needs the client's cross-build
# (scripts/test-windows.sh --build-only, or WINDOWS_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${WINDOWS_BUILD_DIR:-build/windows}
tool=$BUILD_DIR/app/vorn-screenshots.exe
[ -f "$tool" ] || { echo "screenshots-windows: $tool not built (scripts/test-windows.sh --build-only)" >&2; exit 1; }
OUT=$PWD/build/screenshots-windows
mkdir -p "$OUT/en" "$OUT/scale-200" "$BUILD_DIR/app/translations"
cp /usr/share/qt6/translations/{qt,qtbase,qtmultimedia}_zh_CN.qm "$BUILD_DIR/app/translations/"
export WINEPREFIX=$(mktemp -d /tmp/vorn-wine-shots.XXXXXX) WINEDEBUG=-all
# One Xvfb screen for every run: the prefix's desktop is made on it at its first start.
for display in $(seq 140 199); do [ -e "/tmp/.X$display-lock" ] || break; done
Xvfb ":$display" -screen 0 2560x2048x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=:$display
wineboot -i > /dev/null 2>&1
dpi() { wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f > /dev/null 2>&1; }
shoot() {  # shoot FOLDER LANGUAGE
  (cd "$BUILD_DIR/app" &&
     wine ./vorn-screenshots.exe --out "$(winepath -w "$1")" --lang "$2" -platform windows:dialogs=none)
}
shoot "$OUT" zh
shoot "$OUT/en" en
dpi 192
shoot "$OUT/scale-200" zh
