#!/usr/bin/env bash
# Times the install case (check, unpack, ledger) against `bsdtar -xf` of the
# same generated .mcpack (about 100 MiB, a few hundred files) into the same
# disk, and prints the ratio. Usage: bench/install.sh [MiB] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
compare_with_bsdtar install "${1:-100}" "${2:-build}" -- '$pkg' '$out/com.mojang'
