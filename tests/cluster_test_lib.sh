# What the many-machine tests share: a library of odd names, a free port, and the checks of a
# cancelled and resumed run. Sourced by slurm_array_test.sh and parallel_ssh_test.sh, which set
# CLI (vorn-cli of this build), PLATES and WORK (their temporary folder) first.

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Protect runs of the recipes find vorn-cli, and its development vorn.ini beside it, on PATH.
export PATH="$(dirname "$CLI"):$PATH"

# FILES files over four folders in WORK/library, listed NUL-separated in WORK/library.lst. Names
# hold spaces, quotes, a newline, a leading dash, shell and glob characters and Chinese; one name
# stands in every folder, so the output folder needs " (2)"-style names across shards. Sizes from
# empty to 1 MiB, but for one sparse file of 512 MiB in the middle of the list: while its output
# is written, a cancel finds a run in the middle of a file.
make_library() {
    local files=$1 i folder name
    local folders=("lib one" "-dash" "影片" "q'uote\"s")
    local names=("clip.mp4" "a b.mov" $'new\nline.wav' "-x.mp4" '$HOME*.mp3' "back\\slash.flac" "夜曲 1.mp4")
    mkdir -p "$WORK/library"
    : > "$WORK/library.lst"
    for ((i = 0; i < files; i++)); do
        folder="$WORK/library/${folders[i % 4]}"
        name=${names[i % 7]}
        [ "$name" = clip.mp4 ] && [ $i -ge 28 ] && name="clip $i.mp4"  # clip.mp4 once per folder
        [ "$name" != clip.mp4 ] && name="$i $name"
        mkdir -p "$folder"
        if [ $i -eq $((files / 2)) ]; then
            name="$i big film.mkv"
            truncate -s 512M "$folder/$name"
        else
            head -c $(( (i * 7919) % (1024 * 1024) )) /dev/urandom > "$folder/$name"
        fi
        printf '%s\0' "$folder/$name" >> "$WORK/library.lst"
    done
}

# Whether over 64 MiB of an output are being written in OUT: a temporary file under its name, or
# one without a name, which shows among its writer's descriptors as "OUT/#<inode> (deleted)".
big_file_being_written() {
    local out fd
    [ -n "$(find "$1" -name '*.vorn-partial' -size +64M 2> /dev/null)" ] && return 0
    out=$(realpath "$1")
    for fd in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$out/#* (deleted)" 2> /dev/null); do
        [ "$(stat -L -c %s "$fd" 2> /dev/null || echo 0)" -gt $((64 << 20)) ] && return 0
    done
    return 1
}

# Waits until the output of the big file is being written in OUT, while COMMAND... says that the
# run goes on.
wait_for_big_file() {
    local out=$1
    shift
    until big_file_being_written "$out"; do
        "$@" > /dev/null 2>&1 || fail "the run ended before it wrote the big file ($(ls "$out" | wc -l) outputs)"
        sleep 0.02
    done
}

# A port of 127.0.0.1 that nothing listens on, other than those given.
free_port() {
    local port
    for ((port = 20000 + RANDOM % 20000; ; port++)); do
        [[ " $* " == *" $port "* ]] && continue
        (exec 3<> "/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

# The objects of every results file given, one per line, compact.
result_lines() { cat "$@" | jq -c 'select(.input != null)'; }

# The outputs in OUT as "inode path" lines, NUL-separated: what a first run left.
snapshot_outputs() {
    find "$1" -type f ! -name '*.vorn-partial' -printf '%i %p\0' | sort -z
}

# Checks, from WORK, a run that was stopped and then resumed: SNAPSHOT (snapshot_outputs of OUT
# after the first run ended, paths as the results give them) and the RESULTS of the second run. Every input made exactly once: an output there after
# the first run is still the same file (its inode), and the second run made only the others; every
# output named as one run of the whole list names it and verified against its input; no failure,
# no temporary file. Prints the account.
check_resumed_run() {
    local out=$1 snapshot=$2
    shift 2
    cd "$WORK"
    local results=("$@")
    local inputs before done_inputs skipped failed replaced remade
    inputs=$(tr -cd '\0' < "$WORK/library.lst" | wc -c)
    before=$(tr -cd '\0' < "$snapshot" | wc -c)
    done_inputs=$(result_lines "${results[@]}" | jq -c 'select(.status == "done") | .input' | wc -l)
    skipped=$(result_lines "${results[@]}" | jq -c 'select(.status == "skipped")' | wc -l)
    failed=$(result_lines "${results[@]}" | jq -c 'select(.status == "failed" or .status == "stopped")' | wc -l)
    # Made again: an output of the first run that is another file now, or that the second run made.
    local -A made_now=()
    local line output
    while IFS= read -r -d '' output; do made_now[$output]=1; done \
        < <(result_lines "${results[@]}" | jq -j 'select(.status == "done") | .output, "\u0000"')
    replaced=0 remade=0
    while IFS= read -r -d '' line; do
        [ "$(stat -c %i -- "${line#* }" 2> /dev/null)" = "${line%% *}" ] || replaced=$((replaced + 1))
        [ -z "${made_now[${line#* }]:-}" ] || remade=$((remade + 1))
    done < "$snapshot"
    echo "account: $inputs inputs; made by the first run $before, by the second $done_inputs," \
         "skipped by the second $skipped, made twice $((replaced + remade)), failed $failed"
    [ $((replaced + remade)) -eq 0 ] || fail "$((replaced + remade)) outputs made again"
    [ "$failed" -eq 0 ] || fail "$failed failures: $(result_lines "${results[@]}" | jq -c 'select(.status != "done" and .status != "skipped")' | head -3)"
    [ $((before + done_inputs)) -eq "$inputs" ] || fail "$before + $done_inputs made, $inputs inputs"
    vorn-cli summary "${results[@]}" > "$WORK/summary.txt" || fail "summary: $(cat "$WORK/summary.txt")"

    # The names one run of the whole list gives.
    mkdir -p "$WORK/reference"
    vorn-cli protect --plates "$PLATES" --out "$WORK/reference" --inputs-from "$WORK/library.lst" -0 \
        --no-sync --json > "$WORK/reference.jsonl" || fail "the reference run failed"
    diff <(jq -c 'select(.input != null) | [.input, (.output | sub("^.*/"; ""))]' "$WORK/reference.jsonl" | sort) \
         <(result_lines "${results[@]}" | jq -c '[.input, (.output | sub("^.*/"; ""))]' | sort) \
        || fail "output names differ from one run's"

    local input verified=0
    while IFS= read -r -d '' input && IFS= read -r -d '' output; do
        vorn-cli verify --plates "$PLATES" --source "$input" "$output" > /dev/null || fail "verify $output"
        verified=$((verified + 1))
    done < <(result_lines "${results[@]}" | jq -j '.input, "\u0000", .output, "\u0000"')
    echo "verified $verified outputs against their inputs"
    local made
    made=$(find "$out" -type f -printf x | wc -c)
    [ "$made" -eq "$inputs" ] || fail "$made files in $out, $inputs inputs"
    [ -z "$(find "$out" -name '*.vorn-partial')" ] || fail "temporary files left in $out"
}
