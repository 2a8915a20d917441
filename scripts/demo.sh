#!/usr/bin/env bash
# Shows what the tool can do today.
set -euo pipefail
build=${1:-build}
morvane="$build/morvane"
echo "== morvane --version"
"$morvane" --version || true
echo
echo "== morvane --help"
"$morvane" --help || true
