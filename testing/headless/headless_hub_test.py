#!/usr/bin/env python3
"""End-to-end test of `hub_prepare` through orvb-headless.

    python3 testing/headless/headless_hub_test.py PATH/TO/orvb-headless
Serves a catalogue (project, download ticket) and the package behind the
ticket from 127.0.0.1, runs the driver on a fixture game with ORV_HUB_URL
pointing there, and checks the answers, what the catalogue was asked and the
file left in the library folder. Exit 1 on a failure.
"""
import hashlib
import io
import json
import os
import sys
import tempfile
import zipfile
from http.server import BaseHTTPRequestHandler

sys.dont_write_bytecode = True  # no __pycache__ beside the shared driver helpers
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_test import PACKAGES, checker, run, serve, stop  # noqa: E402

MANIFEST = {
    "format_version": 2,
    "header": {"name": "Lantern Pack", "description": "", "uuid": "d1b2c3d4-0000-4000-8000-000000000004",
               "version": [1, 0, 0], "min_engine_version": [1, 20, 0]},
    "modules": [{"type": "resources", "uuid": "d1b2c3d4-0000-4000-8000-000000000005", "version": [1, 0, 0]}],
}


def package():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("manifest.json", json.dumps(MANIFEST))
    return out.getvalue()


class Catalogue:
    """Answers /hub/v1/project/<id>, /hub/v1/dl-ticket and /files/<name>; records every request."""

    def __init__(self, pack):
        self.pack = pack
        self.md5 = hashlib.md5(pack).hexdigest()
        self.asked = []
        catalogue = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, status, body, kind="application/json"):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def record(self, body=b""):
                catalogue.asked.append((self.command, self.path, self.headers.get("X-ORV-Device"), body))

            def do_GET(self):
                self.record()
                if self.path == "/hub/v1/project/cf:lantern/./v1":
                    self.reply(200, json.dumps({
                        "id": "cf:lantern/./v1", "sub": "www", "type": "bedrock-pack", "title": "Lanterns",
                        "url": "https://orvanta.net/p/1",
                        "files": [{"md5": catalogue.md5, "name": "Lanterns.mcpack", "size": len(catalogue.pack)}],
                    }).encode())
                elif self.path == "/files/lanterns?sig=s3cret":
                    self.reply(200, catalogue.pack, "application/octet-stream")
                else:
                    self.reply(404, b"{}")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                self.record(body)
                port = self.server.server_address[1]
                self.reply(200, json.dumps({
                    "url": f"http://127.0.0.1:{port}/files/lanterns?sig=s3cret", "md5": catalogue.md5,
                    "sha1": hashlib.sha1(catalogue.pack).hexdigest(), "name": "../../elsewhere.mcpack",
                }).encode())

        self.server = serve(Handler)

    def base(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}/hub/v1"

    def close(self):
        stop(self.server)


def main():
    driver = sys.argv[1]
    failures = []
    check = checker(failures)

    pack = package()
    catalogue = Catalogue(pack)
    try:
        with tempfile.TemporaryDirectory(prefix="orvb-headless-hub-") as tmp:
            home = os.path.join(tmp, "home")
            data = os.path.join(tmp, "data")
            os.makedirs(os.path.join(data, "Users", "Shared", "games", "com.mojang"))
            with open(os.path.join(tmp, "packages.json"), "w") as f:
                json.dump(PACKAGES, f)
            env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVB_", "ORV_"))}
            env.update({
                "ORVB_HOME": home,
                "ORVB_BEDROCK_DATA": data,
                "ORVB_BEDROCK_DATA_PREVIEW": "",
                "ORVB_FIXTURE_PACKAGES": os.path.join(tmp, "packages.json"),
                "ORV_HUB_URL": catalogue.base() + "/",
                "ORVB_REPORT_URL": "http://127.0.0.1:9",
                "ORVB_UPDATE_ENDPOINT": "http://127.0.0.1:9/latest.json",
            })
            calls = [
                {"id": 1, "cmd": "hub_prepare", "args": {"id": "cf:lantern/./v1"}},
                {"id": 2, "cmd": "hub_prepare", "args": {"id": "cf:gone"}},
                {"id": 3, "cmd": "hub_prepare", "args": {}},
            ]
            code, answers, _, _ = run(driver, env, calls)
            check("exits 0 at the end of input", code, 0)

            path = os.path.join(home, "library", "cf_lantern___v1", "Lanterns.mcpack")
            ok = answers.get(1, {}).get("ok") or {}
            check("answer keys", list(ok), ["path", "report", "canInstall", "gameRunning", "title", "source"])
            check("path", ok.get("path"), path)
            check("title and source", (ok.get("title"), ok.get("source")), ("Lanterns", "hub:cf:lantern/./v1"))
            check("checked pack", [p.get("name") for p in (ok.get("report") or {}).get("packs", [])],
                  ["Lantern Pack"])
            with open(path, "rb") as f:
                check("downloaded bytes", f.read(), pack)
            check("library holds only the item's file", sorted(os.listdir(os.path.join(home, "library"))),
                  ["cf_lantern___v1"])

            err = (answers.get(2) or {}).get("err") or {}
            check("unknown item", (err.get("code"), err.get("context", {}).get("reason")), ("notFound", "hubNotFound"))
            reports = os.listdir(os.path.join(home, "reports"))
            check("one report queued for the unknown item", len(reports), 1)
            check("missing id is the bridge's own error", isinstance((answers.get(3) or {}).get("err"), str), True)

            with open(os.path.join(home, "device-id")) as f:
                device = f.read().strip()
            # The calls run side by side: leave the unknown item's request out.
            first = [a for a in catalogue.asked if "cf:gone" not in a[1]]
            check("asked in order", [(m, p) for m, p, _, _ in first], [
                ("GET", "/hub/v1/project/cf:lantern/./v1"),
                ("POST", "/hub/v1/dl-ticket"),
                ("GET", "/files/lanterns?sig=s3cret"),
            ])
            check("device only on the ticket", [d for _, _, d, _ in first], [None, device, None])
            check("ticket body", first[1][3], json.dumps({"file": catalogue.md5}, separators=(",", ":")).encode())
    finally:
        catalogue.close()

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
