#!/usr/bin/env bash
# The main job on the bundled defaults: protects the sample media with the development
# provisioning and the sample template table, then shows the trailers.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build/demo}
if [ ! -x "$BUILD_DIR/cli/vorn-cli" ]; then
  bash scripts/setup.sh
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target vorn-cli
fi
SAMPLES="$BUILD_DIR/samples"
OUT="$BUILD_DIR/demo-output"
mkdir -p "$SAMPLES" "$OUT"
# Sample media: deterministic bytes standing in for a clip and a track.
head -c 3145733 < <(yes "Vorn sample clip") > "$SAMPLES/sample-clip.mp4"
head -c 262147 < <(yes "Vorn sample track") > "$SAMPLES/sample-track.wmv"
"$BUILD_DIR/cli/vorn-cli" protect --provision provisioning/dev.ini \
  --plates provisioning/sample-plates.html --out "$OUT" "$SAMPLES"/*
"$BUILD_DIR/cli/vorn-cli" inspect "$OUT"/*
