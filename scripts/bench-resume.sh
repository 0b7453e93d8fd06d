#!/usr/bin/env bash
# A resumed run over a finished library: FILES files of SIZE_KIB KiB are protected once, then
# `vorn-cli protect --skip-done` runs over the same inputs again, ROUNDS times. Prints the time of
# the resume run and what it read: rchar (bytes through read and pread, page cache or not) and
# read_bytes (bytes fetched from the disk) of /proc/PID/io, the read and pread64 calls strace
# counts, and, for comparison, the same figures of a run with an empty list (the provisioning and
# the template table only). DROP_CACHES=1 (root) adds a resume with the page cache dropped first,
# as after a reboot. BEFORE_CLI=path/to/an/older/vorn-cli adds that build's resume as a row.
# The data (FILES * SIZE_KIB * 2 of disk: inputs and outputs) lives in build/bench-resume/ and
# is removed afterwards.
#   FILES=10000 SIZE_KIB=1024 ROUNDS=5 BUILD_DIR=build/bench DROP_CACHES=0 BEFORE_CLI= scripts/bench-resume.sh
set -euo pipefail
cd "$(dirname "$0")/.."

FILES=${FILES:-10000}
SIZE_KIB=${SIZE_KIB:-1024}
ROUNDS=${ROUNDS:-5}
BUILD_DIR=${BUILD_DIR:-build/bench}
DROP_CACHES=${DROP_CACHES:-0}
BEFORE_CLI=${BEFORE_CLI:-}
DATA=$PWD/build/bench-resume
CLI="$PWD/$BUILD_DIR/cli/vorn-cli"
PROTECT_ARGS=(protect --provision "$PWD/provisioning/dev.ini" --plates "$PWD/provisioning/sample-plates.html")

if [ ! -x "$CLI" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_CLIENT=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target vorn-cli
fi

rm -rf "$DATA"
mkdir -p "$DATA/in" "$DATA/out"
trap 'rm -rf "$DATA"' EXIT
echo "Writing $FILES files of $SIZE_KIB KiB to $DATA/in ..."
head -c "$((FILES * SIZE_KIB * 1024))" /dev/urandom |
  (cd "$DATA/in" && split -b "$((SIZE_KIB * 1024))" -a 6 -d --additional-suffix=.mp4 - f)
echo "Protecting them once ..."
(cd "$DATA/in" && "$CLI" "${PROTECT_ARGS[@]}" --no-sync --out "$DATA/out" f*.mp4 >/dev/null)
sync

# "<seconds> <rchar> <read_bytes> <skipped>" of one run of vorn-cli ($1) over the inputs ($2:
# "all" or "none"); the names are given on the command line, so that no list adds to the reads.
# A reaped child's I/O counts are added to its parent's, so the shell that ran it reads them from
# its own /proc/PID/io; the shell itself reads nothing meanwhile.
measure_run() {
  local cli=$1 inputs=$2 line skipped names=()
  [ "$inputs" = all ] && names=("$DATA"/in/f*.mp4)
  line=$(bash -c '
    start=$(date +%s.%N)
    "$@" > "'"$DATA"'/report"
    end=$(date +%s.%N)
    echo "$start $end $(awk "/^rchar/ {r=\$2} /^read_bytes/ {b=\$2} END {print r, b}" /proc/$$/io)"
  ' _ "$cli" "${PROTECT_ARGS[@]}" --skip-done --json --out "$DATA/out" --inputs-from /dev/null "${names[@]}")
  skipped=$(tail -n 1 "$DATA/report" | sed -n 's/.*"skipped":\([0-9]*\).*/\1/p')
  echo "$line $skipped" | awk '{ printf "%.3f %d %d %s\n", $2 - $1, $3, $4, $5 }'
}

numbers() { tr ' ' '\n' | grep -v '^$' | sort -g; }
median() { numbers | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# One row: the median time of ROUNDS resumes, and the reads of the last one.
row() {  # label, vorn-cli
  local label=$1 cli=$2 times="" seconds rchar bytes skipped base_rchar base_bytes
  read -r _ base_rchar base_bytes _ < <(measure_run "$cli" none)
  for _ in $(seq "$ROUNDS"); do
    read -r seconds rchar bytes skipped < <(measure_run "$cli" all)
    times+="$seconds "
  done
  printf '  %-30s %7.3f s (median of %s), %s of %s skipped; read %9d bytes (%7d over an empty list: %5.1f per file), %d from the disk\n' \
    "$label" "$(echo "$times" | median)" "$ROUNDS" "$skipped" "$FILES" "$rchar" "$((rchar - base_rchar))" \
    "$(awk -v d="$((rchar - base_rchar))" -v n="$FILES" 'BEGIN { print d / n }')" "$bytes"
}

echo
echo "Resume over $FILES finished files of $SIZE_KIB KiB ($((FILES * SIZE_KIB / 1024)) MiB), page cache warm:"
row "vorn-cli protect --skip-done" "$CLI"
[ -n "$BEFORE_CLI" ] && row "the same, before" "$BEFORE_CLI"

if [ "$DROP_CACHES" = 1 ] && [ -w /proc/sys/vm/drop_caches ]; then
  sync
  echo 3 > /proc/sys/vm/drop_caches
  read -r seconds rchar bytes skipped < <(measure_run "$CLI" all)
  echo "Page cache dropped first: $seconds s, $skipped skipped; read $rchar bytes, $bytes from the disk"
fi

if command -v strace > /dev/null; then
  count_calls() {  # label, names...
    local label=$1
    shift
    strace -f -c -e trace=read,pread64 -o "$DATA/calls" \
      "$CLI" "${PROTECT_ARGS[@]}" --skip-done --out "$DATA/out" --inputs-from /dev/null "$@" >/dev/null 2>&1
    printf '  %-30s %s\n' "$label" "$(awk '$NF == "read" || $NF == "pread64" { printf "%s %d  ", $NF, $4 }' "$DATA/calls")"
  }
  echo
  echo "System calls that read (strace -f -c):"
  count_calls "resume over $FILES files" "$DATA"/in/f*.mp4
  count_calls "empty list"
fi
