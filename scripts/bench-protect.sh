#!/usr/bin/env bash
# Protecting a large file against copying it and against encrypting it with AES-256-ECB, on the
# same file and the same disk: cp, openssl enc and vorn-cli protect run once each to warm the
# page cache, then alternate ROUNDS times; each timing includes the sync that puts the output on
# the disk. Prints the median MB/s of each, the ratios, and vorn-cli's peak memory for a 1 MiB
# and the large file. The data lives in build/bench-data/ and is removed afterwards.
#   SIZE_MIB=1024 ROUNDS=3 BUILD_DIR=build/bench scripts/bench-protect.sh
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE_MIB=${SIZE_MIB:-1024}
ROUNDS=${ROUNDS:-3}
BUILD_DIR=${BUILD_DIR:-build/bench}
DATA=build/bench-data
CLI="$BUILD_DIR/tools/vorn-cli"

bash scripts/setup.sh
if [ ! -x "$CLI" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_CLIENT=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target vorn-cli
fi

rm -rf "$DATA"
mkdir -p "$DATA/vorn"
trap 'rm -rf "$DATA"' EXIT
INPUT="$DATA/input.mp4"
SMALL="$DATA/small.mp4"
echo "Writing a ${SIZE_MIB} MiB test file to $DATA ..."
head -c "$((SIZE_MIB << 20))" /dev/urandom > "$INPUT"
head -c "$((1 << 20))" /dev/urandom > "$SMALL"
sync
BYTES=$(stat -c %s "$INPUT")
# A throwaway key for the yardstick only.
AES_KEY=$(openssl rand -hex 32)

run_cp() { cp "$INPUT" "$DATA/copy.mp4"; }
run_openssl() { openssl enc -aes-256-ecb -nopad -K "$AES_KEY" -in "$INPUT" -out "$DATA/aes.bin"; }
run_vorn() {
  "$CLI" protect --provision provisioning/dev.ini --plates provisioning/sample-plates.html \
    --out "$DATA/vorn" "$INPUT" >/dev/null
}
clean_outputs() { rm -f "$DATA/copy.mp4" "$DATA/aes.bin" "$DATA"/vorn/*; sync; }

# "<seconds until the command ends> <seconds until its output is on the disk>" for one run of $1.
time_run() {
  clean_outputs
  local start done synced
  start=$(date +%s.%N)
  "$1"
  done=$(date +%s.%N)
  sync
  synced=$(date +%s.%N)
  awk -v s="$start" -v d="$done" -v e="$synced" 'BEGIN { printf "%.4f %.4f\n", d - s, e - s }'
}

TOOLS=(cp openssl vorn)
declare -A LABEL=([cp]="cp" [openssl]="openssl enc -aes-256-ecb" [vorn]="vorn-cli protect")
declare -A RUN_TIMES DISK_TIMES
for tool in "${TOOLS[@]}"; do time_run "run_$tool" >/dev/null; done  # warm-up
for _ in $(seq "$ROUNDS"); do
  for tool in "${TOOLS[@]}"; do
    read -r run disk < <(time_run "run_$tool")
    RUN_TIMES[$tool]+="$run "
    DISK_TIMES[$tool]+="$disk "
  done
done

median() {
  tr ' ' '\n' | grep -v '^$' | sort -g |
    awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
calc() { awk "BEGIN { print $1 }"; }
declare -A RATE CACHED_RATE
echo
echo "File: ${SIZE_MIB} MiB ($BYTES bytes); median of $ROUNDS alternating rounds after a warm-up."
echo "MB/s up to the output on the disk (sync included), and up to the command's end:"
for tool in "${TOOLS[@]}"; do
  RATE[$tool]=$(calc "$BYTES / $(echo "${DISK_TIMES[$tool]}" | median) / 1000000")
  CACHED_RATE[$tool]=$(calc "$BYTES / $(echo "${RUN_TIMES[$tool]}" | median) / 1000000")
  printf '  %-26s %7.0f MB/s  %7.0f MB/s   (on disk after: %ss)\n' "${LABEL[$tool]}" \
    "${RATE[$tool]}" "${CACHED_RATE[$tool]}" "${DISK_TIMES[$tool]% }"
done
for other in cp openssl; do
  printf '  vorn-cli protect / %-12s %5.2f         %5.2f\n' "${other/openssl/openssl enc}" \
    "$(calc "${RATE[vorn]} / ${RATE[$other]}")" \
    "$(calc "${CACHED_RATE[vorn]} / ${CACHED_RATE[$other]}")"
done

peak_kib() {
  clean_outputs
  /usr/bin/time -v "$CLI" protect --provision provisioning/dev.ini \
    --plates provisioning/sample-plates.html --out "$DATA/vorn" "$1" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ {print $2}'
}
echo
echo "Peak memory of vorn-cli protect (maximum resident set size):"
printf '  1 MiB file          %6s KiB\n' "$(peak_kib "$SMALL")"
printf '  %4s MiB file       %6s KiB\n' "$SIZE_MIB" "$(peak_kib "$INPUT")"
