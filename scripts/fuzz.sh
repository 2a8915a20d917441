#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time.
#   scripts/fuzz.sh <build dir> [seconds per target] [targets at once]
# Each target starts from its seed corpus in fuzz/corpus/<target> (left
# unchanged) and keeps what it learns in <build dir>/fuzz-corpus/<target>;
# a crashing input is saved in <build dir>/fuzz-crashes/ and ends the script
# with a failure. Each target runs on one core for its whole time, so as many
# run at once as there are cores (default: every core).
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
parallel=${3:-$(nproc)}
root="$(cd "$(dirname "$0")/.." && pwd)"
crashes="$build/fuzz-crashes"
mkdir -p "$crashes"

# One target: its log is <build dir>/fuzz-<target>.log, its status that of
# the fuzzer.
run_one() {
  local fuzzer=$1 name work
  name=$(basename "$fuzzer")
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=4096 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$crashes/$name-" "$work" "$root/fuzz/corpus/$name" \
    >"$build/fuzz-$name.log" 2>&1
}

fuzzers=()
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done

# Started in order, at most $parallel at a time; reported in order once all
# have ended, so that the output does not depend on which ended first.
declare -A pids
running=0
for fuzzer in "${fuzzers[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzz: $(basename "$fuzzer") for ${seconds}s"
  run_one "$fuzzer" &
  pids[$fuzzer]=$!
  running=$((running + 1))
done

status=0
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  if wait "${pids[$fuzzer]}"; then
    echo "fuzz: $name passed"
  else
    echo "fuzz: $name FAILED, see $build/fuzz-$name.log and $crashes/"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz-$name.log" | sed "s/^/fuzz:   /" || true
done
exit $status
