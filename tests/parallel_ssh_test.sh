#!/bin/bash
# The shipped GNU parallel recipe over ssh, for real: an sshd of its own on 127.0.0.1 (its host
# key and the client's key made here), two "machines" (the sshd, and this one as ":") sharing
# one library of odd names, a run stopped half way with SIGTERM and run again; then every input
# made exactly once, named as one run names it, verified, nothing left behind, sshd stopped.
# usage: parallel_ssh_test.sh VORN_CLI SOURCE_DIR        exits 77 (skipped) where it cannot run
set -euo pipefail
CLI=$(realpath -- "$1") SOURCE=$(realpath -- "$2")
PLATES=$SOURCE/provisioning/sample-plates.html
RECIPE=$SOURCE/packaging/vorn-protect-parallel
[ "$(id -u)" -eq 0 ] || { echo "SKIP: sshd of this test runs as root"; exit 77; }
for program in /usr/sbin/sshd ssh ssh-keygen parallel jq; do
    command -v "$program" > /dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done
WORK=$(mktemp -d /tmp/vorn-ssh.XXXXXX)
source "$SOURCE/tests/cluster_test_lib.sh"

sshd_pid=
made_privsep=
# sshd is asked to stop and waited for; having to kill it fails the test.
stop_sshd() {
    local stopped=0
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2> /dev/null || true
        for _ in $(seq 50); do kill -0 "$sshd_pid" 2> /dev/null || break; sleep 0.1; done
        if kill -0 "$sshd_pid" 2> /dev/null; then
            kill -9 "$sshd_pid"
            echo "FAIL: sshd did not stop" >&2
            stopped=1
        fi
        wait "$sshd_pid" 2> /dev/null || true
    fi
    [ -z "$made_privsep" ] || rmdir /run/sshd 2> /dev/null || true
    return $stopped
}
trap 'code=$?; stop_sshd || code=1; [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"; exit $code' EXIT

start=$SECONDS
# sshd insists on its privilege separation folder.
[ -d /run/sshd ] || { mkdir -p /run/sshd && made_privsep=1; }
ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/client_key"
cp "$WORK/client_key.pub" "$WORK/authorized_keys"
port=$(free_port)
cat > "$WORK/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $WORK/host_key
PidFile $WORK/sshd.pid
AuthorizedKeysFile $WORK/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
# parallel opens its connections at once; sshd's default drops some of those still unauthenticated
MaxStartups 100
MaxSessions 100
CONF
cat > "$WORK/ssh_config" <<CONF
Host render1
    HostName 127.0.0.1
    Port $port
    User root
    IdentityFile $WORK/client_key
    IdentitiesOnly yes
    UserKnownHostsFile $WORK/known_hosts
    StrictHostKeyChecking accept-new
    BatchMode yes
CONF
/usr/sbin/sshd -D -e -f "$WORK/sshd_config" 2> "$WORK/sshd.log" &
sshd_pid=$!
for ((i = 0; i < 100; i++)); do
    ssh -F "$WORK/ssh_config" render1 true 2> /dev/null && break
    kill -0 "$sshd_pid" 2> /dev/null || fail "sshd ended: $(cat "$WORK/sshd.log")"
    sleep 0.1
done
ssh -F "$WORK/ssh_config" render1 true || fail "no ssh login: $(cat "$WORK/sshd.log")"
echo "sshd up in $((SECONDS - start)) s"

make_library 300
mkdir -p "$WORK/out" "$WORK/results"
# Two slots over ssh, one here; the remote side finds vorn-cli by VORN_CLI's absolute path.
logins="2/ssh -F $WORK/ssh_config render1,1/:"
export VORN_CLI=$CLI
# In a subshell of its own, which the recipe, then parallel, takes the place of.
run_recipe() {
    cd "$WORK" && exec "$RECIPE" "$logins" 12 library.lst out "$PLATES" results
}

# Stopped while a worker writes the big file, as a scheduler or kill stops parallel.
run_recipe &
first=$!
wait_for_big_file "$WORK/out" kill -0 "$first"
kill -TERM "$first"
wait "$first" && fail "the stopped run exited 0"
# parallel ends at once. An ssh client it started may still be connecting, and a remote worker
# whose command arrived runs (parallel's remote wrapper ends it once it notices the connection is
# gone, or lets it finish its shard first). Wait until nothing of the stopped run is left: no
# sshd session, no process in the run's folder (ssh clients, workers, parallel's remote wrapper).
leftovers() {
    local process found=1
    for process in /proc/[0-9]*; do
        [ "$(readlink "$process/cwd" 2> /dev/null)" = "$WORK" ] && echo "${process#/proc/}" && found=0
    done
    pgrep -P "$sshd_pid" && found=0
    return $found
}
for ((i = 0; i < 300; i++)); do
    leftovers > /dev/null || break
    sleep 0.1
done
leftovers > /dev/null && fail "the stopped run still runs: $(leftovers | xargs ps -o pid,args -p)"
made=$(find "$WORK/out" -type f ! -name '*.vorn-partial' -printf x | wc -c)
echo "first run stopped with $made of 300 outputs made"
# parallel ends at once; the lines its workers write as they stop find no reader.
[ "$made" -lt 300 ] || fail "the stop came after the last file"
# A worker that parallel's remote wrapper had to kill leaves nothing, or, where the folder has
# no files without a name, its temporary file: the next run into the folder removes it (checked
# at the end).
echo "temporary files of killed workers: $(find "$WORK/out" -name '*.vorn-partial' -printf x | wc -c)"
(cd "$WORK" && snapshot_outputs out > first.snapshot)
first_results=$(ls "$WORK"/results/*.jsonl)
# The lines of the workers in hand and of the shards not started never came: the account says so.
vorn-cli summary "$first_results" > "$WORK/first.summary" 2>&1 && fail "summary of the stopped run exited 0"
grep -qE '^(ended early|never ran: shard) ' "$WORK/first.summary" ||
    fail "summary of the stopped run: $(head -3 "$WORK/first.summary")"
echo "stopped run: $(grep ' runs, ' "$WORK/first.summary")"

(run_recipe) || fail "the second run failed: $(tail -n 3 "$WORK"/results/*.jsonl)"
second_results=$(ls "$WORK"/results/*.jsonl | grep -vxF "$first_results")
check_resumed_run out first.snapshot "$second_results"
cat "$WORK/summary.txt"
echo "parallel over ssh test passed in $((SECONDS - start)) s"
