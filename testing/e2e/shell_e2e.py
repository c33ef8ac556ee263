#!/usr/bin/env python3
"""End-to-end test of the desktop program: the real window, driven through
WebKitWebDriver over plain HTTP on the loopback.

Run inside an X server (CI: xvfb-run); the script starts openbox itself.
    python3 testing/e2e/shell_e2e.py PATH/TO/orvanta-bedrock [SCREENSHOT.png]
Prints one line per check and "N passed, N failed" at the end; exit 1 on a failure.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the shared harness
from e2e_support import WINDOW_TITLE, Checks, Desktop, app_env, run, wait_until, windows_titled  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ICON = os.path.join(HERE, "..", "..", "app", "resources", "orvanta-bedrock.png")


GENERIC_FAMILIES = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"}


def font_families(stack):
    """The family names of a font-family list (no quoted commas in ours)."""
    return [f.strip().strip("'\"") for f in stack.split(",") if f.strip()]


def has_font(family):
    """Whether fontconfig finds a font of that very family here."""
    if family.lower() in GENERIC_FAMILIES:
        return True
    found = subprocess.run(["fc-match", "-f", "%{family}", family], capture_output=True, text=True).stdout
    return family.lower() in [f.lower() for f in found.split(",")]


def main_windows():
    """The program's viewable main windows: (window id, "WIDTHxHEIGHT") each."""
    return [(xid, f"{g[2]}x{g[3]}") for xid, g in windows_titled(WINDOW_TITLE)]


def window_screenshot(xid, path):
    """Grabs the window from the X server (what a person sees), saves it as PNG
    when a path is given, and answers how many colours a coarse grid of it has
    (a bare background has one or two, a painted page many) and the colour of
    the window's left edge."""
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11
    display = Gdk.Display.get_default()
    win = GdkX11.X11Window.foreign_new_for_display(display, int(xid, 16))
    pix = Gdk.pixbuf_get_from_window(win, 0, 0, win.get_width(), win.get_height())
    if pix is None:
        return 0, None
    if path:
        pix.savev(path, "png", [], [])
    data, stride, n = pix.get_pixels(), pix.get_rowstride(), pix.get_n_channels()
    colours = {tuple(data[y * stride + x * n:y * stride + x * n + 3])
               for y in range(0, pix.get_height(), 7) for x in range(0, pix.get_width(), 7)}
    # The resize frame around the page shows the window's own background colour.
    frame = tuple(data[(pix.get_height() // 2) * stride:(pix.get_height() // 2) * stride + 3])
    return len(colours), frame


class CountingServer(http.server.BaseHTTPRequestHandler):
    hits = 0

    def do_GET(self):  # noqa: N802
        CountingServer.hits += 1
        self.send_response(200)
        self.end_headers()
        self.wfile.write(b"<p>elsewhere</p>")

    def log_message(self, *args):
        pass


def make_fixture(root):
    home = os.path.join(root, "home")
    roaming = os.path.join(root, "roaming")
    release = os.path.join(roaming, "Minecraft Bedrock")
    pack = os.path.join(release, "Users", "Shared", "games", "com.mojang", "resource_packs", "p")
    os.makedirs(home)
    os.makedirs(pack)
    os.makedirs(os.path.join(roaming, "Minecraft BedrockX"))
    shutil.copy(ICON, os.path.join(pack, "pack_icon.png"))
    shutil.copy(ICON, os.path.join(roaming, "outside.png"))
    shutil.copy(ICON, os.path.join(roaming, "Minecraft BedrockX", "pack_icon.png"))
    os.symlink(os.path.join(roaming, "outside.png"), os.path.join(release, "link.png"))
    # No traffic beyond the loopback: no update check, no report sending.
    with open(os.path.join(home, "settings.json"), "w") as f:
        json.dump({"autoUpdate": False, "reports": "off", "firstRunDone": True}, f)
    # Xvfb has no GPU: without compositing WebKit paints in software, as it must here.
    env = app_env(root, home, roaming, WEBKIT_DISABLE_COMPOSITING_MODE="1")
    return env, release, roaming


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    screenshot = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    check = Checks()

    root = tempfile.mkdtemp(prefix="orvb-e2e-")
    env, release, roaming = make_fixture(root)
    desktop = Desktop(root, env)
    web, page = desktop.web, desktop.page
    server = http.server.HTTPServer(("127.0.0.1", 0), CountingServer)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def steps():
        web.wait_ready()
        web.start(binary)
        check("the window loads the embedded page", web.wait_for_page() and web.url().startswith("orvb://app/"),
              web.url())

        r = web.invoke("app_info")
        info = json.loads(r["ok"]) if "ok" in r else {}
        check("app_info through invoke", info.get("productName") == WINDOW_TITLE and info.get("version") == "0.2.0", r)
        r = web.invoke("get_settings")
        settings = json.loads(r["ok"]) if "ok" in r else {}
        check("get_settings through invoke", settings.get("autoUpdate") is False and "theme" in settings, r)
        handed = web.run("return window.__ORVB__.settings")
        check("the document came with the stored settings", handed is not None and json.loads(handed) == settings,
              handed)

        stacks = web.run("const s = getComputedStyle(document.documentElement);"
                         "return ['--f-ui', '--f-head', '--f-mono'].map((p) => s.getPropertyValue(p));")
        missing = [f for stack in stacks or [] for f in font_families(stack) if not has_font(f)]
        check("the page's font stacks name no family this machine lacks", stacks and all(stacks) and not missing,
              (stacks, missing))

        windows = main_windows()
        # The page paints a moment after its document is complete.
        colours, frame = wait_until(lambda: window_screenshot(windows[0][0], screenshot) if windows else (0, None),
                                    lambda shot: shot[0] > 8, timeout=10)
        check("screenshot of the window shows the page", colours > 8, f"{colours} colours")
        check("the dark theme's window background", frame == (15, 18, 22), frame)

        check("one undecorated 1180x740 window", len(windows) == 1 and windows[0][1] == "1180x740", windows)

        ran = web.run_async(
            "const done = arguments[0];"
            "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = 1';"
            "document.head.appendChild(s); setTimeout(() => done(window.__inlineRan === 1), 300);")
        check("an injected inline script does not run", ran is False, ran)

        r = web.invoke("plugin:window|set_title", {"label": "main", "value": "changed"})
        refused = isinstance(r.get("err"), str) and "plugin:window|set_title" in r["err"]
        time.sleep(0.3)
        titles = main_windows()
        check("a forbidden shell operation is refused, the title unchanged", refused and len(titles) == 1, (r, titles))
        r = web.invoke("plugin:window|is_maximized", {"label": "main"})
        check("a permitted shell operation answers", r.get("ok") == "false", r)

        got = web.run_async(
            "const done = arguments[0];"
            "window.__ORVB__.listen('e2e-ping', (p) => done(p)).then((off) => {"
            "  window.__ORVB__.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 42, s: '</script>' } })"
            "    .catch((e) => done('emit failed: ' + JSON.stringify(e))); });")
        check("an event reaches the page's listener as JSON text", got == '{"n":42,"s":"</script>"}', got)

        def image(path):
            return web.run_async(
                "const done = arguments[1]; const img = new Image();"
                "img.onload = () => done('load:' + img.naturalWidth); img.onerror = () => done('error');"
                "img.src = window.__ORVB__.convertFileSrc(arguments[0]);", path)

        icon = os.path.join(release, "Users", "Shared", "games", "com.mojang", "resource_packs", "p", "pack_icon.png")
        check("the local-file scheme serves an icon in scope", image(icon) == "load:256", image(icon))
        for name, path in [("..", os.path.join(release, "..", "outside.png")),
                           ("a link out", os.path.join(release, "link.png")),
                           ("the look-alike folder", os.path.join(roaming, "Minecraft BedrockX", "pack_icon.png"))]:
            got = image(path)
            check(f"the local-file scheme refuses {name}", got == "error", got)

        # A change of the settings goes with the next document.
        web.invoke("set_settings", {"patch": {"lowSpec": True}})
        web.navigate("orvb://app/no/such/page?x=1")
        loaded = web.wait_for_page()
        entry = web.run("return location.pathname + '|' + !!document.getElementById('root')") if loaded else None
        r = web.invoke("app_info") if loaded else {}
        check("a path not in the table yields the entry document",
              entry == "/no/such/page|true" and "ok" in r, (entry, r))
        handed = web.run("return window.__ORVB__.settings") if loaded else None
        check("the next document comes with the settings as they are then",
              handed is not None and json.loads(handed).get("lowSpec") is True, handed)

        before = web.url()
        web.run(f"location.href = 'http://127.0.0.1:{server.server_port}/';")
        time.sleep(1.5)
        opened = web.run(f"return window.open('http://127.0.0.1:{server.server_port}/w') === null")
        time.sleep(0.5)
        after = web.url()
        check("navigation to another origin is refused",
              after == before and CountingServer.hits == 0 and opened, (before, after, CountingServer.hits))

        main = {"label": "main"}
        web.invoke("plugin:window|toggle_maximize", main)
        maximized = wait_until(lambda: web.invoke("plugin:window|is_maximized", main), lambda r: r.get("ok") == "true")
        web.invoke("plugin:window|toggle_maximize", main)
        restored = wait_until(lambda: web.invoke("plugin:window|is_maximized", main), lambda r: r.get("ok") == "false")
        windows = wait_until(main_windows, lambda w: w and w[0][1] == "1180x740")
        check("toggle_maximize maximizes, and restores the previous size",
              maximized.get("ok") == "true" and restored.get("ok") == "false" and windows
              and windows[0][1] == "1180x740", (maximized, restored, windows))

        web.invoke("plugin:window|minimize", main)
        minimized = wait_until(main_windows, lambda w: w == [])
        second = subprocess.run([binary], env=env, capture_output=True, timeout=60)
        windows = wait_until(main_windows, lambda w: len(w) == 1)
        time.sleep(1.0)  # and no second window turns up later
        windows = main_windows()
        check("a second launch exits 0, opens no second window and brings the minimized one back",
              minimized == [] and second.returncode == 0 and len(windows) == 1,
              (minimized, second.returncode, windows, second.stderr[-300:]))
        # The light theme, read at start, gives the window the light background.
        try:
            web.call("DELETE", web.s(""), timeout=30)
        except RuntimeError:
            pass  # the driver closes the window first and may then find none to answer from
        web.session = None
        wait_until(lambda: not main_windows(), timeout=10)  # until the first program has ended
        time.sleep(0.5)
        with open(os.path.join(env["ORVB_HOME"], "settings.json"), "w") as f:
            json.dump({"autoUpdate": False, "reports": "off", "firstRunDone": True, "theme": "light"}, f)
        web.start(binary)
        web.wait_for_page()
        windows = main_windows()
        _, frame = window_screenshot(windows[0][0], None) if len(windows) == 1 else (0, None)
        check("the light theme's window background", frame == (246, 248, 251), (windows, frame))

        # The theme switched with the title bar's button while the program runs:
        # the window's own background, which frames the page, follows at once.
        for theme, colour in (("dark", (15, 18, 22)), ("light", (246, 248, 251))):
            page.press("[data-theme-btn]")
            frame = wait_until(lambda: window_screenshot(windows[0][0], None)[1] if len(windows) == 1 else None,
                               lambda f: f == colour, timeout=10)
            shown = page.read("document.documentElement.dataset.theme")
            check(f"switched to {theme} while running: the window's background follows the page",
                  shown == theme and frame == colour, (shown, frame))

        # An open dialog holds the keyboard focus: Tab and Shift+Tab from the real
        # keyboard (WebKitGTK may report Shift+Tab as the key "Unidentified") go
        # round inside it and never reach the title bar or the rail behind it.
        page.press("[data-report-open]")
        page.type("[data-report-text]", "It crashed on start")
        page.read("(() => { window.__foci = []; window.__keys = [];"
                  " document.addEventListener('keydown', (e) => window.__keys.push(e.key + '/' + e.code), true);"
                  " document.addEventListener('focusin', (e) => { const t = e.target;"
                  "  window.__foci.push(!t.closest('.dlg') ? 'outside: ' + t.outerHTML.slice(0, 50)"
                  "   : t.matches('[data-report-text]') ? 'text' : t.textContent); }, true); return true; })()")
        rounds = {"Tab": ["Cancel", "Send", "text", "Cancel"], "Shift+Tab": ["text", "Send", "Cancel", "text"]}
        for name, want in rounds.items():
            page.read("(window.__foci.length = 0, window.__keys.length = 0, true)")
            for _ in want:
                page.key("Tab", *(("Shift_L",) if name == "Shift+Tab" else ()))
            foci = wait_until(lambda: page.read("window.__foci.slice()"), lambda f: f and len(f) >= len(want), timeout=10)
            check(f"{name} goes round inside an open dialog", foci == want, (foci, page.read("window.__keys")))
        page.key("Escape")
        check("Escape closes the dialog", page.gone(".dlg"))

    return run(check, desktop, steps, servers=(server,))


if __name__ == "__main__":
    sys.exit(main())
