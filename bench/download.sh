#!/usr/bin/env bash
# Times the download engine against aria2c and curl on a loopback nginx.
#
#   bench/download.sh [SIZE_MIB] [SMALL_COUNT]
#
# One large file of SIZE_MIB (default 1024) with its sha256: our engine,
# `aria2c -x4 -s4 --checksum=sha-256=…`, and curl followed by openssl dgst.
# Then SMALL_COUNT (default 500) files of 16 KiB with digests: our engine
# against `aria2c -j6 -i list`. Prints one JSON line per run and the ratios.
# ORV_BENCH names the orv_bench binary (default: build/bench/orv_bench).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

size_mib=${1:-1024}
small_count=${2:-500}
here=$(cd "$(dirname "$0")" && pwd)
bench=${ORV_BENCH:-$here/../build/bench/orv_bench}
for tool in nginx aria2c curl openssl sha256sum python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --bench)" >&2; exit 1; }
done
[[ -x $bench ]] || { echo "orv_bench not found at $bench" >&2; exit 1; }

nginx_workdir
mkdir -p "$work/www/small" "$work/out"

# Fixtures: one large random file and many small ones.
dd if=/dev/urandom of="$work/www/big.bin" bs=1M count="$size_mib" status=none
big_sha=$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)
big_size=$(stat -c %s "$work/www/big.bin")
: >"$work/list.tsv"
: >"$work/aria.list"
for i in $(seq 1 "$small_count"); do
  f="$work/www/small/f$i.bin"
  head -c 16384 /dev/urandom >"$f"
  sha=$(sha256sum "$f" | cut -d' ' -f1)
  printf '%s\t%s\t%s\t%s\n' "$base/small/f$i.bin" "f$i.bin" 16384 "$sha" >>"$work/list.tsv"
  printf '%s\n  out=f%s.bin\n  checksum=sha-256=%s\n' "$base/small/f$i.bin" "$i" "$sha" >>"$work/aria.list"
done
nginx_start

# Runs a command, prints {"tool","seconds","peakRssKiB"} and keeps the seconds in $secs.
timed() {
  local tool=$1
  shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/stdout" 2>"$work/stderr" || {
    echo "{\"tool\":\"$tool\",\"failed\":true}"
    cat "$work/stdout" "$work/stderr" >&2
    return 1
  }
  end=$(date +%s.%N)
  secs=$(python3 -c "print(round($end - $start, 3))")
  echo "{\"tool\":\"$tool\",\"seconds\":$secs,\"peakRssKiB\":$(tail -1 "$work/rss")}"
}
ratio() { python3 -c "print(round($1 / $2, 3))"; }

cat "$work/www/big.bin" >/dev/null  # the same warm page cache for every run

echo "# one file of $size_mib MiB"
rm -rf "$work/out"/*
timed orvb "$bench" download "$work/out" --size "$big_size" --sha256 "$big_sha" "$base/big.bin"
ours=$secs
rm -rf "$work/out"/*
timed aria2c aria2c -q -x4 -s4 --checksum="sha-256=$big_sha" -d "$work/out" -o big.bin "$base/big.bin"
aria=$secs
rm -rf "$work/out"/*
timed curl+openssl sh -c "curl -sf -o '$work/out/big.bin' '$base/big.bin' && openssl dgst -sha256 '$work/out/big.bin'"
curl_secs=$secs
rm -rf "$work/out"/*
echo "{\"case\":\"large\",\"vsAria2c\":$(ratio "$ours" "$aria"),\"vsCurl\":$(ratio "$ours" "$curl_secs")}"

echo "# $small_count files of 16 KiB"
timed orvb "$bench" download "$work/out" --list "$work/list.tsv"
ours=$secs
rm -rf "$work/out"/*
timed aria2c aria2c -q -j6 -i "$work/aria.list" -d "$work/out"
aria=$secs
rm -rf "$work/out"/*
echo "{\"case\":\"small\",\"vsAria2c\":$(ratio "$ours" "$aria")}"
