#!/usr/bin/env bash
# Peak memory with long reads: bench/run_bench.sh on a simulated run of long
# polymerase reads, at 1, 4 and 8 threads, without the floor (AGAINST=floor
# brings it back). Memory follows the reads the workers have in hand, so the
# rss column is the figure to watch; with AGAINST=another build it shows
# before and after.
#
#   LONG=94kb (default)  6,000 ZMWs of 94 kb on average (sd 40 kb, the longest
#                        some 400 kb) around inserts of 15 kb
#   LONG=megabase        300 ZMWs of 0.6 Mb on average (sd 0.2 Mb, the longest
#                        some 1.4 Mb) around the simulator's own inserts (2 kb)
#
#   bench/long_reads.sh
#   LONG=megabase THREADS=8 REPS=3 AGAINST=/path/to/older/morvane bench/long_reads.sh
#   ZMWS=10000 AGAINST=/path/to/older/morvane REPS=2 bench/long_reads.sh
#
# Every setting of run_bench.sh applies; ZMWS replaces the ZMW count, and
# SIM_ARGS is added to the long-read settings. The runs take about 1.3 GB of
# disk per 6,000 ZMWs of 94 kb and 0.4 GB for the megabase run (cached under
# BENCH_DIR, build/runbench by default).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
case ${LONG:-94kb} in
    94kb)
        export ZMWS=${ZMWS:-6000}
        longReads="--readLengthMean 94000 --readLengthSd 40000 --insertLengthMean 15000 --insertLengthSd 5000"
        ;;
    megabase)
        export ZMWS=${ZMWS:-300}
        longReads="--readLengthMean 600000 --readLengthSd 200000"
        ;;
    *)
        echo "LONG=${LONG} is neither 94kb nor megabase" >&2
        exit 1
        ;;
esac
export THREADS=${THREADS:-1 4 8}
export SIM_ARGS="$longReads${SIM_ARGS:+ $SIM_ARGS}"
export AGAINST=${AGAINST:-none}
exec "$here/run_bench.sh"
