#!/usr/bin/env bash
# vorn-cli watch: the time from a small file's last write to its output being complete (settle
# time 0), N files dropped at once against `vorn-cli protect` over the same files, and the
# watcher's memory and CPU while idle over M watched files.
# usage: bench-watch.sh BUILD_DIR [N=10000] [M=100000]
set -euo pipefail
BUILD=$1 N=${2:-10000} M=${3:-100000}
CLI="$BUILD/cli/vorn-cli"
SRC=$(cd "$(dirname "$0")/.." && pwd)
PLATES="$SRC/provisioning/sample-plates.html"
W=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$W"' EXIT
now() { date +%s%N; }
done_lines() { grep -c '"status":"done"' "$1" 2>/dev/null || true; }
wait_done() { while [ "$(done_lines "$1")" -lt "$2" ]; do sleep 0.01; done; }

# 1. Latency: 20 files of 4 KiB, one at a time, from the write's end to the output's "done" line.
mkdir -p "$W/l/in" "$W/l/out" "$W/l/stage"
"$CLI" watch --json --settle 0 --plates "$PLATES" --out "$W/l/out" "$W/l/in" > "$W/l/log" 2>/dev/null &
sleep 1
total=0
for i in $(seq 20); do
  head -c 4096 /dev/urandom > "$W/l/stage/f$i.mp4"
  start=$(now); mv "$W/l/stage/f$i.mp4" "$W/l/in/"; wait_done "$W/l/log" "$i"
  total=$((total + $(now) - start))
done
kill -TERM %1; wait %1 || true
echo "latency, 4 KiB file moved in, settle 0: $((total / 20 / 1000)) us average over 20 (includes polling the log every 10 ms)"

# 2. N files of 64 KiB dropped at once (moved in), against protect over the same files.
mkdir -p "$W/d/in" "$W/d/out" "$W/d/stage" "$W/d/pout"
for i in $(seq "$N"); do head -c 65536 /dev/urandom > "$W/d/stage/f$i.mp4"; done
"$CLI" watch --json --settle 0.5 --plates "$PLATES" --out "$W/d/out" "$W/d/in" > "$W/d/log" 2>/dev/null &
sleep 1
start=$(now)
find "$W/d/stage" -name '*.mp4' -exec mv -t "$W/d/in" {} +
wait_done "$W/d/log" "$N"
watch_ms=$((($(now) - start) / 1000000))
kill -TERM %1; wait %1 || true
start=$(now)
find "$W/d/in" -name '*.mp4' -print0 | "$CLI" protect --plates "$PLATES" --out "$W/d/pout" --inputs-from - -0 --json > /dev/null
protect_ms=$((($(now) - start) / 1000000))
echo "$N files of 64 KiB dropped at once: watch $watch_ms ms to the last done (settle 0.5 s included), protect $protect_ms ms"

# 3. Idle over M watched files (empty files, protected at start), 100 per folder, recursive.
mkdir -p "$W/i/in" "$W/i/out"
for d in $(seq 0 $(((M - 1) / 100))); do
  mkdir "$W/i/in/d$d"
  (cd "$W/i/in/d$d" && touch $(seq -f "f%g.mp4" 1 100))
done
"$CLI" watch --json --recursive --settle 0.5 --plates "$PLATES" --out "$W/i/out" "$W/i/in" > "$W/i/log" 2>/dev/null &
pid=$!
wait_done "$W/i/log" "$M"
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks); sleep 30; after=$(ticks)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
echo "idle over $M files in $((M / 100)) folders: RSS $((rss / 1024)) MiB, CPU $((after - before)) ticks in 30 s"
kill -TERM $pid; wait $pid || true
