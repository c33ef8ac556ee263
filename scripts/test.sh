#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once as a normal
# build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

# What lies under the source tree beyond its committed files, the build
# folders below and the page's installed packages (app/ui/node_modules)
# aside: listed before and after the runs, so that a build or a test that
# writes into the source tree fails the run, and files a developer left
# there before do not.
source_tree_extras() {
  git status --porcelain --ignored 2>/dev/null | grep -v -E '^!! (build[^/]*|app/ui/node_modules)/$' | LC_ALL=C sort || true
}
extras_before=$(source_tree_extras)

run_suite() {
  local dir=$1
  shift
  # A throw-away update key that this test build trusts; its secret half signs
  # the test installers. Release builds trust only the maker's key.
  local key="$PWD/$dir/update-test-key"
  mkdir -p "$key"
  [[ -f "$key/minisign.pub" ]] || minisign -G -W -p "$key/minisign.pub" -s "$key/minisign.key" >/dev/null </dev/null
  cmake -S . -B "$dir" -G Ninja -DORVB_UPDATE_TEST_PUBKEY="$key/minisign.pub" "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

# The build a newcomer tries first, `cmake -S . -B build && cmake --build build`,
# takes CMake's default generator (Unix Makefiles) where the suites below take
# Ninja: configure with it and build the page, the part that leans on the
# generator, without compiling the back end a third time.
cmake -S . -B build-default >/dev/null
cmake --build build-default --target orvb-page -j "$jobs"

# Optimised but without debug information: the suite builds in about half the
# time of a full release-with-debug build, and optimised code is still tested.
# The sanitizer build keeps full debug information for its reports.
run_suite build-test -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DORVB_SANITIZE=ON -DORVB_BENCH=OFF

# The page: unit tests, then the built page in headless Chromium, against the
# command table of the test build (its ui-tests/, where the browser tests
# also build the page and leave their screenshots).
(cd app/ui && npm ci && ORVB_BUILD_DIR=../../build-test npm test && ORVB_BUILD_DIR=../../build-test npm run test:browser)

# The desktop program end to end: the real window under Xvfb (openbox as the
# window manager), driven through WebKitWebDriver on the loopback.
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 testing/e2e/shell_e2e.py \
  build-test/app/orvanta-bedrock build-test/e2e-screenshot.png
# The screens end to end: first run, a picked package installed, a catalogue search.
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 testing/e2e/screens_e2e.py build-test/app/orvanta-bedrock
# The worlds, servers, doctor, settings and about screens: backup, pings, fixes, reports, settings, updates.
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 testing/e2e/flows_e2e.py build-test/app/orvanta-bedrock
# The window's promises: policy, file scope, drops, size, move, close, and a killed profile switch finished at start.
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 testing/e2e/window_e2e.py build-test/app/orvanta-bedrock
# The walk of the first-run, game, library and discover screens and the profiles, on an empty and a populated data folder.
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 testing/e2e/walk_e2e.py build-test/app/orvanta-bedrock

written=$(LC_ALL=C comm -13 <(echo "$extras_before") <(source_tree_extras))
if [[ -n "$written" ]]; then
  echo "The build or its tests wrote into the source tree (git status):" >&2
  echo "$written" >&2
  exit 1
fi
