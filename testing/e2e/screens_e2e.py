#!/usr/bin/env python3
"""End-to-end test of the first-run, library and discover screens in the real
window, driven through WebKitWebDriver over plain HTTP on the loopback.

Run inside an X server (CI: xvfb-run); the script starts openbox itself.
    python3 testing/e2e/screens_e2e.py PATH/TO/orvanta-bedrock
Starts on an empty app data folder, ends the first run, installs a fixture
.mcpack picked through ORVB_TEST_PICK_FILE, and searches a local catalogue.
Prints one line per check and "N passed, N failed" at the end; exit 1 on a failure.
"""
import http.server
import json
import os
import sys
import tempfile
import threading
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ beside the shared harness
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Checks, Desktop, app_env, read_json, run  # noqa: E402

PACK_UUID = "5c1f0c2e-7d6b-4c3a-9d1e-0a1b2c3d4e5f"
MODULE_UUID = "6d2a1b3c-8e7f-4a5b-9c0d-1e2f3a4b5c6d"


class Catalogue(http.server.BaseHTTPRequestHandler):
    """A local catalogue: every search answers the same two hits."""
    targets = []

    def do_GET(self):  # noqa: N802
        Catalogue.targets.append(self.path)
        if not self.path.startswith("/hub/v1/search?"):
            self.send_response(404)
            self.end_headers()
            return
        hits = [{"id": f"orv:{i}", "sub": "www", "type": "bedrock-pack", "title": f"Castle kit {i}",
                 "url": f"https://orvanta.net/p/orv-{i}"} for i in (1, 2)]
        body = json.dumps({"total": 2, "hits": hits}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def write_mcpack(path):
    manifest = {
        "format_version": 2,
        "header": {"name": "Stone Pack", "description": "", "uuid": PACK_UUID, "version": [1, 0, 0],
                   "min_engine_version": [1, 20, 0]},
        "modules": [{"type": "resources", "uuid": MODULE_UUID, "version": [1, 0, 0]}],
    }
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("manifest.json", json.dumps(manifest))
        z.writestr("textures/stone.png", b"p" * 200)


def make_fixture(root, hub_port):
    home = os.path.join(root, "home")  # empty: the first run starts from the defaults
    data = os.path.join(root, "roaming", "Minecraft Bedrock")
    mojang = os.path.join(data, "Users", "Shared", "games", "com.mojang")
    for sub in ("resource_packs", "behavior_packs", "minecraftWorlds"):
        os.makedirs(os.path.join(mojang, sub))
    os.makedirs(home)
    os.makedirs(os.path.join(root, "dl"))
    pack = os.path.join(root, "dl", "stone.mcpack")
    write_mcpack(pack)
    packages = os.path.join(root, "packages.json")
    with open(packages, "w") as f:
        f.write("[]")  # no game installed: the first run offers to browse
    env = app_env(root, home, os.path.join(root, "roaming"), f"http://127.0.0.1:{hub_port}/hub/v1",
                  ORVB_BEDROCK_DATA=data, ORVB_FIXTURE_PACKAGES=packages, ORVB_TEST_PICK_FILE=pack)
    return env, home, mojang


def read_settings(home):
    return read_json(os.path.join(home, "settings.json"), {})


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    check = Checks()

    hub = http.server.HTTPServer(("127.0.0.1", 0), Catalogue)
    threading.Thread(target=hub.serve_forever, daemon=True).start()
    root = tempfile.mkdtemp(prefix="orvb-e2e-screens-")
    env, home, mojang = make_fixture(root, hub.server_port)
    desktop = Desktop(root, env)
    web, page = desktop.web, desktop.page

    def steps():
        web.wait_ready()
        web.start(binary)
        check("the window loads the page", web.wait_for_page())

        # First run on an empty data folder: no game, so the start button offers to browse.
        start = page.wait("document.querySelector('[data-first-start]')?.textContent", timeout=30)
        check("the first-run screen reports no game", start == "Just browse the catalog"
              and page.wait("!!document.querySelector('[data-first=\"none\"]')"), start)
        page.press("[data-first-start]")
        check("the main frame follows, on the library",
              page.wait("!!document.querySelector('[data-screen=\"library\"]')"))
        check("get started stores firstRunDone in settings.json",
              read_settings(home).get("firstRunDone") is True, read_settings(home))

        # A catalogue search against the local catalogue.
        page.press("[data-nav=\"discover\"]")
        titles = page.wait("[...document.querySelectorAll('[data-hub] .nm')].map((e) => e.textContent).join('|')",
                           timeout=30)
        check("discover shows the local catalogue's hits", titles == "Castle kit 1|Castle kit 2", titles)
        check("the catalogue was searched under its base URL",
              any(t.startswith("/hub/v1/search?") for t in Catalogue.targets), Catalogue.targets)

        # Install the picked package through the check dialog.
        page.press("[data-nav=\"library\"]")
        page.press("[data-install-file]")
        dialog = page.wait("document.querySelector('[role=dialog]')?.innerText", timeout=30)
        check("the check dialog shows the picked package", dialog and "Stone Pack" in dialog
              and "stone.mcpack" in dialog, dialog)
        check("Install is enabled", page.wait("document.querySelector('[data-chk-install]')?.disabled === false"))
        page.press("[data-chk-install]")
        row = page.wait("[...document.querySelectorAll('[data-pack]')].map((r) => r.innerText).join('|')", timeout=30)
        check("the library lists the pack as installed by the app",
              row and "Stone Pack" in row and "Installed by orvanta" in row, row)
        check("the dialog closed with an ok toast",
              page.wait("!document.querySelector('[role=dialog]') && "
                        "document.querySelector('[data-toast=\"ok\"]')?.innerText.includes('Installed 1 item(s)')"))
        installed = os.listdir(os.path.join(mojang, "resource_packs"))
        check("the pack is in the game's resource packs", len(installed) == 1, installed)

    return run(check, desktop, steps, servers=(hub,))


if __name__ == "__main__":
    sys.exit(main())
