#!/usr/bin/env bash
# Whole-run benchmark: morvane against the I/O floor of a plain BAM rewrite.
#
# Makes a large simulated run once (cached), then measures, interleaved so that
# a change in the machine's load touches every column alike:
#   floor    samtools view -@T -b rewriting the subreads and the scraps file
#            (one after the other), at morvane's output compression level
#   morvane  morvane --adapters <the run's adapters> -j T
# for each T, with wall time, CPU time and peak resident memory from
# /usr/bin/time -v. Prints one table per repetition and one of the best
# (shortest wall time) figures.
#
# AGAINST=path/to/another/morvane puts that build in the floor's place: the
# same run, the two builds one after the other, for before-and-after figures.
# bench/long_reads.sh runs this with long reads, for peak memory.
#
# Settings, all from the environment:
#   ZMWS=100000       ZMWs of the simulated run (10 kb polymerase reads)
#   BENCH_DIR=build/runbench   where the simulated runs are cached
#   THREADS="1 2 4 8" thread counts T
#   REPS=1            repetitions of the whole interleaved round
#   FLOOR_LEVEL=1     compression level of the floor's output (morvane writes level 1)
#   MORVANE_ARGS=     more morvane options (e.g. "-b 8")
#   SIM_ARGS=         more simulator options (e.g. "--baseQVs"); each set is cached apart
#   BUILD=build       build folder holding morvane and tools/simulate_run
#   KEEP_OUTPUT=0     1 keeps the last outputs of each kind
#   AGAINST=floor     or another morvane binary, measured in the floor's place, or none
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
zmws=${ZMWS:-100000}
benchDir=${BENCH_DIR:-$build/runbench}
threads=${THREADS:-1 2 4 8}
reps=${REPS:-1}
floorLevel=${FLOOR_LEVEL:-1}
morvaneArgs=${MORVANE_ARGS:-}
simArgs=${SIM_ARGS:-}
keep=${KEEP_OUTPUT:-0}
against=${AGAINST:-floor}

morvane=$build/morvane
simulate=$build/tools/simulate_run
for tool in "$morvane" "$simulate"; do
    [[ -x $tool ]] || { echo "missing $tool: build the targets morvane and simulate_run first" >&2; exit 1; }
done
if [[ $against != floor && $against != none ]]; then
    [[ -x $against ]] || { echo "AGAINST=$against is no executable" >&2; exit 1; }
fi
for tool in samtools /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "missing $tool" >&2; exit 1; }
done

runDir=$benchDir/zmws$zmws$(printf '%s' "$simArgs" | tr -c 'a-zA-Z0-9' '_')
input=$runDir/movie
work=$benchDir/work
mkdir -p "$runDir" "$work"

# The run is made once per size; a run whose simulation did not finish is made again.
if [[ ! -f $runDir/complete ]]; then
    echo "Simulating $zmws ZMWs into $runDir ..." >&2
    rm -f "$runDir"/movie.*
    "$simulate" -o "$input" --zmws "$zmws" --seed 24 $simArgs > "$runDir/simulate.log"
    touch "$runDir/complete"
fi
inputBytes=$(( $(stat -c %s "$input.subreads.bam") + $(stat -c %s "$input.scraps.bam") ))

# Runs a command under /usr/bin/time -v; prints "wall cpu maxrss_kb load1".
measure() {
    local log=$1
    shift
    local load
    load=$(cut -d' ' -f1 /proc/loadavg)
    if ! /usr/bin/time -v -o "$log.time" "$@" > "$log" 2>&1; then
        echo "command failed: $*" >&2
        cat "$log" "$log.time" >&2
        exit 1
    fi
    awk -v load="$load" '
        /Elapsed \(wall clock\)/ {
            n = split($NF, p, ":"); wall = 0
            for (i = 1; i <= n; i++) wall = wall * 60 + p[i]
        }
        /User time \(seconds\)/ { cpu += $NF }
        /System time \(seconds\)/ { cpu += $NF }
        /Maximum resident set size/ { rss = $NF }
        END { printf "%.2f %.2f %d %s\n", wall, cpu, rss, load }' "$log.time"
}

floorRun() {
    local t=$1
    if [[ $against == none ]]; then
        echo "0 0 0 -"
        return
    fi
    if [[ $against != floor ]]; then
        morvaneRun "$t" "$against" against
        return
    fi
    rm -f "$work"/floor.*.bam
    measure "$work/floor.log" bash -c '
        samtools view -@"$1" -b -'"$floorLevel"' -o "$3/floor.subreads.bam" "$2.subreads.bam" &&
        samtools view -@"$1" -b -'"$floorLevel"' -o "$3/floor.scraps.bam" "$2.scraps.bam"' \
        floor "$t" "$input" "$work"
}

morvaneRun() {
    local t=$1 binary=${2:-$morvane} name=${3:-out}
    rm -f "$work/$name".*
    # shellcheck disable=SC2086
    measure "$work/$name.log" "$binary" -o "$work/$name" --adapters "$input.adapters.fasta" -j "$t" \
        --silent $morvaneArgs "$input.subreads.bam" "$input.scraps.bam"
}

declare -A best
printRow() {
    # T floor-wall floor-cpu floor-rss load morvane-wall morvane-cpu morvane-rss load base-wall
    awk -v zmws="$zmws" -v t="$1" -v fw="$2" -v fc="$3" -v fr="$4" -v fl="$5" \
        -v mw="$6" -v mc="$7" -v mr="$8" -v ml="$9" -v base="${10}" 'BEGIN {
        if (fw == 0)
            printf "%3d | %8s %7s %7s %5s | %8.1f %7.1f %7.0f %5s | %6s %7.2f %8.0f\n",
                t, "-", "-", "-", "-", mw, mc, mr / 1024, ml, "-", base / mw, zmws / mw
        else
            printf "%3d | %8.1f %7.1f %7.0f %5s | %8.1f %7.1f %7.0f %5s | %6.2f %7.2f %8.0f\n",
                t, fw, fc, fr / 1024, fl, mw, mc, mr / 1024, ml, fw / mw, base / mw, zmws / mw }'
}
header() {
    echo "$1"
    if [[ $against == floor ]]; then
        echo "    |        floor (samtools view -b)  |           morvane --adapters       |"
        echo "  T |   wall s   cpu s  rss MB  load |   wall s   cpu s  rss MB  load | floor/m  j1/jT   ZMWs/s"
    elif [[ $against == none ]]; then
        echo "    |                                  |           morvane --adapters       |"
        echo "  T |   wall s   cpu s  rss MB  load |   wall s   cpu s  rss MB  load |      -  j1/jT   ZMWs/s"
    else
        echo "    |  base = AGAINST --adapters       |           morvane --adapters       |"
        echo "  T |   wall s   cpu s  rss MB  load |   wall s   cpu s  rss MB  load |  base/m  j1/jT   ZMWs/s"
    fi
}

if [[ $against == floor ]]; then
    echo "Run: $zmws ZMWs, $((inputBytes / 1048576)) MB of input BAM, $(nproc) cores; floor at level $floorLevel"
else
    echo "Run: $zmws ZMWs, $((inputBytes / 1048576)) MB of input BAM, $(nproc) cores; AGAINST=$against"
fi
for ((rep = 1; rep <= reps; ++rep)); do
    rows=()
    for t in $threads; do
        read -r fw fc fr fl < <(floorRun "$t")
        read -r mw mc mr ml < <(morvaneRun "$t")
        rows+=("$t $fw $fc $fr $fl $mw $mc $mr $ml")
        if [[ -z ${best[$t]:-} ]] || awk -v a="$mw" -v b="$(cut -d' ' -f6 <<< "${best[$t]}")" 'BEGIN { exit !(a < b) }'; then
            best[$t]="$t $fw $fc $fr $fl $mw $mc $mr $ml"
        fi
    done
    base=$(cut -d' ' -f6 <<< "${rows[0]}")
    header "Round $rep of $reps"
    for row in "${rows[@]}"; do
        # shellcheck disable=SC2086
        printRow $row "$base"
    done
done

if ((reps > 1)); then
    first=${threads%% *}
    base=$(cut -d' ' -f6 <<< "${best[$first]}")
    header "Best of $reps (shortest morvane wall time per T)"
    for t in $threads; do
        # shellcheck disable=SC2086
        printRow ${best[$t]} "$base"
    done
fi
echo "j1/jT is the speed-up over the first T listed; load is the 1-minute load average at the start."

if [[ $keep != 1 ]]; then rm -rf "$work"; fi
