#!/usr/bin/env python3
"""The two identity files, `install-id` and `device-id`, with something other
than a file in their place: a FIFO, a folder, a link to /dev/zero.

    python3 testing/headless/id_files_test.py PATH/TO/orvb-headless
For each file and each kind of thing, runs the driver on a fixture game with
the thing planted in its data folder and calls every command that reads or
makes that identity: the report, the update check, and the commands that build
the catalogue client. The catalogue, the report intake and the update feed are
one server on 127.0.0.1, and a fresh version cache keeps the version feed from
being asked. Every call must be answered and the driver must exit; one that
hangs is killed after a bounded wait and counts as a failure. Exit 1 on a
failure.
"""
import json
import os
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler

sys.dont_write_bytecode = True  # no __pycache__ beside the shared driver helpers
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_test import PACKAGES, checker, run, serve, stop  # noqa: E402

# Far longer than a run takes even under the sanitizers; the cases run side by
# side, so a hang costs this once.
HANG_LIMIT_S = 60

CALLS = [
    {"id": 1, "cmd": "report_manual", "args": {"text": "the worlds list is empty"}},
    {"id": 2, "cmd": "check_app_update", "args": {}},
    {"id": 3, "cmd": "doctor_run", "args": {}},
    {"id": 4, "cmd": "versions_check", "args": {"force": False}},
    {"id": 5, "cmd": "hub_search", "args": {"q": "castle", "sub": None, "sort": None, "page": 1}},
]

SEARCH = {"query": "castle", "total": 0, "page": 1, "limit": 30, "took_ms": 1, "match": "all", "hits": []}


class Services:
    """The catalogue's search, the report intake and the update feed; keeps the reports it was sent."""

    def __init__(self):
        self.reports = []
        services = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, status, document):
                body = json.dumps(document).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                if self.path.startswith("/hub/v1/search?"):
                    self.reply(200, SEARCH)
                elif self.path == "/latest.json":
                    self.reply(200, {"version": "0.0.1"})
                else:
                    self.reply(404, {})

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                services.reports.append(json.loads(body))
                self.reply(201, {})

        self.server = serve(Handler)

    def url(self, path=""):
        return f"http://127.0.0.1:{self.server.server_address[1]}{path}"

    def close(self):
        stop(self.server)


def plant(kind, path):
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "folder":
        os.mkdir(path)
    else:
        os.symlink("/dev/zero", path)


def run_case(driver, services, tmp, name, kind):
    """Runs the calls with `kind` at `name`; returns (exit code or None when it hung, answers, home)."""
    home = os.path.join(tmp, "home")
    data = os.path.join(tmp, "data")
    os.makedirs(os.path.join(home, "cache"))
    os.makedirs(os.path.join(data, "Users", "Shared", "games", "com.mojang"))
    with open(os.path.join(tmp, "packages.json"), "w") as f:
        json.dump(PACKAGES, f)
    with open(os.path.join(home, "cache", "ver.json"), "w") as f:
        json.dump({"at": int(time.time()), "latest": {"retail": "1.21.4402.0", "preview": None, "built": None}}, f)
    plant(kind, os.path.join(home, name))

    env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVB_", "ORV_"))}
    env.update({
        "ORVB_HOME": home,
        "ORVB_BEDROCK_DATA": data,
        "ORVB_BEDROCK_DATA_PREVIEW": "",
        "ORVB_FIXTURE_PACKAGES": os.path.join(tmp, "packages.json"),
        "ORV_HUB_URL": services.url("/hub/v1"),
        "ORVB_REPORT_URL": services.url(),
        "ORVB_UPDATE_ENDPOINT": services.url("/latest.json"),
    })
    code, answers, _, _ = run(driver, env, CALLS, timeout=HANG_LIMIT_S)
    return code, answers, home


def main():
    driver = sys.argv[1]
    failures = []
    check = checker(failures)
    services = Services()
    cases = [(name, kind) for name in ("install-id", "device-id") for kind in ("fifo", "folder", "link")]
    results = {}
    try:
        with tempfile.TemporaryDirectory(prefix="orvb-headless-ids-") as root:
            def work(case):
                tmp = os.path.join(root, "-".join(case))
                os.makedirs(tmp)
                results[case] = run_case(driver, services, tmp, *case)

            threads = [threading.Thread(target=work, args=(case,)) for case in cases]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

            for name, kind in cases:
                code, answers, home = results[(name, kind)]
                label = f"{name} as a {kind}"
                check(f"{label}: exits 0 at the end of input", code, 0)
                check(f"{label}: every call answered", sorted(answers), [c["id"] for c in CALLS])
                check(f"{label}: every call succeeded",
                      [i for i, a in sorted(answers.items()) if "ok" not in a], [])
                check(f"{label}: report sent", (answers.get(1) or {}).get("ok"), {"status": 201, "knownIssueUrl": None})
                path = os.path.join(home, name)
                if kind == "folder":
                    # Cannot be replaced: the identity serves this run only.
                    check(f"{label}: the folder stays", os.path.isdir(path) and not os.path.islink(path), True)
                else:
                    stored = os.path.isfile(path) and not os.path.islink(path)
                    check(f"{label}: replaced by a file", stored, True)
                    if stored and name == "install-id":
                        with open(path) as f:
                            stored_id = f.read()
                        sent = [r for r in services.reports if r.get("install_id") == stored_id]
                        check(f"{label}: the report carries the stored id", len(sent), 1)
                leftovers = [f for f in os.listdir(home) if f.endswith(".tmp")]
                check(f"{label}: no temporary left", leftovers, [])
    finally:
        services.close()

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
