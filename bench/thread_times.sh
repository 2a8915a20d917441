#!/usr/bin/env bash
# Runs a command and prints, for each of its threads, the time it ran on a
# core, the time it was ready but waited for one (run queue) and the rest of
# its life (asleep: waiting on a lock, a queue or I/O), from the kernel's
# scheduler statistics sampled every 0.2 s.
#
# A thread that caps a run is one that is seldom asleep. On a loaded machine
# every thread spends long in the run queue: then the machine, not a thread of
# the run, sets the pace.
#
#   bench/thread_times.sh build/morvane -o out/run --adapters a.fasta -j 8 in.subreads.bam in.scraps.bam
#
# Threads are listed in creation order; the first is the main thread.
set -uo pipefail

(($# > 0)) || { echo "usage: $0 command [arguments...]" >&2; exit 2; }
[[ -r /proc/self/schedstat ]] || { echo "this kernel gives no scheduler statistics" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
declare -A run wait born died
order=()

"$@" &
pid=$!
start=$(cut -d' ' -f1 /proc/uptime)
while kill -0 "$pid" 2> /dev/null; do
    now=$(cut -d' ' -f1 /proc/uptime)
    for task in /proc/"$pid"/task/*; do
        tid=${task##*/}
        read -r r w _ 2> /dev/null < "$task/schedstat" || continue
        if [[ -z ${born[$tid]:-} ]]; then
            # Field 22 of stat is the start time in clock ticks after boot;
            # the name field before it holds no blank for our threads.
            started=$(awk '{ print $22 }' "$task/stat" 2> /dev/null) || continue
            born[$tid]=$(awk -v s="$started" -v t="$ticks" 'BEGIN { printf "%.2f", s / t }')
            order+=("$tid")
        fi
        run[$tid]=$r
        wait[$tid]=$w
        died[$tid]=$now
    done
    sleep 0.2
done
wait "$pid"
status=$?
end=$(cut -d' ' -f1 /proc/uptime)

printf '%8s %9s %9s %9s %9s\n' thread "life s" "run s" "queue s" "asleep s"
for tid in "${order[@]}"; do
    awk -v tid="$tid" -v b="${born[$tid]}" -v d="${died[$tid]}" -v r="${run[$tid]}" -v w="${wait[$tid]}" 'BEGIN {
        life = d - b; run = r / 1e9; queue = w / 1e9; asleep = life - run - queue
        if (asleep < 0) asleep = 0
        printf "%8d %9.2f %9.2f %9.2f %9.2f\n", tid, life, run, queue, asleep }'
done
awk -v s="$start" -v e="$end" 'BEGIN { printf "wall %.2f s\n", e - s }'
exit "$status"
