#!/usr/bin/env python3
"""The program's version is the same everywhere it is written or reported.

    python3 testing/headless/version_test.py PATH/TO/orvb-headless PROJECT_VERSION APP_UI_DIR
PROJECT_VERSION is the CMake project version, the one source. The back end
answers app_info with it (through orvb-headless, in an empty temporary home),
and the page's package.json and package-lock.json carry it as their version.
Exit 1 when any of them differs.
"""
import json
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the shared driver helpers
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_test import checker, run  # noqa: E402


def main():
    driver, project_version, ui_dir = sys.argv[1:4]
    failures = []
    check = checker(failures)

    with tempfile.TemporaryDirectory(prefix="orvb-version-") as tmp:
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVB_", "ORV_"))}
        env.update({
            "ORVB_HOME": os.path.join(tmp, "home"),
            "ORVB_BEDROCK_DATA": os.path.join(tmp, "no-data"),
            "ORVB_FIXTURE_PACKAGES": os.path.join(tmp, "no-packages.json"),
            "ORV_HUB_URL": "http://127.0.0.1:9/hub/v1",
            "ORVB_REPORT_URL": "http://127.0.0.1:9",
            "ORVB_UPDATE_ENDPOINT": "http://127.0.0.1:9/latest.json",
        })
        code, answers, _, stderr = run(driver, env, [{"id": 1, "cmd": "app_info"}])
        if code != 0:
            print(stderr)
        reported = answers.get(1, {}).get("ok", {}).get("version")

    with open(os.path.join(ui_dir, "package.json"), encoding="utf-8") as f:
        package = json.load(f)
    with open(os.path.join(ui_dir, "package-lock.json"), encoding="utf-8") as f:
        lock = json.load(f)

    for place, version in [
        ("app_info, the version the back end runs as", reported),
        ("package.json", package.get("version")),
        ("package-lock.json", lock.get("version")),
        ("package-lock.json, the root package", lock.get("packages", {}).get("", {}).get("version")),
    ]:
        check(f"{place} is the project version", version, project_version)

    if failures:
        print(f"{len(failures)} failed; the version is written once, in project() of the top-level CMakeLists.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
