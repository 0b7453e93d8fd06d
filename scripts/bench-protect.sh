#!/usr/bin/env bash
# Protecting a large file against copying it and against encrypting it with AES-256-ECB, on the
# same file and the same disk, and protecting many small files in one run.
#
# Large file: cp, openssl enc and vorn-cli protect run once each to warm the page cache, then
# alternate ROUNDS times in that order, so each command always follows the same one; every
# timing starts after the previous output is deleted and synced and includes the sync that puts
# its own output on the disk. Then the same with the input dropped from the page cache before
# each command (needs root; skipped otherwise). Prints the best and the median MB/s of each, up
# to the output being on the disk and up to the command's end, the ratios, and vorn-cli's peak
# memory for a 1 MiB and the large file. Beside them, the device's own rates: the large file read
# with O_DIRECT, and as much written with O_DIRECT and flushed.
# vorn-cli runs as it is (each output flushed to the disk before it is reported done) and with
# --no-sync; BEFORE_CLI=path/to/an/older/vorn-cli adds that build as a row of its own, so that
# before and after run side by side.
# Many files: SMALL_FILES files of SMALL_KIB KiB, then MEDIUM_FILES files of 1 MiB, each in one
# run of cp -r, of vorn-cli protect with --jobs 1 and 2, durable and with --no-sync, and
# (BEFORE_CLI) before, MANY_ROUNDS times each; prints the best and the median time to the
# command's end and with the sync; then the system calls per file (strace -c over the first
# 2,000 small files) and the peak memory for 1,000 files and for all of them.
# The data lives in build/bench-data/ and is removed afterwards.
# LARGE=0 leaves the large file out.
#   SIZE_MIB=1024 ROUNDS=6 SMALL_FILES=100000 SMALL_KIB=4 MEDIUM_FILES=1000 MANY_ROUNDS=3 \
#     BUILD_DIR=build/bench BEFORE_CLI= \
#     scripts/bench-protect.sh
set -euo pipefail
cd "$(dirname "$0")/.."

SIZE_MIB=${SIZE_MIB:-1024}
ROUNDS=${ROUNDS:-6}
SMALL_FILES=${SMALL_FILES:-100000}
SMALL_KIB=${SMALL_KIB:-4}
MEDIUM_FILES=${MEDIUM_FILES:-1000}
MANY_ROUNDS=${MANY_ROUNDS:-3}
BUILD_DIR=${BUILD_DIR:-build/bench}
DATA=$PWD/build/bench-data
CLI="$PWD/$BUILD_DIR/cli/vorn-cli"
BEFORE_CLI=${BEFORE_CLI:-}
PROTECT_ARGS=(protect --provision "$PWD/provisioning/dev.ini" --plates "$PWD/provisioning/sample-plates.html")
PROTECT=("$CLI" "${PROTECT_ARGS[@]}")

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
run_dd() { dd if="$INPUT" of="$DATA/copy.mp4" bs=256K status=none; }
run_openssl() { openssl enc -aes-256-ecb -nopad -K "$AES_KEY" -in "$INPUT" -out "$DATA/aes.bin"; }
run_vorn() { "${PROTECT[@]}" --out "$DATA/vorn" "$INPUT" >/dev/null 2>&1; }
run_nosync() { "${PROTECT[@]}" --no-sync --out "$DATA/vorn" "$INPUT" >/dev/null 2>&1; }
run_before() { "$BEFORE_CLI" "${PROTECT_ARGS[@]}" --out "$DATA/vorn" "$INPUT" >/dev/null 2>&1; }
run_vorn1() { taskset -c 0 "${PROTECT[@]}" --out "$DATA/vorn" "$INPUT" >/dev/null 2>&1; }
run_dd1() { taskset -c 0 dd if="$INPUT" of="$DATA/copy.mp4" bs=256K status=none; }
run_before1() { taskset -c 0 "$BEFORE_CLI" "${PROTECT_ARGS[@]}" --out "$DATA/vorn" "$INPUT" >/dev/null 2>&1; }
clean_outputs() { rm -f "$DATA/copy.mp4" "$DATA/aes.bin" "$DATA"/vorn/* "$DATA"/vorn/.??*; sync; }
drop_caches() { echo 3 > /proc/sys/vm/drop_caches; }

# "<seconds until the command ends> <seconds until its output is on the disk>" for one run of $1;
# $2 = uncached drops the page cache first.
time_run() {
  clean_outputs
  [ "${2:-}" = uncached ] && drop_caches
  local start done synced
  start=$(date +%s.%N)
  "$1"
  done=$(date +%s.%N)
  sync
  synced=$(date +%s.%N)
  awk -v s="$start" -v d="$done" -v e="$synced" 'BEGIN { printf "%.4f %.4f\n", d - s, e - s }'
}

numbers() { tr ' ' '\n' | grep -v '^$' | sort -g; }
median() { numbers | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
best() { numbers | head -n 1; }
calc() { awk "BEGIN { print $1 }"; }

TOOLS=(cp dd openssl vorn nosync dd1 vorn1)
[ -n "$BEFORE_CLI" ] && TOOLS+=(before before1)
declare -A LABEL=([cp]="cp" [dd]="dd bs=256K" [openssl]="openssl enc -aes-256-ecb" [vorn]="vorn-cli protect"
                  [nosync]="vorn-cli protect --no-sync" [vorn1]="vorn-cli, one core (taskset)"
                  [dd1]="dd bs=256K, one core"
                  [before]="vorn-cli protect (before)" [before1]="before, one core (taskset)")

# Runs the rounds for one input state and prints its table.
measure() {  # cached | uncached
  local mode=$1 tool run disk
  local -A RUN_TIMES=() DISK_TIMES=() DISK_BEST=() DISK_MEDIAN=() RUN_BEST=() RUN_MEDIAN=()
  for tool in "${TOOLS[@]}"; do time_run "run_$tool" "$mode" >/dev/null; done  # warm-up
  for _ in $(seq "$ROUNDS"); do
    for tool in "${TOOLS[@]}"; do
      read -r run disk < <(time_run "run_$tool" "$mode")
      RUN_TIMES[$tool]+="$run "
      DISK_TIMES[$tool]+="$disk "
    done
  done
  echo
  echo "Input $mode; ${SIZE_MIB} MiB ($BYTES bytes); best and median of $ROUNDS alternating rounds."
  echo "MB/s up to the output on the disk (sync included) | up to the command's end:"
  printf '  %-26s %8s %8s | %8s %8s\n' "" best median best median
  for tool in "${TOOLS[@]}"; do
    DISK_BEST[$tool]=$(calc "$BYTES / $(echo "${DISK_TIMES[$tool]}" | best) / 1000000")
    DISK_MEDIAN[$tool]=$(calc "$BYTES / $(echo "${DISK_TIMES[$tool]}" | median) / 1000000")
    RUN_BEST[$tool]=$(calc "$BYTES / $(echo "${RUN_TIMES[$tool]}" | best) / 1000000")
    RUN_MEDIAN[$tool]=$(calc "$BYTES / $(echo "${RUN_TIMES[$tool]}" | median) / 1000000")
    printf '  %-26s %8.0f %8.0f | %8.0f %8.0f   (on disk after: %ss)\n' "${LABEL[$tool]}" \
      "${DISK_BEST[$tool]}" "${DISK_MEDIAN[$tool]}" "${RUN_BEST[$tool]}" "${RUN_MEDIAN[$tool]}" \
      "${DISK_TIMES[$tool]% }"
  done
  for other in cp dd openssl; do
    printf '  %-26s %8.2f %8.2f | %8.2f %8.2f\n' "vorn-cli / ${other/openssl/openssl enc}" \
      "$(calc "${DISK_BEST[vorn]} / ${DISK_BEST[$other]}")" \
      "$(calc "${DISK_MEDIAN[vorn]} / ${DISK_MEDIAN[$other]}")" \
      "$(calc "${RUN_BEST[vorn]} / ${RUN_BEST[$other]}")" \
      "$(calc "${RUN_MEDIAN[vorn]} / ${RUN_MEDIAN[$other]}")"
  done
  printf '  %-26s %8.2f %8.2f | %8.2f %8.2f\n' "one core: vorn-cli / dd" \
    "$(calc "${DISK_BEST[vorn1]} / ${DISK_BEST[dd1]}")" \
    "$(calc "${DISK_MEDIAN[vorn1]} / ${DISK_MEDIAN[dd1]}")" \
    "$(calc "${RUN_BEST[vorn1]} / ${RUN_BEST[dd1]}")" \
    "$(calc "${RUN_MEDIAN[vorn1]} / ${RUN_MEDIAN[dd1]}")"
  if [ -n "${DISK_BEST[before1]:-}" ]; then
    printf '  %-26s %8.2f %8.2f | %8.2f %8.2f\n' "one core: vorn-cli / before" \
      "$(calc "${DISK_BEST[vorn1]} / ${DISK_BEST[before1]}")" \
      "$(calc "${DISK_MEDIAN[vorn1]} / ${DISK_MEDIAN[before1]}")" \
      "$(calc "${RUN_BEST[vorn1]} / ${RUN_BEST[before1]}")" \
      "$(calc "${RUN_MEDIAN[vorn1]} / ${RUN_MEDIAN[before1]}")"
  fi
}

if [ "${LARGE:-1}" = 1 ]; then
measure cached
if [ -w /proc/sys/vm/drop_caches ]; then
  measure uncached
  # What the device itself does, bypassing the page cache: a copy whose reading and writing
  # overlap cannot beat the slower of the two.
  device_rate() {  # dd arguments; MB/s of the best of three
    local best=""
    for _ in 1 2 3; do
      clean_outputs
      drop_caches
      local start end
      start=$(date +%s.%N)
      dd "$@" bs=4M status=none
      end=$(date +%s.%N)
      best=$(awk -v b="$best" -v t="$(calc "$end - $start")" 'BEGIN { print (b == "" || t < b) ? t : b }')
    done
    calc "$BYTES / $best / 1000000"
  }
  echo
  echo "The device, O_DIRECT, best of three: read $(device_rate if="$INPUT" of=/dev/null iflag=direct) MB/s," \
       "write with the flush $(device_rate if=/dev/zero of="$DATA/copy.mp4" count=$((BYTES >> 22)) oflag=direct conv=fsync) MB/s"
else
  echo
  echo "Uncached input skipped: dropping the page cache needs root."
fi

peak_kib() {
  clean_outputs
  /usr/bin/time -v "${PROTECT[@]}" --out "$DATA/vorn" "$1" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ {print $2}'
}
echo
echo "Peak memory of vorn-cli protect (maximum resident set size):"
printf '  1 MiB file          %6s KiB\n' "$(peak_kib "$SMALL")"
printf '  %4s MiB file       %6s KiB\n' "$SIZE_MIB" "$(peak_kib "$INPUT")"
fi

# Many files: short names, so that the whole list fits on one command line. Each row is one
# run into an empty folder, timed to its end and with the sync that puts its outputs on the disk.
clean_outputs
rm -f "$INPUT"
many_files() {  # count, KiB per file
  local count=$1 kib=$2
  rm -rf "$DATA/many" "$DATA/many-out"
  mkdir -p "$DATA/many"
  echo
  echo "Writing $count files of $kib KiB ..."
  head -c "$((count * kib * 1024))" /dev/urandom |
    (cd "$DATA/many" && split -b "$((kib * 1024))" -a 6 -d --additional-suffix=.mp4 - f)
  sync
  echo "$count files of $kib KiB in one run:"
  many_row() {  # label, command... (run inside the input folder; the output folder follows)
    local label=$1 start done synced round times=""
    shift
    for ((round = 0; round < MANY_ROUNDS; round++)); do
      rm -rf "$DATA/many-out" && sync
      start=$(date +%s.%N)
      (cd "$DATA/many" && "$@")
      done=$(date +%s.%N)
      sync
      synced=$(date +%s.%N)
      times+="$(awk -v s="$start" -v d="$done" -v e="$synced" 'BEGIN { printf "%.4f %.4f", d - s, e - s }')"$'\n'
    done
    # Best and median of the rounds, to the end and with the sync (mawk has no sort of its own).
    local ends syncs
    ends=$(printf '%s' "$times" | awk 'NF { print $1 }' | sort -n | tr '\n' ' ')
    syncs=$(printf '%s' "$times" | awk 'NF { print $2 }' | sort -n | tr '\n' ' ')
    awk -v l="$label" -v n="$count" -v b="$((count * kib * 1024))" -v ends="$ends" -v syncs="$syncs" '
      BEGIN {
        k = split(ends, d, " "); split(syncs, e, " "); m = int((k + 1) / 2)
        printf "  %-34s %6.2f / %6.2f s to the end, %6.2f / %6.2f s with the sync: %5.0f / %5.0f µs per file, %5.0f MB/s\n",
               l, d[1], d[m], e[1], e[m], e[1] * 1e6 / n, e[m] * 1e6 / n, b / e[m] / 1e6 }'
  }
  many_row "cp -r" cp -r . "$DATA/many-out"
  for jobs in 1 2; do
    many_row "vorn-cli protect --jobs $jobs" sh -c 'mkdir "$0" && exec "$@" --jobs '$jobs' --out "$0" f*.mp4 >/dev/null 2>&1' \
      "$DATA/many-out" "${PROTECT[@]}"
    many_row "vorn-cli protect --no-sync --jobs $jobs" \
      sh -c 'mkdir "$0" && exec "$@" --no-sync --jobs '$jobs' --out "$0" f*.mp4 >/dev/null 2>&1' "$DATA/many-out" "${PROTECT[@]}"
  done
  if [ -n "$BEFORE_CLI" ]; then
    many_row "vorn-cli protect (before)" sh -c 'mkdir "$0" && exec "$@" --out "$0" f*.mp4 >/dev/null 2>&1' \
      "$DATA/many-out" "$BEFORE_CLI" "${PROTECT_ARGS[@]}"
    many_row "vorn-cli protect --no-sync (before)" sh -c 'mkdir "$0" && exec "$@" --no-sync --out "$0" f*.mp4 >/dev/null 2>&1' \
      "$DATA/many-out" "$BEFORE_CLI" "${PROTECT_ARGS[@]}"
  fi
}
many_files "$SMALL_FILES" "$SMALL_KIB"
# System calls per file and peak memory against the number of files, on the small files.
calls_per_file() {  # vorn-cli; over the first 2,000 files
  local files=(f00[01]*.mp4)
  rm -rf "$DATA/many-out" && mkdir "$DATA/many-out"
  strace -f -c -o "$DATA/calls" "$1" "${PROTECT_ARGS[@]}" --out "$DATA/many-out" "${files[@]}" > /dev/null 2>&1
  awk -v n="${#files[@]}" '$NF == "total" { printf "%.1f", $4 / n }' "$DATA/calls"
}
peak_many() {  # vorn-cli, how many files; KiB
  rm -rf "$DATA/many-out" && mkdir "$DATA/many-out"
  (cd "$DATA/many" && ls | head -n "$2" | tr '\n' '\0' |
    /usr/bin/time -v "$1" "${PROTECT_ARGS[@]}" --out "$DATA/many-out" --inputs-from - -0 2>&1 >/dev/null) |
    awk -F': ' '/Maximum resident set size/ {print $2}'
}
echo
cd "$DATA/many"
if command -v strace > /dev/null && [ "$SMALL_FILES" -ge 2000 ]; then
  echo "System calls per file of $SMALL_KIB KiB (strace -c, 2,000 files): vorn-cli $(calls_per_file "$CLI")" \
       "${BEFORE_CLI:+, before $(calls_per_file "$BEFORE_CLI")}"
fi
echo "Peak memory of vorn-cli protect: 1,000 files $(peak_many "$CLI" 1000) KiB," \
     "$SMALL_FILES files $(peak_many "$CLI" "$SMALL_FILES") KiB"
cd - > /dev/null
many_files "$MEDIUM_FILES" 1024
