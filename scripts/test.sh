#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build/test}
rm -rf "$BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j2
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2
# vorn-cli for Windows, cross-built and run under wine, compared with this build's vorn-cli.
bash scripts/test-windows.sh "$BUILD_DIR/cli/vorn-cli"
# Sanitizer builds, fuzzing and the threaded suites, with clang in build/asan and build/tsan.
bash scripts/test-sanitizers.sh
