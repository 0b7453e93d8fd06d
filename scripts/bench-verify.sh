#!/usr/bin/env bash
# Checking a protected file against protecting it, on the same 1 GiB file: vorn-cli verify with
# and without --source beside vorn-cli protect --no-sync, cmp of the input against a copy of it
# (what verify --source reads), and sha256sum and openssl dgst -sha256 of the protected file
# (what verify without a source hashes). Each command runs on one core (taskset -c 0) and on two
# (taskset -c 0,1), once to warm up, then the commands alternate ROUNDS times in the same order;
# then all again with the page cache dropped before each command (needs root; skipped
# otherwise). Prints the best and the median seconds and MB/s of the protected content, and the
# ratios of verify to protect. BEFORE_CLI=path/to/an/older/vorn-cli adds its verify rows, in the
# first BEFORE_ROUNDS rounds only and without a warm-up of their own (a slow build's rows would
# otherwise take most of the time). A command that fails ends the benchmark.
# The data lives in build/bench-data-verify/ and is removed afterwards.
#   SIZE_MIB=1024 ROUNDS=5 BEFORE_ROUNDS=2 BUILD_DIR=build/bench BEFORE_CLI= scripts/bench-verify.sh
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE_MIB=${SIZE_MIB:-1024}
ROUNDS=${ROUNDS:-5}
BEFORE_ROUNDS=${BEFORE_ROUNDS:-2}
BUILD_DIR=${BUILD_DIR:-build/bench}
DATA=$PWD/build/bench-data-verify
CLI="$PWD/$BUILD_DIR/cli/vorn-cli"
BEFORE_CLI=${BEFORE_CLI:-}
KEYS=(--provision "$PWD/provisioning/dev.ini" --plates "$PWD/provisioning/sample-plates.html")

bash scripts/setup.sh
if [ ! -x "$CLI" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_CLIENT=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target vorn-cli
fi

rm -rf "$DATA"
mkdir -p "$DATA/vorn" "$DATA/again"
trap 'rm -rf "$DATA"' EXIT
INPUT="$DATA/input.mp4"
OUTPUT="$DATA/vorn/input_H.mp4"
echo "Writing a ${SIZE_MIB} MiB test file to $DATA ..."
head -c "$((SIZE_MIB << 20))" /dev/urandom > "$INPUT"
cp "$INPUT" "$DATA/copy.mp4"
"$CLI" protect "${KEYS[@]}" --out "$DATA/vorn" "$INPUT" >/dev/null 2>&1
sync
BYTES=$(stat -c %s "$INPUT")

# Each fails the benchmark when the command does not succeed: a check that fails is not a figure.
run_protect() { rm -f "$DATA"/again/*; "$CLI" protect "${KEYS[@]}" --no-sync --out "$DATA/again" "$INPUT" >/dev/null 2>&1; }
run_source() { "$CLI" verify "${KEYS[@]}" --source "$INPUT" "$OUTPUT" >/dev/null; }
run_digest() { "$CLI" verify "${KEYS[@]}" "$OUTPUT" >/dev/null; }
run_before_source() { "$BEFORE_CLI" verify "${KEYS[@]}" --source "$INPUT" "$OUTPUT" >/dev/null; }
run_before_digest() { "$BEFORE_CLI" verify "${KEYS[@]}" "$OUTPUT" >/dev/null; }
run_cmp() { cmp "$INPUT" "$DATA/copy.mp4"; }
run_sha256sum() { sha256sum "$OUTPUT" >/dev/null; }
run_openssl() { openssl dgst -sha256 "$OUTPUT" >/dev/null; }
drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }

TOOLS=(protect source digest cmp sha256sum openssl)
[ -n "$BEFORE_CLI" ] && TOOLS+=(before_source before_digest)
declare -A LABEL=([protect]="vorn-cli protect --no-sync" [source]="vorn-cli verify --source"
                  [digest]="vorn-cli verify (SHA-256)" [cmp]="cmp input copy"
                  [sha256sum]="sha256sum" [openssl]="openssl dgst -sha256"
                  [before_source]="before: verify --source" [before_digest]="before: verify")

seconds_of() {  # cpus mode tool
  [ "$2" = uncached ] && drop_caches
  local start end
  start=$(date +%s.%N)
  taskset -c "$1" bash -c "$(declare -f "run_$3"); $(declare -p CLI BEFORE_CLI KEYS INPUT OUTPUT DATA); run_$3" ||
    { echo "failed: ${LABEL[$3]} on cpus $1" >&2; kill -TERM $$; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
numbers() { tr ' ' '\n' | grep -v '^$' | sort -g; }
median() { numbers | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
best() { numbers | head -n 1; }
calc() { awk "BEGIN { print $1 }"; }

measure() {  # cached | uncached
  local mode=$1 cpus tool
  local -A TIMES=() MEDIAN=() BEST=()
  for cpus in 0 0,1; do
    for tool in "${TOOLS[@]}"; do
      [[ $tool == before_* ]] || seconds_of "$cpus" "$mode" "$tool" >/dev/null
    done
  done
  for round in $(seq "$ROUNDS"); do
    for cpus in 0 0,1; do
      for tool in "${TOOLS[@]}"; do
        [[ $tool == before_* && $round -gt $BEFORE_ROUNDS ]] && continue
        TIMES[$cpus/$tool]+="$(seconds_of "$cpus" "$mode" "$tool") "
      done
    done
  done
  echo
  echo "Input $mode; ${SIZE_MIB} MiB; best / median of $ROUNDS alternating rounds; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '  %-28s %21s | %21s\n' "" "one core: s (MB/s)" "two cores: s (MB/s)"
  for tool in "${TOOLS[@]}"; do
    printf '  %-28s' "${LABEL[$tool]}"
    for cpus in 0 0,1; do
      BEST[$cpus/$tool]=$(echo "${TIMES[$cpus/$tool]}" | best)
      MEDIAN[$cpus/$tool]=$(echo "${TIMES[$cpus/$tool]}" | median)
      printf ' %5.2f / %5.2f (%5.0f) |' "${BEST[$cpus/$tool]}" "${MEDIAN[$cpus/$tool]}" \
        "$(calc "$BYTES / ${MEDIAN[$cpus/$tool]} / 1000000")"
    done
    echo
  done
  for tool in source digest; do
    printf '  %-28s' "${LABEL[$tool]#vorn-cli } ÷ protect"
    for cpus in 0 0,1; do
      printf ' %5.2f / %5.2f         |' "$(calc "${BEST[$cpus/$tool]} / ${BEST[$cpus/protect]}")" \
        "$(calc "${MEDIAN[$cpus/$tool]} / ${MEDIAN[$cpus/protect]}")"
    done
    echo
  done
}

measure cached
if [ -w /proc/sys/vm/drop_caches ]; then
  measure uncached
  best_direct=""
  for _ in 1 2 3; do
    drop_caches
    start=$(date +%s.%N)
    dd if="$INPUT" of=/dev/null bs=4M iflag=direct status=none
    t=$(calc "$(date +%s.%N) - $start")
    best_direct=$(awk -v b="$best_direct" -v t="$t" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo
  echo "The device, O_DIRECT, best of three: read $(calc "$BYTES / $best_direct / 1000000") MB/s"
else
  echo
  echo "Uncached input skipped: dropping the page cache needs root."
fi
