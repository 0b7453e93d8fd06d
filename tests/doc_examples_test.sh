#!/bin/bash
# Runs the shell examples of README.md and docs/*.md as a reader would: each fenced `sh` block
# (or bash, shell, console) follows a mark, an HTML comment the rendered page does not show:
#   <!-- example: runs -->                    run it; it must exit 0
#   <!-- example: runs, exit N -->            it must exit N
#   <!-- example: runs, needs PROGRAM -->     run it where PROGRAM is installed (else left out)
#   <!-- example: runs, twice -->             run it again in the same folder (a rerun is the point)
#   <!-- example: not run: REASON -->         a display, a cluster, root, a full build ...
# An `sh` block without a mark fails, so a new example is either run or said why not.
# Each block runs with bash -e in a scratch folder of its own holding plates.html (the sample
# template table), clip.mp4, lib/ and library/ (small media files) and an empty out/, with the
# build's vorn-cli (and its vorn.ini) first on PATH.
# usage: doc_examples_test.sh SOURCE_DIR CLI_DIR [DEVSERVICE_DIR]
set -u
# Absolute, since every block runs in a folder of its own.
source_dir=$(cd "$1" && pwd) cli_dir=$(cd "$2" && pwd) devservice_dir=${3:+$(cd "$3" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every block as BLOCK_DIR/N.sh with N.where ("FILE:LINE") and N.mark (the mark's words).
extract() {
    local file=$1
    awk -v out="$work/blocks" -v file="$file" '
        function next_id() { n = 0; while ((getline line < (out "/count")) > 0) n = line; close(out "/count")
                             n++; print n > (out "/count"); close(out "/count"); return n }
        /^<!-- example: .* -->$/ { mark = $0; sub(/^<!-- example: /, "", mark); sub(/ -->$/, "", mark); marked = NR; next }
        !inside && /^```(sh|bash|shell|console)$/ {
            id = next_id(); inside = 1
            print file ":" NR + 1 > (out "/" id ".where"); close(out "/" id ".where")
            print (marked == NR - 1 ? mark : "") > (out "/" id ".mark"); close(out "/" id ".mark")
            printf "" > (out "/" id ".sh"); next
        }
        inside && /^```$/ { inside = 0; close(out "/" id ".sh"); next }
        inside { print > (out "/" id ".sh") }
        !/^$/ && !/^<!--/ { if (marked != NR) marked = 0 }
    ' "$source_dir/$file"
}

scratch() {
    local dir=$1
    mkdir -p "$dir/lib/b" "$dir/library/x" "$dir/library/y" "$dir/out"
    cp "$source_dir/provisioning/sample-plates.html" "$dir/plates.html"
    head -c 100000 /dev/urandom > "$dir/clip.mp4"
    for f in lib/a.mp4 lib/b/c.wav library/x/one.mp4 library/x/two.mp4 library/y/three.mp4; do
        head -c 5000 /dev/urandom > "$dir/$f"
    done
}

mkdir -p "$work/blocks"
cd "$source_dir" || exit 1
for file in README.md docs/*.md; do extract "$file"; done
path=$cli_dir
[ -n "$devservice_dir" ] && path=$path:$devservice_dir

failures=0 ran=0 left=0
for id in $(seq 1 "$(cat "$work/blocks/count")"); do
    script=$work/blocks/$id.sh
    where=$(cat "$work/blocks/$id.where") mark=$(cat "$work/blocks/$id.mark")
    case $mark in
        "not run: "*) left=$((left + 1)); continue ;;
        runs | "runs, "*) ;;
        *) echo "FAIL: $where: a sh example without a mark (<!-- example: runs --> or <!-- example: not run: why -->)"
           failures=$((failures + 1)); continue ;;
    esac
    expected=0
    [[ $mark =~ exit\ ([0-9]+) ]] && expected=${BASH_REMATCH[1]}
    if [[ $mark =~ needs\ ([^ ,]+) ]] && ! PATH=$path:$PATH command -v "${BASH_REMATCH[1]}" > /dev/null; then
        echo "left out: $where (no ${BASH_REMATCH[1]})"; left=$((left + 1)); continue
    fi
    dir=$work/run-$id
    scratch "$dir"
    rounds=1
    [[ $mark == *twice* ]] && rounds=2
    ran=$((ran + 1))
    for round in $(seq "$rounds"); do
        (cd "$dir" && PATH=$path:$PATH bash -e "$script") > "$work/output" 2>&1
        code=$?
        if [ "$code" -ne "$expected" ]; then
            echo "FAIL: $where: exit $code, expected $expected (run $round)"
            sed 's/^/    /' "$work/output" | head -20
            failures=$((failures + 1))
            break
        fi
    done
done
echo "$ran examples run, $left left out, $failures failed"
[ "$failures" -eq 0 ]
