#!/bin/bash
# The shipped sbatch recipe on a one-node Slurm cluster of its own (munged, slurmctld and slurmd
# started here from a temporary folder, on 127.0.0.1): a job array over a library of odd names,
# cancelled with scancel half way, submitted again, then every input made exactly once, named as
# one run names it, verified, nothing left behind, and every daemon stopped.
# usage: slurm_array_test.sh VORN_CLI SOURCE_DIR        exits 77 (skipped) where it cannot run
set -euo pipefail
CLI=$(realpath -- "$1") SOURCE=$(realpath -- "$2")
PLATES=$SOURCE/provisioning/sample-plates.html
RECIPE=$SOURCE/packaging/vorn-protect-array.sbatch
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the Slurm daemons of this test run as root"; exit 77; }
for program in /usr/sbin/munged /usr/sbin/slurmctld /usr/sbin/slurmd sbatch scancel squeue scontrol jq; do
    command -v "$program" > /dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done
WORK=$(mktemp -d /tmp/vorn-slurm.XXXXXX)
# munged refuses a socket folder that not everyone may search.
chmod 755 "$WORK"
source "$SOURCE/tests/cluster_test_lib.sh"

# Every daemon is asked to stop and waited for; one that has to be killed fails the test.
stop_daemons() {
    scontrol shutdown > /dev/null 2>&1 || true
    local pid_file pid stopped=0
    for pid_file in "$WORK/slurmctld.pid" "$WORK/slurmd.pid" "$WORK/munge/munged.pid"; do
        [ -f "$pid_file" ] && pid=$(cat "$pid_file") || continue
        for _ in $(seq 100); do kill -0 "$pid" 2> /dev/null || break; kill "$pid" 2> /dev/null; sleep 0.1; done
        if kill -0 "$pid" 2> /dev/null; then
            kill -9 "$pid"
            echo "FAIL: $(basename "$pid_file" .pid) did not stop" >&2
            stopped=1
        fi
    done
    return $stopped
}
trap 'code=$?; stop_daemons || code=1; [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"; exit $code' EXIT

start=$SECONDS
# The recipe's values and the folder it is submitted from hold what sbatch or a template would
# replace (%A, %a, %j, braces): they must reach vorn-cli as they are.
OUT="$WORK/out %A {1}" RESULTS="$WORK/results %a {}" SUBMIT="$WORK/submit %j {#}"
mkdir -p "$WORK/munge" "$WORK/state" "$WORK/spool" "$WORK/log" "$OUT" "$RESULTS" "$SUBMIT"
chmod 755 "$WORK/munge"
head -c 1024 /dev/urandom > "$WORK/munge.key"
chmod 400 "$WORK/munge.key"
/usr/sbin/munged --force --socket="$WORK/munge/socket" --key-file="$WORK/munge.key" \
    --pid-file="$WORK/munge/munged.pid" --log-file="$WORK/log/munged.log" --seed-file="$WORK/munge/seed" \
    || fail "munged did not start: $(cat "$WORK/log/munged.log")"

host=$(hostname -s)
controller_port=$(free_port)
node_port=$(free_port "$controller_port")
export SLURM_CONF=$WORK/slurm.conf
cat > "$SLURM_CONF" <<CONF
ClusterName=vorntest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$WORK/munge/socket
CredType=cred/munge
StateSaveLocation=$WORK/state
SlurmdSpoolDir=$WORK/spool
SlurmctldPidFile=$WORK/slurmctld.pid
SlurmdPidFile=$WORK/slurmd.pid
SlurmctldLogFile=$WORK/log/slurmctld.log
SlurmdLogFile=$WORK/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0
MpiDefault=none
ReturnToService=2
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=vorn Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
/usr/sbin/slurmctld -i || fail "slurmctld did not start: $(cat "$WORK/log/slurmctld.log")"
/usr/sbin/slurmd || fail "slurmd did not start: $(cat "$WORK/log/slurmd.log")"
for ((i = 0; i < 100; i++)); do
    [ "$(sinfo -h -o %T 2> /dev/null)" = idle ] && break
    sleep 0.1
done
[ "$(sinfo -h -o %T)" = idle ] || fail "the node is not idle: $(sinfo) $(tail -5 "$WORK/log/slurmd.log")"
echo "cluster up in $((SECONDS - start)) s"

make_library 300
ln -s library.lst "$WORK/list %a {}.lst"
cp "$PLATES" "$WORK/plates %x {.}.html"
PLATES="$WORK/plates %x {.}.html"
echo "library of 300 files made in $((SECONDS - start)) s"

# Runs the recipe as an array (of 12 tasks unless given), one CPU each; prints the job ID.
submit() {
    (cd "$SUBMIT" && sbatch --parsable --array="${1:-1-12}" --cpus-per-task=1 \
        "$RECIPE" "$WORK/list %a {}.lst" "$OUT" "$PLATES" "${2:-$RESULTS}")
}
job_runs() {
    [ -n "$(squeue -h -j "$1")" ]
}
wait_for_job() {
    while [ -n "$(squeue -h -j "$1" 2> /dev/null)" ]; do sleep 0.1; done
}

first=$(submit)
# Half way: cancelled while a task writes the big file, once others have ended.
wait_for_big_file "$OUT" job_runs "$first"
scancel "$first"
wait_for_job "$first"
made=$(find "$OUT" -type f ! -name '*.vorn-partial' -printf x | wc -c)
started=$(ls "$RESULTS" | wc -l)
echo "first job cancelled with $made of 300 outputs made, $started of 12 tasks started"
[ -z "$(find "$OUT" -name '*.vorn-partial')" ] || fail "the cancelled tasks left temporary files"
grep -q '"status":"stopped"' "$RESULTS"/*.jsonl || fail "no task was stopped in the middle"
# Tasks that never started leave no file: the account of the others names their shards.
vorn-cli summary "$RESULTS"/*.jsonl > "$WORK/first.summary" 2>&1 && fail "summary of the cancelled job exited 0"
[ "$started" -eq 12 ] || grep -q '^never ran: shard ' "$WORK/first.summary" ||
    fail "summary of the cancelled job: $(head -3 "$WORK/first.summary")"
snapshot_outputs "$OUT" > "$WORK/first.snapshot"

second=$(submit)
wait_for_job "$second"
grep -h 'vorn-cli:' "$SUBMIT"/vorn-protect-"$second"_*.log && fail "the second job's tasks said the above"

check_resumed_run "$OUT" "$WORK/first.snapshot" "$RESULTS"/"$second"_*.jsonl
cat "$WORK/summary.txt"

# Task IDs that are not evenly spaced: every task refuses, none makes a file.
mkdir -p "$WORK/uneven"
uneven=$(submit 1,2,5 "$WORK/uneven")
wait_for_job "$uneven"
for task in 1 2 5; do
    grep -q 'are not evenly spaced' "$SUBMIT/vorn-protect-${uneven}_$task.log" ||
        fail "task $task of --array=1,2,5: $(cat "$SUBMIT/vorn-protect-${uneven}_$task.log")"
done
[ -z "$(cat "$WORK"/uneven/*.jsonl)" ] || fail "a task of --array=1,2,5 ran: $(head -2 "$WORK"/uneven/*.jsonl)"
echo "--array=1,2,5 refused by each of its 3 tasks"
echo "slurm array test passed in $((SECONDS - start)) s"
