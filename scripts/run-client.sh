#!/usr/bin/env bash
# Opens the desktop client against the stand-in service on 127.0.0.1:3740 (demo account
# demo / vorn-demo). Without a display it runs the headless demo instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): running the headless demo instead."
  exec bash scripts/demo.sh
fi

source scripts/client-common.sh
build_client vorn
if ! start_devservice 3740 14400; then
  echo "The stand-in service vorn-devservice is not available in this checkout or build." >&2
  exit 1
fi
echo "Stand-in service at $SERVICE_URL; sign in as demo / vorn-demo."
"$BUILD_DIR/app/vorn"
