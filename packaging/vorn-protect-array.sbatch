#!/bin/bash
# Protects one list of media files with a Slurm job array: each task takes its shard of the list
# (vorn-cli protect --shard slurm), all write into one output folder with the names one run of
# the whole list would give, and each task's JSON lines go to RESULTS/JOB_TASK.jsonl.
#
#   sbatch --array=1-16 vorn-protect-array.sbatch LIST OUT PLATES RESULTS [PROTECT-OPTION...]
#
# LIST holds NUL-separated paths (find ... -print0); every node must see LIST, OUT, PLATES,
# RESULTS and the inputs at the same absolute paths, and have vorn-cli (or VORN_CLI) and its
# /etc/vorn/vorn.ini. Submitting the same command again resumes: what is done is skipped. Then
#   vorn-cli summary $(ls -rt RESULTS/*.jsonl)
# sums up every run, oldest first, and lists the files that failed or were stopped.
#SBATCH --job-name=vorn-protect
#SBATCH --cpus-per-task=2
#SBATCH --output=/dev/null
set -euo pipefail
# The task's messages go to vorn-protect-JOB_TASK.log in the folder it was submitted from. Not by
# --output: Slurm expands its %-patterns in the whole path, the submit folder's name included,
# so a folder named "100%a" would keep every task from starting, without a trace.
if [ -n "${SLURM_ARRAY_JOB_ID:-}" ] && [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
    exec 2>> "${SLURM_SUBMIT_DIR:-.}/vorn-protect-${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.log"
fi

if [ $# -lt 4 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
    echo "usage: sbatch --array=1-N $(basename "$0") LIST OUT PLATES RESULTS [PROTECT-OPTION...]" >&2
    exit 2
fi
list=$1 out=$2 plates=$3 results=$4
shift 4
mkdir -p -- "$results"
# The task's own CPUs, not the node's: Slurm may place other tasks beside it.
exec "${VORN_CLI:-vorn-cli}" protect --plates "$plates" --out "$out" --inputs-from "$list" -0 \
    --shard slurm --skip-done --json --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@" \
    > "$results/${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.jsonl"
