#!/usr/bin/env python3
"""End-to-end test of how orvb-headless ends while work is under way.

    python3 testing/headless/headless_shutdown_test.py PATH/TO/orvb-headless
Runs the driver with its report intake on 127.0.0.1 and ends its input while
`report_manual` uploads. An intake that answers after half a second: the driver
waits for the answer, prints it and ends normally. An intake that sends its
head and then trickles the body for as long as the test runs: the driver
gives the upload a few seconds, prints every other answer that was due and
exits 0 without waiting for it. Exit 1 on a failure.
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler

sys.dont_write_bytecode = True  # no __pycache__ beside the shared driver helpers
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_test import PACKAGES, checker, run, serve, stop  # noqa: E402

# Far beyond the driver's own bound, so only a driver that waits for the
# upload to end reaches it; the test then fails instead of hanging.
DRIVER_LIMIT_S = 30


class Intake:
    """The report intake: answers after `delay` seconds, or, with `trickle`,
    sends a head and then one byte of a long body every 0.2 s until closed."""

    def __init__(self, delay=0.0, trickle=False):
        self.uploads = 0
        self.closing = threading.Event()
        intake = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                intake.uploads += 1
                if intake.closing.wait(delay):
                    return
                body = json.dumps({"known_issue": {"url": "https://orvanta.net/k/1"}}).encode()
                self.send_response(201)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(1_000_000 if trickle else len(body)))
                self.end_headers()
                if not trickle:
                    self.wfile.write(body)
                    return
                try:
                    while not intake.closing.wait(0.2):
                        self.wfile.write(b" ")
                        self.wfile.flush()
                except OSError:
                    pass  # the driver has gone

        self.server = serve(Handler)

    def base(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def close(self):
        self.closing.set()
        stop(self.server)


def main():
    driver = sys.argv[1]
    failures = []
    check = checker(failures)
    calls = [
        {"id": 1, "cmd": "app_info"},
        {"id": 2, "cmd": "detect", "args": {"force": True}},
        {"id": 3, "cmd": "report_manual", "args": {"text": "the lanterns flicker"}},
    ]

    with tempfile.TemporaryDirectory(prefix="orvb-headless-end-") as tmp:
        with open(os.path.join(tmp, "packages.json"), "w") as f:
            json.dump(PACKAGES, f)
        os.makedirs(os.path.join(tmp, "data"))
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVB_", "ORV_"))}
        env.update({
            "ORVB_BEDROCK_DATA": os.path.join(tmp, "data"),
            "ORVB_BEDROCK_DATA_PREVIEW": "",
            "ORVB_FIXTURE_PACKAGES": os.path.join(tmp, "packages.json"),
            "ORV_HUB_URL": "http://127.0.0.1:9/hub/v1",
            "ORVB_UPDATE_ENDPOINT": "http://127.0.0.1:9/latest.json",
        })

        for name, intake in [("prompt intake", Intake(delay=0.5)), ("trickling intake", Intake(trickle=True))]:
            trickle = name == "trickling intake"
            try:
                started = time.monotonic()
                code, answers, _, stderr = run(driver, dict(env, ORVB_HOME=os.path.join(tmp, name),
                                                            ORVB_REPORT_URL=intake.base()),
                                               calls, timeout=DRIVER_LIMIT_S)
            except subprocess.TimeoutExpired:
                check(f"{name}: the driver ends within {DRIVER_LIMIT_S} s of its input", "still running", "ended")
                continue
            finally:
                intake.close()
            print(f"     {name}: ended {time.monotonic() - started:.1f} s after it started")
            check(f"{name}: exits 0", code, 0)
            check(f"{name}: nothing on standard error (no sanitizer report)", stderr, "")
            check(f"{name}: the upload reached the intake", intake.uploads, 1)
            check(f"{name}: app_info answered", "ok" in answers.get(1, {}), True)
            check(f"{name}: detect answered", list((answers.get(2) or {}).get("ok") or {}),
                  ["detection", "places", "gameRunning", "channel"])
            if trickle:
                check(f"{name}: the upload is abandoned unanswered", answers.get(3), None)
            else:
                check(f"{name}: the upload is answered before the end", answers.get(3),
                      {"id": 3, "ok": {"status": 201, "knownIssueUrl": "https://orvanta.net/k/1"}})

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
