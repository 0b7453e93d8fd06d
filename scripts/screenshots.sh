#!/usr/bin/env bash
# Captures the portal (start page, sign-in page, a refused certificate, an unencrypted remote
# service), the workbench (a row in every status, just after a drop, a failed row with its reason,
# with an output folder chosen after the files, with a remembered folder gone, in the middle of a
# batch with its progress bar and of a check, after a check of its outputs, during a file's
# final flush and Cancel then, without a template) and the About box under Xvfb into
# build/screenshots/: in Chinese at 100 % in the folder itself, in English in en/, and in Chinese
# at 200 % scale (QT_SCALE_FACTOR=2) in scale-200/.
# The sign-in page comes from the stand-in service when it is built, else from a stand-in page
# of the screenshot tool.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/client-common.sh
build_client vorn-screenshots
OUT=build/screenshots
mkdir -p "$OUT" "$OUT/en" "$OUT/scale-200"
SERVICE_ARGS=()
if start_devservice 0 600; then
  SERVICE_ARGS=(--service "$SERVICE_URL")
else
  echo "vorn-devservice not built: the sign-in shot uses the tool's stand-in page."
fi
shoot() {  # shoot FOLDER SCREEN TOOL-ARGS...: one run of the tool on a fresh Xvfb screen
  local folder=$1 screen=$2
  shift 2
  xvfb-run -a -s "-screen 0 ${screen}x24" \
    "$BUILD_DIR/app/vorn-screenshots" --out "$folder" "${SERVICE_ARGS[@]}" "$@"
}
shoot "$OUT" 1280x1024 --lang zh
shoot "$OUT/en" 1280x1024 --lang en
# Twice the pixels for the same windows.
QT_SCALE_FACTOR=2 shoot "$OUT/scale-200" 2560x2048 --lang zh
