#!/usr/bin/env bash
# Precision and recall of the adapter calls against the simulator's truth, by
# insert length, for one or two morvane builds on the same simulated runs.
#
#   bench/adapter_accuracy.sh [morvane ...]      (default: build/morvane)
#
# A call is an adapter scrap of the output; it matches a true adapter inside
# the HQ region that it overlaps (each true adapter matches one call at most).
# Settings, from the environment:
#   INSERTS="60 100 150 2000"   insert length means; the deviation is a fifth
#   ZMWS=300  SEED=11  READ_LENGTH=3000
#   MORVANE_ARGS=               more morvane options (e.g. --disableAdapterCorrection)
#   BUILD=build                 folder holding tools/simulate_run
#   WORK=$BUILD/adapteraccuracy where the runs and outputs go
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
simulate=$build/tools/simulate_run
inserts=${INSERTS:-60 100 150 2000}
zmws=${ZMWS:-300}
seed=${SEED:-11}
readLength=${READ_LENGTH:-3000}
work=${WORK:-$build/adapteraccuracy}
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=("$build/morvane")
[[ -x $simulate ]] || { echo "missing $simulate" >&2; exit 1; }
mkdir -p "$work"

printf '%-8s %-40s %9s %9s %7s %7s %7s %7s\n' insert build precision recall calls correct truth found
for n in $inserts; do
    run=$work/ins$n
    if [[ ! -f $run.truth.tsv ]]; then
        "$simulate" -o "$run" --zmws "$zmws" --seed "$seed" --insertLengthMean "$n" \
            --insertLengthSd "$(awk -v n="$n" 'BEGIN { print n / 5 }')" --readLengthMean "$readLength" > /dev/null
    fi
    for b in "${builds[@]}"; do
        out=$work/out$n.$(printf '%s' "$b" | tr -c 'a-zA-Z0-9' '_')
        rm -rf "$out" && mkdir -p "$out"
        # shellcheck disable=SC2086
        "$b" -o "$out/o" --silent -j 2 --adapters "$run.adapters.fasta" ${MORVANE_ARGS:-} \
            "$run.subreads.bam" "$run.scraps.bam"
        /usr/bin/python3 - "$run.truth.tsv" "$out/o.scraps.bam" "$n" "$b" << 'EOF'
import sys, collections, pysam
pysam.set_verbosity(0)
truthPath, scraps, insert, build = sys.argv[1:5]
truth = {}
with open(truthPath) as f:
    next(f)
    for line in f:
        fields = line.rstrip('\n').split('\t')
        hole, hqBegin, hqEnd, control = int(fields[0]), int(fields[2]), int(fields[3]), fields[4] == '1'
        if control or hqEnd <= hqBegin:
            continue
        adapters = []
        if fields[7] != '.':
            for item in fields[7].split(','):
                b, e = item.split(':')[0].split('-')
                b, e = int(b), int(e)
                if b >= hqBegin and e <= hqEnd:
                    adapters.append((b, e))
        truth[hole] = adapters
calls = collections.defaultdict(list)
with pysam.AlignmentFile(scraps, check_sq=False) as f:
    for r in f:
        if r.get_tag('sc') != 'A':
            continue
        _, hole, span = r.query_name.split('/')
        b, e = span.split('_')
        calls[int(hole)].append((int(b), int(e)))
nTruth = nFound = nCalls = nCorrect = 0
for hole, adapters in truth.items():
    used = [False] * len(adapters)
    for cb, ce in calls.get(hole, []):
        nCalls += 1
        for k, (tb, te) in enumerate(adapters):
            if not used[k] and cb < te and tb < ce:
                used[k] = True
                nCorrect += 1
                break
    nTruth += len(adapters)
    nFound += sum(used)
print('%-8s %-40s %9.3f %9.3f %7d %7d %7d %7d' % (insert, build[-40:], nCorrect / max(nCalls, 1),
                                          nFound / max(nTruth, 1), nCalls, nCorrect, nTruth, nFound))
EOF
    done
done
