#!/usr/bin/env python3
"""End-to-end test of how orvb-headless ends while work is under way.

    python3 testing/headless/headless_shutdown_test.py PATH/TO/orvb-headless
Runs the driver with its report intake on 127.0.0.1 and ends its input while
two `report_manual` calls upload. An intake that answers after half a second:
the driver waits for the answers, prints them and ends normally. An intake
that sends its head and then trickles the body for as long as the test runs:
the driver gives the uploads its bound, prints every other answer that was
due, names each unanswered call on standard error and exits with its own
code. The same intake behind the automatic report of a failed install, with
every call answered: the driver abandons that background upload at its bound
and exits 0. Each run ends within the bound and a margin of the close of its
input. Exit 1 on a failure.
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
from headless_test import PACKAGES, checker, serve, stop  # noqa: E402

# The bound this test holds the driver to: orv::app::kShutdownGrace
# (modules/orv-app/include/orv/app/app.h). Written here, not read from there,
# so that raising the bound in the code alone fails this test.
GRACE_S = 5
# From the close of the input to the exit: the bound, plus reading the calls
# and ending, with room for a sanitizer build on a loaded machine.
END_LIMIT_S = GRACE_S + 5
# A driver still running this long is killed; the test then fails instead of
# hanging.
HANG_LIMIT_S = 60
# orv::headless::kUnansweredExit: the driver ended with calls unanswered.
UNANSWERED_EXIT = 3


class Intake:
    """The report intake: answers after `delay` seconds, or, with `trickle`,
    sends a head and then one byte of a long body every 0.2 s until closed."""

    def __init__(self, delay=0.0, trickle=False):
        self.uploads = []  # the bodies received; appended whole from the handler threads
        self.closing = threading.Event()
        intake = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                intake.uploads.append(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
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


def run_closing_input(driver, env, calls):
    """Sends the calls and closes the input as soon as the first of them is
    answered, with the others still under way: the driver is up then, and its
    start-up, slow under the sanitizers, is no part of what is measured.
    Returns (exit code, answers by id, standard error, seconds from the close
    of the input to the exit); raises subprocess.TimeoutExpired, with the
    driver killed, when it runs for HANG_LIMIT_S."""
    text = "".join(json.dumps(c) + "\n" for c in calls)
    with subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, env=env) as proc:
        lines, stderr = [], []
        answered = threading.Event()

        def read_lines():
            for line in proc.stdout:
                lines.append(line)
                if line.startswith('{"id":'):
                    answered.set()
            answered.set()  # the driver has ended

        readers = [threading.Thread(target=read_lines),
                   threading.Thread(target=lambda: stderr.append(proc.stderr.read()))]
        for reader in readers:
            reader.start()
        try:
            proc.stdin.write(text)
            proc.stdin.flush()
            if not answered.wait(HANG_LIMIT_S):
                raise subprocess.TimeoutExpired(driver, HANG_LIMIT_S)
            proc.stdin.close()
            closed = time.monotonic()
            code = proc.wait(timeout=HANG_LIMIT_S)
            elapsed = time.monotonic() - closed
        finally:
            if proc.poll() is None:
                proc.kill()
            for reader in readers:
                reader.join()
    answers = {}
    for line in lines:
        record = json.loads(line)
        if "id" in record:
            answers[record["id"]] = record
    return code, answers, stderr[0], elapsed


def unanswered_line(call):
    """The line the driver writes on standard error for a call it ended without answering."""
    return f"orvb-headless: call {json.dumps(call['id'])} ({call['cmd']}) was not answered within {GRACE_S} s\n"


def main():
    driver = sys.argv[1]
    failures = []
    check = checker(failures)
    uploads = [
        {"id": 3, "cmd": "report_manual", "args": {"text": "the lanterns flicker"}},
        {"id": "late", "cmd": "report_manual", "args": {"text": "the torches flicker"}},
    ]
    calls = [{"id": 1, "cmd": "app_info"}, {"id": 2, "cmd": "detect", "args": {"force": True}}] + uploads

    with tempfile.TemporaryDirectory(prefix="orvb-headless-end-") as tmp:
        with open(os.path.join(tmp, "packages.json"), "w") as f:
            json.dump(PACKAGES, f)
        os.makedirs(os.path.join(tmp, "data", "Users", "Shared", "games", "com.mojang"))
        broken = os.path.join(tmp, "broken.mcpack")
        with open(broken, "wb") as f:
            f.write(b"not a zip")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVB_", "ORV_"))}
        env.update({
            "ORVB_BEDROCK_DATA": os.path.join(tmp, "data"),
            "ORVB_BEDROCK_DATA_PREVIEW": "",
            "ORVB_FIXTURE_PACKAGES": os.path.join(tmp, "packages.json"),
            "ORV_HUB_URL": "http://127.0.0.1:9/hub/v1",
            "ORVB_UPDATE_ENDPOINT": "http://127.0.0.1:9/latest.json",
        })
        # A failed install answers at once and hands its automatic report to
        # a background job: with the intake trickling, only that job is left
        # at the bound, and the driver ends as closing the window does.
        install = {"id": 5, "cmd": "install_package", "args": {"path": broken, "source": "file:broken.mcpack"}}
        cases = [
            # name, intake, `reports` setting, calls, calls left unanswered, uploads that reach the intake
            ("prompt intake", Intake(delay=0.5), "ask", calls, [], 2),
            ("trickling intake", Intake(trickle=True), "ask", calls, uploads, 2),
            ("trickling intake, background report only", Intake(trickle=True), "always",
             [calls[0], install], [], 1),
        ]

        for name, intake, reports, sent, unanswered, reached in cases:
            home = os.path.join(tmp, name)
            os.makedirs(home)
            with open(os.path.join(home, "settings.json"), "w") as f:
                json.dump({"reports": reports}, f)
            try:
                code, answers, stderr, elapsed = run_closing_input(
                    driver, dict(env, ORVB_HOME=home, ORVB_REPORT_URL=intake.base()), sent)
            except subprocess.TimeoutExpired:
                check(f"{name}: the driver ends within {HANG_LIMIT_S} s of its input", "still running", "ended")
                continue
            finally:
                intake.close()
            print(f"     {name}: ended {elapsed:.1f} s after the close of its input")
            check(f"{name}: ends within {END_LIMIT_S} s of the close of its input",
                  elapsed <= END_LIMIT_S or f"{elapsed:.1f} s", True)
            check(f"{name}: the uploads reached the intake", len(intake.uploads), reached)
            check(f"{name}: exits 0, or {UNANSWERED_EXIT} with calls left unanswered", code,
                  UNANSWERED_EXIT if unanswered else 0)
            check(f"{name}: names each unanswered call, and nothing else, on standard error (no sanitizer report)",
                  stderr, "".join(unanswered_line(c) for c in unanswered))
            check(f"{name}: every other call answered before the end",
                  [c["id"] for c in sent if c["id"] in answers], [c["id"] for c in sent if c not in unanswered])
            check(f"{name}: app_info answered", "ok" in answers.get(1, {}), True)
            if 2 in answers:
                check(f"{name}: detect answered", list(answers[2].get("ok") or {}),
                      ["detection", "places", "gameRunning", "channel"])
            if 3 in answers:
                done = {"ok": {"status": 201, "knownIssueUrl": "https://orvanta.net/k/1"}}
                check(f"{name}: the uploads answered", (answers.get(3), answers.get("late")),
                      (dict(done, id=3), dict(done, id="late")))
            if 5 in answers:
                check(f"{name}: the failed install answers an error", "err" in answers[5], True)

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
