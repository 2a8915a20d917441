#!/usr/bin/env bash
# Filtered-run benchmark: what a dataset filter costs over the same run
# without one. Makes a simulated run once (cached), writes SubreadSets of it
# with filters that take their ZMWs in each way the tool has, and measures
# each, interleaved with the others, REPS times:
#   none   no filter: every ZMW, the files read once, front to back
#   zm     zm <= ZMWS/2: hole numbers alone, found through the read indexes
#   rq     rq >= the run's median: every record read and checked against its
#          row first, then about half of the ZMWs read through the indexes
#   movie  movie == the run's movie: the same, keeping every ZMW
# Prints wall time, CPU time and peak resident memory of each (best of REPS,
# by wall time) and the number of subreads written.
#
# AGAINST=path/to/another/morvane measures that build too, run for run, for
# before-and-after figures.
#
# Settings, all from the environment:
#   ZMWS=15000        ZMWs of the simulated run (10 kb polymerase reads)
#   THREADS=3         morvane -j
#   REPS=3            repetitions
#   BENCH_DIR=build/filterbench   where the simulated run is cached
#   BUILD=build       build folder holding morvane and tools/simulate_run
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
zmws=${ZMWS:-15000}
threads=${THREADS:-3}
reps=${REPS:-3}
benchDir=${BENCH_DIR:-$build/filterbench}
against=${AGAINST:-}

morvane=$build/morvane
simulate=$build/tools/simulate_run
for tool in "$morvane" "$simulate"; do
    [[ -x $tool ]] || { echo "missing $tool: build the targets morvane and simulate_run first" >&2; exit 1; }
done
[[ -z $against || -x $against ]] || { echo "AGAINST=$against is no executable" >&2; exit 1; }
for tool in samtools /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "missing $tool" >&2; exit 1; }
done

runDir=$benchDir/zmws$zmws
input=$runDir/movie
work=$benchDir/work
mkdir -p "$runDir" "$work"
if [[ ! -f $runDir/complete ]]; then
    echo "Simulating $zmws ZMWs into $runDir ..." >&2
    rm -f "$runDir"/movie.*
    "$simulate" -o "$input" --zmws "$zmws" --seed 24 > "$runDir/simulate.log"
    touch "$runDir/complete"
fi

# The simulator's dataset with a Filters element after its resources.
movie=$(samtools view -H "$input.subreads.bam" | sed -n 's/^@RG.*\tPU:\([^\t]*\).*/\1/p' | head -1)
median=$(samtools view "$input.subreads.bam" | grep -o 'rq:f:[0-9.]*' | cut -d: -f3 | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
cp "$input.subreadset.xml" "$runDir/filter-none.subreadset.xml"
# Only the top-level resources' closing tag is at the start of a line after a tab.
filtered() {
    local name=$1 property=$2
    awk -v p="$property" '
        /^\t<\/zvbase:ExternalResources>$/ && !done {
            print; print "\t<zvds:Filters><zvds:Filter><zvds:Properties>" p "</zvds:Properties></zvds:Filter></zvds:Filters>"
            done = 1; next }
        { print }' "$input.subreadset.xml" > "$runDir/filter-$name.subreadset.xml"
}
filtered zm "<zvds:Property Name=\"zm\" Operator=\"&lt;=\" Value=\"$((zmws / 2))\"/>"
filtered rq "<zvds:Property Name=\"rq\" Operator=\"&gt;=\" Value=\"$median\"/>"
filtered movie "<zvds:Property Name=\"movie\" Operator=\"=\" Value=\"$movie\"/>"

# "wall cpu maxrss_kb subreads" of one run.
measure() {
    local binary=$1 name=$2 out=$work/$2
    rm -f "$out".*
    if ! /usr/bin/time -v -o "$out.time" "$binary" -o "$out" --silent -j "$threads" \
        --adapters "$input.adapters.fasta" "$runDir/filter-$name.subreadset.xml" > "$out.err" 2>&1; then
        echo "failed: $binary on $name" >&2
        cat "$out.err" >&2
        exit 1
    fi
    local subreads
    subreads=$(samtools view -c "$out.subreads.bam")
    awk -v subreads="$subreads" '
        /Elapsed \(wall clock\)/ { n = split($NF, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
        /User time \(seconds\)/ { cpu += $NF }
        /System time \(seconds\)/ { cpu += $NF }
        /Maximum resident set size/ { rss = $NF }
        END { printf "%.2f %.2f %d %d\n", wall, cpu, rss, subreads }' "$out.time"
}

declare -A best
builds=("$morvane")
[[ -n $against ]] && builds+=("$against")
for ((rep = 1; rep <= reps; ++rep)); do
    for name in none zm rq movie; do
        for binary in "${builds[@]}"; do
            key="$binary $name"
            read -r wall cpu rss subreads < <(measure "$binary" "$name")
            if [[ -z ${best[$key]:-} ]] || awk -v a="$wall" -v b="${best[$key]%% *}" 'BEGIN { exit !(a < b) }'; then
                best[$key]="$wall $cpu $rss $subreads"
            fi
        done
    done
done

echo "Run: $zmws ZMWs, morvane -j $threads --adapters, best of $reps by wall time; $(nproc) cores"
printf "%-7s %-8s %8s %8s %8s %9s\n" filter build "wall s" "cpu s" "rss MB" subreads
for name in none zm rq movie; do
    for binary in "${builds[@]}"; do
        read -r wall cpu rss subreads <<< "${best[$binary $name]}"
        label=this
        [[ $binary == "$morvane" ]] || label=AGAINST
        printf "%-7s %-8s %8.2f %8.2f %8.0f %9d\n" "$name" "$label" "$wall" "$cpu" $((rss / 1024)) "$subreads"
    done
done
rm -rf "$work"
