#!/usr/bin/env bash
# Times the install case against `bsdtar -xf` on a generated .mcaddon of many
# small resource packs (1,000 packs, 60,000 entries, about 9 MB, unless told
# otherwise) into the same disk, and prints the ratio; then the scan and the
# check of the same package.
# Usage: bench/install_many.sh [packs] [entries] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
packs=${1:-1000}
entries=${2:-60000}
build=${3:-build}
bench_workdir
pkg=$work/bench.mcaddon
python3 "$(dirname "$0")/make_package.py" "$pkg" 1 "$entries" "$packs"
time_against_bsdtar install "$build" '$pkg' '$out/com.mojang'
"$build/bench/orv_bench" scan "$pkg"
"$build/bench/orv_bench" check "$pkg"
