#!/usr/bin/env bash
# Times the extract case against `bsdtar -xf` on the same generated .mcpack
# (about 100 MiB, a few hundred files) into the same disk, and prints the ratio.
# Usage: bench/extract.sh [MiB] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
compare_with_bsdtar extract "${1:-100}" "${2:-build}" -- '$pkg' '' '$out'
