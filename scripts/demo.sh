#!/usr/bin/env bash
# Shows what the tool does. It first makes a small simulated run (no real
# sequencing data) in <build>/demo with the project's simulator, shows the
# input files, then runs morvane on them: its version, how it answers command
# lines it refuses, and a whole conversion with its outputs, counts and log.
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
run "$demo/movie.subreads.bam"
run -o "$demo/out" --nProc many "$demo/movie.subreads.bam" "$demo/movie.scraps.bam"
run -o "$demo/out" "$demo/movie.subreads.bam" "$demo/movie.subreads.bam"

section "A conversion: morvane -o $demo/out --adapters $demo/movie.adapters.fasta -j 4 (the BAM pair)"
"$morvane" -o "$demo/out" --adapters "$demo/movie.adapters.fasta" -j 4 \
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
echo "adapter calls:  $(samtools view "$demo/out.scraps.bam" | grep -c $'\tsc:A:A')"
echo "log:            $(ls -t "$demo"/out.trellan_*.log | head -1)"

section "Checks: samtools quickcheck and xmllint on the outputs"
samtools quickcheck -v "$demo/out.subreads.bam" "$demo/out.scraps.bam" && echo "both BAM files pass"
xmllint --noout "$demo/out.subreadset.xml" && echo "the dataset XML is well formed"

section "The run log"
cat "$(ls -t "$demo"/out.trellan_*.log | head -1)" | cut -c1-160

section "The same run from the dataset XML, keeping the input's adapter calls, with one worker"
"$morvane" -o "$demo/kept" -j 1 --silent "$demo/movie.subreadset.xml"
echo "adapter calls:  input $(samtools view "$demo/movie.scraps.bam" | grep -c $'\tsc:A:A'), output $(samtools view "$demo/kept.scraps.bam" | grep -c $'\tsc:A:A')"
