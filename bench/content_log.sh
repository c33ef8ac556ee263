#!/usr/bin/env bash
# Times the content_log case against `grep -c` with the same error marks on a
# generated content log, and prints the ratio. Usage: bench/content_log.sh [MiB] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
mib=${1:-64}
build=${2:-build}
bench_workdir
log=$work/ContentLog__bench.txt
python3 - "$log" "$mib" <<'PY'
import sys
path, mib = sys.argv[1], int(sys.argv[2])
lines = ["[2024-01-01 10:00:00][Info] loading pack resource_packs/p%d ok\r\n",
         "[2024-01-01 10:00:01][Pack][error] missing texture textures/blocks/b%d.png\r\n",
         "[2024-01-01 10:00:02][Json][Warning] unexpected key in entity e%d\r\n",
         "[2024-01-01 10:00:03][Scripting][ERROR] script failed in module m%d\r\n"]
size, i = mib * 1024 * 1024, 0
with open(path, "w") as f:
    while size > 0:
        line = lines[i % 4] % i
        f.write(line)
        size -= len(line)
        i += 1
PY
cat "$log" >/dev/null  # warm the page cache for both sides

ours=$("$build/bench/orv_bench" content_log "$work")
echo "$ours"
ours_s=$(json_seconds "$ours")

ref=$(grep -c -F -e '[error]' -e '[Error]' -e 'ERROR' "$log")
grep_log() { grep -c -F -e '[error]' -e '[Error]' -e 'ERROR' "$log"; }
ref_s=$(elapsed grep_log)

printf '{"case":"content_log","bytes":%d,"grep_matches":%d,"ours_seconds":%s,"grep_seconds":%.3f,"ratio":%.3f}\n' \
  "$(stat -c %s "$log")" "$ref" "$ours_s" "$ref_s" "$(ratio "$ours_s" "$ref_s")"
