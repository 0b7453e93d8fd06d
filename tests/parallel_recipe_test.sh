#!/bin/bash
# The shipped GNU parallel recipe on this machine alone (":" as its one login, no ssh): values
# of the user's holding parallel's replacement strings ({}, {1}, {.}, {/}, {#}, {%}, {= perl =})
# in the working folder, LIST, OUT, PLATES, an option and VORN_CLI reach vorn-cli as they are,
# beside folders that a replaced name would hit; then a run stopped with SIGTERM before most of
# its shards started is no complete account.
# usage: parallel_recipe_test.sh VORN_CLI SOURCE_DIR        exits 77 (skipped) where it cannot run
set -euo pipefail
CLI=$(realpath -- "$1") SOURCE=$(realpath -- "$2")
RECIPE=$SOURCE/packaging/vorn-protect-parallel
for program in parallel jq; do
    command -v "$program" > /dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }
ROOT=$(mktemp -d /tmp/vorn-recipe.XXXXXX)
trap 'rm -rf "$ROOT"' EXIT

# Every name below is also what parallel would make of a neighbour's name, so a value that
# parallel rewrote lands somewhere visible.
WORK="$ROOT/work {1} {#}"
mkdir -p "$WORK/bin {}" "$WORK/lib" "$WORK/Season 1" "$WORK/Season 2" "$WORK/1" "$WORK/out {1} {= \$_=\"x\" =}" \
    "$WORK/p{"
cd "$WORK"
ln -s "$CLI" "bin {}/vorn-cli"
cp "$(dirname "$CLI")/vorn.ini" "v {%}.ini"
cp "$SOURCE/provisioning/sample-plates.html" "p{/}.html"
for name in 'a {}.mp4' 'b {.}.mov' 'c {%} {#}.wav' 'd {3}.mp4' 'e $HOME.mp4'; do
    head -c 3000 /dev/urandom > "lib/$name"
done
find lib -type f -print0 > "list {1}.lst"
out='out {1} {= $_="x" =}'

VORN_CLI="$WORK/bin {}/vorn-cli" "$RECIPE" : 3 "list {1}.lst" "$out" "p{/}.html" "results {#}" \
    --provision "v {%}.ini" 2> recipe.err || fail "the recipe failed: $(cat recipe.err)"
made=$(find "$out" -name '*_H.*' -printf x | wc -c)
[ "$made" -eq 5 ] || fail "$made outputs in '$out', 5 inputs: $(find . -name '*_H.*')"
[ -z "$(find "Season 1" "Season 2" 1 -mindepth 1)" ] || fail "outputs went elsewhere: $(find . -name '*_H.*')"
[ "$(ls "results {#}" | wc -l)" -eq 1 ] || fail "results folder: $(ls)"
"$CLI" summary "results {#}"/*.jsonl > summary.txt || fail "summary: $(cat summary.txt)"
grep -qx '3 runs, 5 files: 5 done, 0 skipped, 0 failed, 0 stopped; 15000 bytes protected' summary.txt ||
    fail "summary: $(cat summary.txt)"
while IFS= read -r -d '' input && IFS= read -r -d '' output; do
    "$CLI" verify --provision "v {%}.ini" --plates "p{/}.html" --source "$input" "$output" > /dev/null ||
        fail "verify $output"
done < <(jq -j 'select(.input != null) | .input, "\u0000", .output, "\u0000"' "results {#}"/*.jsonl)
echo "values with braces passed through: 5 outputs in '$out', verified"

# One slot, four shards, a large file first: stopped with SIGTERM while it is written, three
# shards never start. No line of theirs exists, and the account must not say done.
rm -rf "$out"/* "results {#}"
truncate -s 2G "lib/0 big.mkv"
{ printf '%s\0' "$WORK/lib/0 big.mkv"; cat "list {1}.lst"; } > "list 2.lst"
VORN_CLI="$WORK/bin {}/vorn-cli" "$RECIPE" 1/: 4 "list 2.lst" "$out" "p{/}.html" "results {#}" \
    --provision "v {%}.ini" 2> /dev/null &
recipe=$!
for ((i = 0; i < 600; i++)); do
    [ -n "$(find /proc/[0-9]*/fd -lname "$(realpath "$out")/*" 2> /dev/null)" ] && break
    kill -0 "$recipe" 2> /dev/null || fail "the run ended before it wrote the big file"
    sleep 0.05
done
kill -TERM "$recipe"
wait "$recipe" && fail "the stopped run exited 0"
# parallel ends at once; its workers end as they drop the file in hand.
for ((i = 0; i < 100; i++)); do
    [ -z "$(find /proc/[0-9]*/exe -maxdepth 0 -samefile "$CLI" 2> /dev/null)" ] && break
    sleep 0.1
done
if "$CLI" summary "results {#}"/*.jsonl > summary.txt 2>&1; then fail "summary of a stopped run: $(cat summary.txt)"; fi
grep -q 'never ran: shard 4/4 of list ' summary.txt || fail "summary: $(cat summary.txt)"
"$CLI" summary --list "list 2.lst" -0 --unfinished "results {#}"/*.jsonl > again.lst || true
[ "$(tr -cd '\0' < again.lst | wc -c)" -ge 4 ] || fail "unfinished: $(tr '\0' '\n' < again.lst)"
echo "stopped run: $(grep ' runs, ' summary.txt)"
echo "parallel recipe test passed"
