# Shared by run-client.sh and screenshots.sh: builds the client targets and starts the
# stand-in service. Source it from the repository root.

BUILD_DIR=${BUILD_DIR:-build/client}

# build_client TARGET...: configures once, then builds the targets (and the stand-in service
# when its sources are there); a no-op when everything is up to date.
build_client() {
  bash scripts/setup.sh
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  local targets=("$@")
  [ -d devservice ] && targets+=(vorn-devservice)
  cmake --build "$BUILD_DIR" -j2 --target "${targets[@]}"
}

devservice_binary() {
  find "$BUILD_DIR" -name vorn-devservice -type f -perm -u+x 2>/dev/null | head -n 1
}

# start_devservice PORT MAX_SECONDS: starts the stand-in service with the demo data and the
# development provisioning, waits for its banner and sets SERVICE_URL and SERVICE_PID.
start_devservice() {
  local binary
  binary=$(devservice_binary)
  if [ -z "$binary" ]; then
    return 1
  fi
  SERVICE_LOG=$(mktemp)
  "$binary" --port "$1" --data devservice/demo-data.ini --provision provisioning/dev.ini \
    --max-seconds "$2" >"$SERVICE_LOG" 2>&1 &
  SERVICE_PID=$!
  trap 'kill "$SERVICE_PID" 2>/dev/null || true; rm -f "$SERVICE_LOG"' EXIT
  for _ in $(seq 1 100); do
    SERVICE_URL=$(sed -n '1s/^listening on //p' "$SERVICE_LOG")
    [ -n "$SERVICE_URL" ] && return 0
    kill -0 "$SERVICE_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "vorn-devservice did not start:" >&2
  cat "$SERVICE_LOG" >&2
  return 1
}
