#!/usr/bin/env bash
# Peak memory with long reads: bench/run_bench.sh on a simulated run of 6,000
# ZMWs of polymerase reads of 94 kb on average (sd 40 kb, the longest some
# 400 kb) around inserts of 15 kb, at 1, 4 and 8 threads, without the floor
# (AGAINST=floor brings it back). Memory follows the reads the workers have
# in hand, so the rss column is the figure to watch; with AGAINST=another
# build it shows before and after.
#
#   bench/long_reads.sh
#   ZMWS=10000 AGAINST=/path/to/older/morvane REPS=2 bench/long_reads.sh
#
# Every setting of run_bench.sh applies; SIM_ARGS is added to the long-read
# settings. The run takes about 1.3 GB of disk per 6,000 ZMWs (cached under
# BENCH_DIR, build/runbench by default).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
export ZMWS=${ZMWS:-6000}
export THREADS=${THREADS:-1 4 8}
export SIM_ARGS="--readLengthMean 94000 --readLengthSd 40000 --insertLengthMean 15000 --insertLengthSd 5000 ${SIM_ARGS:-}"
export AGAINST=${AGAINST:-none}
exec "$here/run_bench.sh"
