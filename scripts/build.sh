#!/usr/bin/env bash
# Installs what is needed, builds the program in ./build and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVB_TESTS=OFF >/dev/null
ninja -C build -j "$(nproc)"
exec build/app/orvanta-bedrock "$@"
