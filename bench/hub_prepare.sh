#!/usr/bin/env bash
# Times `hub_prepare` of one catalogue item against `curl -s -o` followed by
# `md5sum` and `sha1sum` of the same file, in the same run, on a loopback
# nginx that serves the catalogue's project and ticket and the file itself.
#
#   bench/hub_prepare.sh [SIZE_MIB] [BUILD] [RUNS]
#
# SIZE_MIB (default 256): a .mcpack of that size (a manifest and one stored
# random file). BUILD (default build) holds bench/orv_bench. Best of RUNS
# (default 3) for each side; prints both, the ratio (goal at most 1.1) and
# our peak memory (goal under 64 MiB).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

size_mib=${1:-256}
build=${2:-build}
runs=${3:-3}
bench=$build/bench/orv_bench
for tool in nginx curl md5sum sha1sum python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --bench)" >&2; exit 1; }
done
[[ -x $bench ]] || { echo "orv_bench not found at $bench" >&2; exit 1; }

nginx_workdir
mkdir -p "$work/www/files" "$work/www/hub/v1/project" "$work/out"
pkg=$work/www/files/bench.mcpack

python3 - "$pkg" "$size_mib" <<'PY'
import os, sys, zipfile
out, mib = sys.argv[1], int(sys.argv[2])
manifest = ('{"format_version": 2, "header": {"name": "Bench Pack", "uuid": "0b0b0b0b-0000-4000-8000-000000000001", '
            '"version": [1, 0, 0], "min_engine_version": [1, 20, 0]}, "modules": [{"type": "resources", '
            '"uuid": "0b0b0b0b-0000-4000-8000-000000000002", "version": [1, 0, 0]}]}')
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    z.writestr("manifest.json", manifest)
    with z.open("textures/blob.bin", "w", force_zip64=True) as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))
PY
md5=$(md5sum "$pkg" | cut -d' ' -f1)
sha1=$(sha1sum "$pkg" | cut -d' ' -f1)
size=$(stat -c %s "$pkg")
cat >"$work/www/hub/v1/project/cf:bench" <<JSON
{"id":"cf:bench","sub":"www","type":"bedrock-pack","title":"Bench","url":"https://orvanta.net/p/bench",
 "files":[{"md5":"$md5","name":"bench.mcpack","sha1":"$sha1","size":$size,"primary":true}]}
JSON
ticket="{\"url\":\"$base/files/bench.mcpack\",\"md5\":\"$md5\",\"sha1\":\"$sha1\",\"size\":$size}"
nginx_start "location /hub/v1/project/ { default_type application/json; }
    location = /hub/v1/dl-ticket { default_type application/json; return 200 '$ticket'; }"

cat "$pkg" >/dev/null  # the same warm page cache for both sides
best() { python3 -c "import sys; print(min(float(x) for x in sys.argv[1:]))" "$@"; }
ours=() refs=() rss=()
for _ in $(seq "$runs"); do
  rm -rf "$work/home" "$work/out"/*
  start=$(date +%s.%N)
  line=$(/usr/bin/time -f '%M' -o "$work/rss" "$bench" hub_prepare "$work/home" "$base/hub/v1" cf:bench)
  end=$(date +%s.%N)
  echo "$line"
  ours+=("$(python3 -c "print($end - $start)")")
  rss+=("$(tail -1 "$work/rss")")
  start=$(date +%s.%N)
  curl -s -o "$work/out/bench.mcpack" "$base/files/bench.mcpack"
  md5sum "$work/out/bench.mcpack" >/dev/null
  sha1sum "$work/out/bench.mcpack" >/dev/null
  end=$(date +%s.%N)
  refs+=("$(python3 -c "print($end - $start)")")
done
ours_s=$(best "${ours[@]}")
ref_s=$(best "${refs[@]}")
peak_kib=$(python3 -c "import sys; print(max(int(x) for x in sys.argv[1:]))" "${rss[@]}")
python3 - "$size" "$ours_s" "$ref_s" "$peak_kib" <<'PY'
import json, sys
size, ours, ref, peak = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
print(json.dumps({"case": "hub_prepare", "bytes": size, "ours_seconds": round(ours, 3),
                  "curl_md5sum_sha1sum_seconds": round(ref, 3), "ratio": round(ours / ref, 3), "goal_ratio": 1.1,
                  "peak_rss_mib": round(peak / 1024, 1), "goal_peak_mib": 64}))
PY
