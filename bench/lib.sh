# Shared helpers of the comparison scripts; sourced, not run.

# A scratch folder removed when the script ends: sets $work.
bench_workdir() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# The "seconds" member of one JSON line printed by orv_bench.
json_seconds() { sed -E 's/.*"seconds":([0-9.eE+-]+).*/\1/' <<<"$1"; }

# Wall-clock seconds of one command (its output discarded).
elapsed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# The smaller of a number and a best-so-far that may be empty.
best_of() { if [ -z "$2" ] || [ "$(echo "$1 < $2" | bc -l)" = 1 ]; then echo "$1"; else echo "$2"; fi; }

ratio() { echo "$1 / $2" | bc -l; }

# Runs an unpacking case of orv_bench and `bsdtar -xf` three times each on
# the same generated .mcpack and prints the best times and their ratio.
#   compare_with_bsdtar CASE MIB BUILD -- ARGS (ARGS may use $pkg and $out)
compare_with_bsdtar() {
  local name=$1 mib=$2 build=$3
  shift 4
  bench_workdir
  pkg=$work/bench.mcpack
  python3 "$(dirname "${BASH_SOURCE[0]}")/make_package.py" "$pkg" "$mib" 300
  time_against_bsdtar "$name" "$build" "$@"
}

# The timing half of compare_with_bsdtar, on the package $pkg already made in
# the scratch folder $work.
#   time_against_bsdtar CASE BUILD ARGS (ARGS may use $pkg and $out)
time_against_bsdtar() {
  local name=$1 build=$2
  shift 2
  out=$work/ours
  cat "$pkg" >/dev/null  # warm the page cache for both sides
  local best_ours= best_ref= ours ref_s arg args
  for _ in 1 2 3; do
    rm -rf "$work/ours" "$work/ref"
    mkdir -p "$work/ref"
    args=()
    for arg in "$@"; do args+=("$(eval "echo \"$arg\"")"); done
    ours=$("$build/bench/orv_bench" "$name" "${args[@]}")
    best_ours=$(best_of "$(json_seconds "$ours")" "$best_ours")
    ref_s=$(elapsed bsdtar -xf "$pkg" -C "$work/ref")
    best_ref=$(best_of "$ref_s" "$best_ref")
  done
  echo "$ours"
  printf '{"case":"%s","package_bytes":%d,"ours_seconds":%s,"bsdtar_seconds":%.3f,"ratio":%.3f}\n' \
    "$name" "$(stat -c %s "$pkg")" "$best_ours" "$best_ref" "$(ratio "$best_ours" "$best_ref")"
}

# A scratch folder for a loopback nginx and a free port for it: sets $work,
# $port and $base; the server (once started) is stopped and $work removed
# when the script ends.
nginx_workdir() {
  work=$(mktemp -d)
  nginx_pid=
  trap '[[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null; rm -rf "$work"' EXIT
  mkdir -p "$work/www" "$work/logs"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  base="http://127.0.0.1:$port"
}

# Starts nginx serving $work/www on $port (EXTRA: more lines for its server
# block) and returns once it answers.
#   nginx_start [EXTRA]
nginx_start() {
  local extra=${1:-} user_line=
  [[ $(id -u) -eq 0 ]] && user_line="user root;"
  chmod -R a+rX "$work"
  cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 4;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $work/logs;
  proxy_temp_path $work/logs;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    $extra
  }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "$base/" && return 0; sleep 0.1; done
  echo "nginx did not start (see $work/logs/error.log)" >&2
  return 1
}
