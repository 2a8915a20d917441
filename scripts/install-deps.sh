#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and demo the project.
# Idempotent: does nothing (and prints nothing) when every package is present.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev lld cmake ninja-build make git pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libhts-dev zlib1g-dev libdeflate-dev
  libboost-dev libboost-log-dev libboost-iostreams-dev libboost-thread-dev
  libboost-filesystem-dev libboost-regex-dev libboost-date-time-dev
  libboost-program-options-dev
  libzmq3-dev cppzmq-dev libjsoncpp-dev libpugixml-dev libseqan2-dev
  samtools tabix python3 python3-pysam libxml2-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
