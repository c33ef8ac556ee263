#!/usr/bin/env bash
# Times the hub-parse case against Python's json.loads (read) and json.loads +
# json.dumps (read + write) on the same generated 10 MB search reply of 9,000
# hits, and prints both ratios. Usage: bench/hub_parse.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
bench_workdir
body=$work/search.json
python3 - "$body" <<'PY'
import json, random, sys
random.seed(7)
words = ("castle dragon sky block craft village ocean nether portal redstone farm tower quest survival "
         "parkour horror city medieval modern pixel texture shader skin mob boss dungeon island").split()
def text(n): return " ".join(random.choice(words) for _ in range(n))
hits = []
for i in range(9000):
    hits.append({
        "id": "cf:%d" % (100000 + i), "sub": "www", "type": random.choice(["bedrock-pack", "bedrock-world"]),
        "title": text(4).title(), "url": "https://orvanta.net/p/%d-%s" % (i, text(3).replace(" ", "-")),
        "source_url": "" if i % 3 else "https://www.example.com/minecraft/%d" % i,
        "thumb": "https://media.orvanta.net/thumbs/%d/%x.png" % (i, random.getrandbits(64)),
        "summary": text(12) + " — made for Bedrock \u00e9dition.", "tags": random.sample(words, 5),
        "mc": ["1.21.%d" % v for v in range(random.randint(1, 6))], "loaders": ["bedrock"],
        "updated": "2025-%02d-%02dT10:%02d:00Z" % (random.randint(1, 12), random.randint(1, 28), i % 60),
        "action": random.choice(["open.url", "install", "seed.copy"]),
        "data": {"downloads": random.randint(0, 10**7), "rating": round(random.random() * 5, 2),
                 "seed": str(random.getrandbits(63)), "authors": [text(1), text(1)]},
        "pop": round(random.random() * 1e6, 3), "files_count": random.randint(0, 20), "installable": i % 2 == 0,
        "edition": "bedrock", "author": text(2), "players": None if i % 4 else {"online": i, "max": 100},
        "mc_all": ["1.20", "1.21"], "mc_match": {"mc": "1.21", "loader": None, "installable": True,
                                                  "file": {"md5": "%032x" % random.getrandbits(128), "name": "p%d.mcpack" % i}},
        "primary_md5": "%032x" % random.getrandbits(128), "primary_sha1": "%040x" % random.getrandbits(160),
        "primary_modid": None, "modids": [], "category_type": "addon", "modid": None,
        "external": {"curseforge": [random.randint(1, 10**6)], "modrinth": [], "checked": True},
        "ranking": {"score": random.random(), "why": [text(2), text(2)]},
    })
doc = {"query": "castle", "total": 123456, "page": 1, "limit": 9000, "took_ms": 12.5, "match": "all", "hits": hits}
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(doc, f, ensure_ascii=False, separators=(",", ":"))
PY

ours=$("$build/bench/orv_bench" hub-parse "$body" 5)
echo "$ours"
field() { sed -E "s/.*\"$1\":([0-9.eE+-]+).*/\\1/" <<<"$ours"; }
read_s=$(field read_seconds)
total_s=$(field seconds)

ref=$(python3 - "$body" <<'PY'
import json, sys, time
data = open(sys.argv[1], encoding="utf-8").read()
best_loads = best_both = 1e9
for _ in range(5):
    t0 = time.perf_counter(); doc = json.loads(data); t1 = time.perf_counter()
    json.dumps(doc, ensure_ascii=False, separators=(",", ":")); t2 = time.perf_counter()
    best_loads = min(best_loads, t1 - t0); best_both = min(best_both, t2 - t0)
print(best_loads, best_both)
PY
)
loads_s=${ref% *}
both_s=${ref#* }
printf '{"case":"hub-parse","bytes":%d,"read_seconds":%s,"read_write_seconds":%s,"python_loads_seconds":%.4f,"python_loads_dumps_seconds":%.4f,"read_ratio":%.3f,"read_write_ratio":%.3f,"goal_read":0.6,"goal_read_write":0.7}\n' \
  "$(stat -c %s "$body")" "$read_s" "$total_s" "$loads_s" "$both_s" "$(ratio "$read_s" "$loads_s")" "$(ratio "$total_s" "$both_s")"
