#!/usr/bin/env bash
# vorn-cli.exe under wine against the Linux vorn-cli: the protected files of both must be the
# same bytes. Chinese names, two inputs whose names differ only in case (one file on Windows),
# a file over 4 GiB, an output replaced, --skip-done, a stop by Ctrl-C, a watched folder, and a
# CR LF list with the standard output read back.
#   tests/windows_e2e_test.sh WINDOWS_VORN_CLI_EXE LINUX_VORN_CLI
# Runs in a wine prefix of its own unless WINEPREFIX is set (scripts/test-windows.sh sets it).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
win_cli=$(realpath "$1")
linux_cli=$(realpath "$2")

work=$(mktemp -d /tmp/vorn-windows-e2e.XXXXXX)
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$work/prefix
  own_prefix=1
fi
export WINEDEBUG=-all
cleanup() {
  [ -z "$own_prefix" ] || wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# The Windows name of a Linux path: wine shows / as drive Z:.
win() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
run_win() { wine "$win_cli" "$@"; }

provision=$source_dir/provisioning/dev.ini
plates=$source_dir/provisioning/sample-plates.html
cp "$provision" "$work/vorn.ini"
cp "$plates" "$work/plates.html"
win_common=(--provision "$(win "$work/vorn.ini")" --plates "$(win "$work/plates.html")")
linux_common=(--provision "$work/vorn.ini" --plates "$work/plates.html")

mkdir -p "$work/in/素材" "$work/upper" "$work/lower" "$work/big" "$work/win" "$work/linux"
head -c 100007 /dev/urandom > "$work/in/素材/样片一.mp4"   # a tail shorter than a block
head -c 64 /dev/urandom > "$work/in/素材/片二.avi"
: > "$work/in/素材/空.wmv"
head -c 5000 /dev/urandom > "$work/upper/Clip.MP4"
head -c 6000 /dev/urandom > "$work/lower/clip.mp4"
# Just over 4 GiB, sparse but for a few marks, so its size and offsets need 64 bits.
truncate -s $(( (4 << 30) + 33 )) "$work/big/large.mov"
for offset in 0 $(( (4 << 30) - 7 )) $(( (4 << 30) + 20 )); do
  printf 'mark-%s' "$offset" | dd of="$work/big/large.mov" bs=1 seek="$offset" conv=notrunc status=none
done

# The Linux outputs, each input on its own so no name is numbered.
for input in "$work/in/素材/样片一.mp4" "$work/in/素材/片二.avi" "$work/in/素材/空.wmv" "$work/upper/Clip.MP4" \
             "$work/lower/clip.mp4"; do
  out=$work/linux/$(basename "$(dirname "$input")")-$(basename "$input")
  mkdir -p "$out"
  "$linux_cli" protect "${linux_common[@]}" --out "$out" "$input" > /dev/null
done
# The large file's Linux output is made meanwhile, on the other core.
mkdir -p "$work/linux/big"
"$linux_cli" protect "${linux_common[@]}" --no-sync --out "$work/linux/big" "$work/big/large.mov" > /dev/null 2>&1 &
linux_big=$!

same_bytes() {  # windows_file linux_file what
  if cmp -s "$1" "$2"; then pass "$3: the same bytes as on Linux"; else fail "$3: differs from the Linux output"; fi
}

# 1. A stop by Ctrl-C (wine passes SIGINT to the console's handler) drops the file in hand.
wine "$win_cli" protect "${win_common[@]}" --out "$(win "$work/win")" "$(win "$work/big/large.mov")" > "$work/stop.out" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  [ -n "$(find "$work/win" -type f -name '.*.vorn-partial' | head -n 1)" ] && break  # its temporary file
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -INT "$pid" 2>/dev/null || true
set +e; wait "$pid"; code=$?; set -e
if [ "$code" = 1 ] && [ -z "$(ls -A "$work/win")" ]; then
  pass "Ctrl-C stops protect (exit 1) and leaves nothing behind"
elif [ "$code" = 1 ]; then
  fail "Ctrl-C left files: $(ls -A "$work/win" | tr '\n' ' ')"
else
  fail "Ctrl-C: exit $code, not 1: $(tail -n 3 "$work/stop.out")"
fi
rm -rf "$work/win" && mkdir -p "$work/win"

# 2. Protect: Chinese names, the case pair into one folder, a user's file at an output path
# (it stays; the output takes the next name), the big file.
echo "old content" > "$work/win/样片一_H.mp4"
if run_win protect "${win_common[@]}" --out "$(win "$work/win")" "$(win "$work/in/素材/样片一.mp4")" \
     "$(win "$work/in/素材/片二.avi")" "$(win "$work/in/素材/空.wmv")" "$(win "$work/upper/Clip.MP4")" \
     "$(win "$work/lower/clip.mp4")" > "$work/protect.out" 2>&1; then
  pass "protect exits 0"
else
  fail "protect: exit $?: $(cat "$work/protect.out")"
fi
same_bytes "$work/win/样片一 (2)_H.mp4" "$work/linux/素材-样片一.mp4/样片一_H.mp4" "a user's file passed by, Chinese name"
if [ "$(cat "$work/win/样片一_H.mp4")" = "old content" ]; then pass "the user's file at the output path stays"
else fail "the user's file at the output path was replaced"; fi
# The later steps find the output under its plain name (a rename keeps its streams).
mv -f "$work/win/样片一 (2)_H.mp4" "$work/win/样片一_H.mp4"
same_bytes "$work/win/片二_H.avi" "$work/linux/素材-片二.avi/片二_H.avi" "a file of two blocks"
same_bytes "$work/win/空_H.wmv" "$work/linux/素材-空.wmv/空_H.wmv" "an empty file"
# Two names that differ in case name one file on Windows: two outputs, one numbered.
mapfile -t case_outputs < <(find "$work/win" -maxdepth 1 -iname 'clip*' -type f | sort)
if [ ${#case_outputs[@]} = 2 ]; then
  pass "inputs differing only in case get two outputs: $(basename "${case_outputs[0]}"), $(basename "${case_outputs[1]}")"
  for linux_output in "$work/linux/upper-Clip.MP4/Clip_H.MP4" "$work/linux/lower-clip.mp4/clip_H.mp4"; do
    found=
    for output in "${case_outputs[@]}"; do cmp -s "$output" "$linux_output" && found=1; done
    if [ -n "$found" ]; then pass "$(basename "$linux_output"): the same bytes as on Linux"
    else fail "no Windows output holds the bytes of $(basename "$linux_output")"; fi
  done
else
  fail "inputs differing only in case: ${#case_outputs[@]} outputs, not two"
fi
if run_win protect "${win_common[@]}" --no-sync --out "$(win "$work/win")" "$(win "$work/big/large.mov")" \
     > "$work/big.out" 2>&1; then
  wait "$linux_big" || fail "the Linux protect of a file over 4 GiB"
  same_bytes "$work/win/large_H.mov" "$work/linux/big/large_H.mov" "a file over 4 GiB"
else
  fail "protect of a file over 4 GiB: $(cat "$work/big.out")"
fi

# 3. inspect and verify read the Windows outputs back.
if run_win inspect "$(win "$work/win/样片一_H.mp4")" "$(win "$work/win/large_H.mov")" > "$work/inspect.out" 2>&1 &&
   "$linux_cli" inspect "$work/win/样片一_H.mp4" "$work/win/large_H.mov" > "$work/inspect.linux" 2>&1 &&
   diff <(grep -v '_H\.' "$work/inspect.out" | tr -d '\r') <(grep -v '_H\.' "$work/inspect.linux") > /dev/null; then
  pass "inspect reads the trailers as on Linux"
else
  fail "inspect: $(cat "$work/inspect.out")"
fi
if run_win verify "${win_common[@]}" --source "$(win "$work/in/素材/样片一.mp4")" "$(win "$work/win/样片一_H.mp4")" \
     > "$work/verify.out" 2>&1; then
  pass "verify finds the source in its output"
else
  fail "verify: $(cat "$work/verify.out")"
fi

# 4. --skip-done: the outputs record their sources in a stream where the file system keeps
# them (NTFS); wine keeps none, so there the files are made again, the same bytes.
if run_win protect "${win_common[@]}" --skip-done --json --out "$(win "$work/win")" \
     "$(win "$work/in/素材/样片一.mp4")" > "$work/skip.out" 2> "$work/skip.err"; then
  if grep -q '"status":"skipped"' "$work/skip.out"; then
    pass "--skip-done leaves a done input out"
  else
    echo "note: --skip-done made the file again (no streams on this file system)"
  fi
  same_bytes "$work/win/样片一_H.mp4" "$work/linux/素材-样片一.mp4/样片一_H.mp4" "after --skip-done"
else
  fail "--skip-done: $(cat "$work/skip.out" "$work/skip.err")"
fi

# 5. watch: a file written in place (Windows tells no close: it settles by time and sharing
# modes) and one moved in are protected, as on Linux; Ctrl-C ends the watch.
mkdir -p "$work/hot" "$work/hot-out"
wine "$win_cli" watch "${win_common[@]}" --settle 0.2 --out "$(win "$work/hot-out")" "$(win "$work/hot")" \
  > "$work/watch.out" 2>&1 &
watch_pid=$!
for _ in $(seq 1 300); do grep -q 'watching' "$work/watch.out" && break; sleep 0.05; done
cp "$work/in/素材/片二.avi" "$work/hot/片二.avi"
cp "$work/upper/Clip.MP4" "$work/hot-moved.MP4" && mv "$work/hot-moved.MP4" "$work/hot/Clip.MP4"
for _ in $(seq 1 300); do
  [ -f "$work/hot-out/片二_H.avi" ] && [ -f "$work/hot-out/Clip_H.MP4" ] && break
  sleep 0.05
done
kill -INT "$watch_pid" 2>/dev/null || true
wait "$watch_pid" || fail "watch: exit $? after Ctrl-C: $(tail -n 3 "$work/watch.out")"
same_bytes "$work/hot-out/片二_H.avi" "$work/linux/素材-片二.avi/片二_H.avi" "watch: a file written in place"
same_bytes "$work/hot-out/Clip_H.MP4" "$work/linux/upper-Clip.MP4/Clip_H.MP4" "watch: a file moved in"

# 6. A list as Notepad or `dir /b` writes it (a byte-order mark, CR LF) is read, and standard
# output holds the bytes a Linux run writes: the --json lines, summary, and summary --unfinished,
# whose list is read back to finish the run.
mkdir -p "$work/crlf-out"
printf '\xef\xbb\xbf%s\r\n%s\r\n\r\n%s\r\n' "$(win "$work/in/素材/片二.avi")" "$(win "$work/upper/Clip.MP4")" \
  "$(win "$work/later/空.wmv")" > "$work/notepad.lst"
crlf_run() {  # results_file list
  set +e
  run_win protect "${win_common[@]}" --json --out "$(win "$work/crlf-out")" --inputs-from "$(win "$2")" > "$1" 2>> "$work/crlf.err"
  set -e
}
crlf_run "$work/crlf1.jsonl" "$work/notepad.lst"
if [ "$(grep -c '"status":"done"' "$work/crlf1.jsonl")" = 2 ] && grep -qF '"input":"Z:\\' "$work/crlf1.jsonl" &&
   grep -q '"reason":"input-unreadable"' "$work/crlf1.jsonl"; then
  pass "a CR LF list is read: two inputs done, the missing one fails under its own name"
else
  fail "a CR LF list: $(cat "$work/crlf1.jsonl" "$work/crlf.err")"
fi
same_bytes "$work/crlf-out/片二_H.avi" "$work/linux/素材-片二.avi/片二_H.avi" "an input of a CR LF list"
if grep -q $'\r' "$work/crlf1.jsonl"; then fail "--json lines end in CR LF"; else pass "--json lines end in LF alone"; fi
for options in "" "--unfinished" "--unfinished -0"; do
  # shellcheck disable=SC2086 # the options are words
  run_win summary $options "$(win "$work/crlf1.jsonl")" > "$work/summary.win" 2> /dev/null || true
  # shellcheck disable=SC2086
  "$linux_cli" summary $options "$work/crlf1.jsonl" > "$work/summary.linux" 2> /dev/null || true
  if [ -s "$work/summary.linux" ] && cmp -s "$work/summary.win" "$work/summary.linux"; then
    pass "summary ${options:-without options}: the same bytes as on Linux"
  else
    fail "summary ${options:-without options}: $(od -c "$work/summary.win" | head -n 3)"
  fi
done
mkdir -p "$work/later" && cp "$work/in/素材/空.wmv" "$work/later/空.wmv"
run_win summary --unfinished "$(win "$work/crlf1.jsonl")" > "$work/again.lst" 2> /dev/null || true
crlf_run "$work/crlf2.jsonl" "$work/again.lst"
if grep -q '"status":"done"' "$work/crlf2.jsonl" && grep -q '"exit_code":0' "$work/crlf2.jsonl"; then
  pass "the list of summary --unfinished finishes the run"
else
  fail "the list of summary --unfinished: $(cat "$work/crlf2.jsonl" "$work/crlf.err")"
fi

leftovers=$(find "$work/win" "$work/hot-out" -name '.*.vorn-partial' -type f)
[ -z "$leftovers" ] && pass "no temporary file left" || fail "temporary files left: $leftovers"

if [ "$failures" -gt 0 ]; then
  echo "windows_e2e_test: $failures failed" >&2
  exit 1
fi
echo "windows_e2e_test: all passed"
