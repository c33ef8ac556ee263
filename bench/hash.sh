#!/usr/bin/env bash
# Times the hash case against `openssl dgst` with the four digests on the same
# file, in one run, and prints the ratio. Usage: bench/hash.sh [MiB] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
mib=${1:-512}
build=${2:-build}
bench_workdir
file=$work/data.bin
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null  # warm the page cache for both sides

ours=$("$build/bench/orv_bench" hash "$file")
echo "$ours"
ours_s=$(json_seconds "$ours")
openssl_all() { for algo in sha1 sha512 md5 sha256; do openssl dgst -"$algo" "$file"; done; }
ref_s=$(elapsed openssl_all)
printf '{"case":"hash","bytes":%d,"ours_seconds":%s,"openssl_seconds":%.3f,"ratio":%.3f}\n' \
  "$((mib * 1024 * 1024))" "$ours_s" "$ref_s" "$(ratio "$ours_s" "$ref_s")"
