#!/usr/bin/env bash
# Times the backup case against `zip -r -6` on the same world folder and prints
# the ratio. The generated world mixes compressible text and random bytes in
# files of a few KB to a few MB, like a game's db folder.
# Usage: bench/backup.sh [MiB] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
mib=${1:-500}
build=${2:-build}
bench_workdir
world=$work/worlds/BenchWorld
mkdir -p "$world/db"
printf 'Benchmark World' >"$world/levelname.txt"
# A minimal level.dat: header, then an empty root compound.
printf '\x0a\x00\x00\x00\x04\x00\x00\x00\x0a\x00\x00\x00' >"$world/level.dat"
made=0
n=0
while [ "$made" -lt "$((mib * 1024 * 1024))" ]; do
  size=$(( (n % 7 + 1) * 512 * 1024 ))
  if [ $((n % 2)) -eq 0 ]; then
    head -c "$size" /dev/urandom >"$world/db/$(printf '%06d' "$n").ldb"
  else
    # Half random, half repetitive: compresses but not trivially.
    { head -c "$((size / 2))" /dev/urandom | base64 -w 0; head -c "$((size / 4))" < <(yes 'chunk key value'); } \
      >"$world/db/$(printf '%06d' "$n").ldb"
  fi
  made=$((made + $(stat -c %s "$world/db/$(printf '%06d' "$n").ldb")))
  n=$((n + 1))
done
cat -- "$world"/db/* >/dev/null  # warm the page cache for both sides

ours=$("$build/bench/orv_bench" backup "$work/worlds" BenchWorld "$work/backups")
echo "$ours"
ours_s=$(json_seconds "$ours")
zip_world() { (cd "$world" && zip -r -6 -q "$work/ref.zip" .); }
ref_s=$(elapsed zip_world)

printf '{"case":"backup","bytes":%d,"files":%d,"ours_seconds":%s,"zip_seconds":%.3f,"ratio":%.3f,"ours_size":%d,"zip_size":%d}\n' \
  "$made" "$n" "$ours_s" "$ref_s" "$(ratio "$ours_s" "$ref_s")" \
  "$(stat -c %s "$work"/backups/*.mcworld)" "$(stat -c %s "$work/ref.zip")"
