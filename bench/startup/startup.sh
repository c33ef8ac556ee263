#!/usr/bin/env bash
# Start-up to first paint and to the first detection shown, idle memory, memory
# after opening every screen and its growth over page commands, of the program
# against a minimal WebKitGTK window, in one run under Xvfb (see measure.py).
#   bench/startup/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-rel}
runs=${2:-5}
program="$build/app/orvanta-bedrock"
[[ -x "$program" ]] || { echo "no program at $program; build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
cc -O2 -o "$work/minimal-window" "$here/minimal_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$here/measure.py" "$program" "$work/minimal-window" "$runs"
