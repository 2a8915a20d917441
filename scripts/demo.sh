#!/usr/bin/env bash
# Shows what the tool does. It first makes a small simulated run (no real
# sequencing data) in <build>/demo with the project's simulator, shows the
# input files, then runs morvane on them: its version, how it answers command
# lines it refuses, and a whole conversion with its outputs, counts and log.
# Its outputs are checked with tools that do not share the tool's code
# (samtools, xmllint, pysam); any failed check makes it end with status 1.
# No pipefail: the previews below stop reading samtools output early.
set -eu
build=${1:-build}
morvane="$build/morvane"
simulate="$build/tools/simulate_run"
demo="$build/demo"
python=/usr/bin/python3

section() {
    echo
    echo "=================== $*"
}

failed=0
# Runs one check and says how it went; a failure is counted, not fatal, so
# that every check is shown before the demo ends.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "pass: $what"
    else
        echo "FAIL: $what"
        failed=$((failed + 1))
    fi
}

# Unaligned BAM files have no reference sequences: without -u, quickcheck
# takes that as a fault ("had no targets in header").
quickcheck() { samtools quickcheck -u -v "$@"; }

indexes_present() {
    local bam
    for bam in "$@"; do [ -s "$bam.zvi" ] || { echo "no read index $bam.zvi"; return 1; }; done
}

# Every ZMW of the simulated truth comes back, and its records (subreads and
# scraps, by qs/qe) tile its whole polymerase read with no gap and no overlap.
reads_tiled() {
    "$python" - "$1" "$2" "$3" <<'PY'
import sys
import pysam

truth_path, primary, scraps = sys.argv[1:4]
lengths = {}
with open(truth_path) as truth:
    next(truth)
    for line in truth:
        fields = line.split("\t")
        lengths[int(fields[0])] = int(fields[1])
pieces = {}
# Quiet: htslib would report the absent BAI index, which unaligned files never
# have; a damaged file still fails to open or read.
pysam.set_verbosity(0)
for path in (primary, scraps):
    try:
        with pysam.AlignmentFile(path, "rb", check_sq=False) as bam:
            for record in bam:
                pieces.setdefault(record.get_tag("zm"), []).append(
                    (record.get_tag("qs"), record.get_tag("qe"), record.query_length))
    except (OSError, ValueError, KeyError) as error:
        print("%s: %s" % (path, error))
        sys.exit(1)
problems = []
if sorted(pieces) != sorted(lengths):
    problems.append("ZMWs in the outputs: %d, in the input: %d" % (len(pieces), len(lengths)))
for hole, spans in sorted(pieces.items()):
    spans.sort()
    end = 0
    for begin, stop, length in spans:
        if begin != end or stop - begin != length:
            problems.append("ZMW %d: record [%d, %d) after %d" % (hole, begin, stop, end))
        end = stop
    if end != lengths.get(hole, -1):
        problems.append("ZMW %d ends at %d, its read at %d" % (hole, end, lengths.get(hole, -1)))
for problem in problems[:10]:
    print(problem)
sys.exit(1 if problems else 0)
PY
}

# The summary of the checks; ends the demo with status 1 when any failed.
result() {
    section "Result"
    if [ "$failed" -ne 0 ]; then
        echo "$failed check(s) FAILED"
        exit 1
    fi
    echo "every check passes"
}

# Runs one conversion, its messages shown as they come. A conversion that
# fails leaves nothing to check: its reason is named in a FAIL line and the
# demo ends there, with the summary.
convert() {
    local status=0
    # Its messages go through tee in a pipeline, its output straight on: a
    # pipeline ends only once tee has written everything, where `wait` for a
    # process substitution did not always wait, and the reason was then read
    # from a file still empty.
    { "$morvane" "$@" 2>&1 1>&3 3>&- | tee "$demo/convert.err" >&2; status=${PIPESTATUS[0]}; } 3>&1
    if [ "$status" -ne 0 ]; then
        local reason
        reason=$(grep -v '^$' "$demo/convert.err" | tail -n 1)
        echo "FAIL: morvane $* ended with status $status: ${reason:-no message}"
        failed=$((failed + 1))
        result
    fi
}

run() {
    echo "== morvane $*"
    local status=0
    "$morvane" "$@" || status=$?
    echo "(exit status $status)"
    echo
}

section "A simulated run: 300 ZMWs, 3 kb polymerase reads, barcodes, controls, pulse data"
rm -rf "$demo"
mkdir -p "$demo"
"$simulate" -o "$demo/movie" --zmws 300 --readLengthMean 3000 --readLengthSd 1000 \
    --insertLengthMean 700 --insertLengthSd 200 --barcodes 8 --controlFraction 0.03 \
    --twoAdapters --pulses --seed 7
echo
ls -l "$demo"

section "The primary file's header and first subreads (bases and tags cut short)"
samtools view -H "$demo/movie.subreads.bam"
samtools view "$demo/movie.subreads.bam" | head -4 |
    awk -F'\t' '{ line = $1 "\t" substr($10, 1, 24) "..."; for (i = 12; i <= NF; i++) line = line "\t" substr($i, 1, 22); print line }'

section "The scraps of the first ZMW: adapters (A), barcodes (B), low-quality stretches (L)"
first=$(samtools view "$demo/movie.scraps.bam" | head -1 | sed 's/.*\tzm:i:\([0-9]*\).*/\1/')
samtools view "$demo/movie.scraps.bam" | awk -F'\t' -v zm="zm:i:$first" '
    { found = 0; for (i = 12; i <= NF; i++) if ($i == zm) found = 1 }
    found { line = $1; for (i = 12; i <= NF; i++) if ($i ~ /^(qs|qe|sc|sz):/) line = line "\t" $i; print line }'

section "The truth of the first ZMWs"
head -4 "$demo/movie.truth.tsv"

section "Checks of the inputs: samtools quickcheck -u and xmllint"
check "samtools quickcheck -u on both BAM files" quickcheck "$demo/movie.subreads.bam" "$demo/movie.scraps.bam"
check "the dataset XML is well formed" xmllint --noout "$demo/movie.subreadset.xml"

section "morvane"
run --version
run "$demo/movie.subreads.bam"
run -o "$demo/out" --nProc many "$demo/movie.subreads.bam" "$demo/movie.scraps.bam"
run -o "$demo/out" "$demo/movie.subreads.bam" "$demo/movie.subreads.bam"

section "A conversion: morvane -o $demo/out --adapters $demo/movie.adapters.fasta -j 4 (the BAM pair)"
convert -o "$demo/out" --adapters "$demo/movie.adapters.fasta" -j 4 \
    "$demo/movie.subreads.bam" "$demo/movie.scraps.bam"
echo
ls -l "$demo"/out.*

count() { samtools view -c "$@"; }
zmws=$({ samtools view "$demo/out.subreads.bam"; samtools view "$demo/out.scraps.bam"; } |
    awk -F'\t' '{ for (i = 12; i <= NF; i++) if ($i ~ /^zm:i:/) print $i }' | sort -u | wc -l)
echo
echo "ZMWs:           $zmws (input: $(cut -f1 "$demo/movie.truth.tsv" | tail -n +2 | wc -l))"
echo "subreads:       $(count "$demo/out.subreads.bam")"
echo "scraps:         $(count "$demo/out.scraps.bam")"
# The log counts the adapters this run called. A control ZMW's records come
# back whole in the scraps file, its adapters as the input held them, never
# called: they are counted apart.
adapter_scraps() { samtools view "$demo/out.scraps.bam" | grep $'\tsc:A:A' || true; }
called=$(adapter_scraps | grep -vc $'\tsz:A:C' || true)
of_controls=$(adapter_scraps | grep -c $'\tsz:A:C' || true)
log=$(ls -t "$demo"/out.trellan_*.log | head -1)
logged=$(grep -o '[0-9]* adapters called' "$log" | tail -n 1 | cut -d' ' -f1)
echo "adapter calls:  $called (the log's \"${logged:-?} adapters called\"; control ZMWs' adapter scraps, passed through uncalled: $of_controls)"
echo "log:            $log"

section "Checks of the outputs: samtools quickcheck -u, xmllint, read indexes, and pysam against the truth"
check "samtools quickcheck -u on both BAM files" quickcheck "$demo/out.subreads.bam" "$demo/out.scraps.bam"
check "the dataset XML is well formed" xmllint --noout "$demo/out.subreadset.xml"
check "a read index beside each BAM file" indexes_present "$demo/out.subreads.bam" "$demo/out.scraps.bam"
check "the adapter calls in the scraps file are those the log counts" [ "$called" = "${logged:-none}" ]
check "every ZMW is there and its records tile its read" \
    reads_tiled "$demo/movie.truth.tsv" "$demo/out.subreads.bam" "$demo/out.scraps.bam"

section "The run log"
cat "$(ls -t "$demo"/out.trellan_*.log | head -1)" | cut -c1-160

section "The same run from the dataset XML, keeping the input's adapter calls, with one worker"
convert -o "$demo/kept" -j 1 --silent "$demo/movie.subreadset.xml"
adapters_in=$(samtools view "$demo/movie.scraps.bam" | grep -c $'\tsc:A:A' || true)
adapters_out=$(samtools view "$demo/kept.scraps.bam" | grep -c $'\tsc:A:A' || true)
echo "adapter calls:  input $adapters_in, output $adapters_out"
check "the input's adapter calls are kept" [ "$adapters_in" -eq "$adapters_out" ]
check "samtools quickcheck -u on both BAM files" quickcheck "$demo/kept.subreads.bam" "$demo/kept.scraps.bam"
check "every ZMW is there and its records tile its read" \
    reads_tiled "$demo/movie.truth.tsv" "$demo/kept.subreads.bam" "$demo/kept.scraps.bam"

result
