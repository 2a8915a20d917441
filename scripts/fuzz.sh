#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time.
#   scripts/fuzz.sh <build dir> [seconds per target]
# Each target starts from its seed corpus in fuzz/corpus/<target> (left
# unchanged) and keeps what it learns in <build dir>/fuzz-corpus/<target>;
# a crashing input is saved in <build dir>/fuzz-crashes/ and ends the script
# with a failure.
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
root="$(cd "$(dirname "$0")/.." && pwd)"
crashes="$build/fuzz-crashes"
mkdir -p "$crashes"
status=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  echo "fuzz: $name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=4096 -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$crashes/$name-" "$work" "$root/fuzz/corpus/$name" \
      >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz: $name FAILED, see $build/fuzz-$name.log and $crashes/"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz-$name.log" | sed "s/^/fuzz:   /" || true
done
exit $status
