#!/usr/bin/env bash
# Shows what the tool can do today. It first makes a small simulated run (no
# real sequencing data) in <build>/demo with the project's simulator, shows
# the input files, then runs morvane on them: its version, its help, how it
# answers command lines it refuses, and where a valid run stops today. The
# conversion itself is not built yet.
# No pipefail: the previews below stop reading samtools output early.
set -eu
build=${1:-build}
morvane="$build/morvane"
simulate="$build/tools/simulate_run"
demo="$build/demo"

section() {
    echo
    echo "=================== $*"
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

section "samtools quickcheck and xmllint on the inputs"
samtools quickcheck -u -v "$demo/movie.subreads.bam" "$demo/movie.scraps.bam" && echo "both BAM files pass"
xmllint --noout "$demo/movie.subreadset.xml" && echo "the dataset XML is well formed"

section "morvane"
run --version
run --help
run "$demo/movie.subreads.bam"
run -o "$demo/out" -b 2 --inlineZvi "$demo/movie.subreads.bam" "$demo/movie.scraps.bam"
run -o "$demo/out" --nProc many "$demo/movie.subreads.bam" "$demo/movie.scraps.bam"
echo "The next command lines are accepted; the run itself is not built yet:"
run -o "$demo/out" --whitelistZmwNum 1,3-5,2 "$demo/movie.subreads.bam" "$demo/movie.scraps.bam"
run -o "$demo/out" --adapters "$demo/movie.adapters.fasta" -j 4 "$demo/movie.subreads.bam" "$demo/movie.scraps.bam"
run -o "$demo/out" "$demo/movie.subreadset.xml"
