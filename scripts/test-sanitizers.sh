#!/usr/bin/env bash
# Sanitizer and fuzzing runs, with clang in build folders of their own, over the non-Qt targets:
#   build/asan  AddressSanitizer + UndefinedBehaviorSanitizer (plus libFuzzer coverage): every
#               engine, template and vorn-cli test except the "large" and "cluster" ones, the fuzz seed corpora,
#               then a bounded run of each fuzz target
#   build/tsan  ThreadSanitizer: the tests labelled "threads"
#   build/tsan-client  ThreadSanitizer over the Qt workbench and its worker thread (the tests
#               labelled "qt-threads"), linked against Debian's uninstrumented Qt; the reports
#               that lie wholly inside Qt and GLib are suppressed by scripts/tsan-qt.supp
# Any sanitizer report, fuzz crash or failed test fails the script.
# Settings (environment):
#   FUZZ_SECONDS=20           time per fuzz target
#   SANITIZE_CLIENT=OFF       ON builds the Qt client into both builds as well
#   TSAN_TARGETS="vorn_thread_tests"   targets the ThreadSanitizer build compiles
#   TSAN_LABELS=threads       ctest label regex it runs
#   TSAN_CLIENT=ON            OFF skips the build/tsan-client run
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-20}
SANITIZE_CLIENT=${SANITIZE_CLIENT:-OFF}
TSAN_TARGETS=${TSAN_TARGETS:-vorn_thread_tests}
TSAN_LABELS=${TSAN_LABELS:-threads}
TSAN_CLIENT=${TSAN_CLIENT:-ON}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure() {  # folder, sanitizers, extra cmake arguments...
  local dir=$1 sanitize=$2
  shift 2
  rm -rf "$dir"
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DVORN_SANITIZE="$sanitize" \
    -DVORN_BUILD_CLIENT="$SANITIZE_CLIENT" -DVORN_BUILD_BENCH=OFF "$@" >/dev/null
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)"
configure build/asan address,undefined -DVORN_BUILD_FUZZ=ON
cmake --build build/asan -j2
ctest --test-dir build/asan --output-on-failure -j2 -LE "large|cluster"

echo "== Fuzzing, ${FUZZ_SECONDS}s per target, side by side"
declare -A MAX_LEN=([plate_table]=65536 [template_keys]=512 [round_trip]=8192)
declare -A FUZZER=()
for name in plate_table template_keys round_trip; do
  work=build/asan/fuzz-work/$name
  mkdir -p "$work/corpus" "$work/artifacts"
  # New inputs go to the build folder; the seeds in fuzz/corpus are only read.
  build/asan/fuzz/fuzz_$name "$work/corpus" "fuzz/corpus/$name" \
    -max_total_time="$FUZZ_SECONDS" -max_len="${MAX_LEN[$name]}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$work/log" 2>&1 &
  FUZZER[$name]=$!
done
fuzz_failed=""
for name in plate_table template_keys round_trip; do
  work=build/asan/fuzz-work/$name
  if ! wait "${FUZZER[$name]}"; then
    tail -n 60 "$work/log"
    echo "fuzz_$name found a failure: $(ls "$work/artifacts")" >&2
    fuzz_failed=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$work/log" | sed "s/^/fuzz_$name /"
done
[ -z "$fuzz_failed" ] || exit 1

echo "== ThreadSanitizer (build/tsan)"
configure build/tsan thread
# shellcheck disable=SC2086
cmake --build build/tsan -j2 --target $TSAN_TARGETS
ctest --test-dir build/tsan --output-on-failure -j2 -L "$TSAN_LABELS"

if [ "$TSAN_CLIENT" = ON ]; then
  echo "== ThreadSanitizer over the Qt workbench (build/tsan-client)"
  configure build/tsan-client thread -DVORN_BUILD_CLIENT=ON
  cmake --build build/tsan-client -j2 --target workbench_test workbench_threads_test
  TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/scripts/tsan-qt.supp" \
    ctest --test-dir build/tsan-client --output-on-failure -j2 -L qt-threads
fi
