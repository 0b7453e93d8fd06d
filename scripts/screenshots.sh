#!/usr/bin/env bash
# Captures the portal (start page, sign-in page), the workbench (a row in every status, just after
# a drop, a failed row with its reason, in the middle of a batch with its progress bar) and the
# About box under Xvfb into build/screenshots/.
# The sign-in page comes from the stand-in service when it is built, else from a stand-in page
# of the screenshot tool.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/client-common.sh
build_client vorn-screenshots
OUT=build/screenshots
mkdir -p "$OUT"
SERVICE_ARGS=()
if start_devservice 0 120; then
  SERVICE_ARGS=(--service "$SERVICE_URL")
else
  echo "vorn-devservice not built: the sign-in shot uses the tool's stand-in page."
fi
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$BUILD_DIR/app/vorn-screenshots" --out "$OUT" "${SERVICE_ARGS[@]}"
