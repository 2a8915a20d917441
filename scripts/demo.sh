#!/usr/bin/env bash
# Shows what the tool can do today: its version, its help, and how it answers
# command lines it refuses. The conversion itself is not built yet.
set -euo pipefail
build=${1:-build}
morvane="$build/morvane"

run() {
    echo "== morvane $*"
    local status=0
    "$morvane" "$@" || status=$?
    echo "(exit status $status)"
    echo
}

run --version
run --help
run in.subreads.bam in.scraps.bam
run -o out -b 2 --inlineZvi in.subreads.bam in.scraps.bam
run -o out --nProc many in.subreads.bam in.scraps.bam
run -o out --whitelistZmwNum 1,3-5,2 in.subreads.bam in.scraps.bam
