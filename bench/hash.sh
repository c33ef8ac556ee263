#!/usr/bin/env bash
# Times the hash case against `openssl dgst` with the four digests on the same
# file, in one run, and prints the ratio. Usage: bench/hash.sh [MiB] [build dir]
set -euo pipefail
mib=${1:-512}
build=${2:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/data.bin
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null  # warm the page cache for both sides

ours=$("$build/bench/orv_bench" hash "$file")
echo "$ours"
ours_s=$(sed -E 's/.*"seconds":([0-9.eE+-]+).*/\1/' <<<"$ours")

start=$(date +%s.%N)
for algo in sha1 sha512 md5 sha256; do openssl dgst -"$algo" "$file" >/dev/null; done
end=$(date +%s.%N)
ref_s=$(echo "$end - $start" | bc -l)

printf '{"case":"hash","bytes":%d,"ours_seconds":%s,"openssl_seconds":%.3f,"ratio":%.3f}\n' \
  "$((mib * 1024 * 1024))" "$ours_s" "$ref_s" "$(echo "$ours_s / $ref_s" | bc -l)"
