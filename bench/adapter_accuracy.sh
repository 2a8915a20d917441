#!/usr/bin/env bash
# Precision and recall of the adapter calls against the simulator's truth,
# for one or more morvane builds on the same simulated runs.
#
#   bench/adapter_accuracy.sh [morvane ...]      (default: build/morvane)
#
# A true adapter is one that lies whole inside the HQ region; the pieces of an
# adapter cut by the read's start or end are too short to be called and are
# left out of the recall, but a call on one is not a false one. A call is an
# adapter scrap of the output; it matches the true adapter it overlaps, and a
# zero-length call the adapter it touches (each true adapter matches one call
# at most). For every run and build the table gives the exit status, the
# ZMWs whose output records do not tile their read exactly (bases lost or
# written twice; 0 when the run completed), precision and recall.
#
# The runs, each simulated once into $WORK:
#   insN      inserts of N bases (INSERTS), the deviation a fifth of it,
#             reads of READ_LENGTH bases
#   dimerN    inserts of N bases (DIMERS; adapter and primer dimers), about
#             ten passes a read
#   noisy     a run of 150-base inserts with 22% errors (4% substitutions,
#             12% insertions, 6% deletions), seed 26; WATCH names ZMWs whose
#             true adapters and matching calls are listed one by one
# Settings, from the environment:
#   INSERTS="60 100 150 2000"  DIMERS="10 20 30"  NOISY=1 (0 leaves it out)
#   ZMWS=300  DIMER_ZMWS=1000  NOISY_ZMWS=2000  SEED=11  READ_LENGTH=3000
#   WATCH="2221 86"
#   MORVANE_ARGS=               more morvane options (e.g. --disableAdapterCorrection)
#   JOBS=2                      morvane's -j
#   BUILD=build                 folder holding tools/simulate_run
#   WORK=$BUILD/adapteraccuracy where the runs and outputs go
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
simulate=$build/tools/simulate_run
inserts=${INSERTS-60 100 150 2000}
dimers=${DIMERS-10 20 30}
noisy=${NOISY:-1}
zmws=${ZMWS:-300}
dimerZmws=${DIMER_ZMWS:-1000}
noisyZmws=${NOISY_ZMWS:-2000}
seed=${SEED:-11}
readLength=${READ_LENGTH:-3000}
watch=${WATCH:-2221 86}
jobs=${JOBS:-2}
work=${WORK:-$build/adapteraccuracy}
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=("$build/morvane")
[[ -x $simulate ]] || { echo "missing $simulate" >&2; exit 1; }
mkdir -p "$work"

# Simulates run $1 with the simulator options that follow, unless it exists.
simulateOnce() {
    local run=$work/$1
    shift
    [[ -f $run.truth.tsv ]] || "$simulate" -o "$run" "$@" > /dev/null
}

# Runs every build on run $1 and prints a line of figures for each; the
# ZMWs of $2 (a list of hole numbers) are detailed below their line.
measure() {
    local name=$1 holes=$2 run=$work/$1 b out status
    for b in "${builds[@]}"; do
        out=$work/out.$name.$(printf '%s' "$b" | tr -c 'a-zA-Z0-9' '_')
        rm -rf "$out" && mkdir -p "$out"
        status=0
        # shellcheck disable=SC2086
        "$b" -o "$out/o" --silent -j "$jobs" --adapters "$run.adapters.fasta" ${MORVANE_ARGS:-} \
            "$run.subreads.bam" "$run.scraps.bam" 2> "$out/stderr" || status=$?
        /usr/bin/python3 - "$run.truth.tsv" "$out/o" "$name" "$b" "$status" "$holes" << 'EOF'
import os, sys, collections, pysam
pysam.set_verbosity(0)
truthPath, prefix, name, build, status, holes = sys.argv[1:7]
watch = [int(h) for h in holes.split()]
truth, pieces, reads = {}, {}, {}
with open(truthPath) as f:
    next(f)
    for line in f:
        fields = line.rstrip('\n').split('\t')
        hole, length = int(fields[0]), int(fields[1])
        hqBegin, hqEnd, control = int(fields[2]), int(fields[3]), fields[4] == '1'
        reads[hole] = length
        if control or hqEnd <= hqBegin:
            continue
        whole, cut = [], []
        if fields[7] != '.':
            for item in fields[7].split(','):
                b, e = (int(x) for x in item.split(':')[0].split('-'))
                (cut if b == 0 or e == length else whole).append((b, e))
        truth[hole] = [a for a in whole if a[0] >= hqBegin and a[1] <= hqEnd]
        pieces[hole] = cut + [a for a in whole if a not in truth[hole]]
calls = collections.defaultdict(list)
spans = collections.defaultdict(list)
if status == '0':
    for path in (prefix + '.subreads.bam', prefix + '.scraps.bam'):
        with pysam.AlignmentFile(path, check_sq=False) as f:
            for r in f:
                _, hole, span = r.query_name.split('/')
                b, e = (int(x) for x in span.split('_'))
                spans[int(hole)].append((b, e))
                if path.endswith('scraps.bam') and r.get_tag('sc') == 'A':
                    calls[int(hole)].append((b, e))
def overlaps(call, adapter):
    (cb, ce), (tb, te) = call, adapter
    return tb <= cb <= te if cb == ce else (cb < te and tb < ce)
# A ZMW is rebuilt exactly when its records, in read order, tile its read.
untiled = 0
for hole, s in spans.items():
    s.sort()
    at = 0
    for b, e in s:
        if b != at or e < b:
            break
        at = e
    else:
        if at == reads.get(hole):
            continue
    untiled += 1
nTruth = nFound = nCalls = nCorrect = 0
details = []
for hole, adapters in truth.items():
    used = [False] * len(adapters)
    for call in calls.get(hole, []):
        nCalls += 1
        for k, adapter in enumerate(adapters):
            if not used[k] and overlaps(call, adapter):
                used[k] = True
                nCorrect += 1
                break
        else:
            nCorrect += any(overlaps(call, p) for p in pieces[hole])
    nTruth += len(adapters)
    nFound += sum(used)
    if hole in watch:
        details.append('    ZMW %d: %d of %d true adapters called, %d calls: %s' % (
            hole, sum(used), len(adapters), len(calls.get(hole, [])),
            ' '.join('%d-%d' % c for c in sorted(calls.get(hole, [])))))
if status != '0':
    with open(os.path.join(os.path.dirname(prefix), 'stderr')) as f:
        message = f.read().strip().splitlines()
    print('%-9s %-38s %6s %s' % (name, build[-38:], status, message[-1][:100] if message else ''))
else:
    print('%-9s %-38s %6s %7d %9.4f %9.4f %7d %7d %7d %7d' % (name, build[-38:], status, untiled,
          nCorrect / max(nCalls, 1), nFound / max(nTruth, 1), nCalls, nCorrect, nTruth, nFound))
    for line in details:
        print(line)
EOF
    done
}

printf '%-9s %-38s %6s %7s %9s %9s %7s %7s %7s %7s\n' run build status untiled precision recall calls \
    correct truth found
for n in $inserts; do
    simulateOnce "ins$n" --zmws "$zmws" --seed "$seed" --insertLengthMean "$n" \
        --insertLengthSd "$(awk -v n="$n" 'BEGIN { print n / 5 }')" --readLengthMean "$readLength"
    measure "ins$n" ""
done
if [[ -n $dimers ]]; then
    # Ten passes a read: ten laps of insert and adapter.
    simulateOnce adapterprobe --zmws 1 --seed "$seed"
    adapter=$(awk '!/^>/ { n += length($0) } END { print n }' "$work/adapterprobe.adapters.fasta")
    for n in $dimers; do
        lap=$((n + adapter))
        simulateOnce "dimer$n" --zmws "$dimerZmws" --seed "$seed" --insertLengthMean "$n" \
            --insertLengthSd "$(awk -v n="$n" 'BEGIN { print n / 5 }')" --readLengthMean $((10 * lap)) \
            --readLengthSd $((2 * lap))
        measure "dimer$n" ""
    done
fi
if [[ $noisy != 0 ]]; then
    simulateOnce noisy --zmws "$noisyZmws" --seed 26 --insertLengthMean 150 --insertLengthSd 30 \
        --readLengthMean 3000 --substitutionRate 0.04 --insertionRate 0.12 --deletionRate 0.06
    measure noisy "$watch"
fi
