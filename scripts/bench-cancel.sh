#!/usr/bin/env bash
# How soon a stop takes effect while vorn-cli reads from slow storage: the input lies on a FUSE
# file system that reads at MB_PER_S (bench/slow_fs.cpp; nothing is kept in the page cache
# between runs), vorn-cli protect is sent SIGTERM at a different point of its reading each round,
# and the time from the signal to the process's end is measured. Prints the best, median and
# worst of ROUNDS rounds. Needs root (or fuse rights) for the mount.
#   MB_PER_S=20 SIZE_MIB=256 ROUNDS=8 BUILD_DIR=build/bench CLI=path/to/vorn-cli scripts/bench-cancel.sh
set -euo pipefail
cd "$(dirname "$0")/.."

MB_PER_S=${MB_PER_S:-20}
SIZE_MIB=${SIZE_MIB:-256}
ROUNDS=${ROUNDS:-8}
BUILD_DIR=${BUILD_DIR:-build/bench}
DATA=$PWD/build/bench-cancel
SLOW_FS="$PWD/$BUILD_DIR/bench/vorn-slow-fs"
CLI=${CLI:-$PWD/$BUILD_DIR/cli/vorn-cli}

bash scripts/setup.sh
if [ ! -x "$SLOW_FS" ] || [ ! -x "$CLI" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_CLIENT=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target vorn-cli vorn-slow-fs
fi

rm -rf "$DATA"
mkdir -p "$DATA/backing" "$DATA/slow" "$DATA/out"
cleanup() {
  fusermount3 -u "$DATA/slow" 2>/dev/null || true
  rm -rf "$DATA"
}
trap cleanup EXIT
head -c "$((SIZE_MIB << 20))" /dev/urandom > "$DATA/backing/input.mp4"
"$SLOW_FS" "$DATA/backing" "$DATA/slow" "$MB_PER_S"
for _ in $(seq 100); do [ -e "$DATA/slow/input.mp4" ] && break; sleep 0.05; done

measured=$(dd if="$DATA/slow/input.mp4" of=/dev/null bs=1M count=20 2>&1 | awk '/copied/ {print $(NF-1), $NF}')
echo "Slow storage: limit $MB_PER_S MB/s, dd reads it at $measured; input $SIZE_MIB MiB."

latencies=()
for round in $(seq "$ROUNDS"); do
  rm -f "$DATA"/out/*
  "$CLI" protect --provision "$PWD/provisioning/dev.ini" --plates "$PWD/provisioning/sample-plates.html" \
    --out "$DATA/out" "$DATA/slow/input.mp4" >/dev/null 2>&1 &
  pid=$!
  # A different point of the reading each round.
  sleep "$(awk -v r="$round" 'BEGIN { printf "%.3f", 1 + (r * 0.377) % 1 }')"
  start=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid" || true
  end=$(date +%s.%N)
  latencies+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
done
sorted=$(printf '%s\n' "${latencies[@]}" | sort -g)
echo "Stop latency over $ROUNDS rounds (SIGTERM to the process's end), seconds:"
echo "  best $(head -n1 <<<"$sorted"), median $(awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}' <<<"$sorted"), worst $(tail -n1 <<<"$sorted")"
echo "  all: ${latencies[*]}"

# The same input protected whole: reading a chunk at a time must still keep the link busy.
rm -f "$DATA"/out/*
start=$(date +%s.%N)
"$CLI" protect --provision "$PWD/provisioning/dev.ini" --plates "$PWD/provisioning/sample-plates.html" \
  --out "$DATA/out" "$DATA/slow/input.mp4" >/dev/null 2>&1
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v b="$((SIZE_MIB << 20))" \
  'BEGIN { printf "Protected whole in %.2f s: %.1f MB/s\n", e - s, b / (e - s) / 1e6 }'
