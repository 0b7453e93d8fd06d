#!/usr/bin/env bash
# One batch through the workbench window of vorn.exe's build under wine (on an X display, Xvfb
# when none is given) against the same batch through the Linux workbench and through the Linux
# vorn-cli: the protected files of all three must be the same bytes. Chinese names, an empty file,
# a tail shorter than a block; the Windows window shows its paths with backslashes.
#   tests/windows_client_e2e_test.sh WINDOWS_WORKBENCH_BATCH_EXE LINUX_WORKBENCH_BATCH LINUX_VORN_CLI
# Runs in a wine prefix of its own unless WINEPREFIX is set (scripts/test-windows.sh sets it).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
win_batch=$(realpath "$1")
linux_batch=$(realpath "$2")
linux_cli=$(realpath "$3")

work=$(mktemp -d /tmp/vorn-windows-client-e2e.XXXXXX)
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$work/prefix
  own_prefix=1
fi
export WINEDEBUG=-all
# Wine takes the charset of file names from the locale: one that every system has.
export LANG=C.UTF-8 LC_ALL=
cleanup() {
  [ -z "$own_prefix" ] || wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
win() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

cp "$source_dir/provisioning/dev.ini" "$work/vorn.ini"
cp "$source_dir/provisioning/sample-plates.html" "$work/plates.html"
mkdir -p "$work/in/素材" "$work/linux" "$work/windows" "$work/cli"
head -c 100007 /dev/urandom > "$work/in/素材/样片一.mp4"
head -c 64 /dev/urandom > "$work/in/素材/片二.avi"
: > "$work/in/素材/空.wmv"
head -c $(( (3 << 20) + 5 )) /dev/urandom > "$work/in/interview.rmvb"
inputs=("$work/in/素材/样片一.mp4" "$work/in/素材/片二.avi" "$work/in/素材/空.wmv" "$work/in/interview.rmvb")
outputs=(样片一_H.mp4 片二_H.avi 空_H.wmv interview_H.rmvb)

"$linux_cli" protect --provision "$work/vorn.ini" --plates "$work/plates.html" --out "$work/cli" "${inputs[@]}" > /dev/null
QT_QPA_PLATFORM=offscreen "$linux_batch" "$work/vorn.ini" "$work/plates.html" "$work/linux" "${inputs[@]}" \
  > "$work/linux.txt" || fail "the Linux workbench did not finish every file: $(cat "$work/linux.txt")"

win_inputs=()
for input in "${inputs[@]}"; do win_inputs+=("$(win "$input")"); done
run_windows() {
  wine "$win_batch" "$(win "$work/vorn.ini")" "$(win "$work/plates.html")" "$(win "$work/windows")" "${win_inputs[@]}"
}
if [ -n "${DISPLAY:-}" ]; then
  run_windows > "$work/windows.txt" 2> "$work/windows.err" || true
else
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f win run_windows); work='$work' win_batch='$win_batch'
    win_inputs=($(printf '%q ' "${win_inputs[@]}")); run_windows" > "$work/windows.txt" 2> "$work/windows.err" || true
fi
tr -d '\r' < "$work/windows.txt" > "$work/windows.lf"
if [ "$(grep -c "^完成"$'\t' "$work/windows.lf" || true)" = ${#inputs[@]} ]; then
  pass "the Windows workbench finished every file"
else
  fail "the Windows workbench did not finish every file: $(cat "$work/windows.lf") $(tail -n 5 "$work/windows.err")"
fi
if grep -q $'\t''Z:\\' "$work/windows.lf" && ! grep $'\t' "$work/windows.lf" | cut -f2 | grep -q /; then
  pass "the Windows workbench shows its output paths with backslashes"
else
  fail "the Windows workbench's output paths: $(cut -f2 "$work/windows.lf" | tr '\n' ' ')"
fi

for output in "${outputs[@]}"; do
  if [ ! -f "$work/windows/$output" ] || [ ! -f "$work/linux/$output" ] || [ ! -f "$work/cli/$output" ]; then
    fail "$output missing (windows: $(ls "$work/windows" | tr '\n' ' '); linux: $(ls "$work/linux" | tr '\n' ' '))"
  elif cmp -s "$work/windows/$output" "$work/linux/$output" && cmp -s "$work/windows/$output" "$work/cli/$output"; then
    pass "$output: the same bytes from the Windows workbench, the Linux workbench and vorn-cli"
  else
    fail "$output differs between the Windows workbench, the Linux workbench and vorn-cli"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "windows_client_e2e_test: $failures failed" >&2
  exit 1
fi
echo "windows_client_e2e_test: all passed"
