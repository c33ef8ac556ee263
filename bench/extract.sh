#!/usr/bin/env bash
# Times the extract case against `bsdtar -xf` on the same generated .mcpack
# (about 100 MiB, a few hundred files) into the same disk, and prints the ratio.
# Usage: bench/extract.sh [MiB] [build dir]
set -euo pipefail
mib=${1:-100}
build=${2:-build}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg=$work/bench.mcpack
python3 "$here/make_package.py" "$pkg" "$mib" 300
cat "$pkg" >/dev/null  # warm the page cache for both sides

best_ours=
best_ref=
for run in 1 2 3; do
  rm -rf "$work/ours" "$work/ref"
  ours=$("$build/bench/orv_bench" extract "$pkg" "" "$work/ours")
  ours_s=$(sed -E 's/.*"seconds":([0-9.eE+-]+).*/\1/' <<<"$ours")
  mkdir -p "$work/ref"
  start=$(date +%s.%N)
  bsdtar -xf "$pkg" -C "$work/ref"
  end=$(date +%s.%N)
  ref_s=$(echo "$end - $start" | bc -l)
  if [ -z "$best_ours" ] || [ "$(echo "$ours_s < $best_ours" | bc -l)" = 1 ]; then best_ours=$ours_s; fi
  if [ -z "$best_ref" ] || [ "$(echo "$ref_s < $best_ref" | bc -l)" = 1 ]; then best_ref=$ref_s; fi
done
echo "$ours"
printf '{"case":"extract","package_bytes":%d,"ours_seconds":%s,"bsdtar_seconds":%.3f,"ratio":%.3f}\n' \
  "$(stat -c %s "$pkg")" "$best_ours" "$best_ref" "$(echo "$best_ours / $best_ref" | bc -l)"
