#!/usr/bin/env python3
"""End-to-end test of the window's promises in the real program under Xvfb and
openbox: the content-security policy, the local-file scope, refused shell
operations, a file dropped on the window, the window's size, maximize, move and
double-click, closing while a catalogue request hangs, and a profile switch
killed mid-way that the next start finishes.

Pointer input is real X input (the XTEST extension), so presses go through the
X server, GTK and WebKit as a person's do; the drop comes from a second X client
over the X drag-and-drop protocol (drop_source.py).

Run inside an X server (CI: xvfb-run -s "-screen 0 1600x1000x24"); the script
starts openbox itself. Needs strace (it slows the program's renames down so a
profile switch can be killed between two of its steps).
    python3 testing/e2e/window_e2e.py PATH/TO/orvanta-bedrock
Prints one line per check and "N passed, N failed" at the end; exit 1 on a failure.
"""
import hashlib
import http.server
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ beside the shared harness
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import (Checks, Desktop, app_env, main_window, read_json, read_text, run,  # noqa: E402
                         wait_until, windows_titled)
from game_fixture import PNG, write_game, write_world  # noqa: E402

SCREEN = (1600, 1000)  # the Xvfb screen the test script runs under
MIN_SIZE = (900, 560)
PROFILE_ITEMS = ("resource_packs", "behavior_packs", "skin_packs", "world_templates", "minecraftWorlds")

# Runs the program as a child, so the test learns its process id and exit code
# although WebKitWebDriver starts it. While the file SLOW exists, the program
# runs under strace, which holds each of its renames for a quarter of a second
# (a profile switch renames a folder per step and its journal after each), so
# a switch can be killed between two steps; only renames stop under the tracer.
LAUNCHER = """#!/usr/bin/python3
import os, signal, subprocess, sys
argv = [{binary!r}] + sys.argv[1:]
if os.path.exists({slow!r}):
    argv = ["strace", "-f", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
            "-e", "inject=rename,renameat,renameat2:delay_enter=250000", "--"] + argv
child = subprocess.Popen(argv, close_fds=False)
with open({pid!r}, "w") as f:
    f.write(str(child.pid))
for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(s, lambda n, _f: child.send_signal(n))
code = child.wait()
with open({code!r}, "a") as f:
    f.write(str(code) + "\\n")
sys.exit(code if code >= 0 else 128 - code)
"""


def is_maximized(web):
    return web.invoke("plugin:window|is_maximized", {"label": "main"}).get("ok")


def tree(folder):
    """Every file below `folder` by its relative path, with a digest of its contents."""
    out = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return out


def trees(folders):
    return {item: tree(path) for item, path in folders.items()}


class Counting(http.server.BaseHTTPRequestHandler):
    """Answers everything; counts what reached it."""
    hits = []

    def do_GET(self):  # noqa: N802
        Counting.hits.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(b"reached")

    def log_message(self, *args):
        pass


class Hanging(http.server.BaseHTTPRequestHandler):
    """A catalogue that takes requests and never answers them (until the run ends)."""
    seen = []
    release = threading.Event()

    def do_GET(self):  # noqa: N802
        Hanging.seen.append(self.path)
        Hanging.release.wait(120)

    do_POST = do_GET  # noqa: N815

    def log_message(self, *args):
        pass


class Server:
    def __init__(self, handler, host="127.0.0.1"):
        self.http = http.server.ThreadingHTTPServer((host, 0), handler)
        self.http.daemon_threads = True
        self.url = f"http://{host}:{self.http.server_port}"
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def shutdown(self):
        Hanging.release.set()
        self.http.shutdown()


def make_fixture(root, hub_url):
    game = write_game(os.path.join(root, "game"))
    release = game.data["release"]
    # A folder inside the data folder that is a link to one outside it.
    outside = os.path.join(root, "outside")
    os.makedirs(outside)
    with open(os.path.join(outside, "pack_icon.png"), "wb") as f:
        f.write(PNG)
    os.symlink(outside, os.path.join(release, "linked"))
    # The legacy data folder under the local application data is not in scope.
    legacy = os.path.join(game.local, "Packages", "Microsoft.MinecraftUWP_8wekyb3d8bbwe", "LocalState", "games",
                          "com.mojang", "resource_packs", "old")
    os.makedirs(legacy)
    with open(os.path.join(legacy, "pack_icon.png"), "wb") as f:
        f.write(PNG)
    launcher = os.path.join(root, "launch-orvanta")
    env = app_env(root, game.home, game.appdata, hub_url, WEBKIT_DISABLE_COMPOSITING_MODE="1", **game.env)
    return game, env, launcher, outside, legacy


def write_launcher(path, binary, pid_file, code_file, slow_file):
    with open(path, "w") as f:
        f.write(LAUNCHER.format(binary=binary, pid=pid_file, code=code_file, slow=slow_file))
    os.chmod(path, 0o755)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    check = Checks()

    hub = Server(Hanging)
    elsewhere = Server(Counting, "127.0.0.2")  # a live server on an origin the page may not reach
    root = tempfile.mkdtemp(prefix="orvb-e2e-window-")
    game, env, launcher, outside, legacy = make_fixture(root, hub.url + "/hub/v1")
    pid_file, code_file = os.path.join(root, "program.pid"), os.path.join(root, "program.exit")
    slow_file = os.path.join(root, "SLOW")
    write_launcher(launcher, binary, pid_file, code_file, slow_file)
    desktop = Desktop(root, env)
    web, page, pointer = desktop.web, desktop.page, desktop.input

    def start_program():
        for stale in (pid_file, code_file):
            if os.path.exists(stale):
                os.remove(stale)
        web.start(launcher)
        return web.wait_for_page() and page.wait("!!document.querySelector('[data-nav]')", timeout=30)

    def security():
        # An inline script is refused and the page hears of the violation.
        got = web.run_async(
            "const done = arguments[0]; const seen = [];"
            "document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective + ' ' + e.blockedURI));"
            "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = 1';"
            "document.head.appendChild(s);"
            "const t0 = Date.now(); (function wait() {"
            "  if (seen.length || Date.now() - t0 > 3000) done({ ran: window.__inlineRan === 1, seen });"
            "  else setTimeout(wait, 20); })();")
        check("an injected inline script does not run and reports a script-src violation",
              got["ran"] is False and any(s.startswith("script-src") and s.endswith(" inline") for s in got["seen"]),
              got)

        # fetch to another origin: refused by the policy before any request leaves.
        target = elsewhere.url + "/probe"
        got = web.run_async(
            "const done = arguments[1]; const seen = [];"
            "document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective + ' ' + e.blockedURI));"
            "fetch(arguments[0]).then((r) => 'answered ' + r.status, (e) => 'refused ' + e.name)"
            "  .then((result) => setTimeout(() => done({ result, seen }), 200));", target)
        hits_from_page = len(Counting.hits)
        with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(target, timeout=10) as r:
            reachable = r.read() == b"reached"
        check("fetch to another origin is refused by the policy (connect-src), the live server never asked",
              got["result"] == "refused TypeError" and any(s.startswith("connect-src") and target in s
                                                          for s in got["seen"])
              and hits_from_page == 0 and reachable, (got, hits_from_page, reachable))

        def image(path):
            return web.run_async(
                "const done = arguments[1]; const img = new Image();"
                "img.onload = () => done('load:' + img.naturalWidth); img.onerror = () => done('error');"
                "img.src = window.__ORVB__.convertFileSrc(arguments[0]);", path)

        preview_icon = os.path.join(game.pack("Preview Pack").dir, "pack_icon.png")
        for name, path, want in [
                ("serves a Preview pack icon", preview_icon, "load:2"),
                ("refuses an icon behind a folder linked out", os.path.join(game.data["release"], "linked",
                                                                            "pack_icon.png"), "error"),
                ("refuses the legacy data folder", os.path.join(legacy, "pack_icon.png"), "error")]:
            got = image(path)
            check(f"the local-file scheme {name}", got == want, got)

        before = main_window()
        refused = []
        for cmd, args in [("plugin:window|close", {"label": "other"}),
                          ("plugin:window|internal_toggle_maximize", {"label": "main"}),
                          ("plugin:window|set_size", {"label": "main", "value": {"width": 400, "height": 300}}),
                          ("plugin:dialog|open", {"options": {}})]:
            r = web.invoke(cmd, args)
            refused.append(isinstance(r.get("err"), str) and cmd in r["err"])
        time.sleep(0.3)
        check("shell operations outside the permitted ones (or for another window) are refused, the window unchanged",
              all(refused) and main_window() == before and is_maximized(web) == "false", (refused, main_window()))

    def drop():
        dropped = os.path.join(root, "dropped.mcpack")
        with open(dropped, "wb") as f:
            f.write(b"PK\x05\x06" + b"\0" * 18)
        log = os.path.join(root, "drop.log")
        helper = subprocess.Popen([sys.executable, os.path.join(HERE, "drop_source.py"), dropped, log], env=env)

        def events():
            try:
                with open(log) as f:
                    return [json.loads(line) for line in f]
            except OSError:
                return []

        try:
            src = wait_until(lambda: windows_titled("drop source"), timeout=15)
            ctl = wait_until(lambda: windows_titled("drop control"), timeout=15)
            if not src or not ctl:
                check("the drop helper's windows appear", False, (src, ctl))
                return

            def middle(g):
                return g[0] + g[2] // 2, g[1] + g[3] // 2

            pointer.drag(middle(src[0][1]), middle(ctl[0][1]))
            got = wait_until(lambda: [e for e in events() if e["event"] == "received"], timeout=10)
            check("control: a file dragged onto a drop target arrives there",
                  got and got[0]["uris"] == ["file://" + dropped], events())

            web.run("window.__beforeDrop = 1;")
            packs = sorted(os.listdir(os.path.join(game.mojang("release"), "resource_packs")))
            count = len(events())
            pointer.drag(middle(src[0][1]), middle(main_window()))
            after = wait_until(lambda: events()[count:], lambda e: any(x["event"] == "end" for x in e), timeout=10)
            time.sleep(0.5)
            same_doc = web.run("return window.__beforeDrop === 1 && location.href") == "orvb://app/"
            dialog = web.run("return !!document.querySelector('[role=dialog]')")
            check("a file dropped on the window is ignored: same document, nothing opened or installed",
                  any(x["event"] == "end" for x in after) and not any(x["event"] == "received" for x in after)
                  and same_doc and not dialog and main_window() is not None
                  and sorted(os.listdir(os.path.join(game.mojang("release"), "resource_packs"))) == packs,
                  (after, same_doc, dialog))
        finally:
            helper.terminate()
            helper.wait(timeout=10)

    def window():
        start = main_window()
        page.press("[data-win-max]")
        big = wait_until(main_window, lambda g: g and g[2:] == SCREEN)
        maxed = is_maximized(web)
        page.press("[data-win-max]")
        back = wait_until(main_window, lambda g: g == start)
        check("the title bar's maximize button maximizes, and again restores the size and place",
              start and start[2:] == (1180, 740) and big and big[2:] == SCREEN and maxed == "true" and back == start and is_maximized(web) == "false",
              (big, maxed, back))

        moved_to = (start[0] - 150, start[1] + 90)
        grip = page.point(".title .sp")
        pointer.drag(grip, (grip[0] - 150, grip[1] + 90))
        moved = wait_until(main_window, lambda g: g and abs(g[0] - moved_to[0]) <= 2 and abs(g[1] - moved_to[1]) <= 2)
        check("dragging the title bar moves the window with the pointer",
              moved and abs(moved[0] - moved_to[0]) <= 2 and abs(moved[1] - moved_to[1]) <= 2
              and moved[2:] == start[2:], (start, moved))

        web.run("window.__presses = []; document.addEventListener('mousedown', (e) => window.__presses.push(e.detail));")
        x, y = page.point(".title .disc")
        before = main_window()
        pointer.click(x, y)
        time.sleep(0.08)
        pointer.click(x, y)
        presses = page.wait("window.__presses.length >= 2 && window.__presses")
        time.sleep(1.0)  # a maximize would have arrived by now
        check("a double-click on the title bar changes nothing",
              presses == [1, 2] and is_maximized(web) == "false" and main_window() == before, (presses, main_window()))

        g = main_window()
        corner = (g[0] + g[2] - 2, g[1] + g[3] - 2)
        pointer.drag(corner, (corner[0] - 600, corner[1] - 400))
        small = wait_until(main_window, lambda w: w and w[2:] == MIN_SIZE)
        check("resizing from the corner stops at the minimum size 900x560", small and small[2:] == MIN_SIZE, small)

    def close_while_hanging():
        page.screen("discover")
        asked = wait_until(lambda: list(Hanging.seen), timeout=20)
        pointer.click(*page.point("[data-win-close]"))  # the window goes: no answer to wait for
        code = wait_until(lambda: read_text(code_file), timeout=20)
        check("the close button ends the program with exit code 0 while a catalogue request hangs",
              asked and code == "0" and not Hanging.release.is_set(), (asked, code))
        desktop.close_session()
        web.session = None

    def program_pid():
        """The program's own process: the launcher's child, or the tracer's child."""
        pid = int(read_text(pid_file) or 0)
        for _ in range(2):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == binary:
                    return pid
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    pid = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                return None
        return None

    def interrupted_switch():
        with open(slow_file, "w"):
            pass
        if not start_program():
            check("the program starts again", False)
            return
        created = web.invoke("profile_create", {"name": "Other", "copyPacks": False})
        other = json.loads(created["ok"])["id"] if "ok" in created else None
        store = os.path.join(game.home, "profiles", "release")
        live = {item: os.path.join(game.mojang("release"), item) for item in PROFILE_ITEMS[:4]}
        live["minecraftWorlds"] = game.worlds_dir("release")
        stash = {item: os.path.join(store, "data", other or "?", item) for item in PROFILE_ITEMS}
        write_world(os.path.join(stash["minecraftWorlds"], "otherW"), "Other World", seed=9)
        before_live, before_other = trees(live), trees(stash)

        page.screen("game")
        ready = page.wait(f"!!document.querySelector('[data-profile-switch=\"{other}\"]')")
        pid = program_pid()
        page.press(f'[data-profile-switch="{other}"]')
        journal_path = os.path.join(store, "switch.json")
        mid = wait_until(lambda: read_json(journal_path), lambda j: j and j.get("done", 0) >= 4, 30)
        if pid:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: read_text(code_file), timeout=20)  # the tracer has seen it end
        journal = read_json(journal_path)
        check("the switch is killed mid-way, its journal left behind",
              ready and pid and journal and journal["from"] == "main" and journal["to"] == other
              and 4 <= journal["done"] < 15, (created, pid, mid, journal))
        desktop.close_session()
        web.session = None
        os.remove(slow_file)

        if not start_program():
            check("the program starts after the kill", False)
            return
        gone = wait_until(lambda: not os.path.exists(journal_path), timeout=20)
        check("the next start finishes the switch in the background (the journal is gone)", gone)
        page.screen("game")
        rows = page.wait(f"document.querySelector('[data-profile=\"{other}\"] .pill.ok') && "
                             "document.querySelector('[data-profile-switch=\"main\"]') && "
                             "[...document.querySelectorAll('[data-profile]')].map((r) => r.innerText).join('|')")
        check("the page's profile list shows the new profile active and Main to switch back to", rows, rows)
        main_stash = {item: os.path.join(store, "data", "main", item) for item in PROFILE_ITEMS}
        state = read_json(os.path.join(store, "profiles.json")) or {}
        check("nothing is lost: the live folders hold the new profile's files, Main's stash the former ones",
              trees(live) == before_other and trees(main_stash) == before_live and state.get("active") == other
              and before_other["minecraftWorlds"] and before_live["resource_packs"],
              (trees(live), trees(main_stash), state))

    def steps():
        web.wait_ready()
        check("the window loads the page", start_program())
        security()
        drop()
        window()
        close_while_hanging()
        interrupted_switch()

    return run(check, desktop, steps, servers=(hub, elsewhere))


if __name__ == "__main__":
    sys.exit(main())
