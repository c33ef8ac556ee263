"""What the end-to-end scripts share: a WebKitWebDriver client over plain HTTP on
the loopback, real input through the X server (XTEST), the page driver that acts
in the window as a person does and reads what it shows, the program's environment
for a throw-away data folder, the desktop (openbox plus the driver) a run drives,
and the PASS/FAIL tally."""
import ctypes
import json
import os
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.request

OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # loopback only, never a proxy
WINDOW_TITLE = "orvanta Bedrock"  # the program's main window
POLL = 0.1  # the one step at which every wait looks again


def wait_until(probe, done=bool, timeout=20):
    """The first value of `probe` that `done` accepts, or its last value once
    `timeout` seconds have passed. A deadline, never a pause: it returns as soon
    as the condition holds."""
    end = time.time() + timeout
    while True:
        value = probe()
        if done(value) or time.time() > end:
            return value
        time.sleep(POLL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with OPENER.open(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None

    def wait_ready(self, timeout=20):
        def answers():
            try:
                self.call("GET", "/status", timeout=2)
                return True
            except (OSError, RuntimeError):
                return False
        if not wait_until(answers, timeout=timeout):
            raise RuntimeError("WebKitWebDriver did not start")

    def start(self, binary):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary, "args": ["--automation"]}}}}
        self.session = self.call("POST", "/session", caps, timeout=90)["sessionId"]

    def s(self, path):
        return f"/session/{self.session}{path}"

    def run_async(self, script, *args, timeout=30):
        return self.call("POST", self.s("/execute/async"), {"script": script, "args": list(args)}, timeout=timeout)

    def run(self, script, *args):
        return self.call("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def invoke(self, cmd, args=None):
        """The page's bridge call; {"ok": text} or {"err": rejection value}."""
        return self.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__ORVB__.invoke(arguments[0], arguments[1]).then("
            "  (t) => done({ ok: t }), (e) => done({ err: e === undefined ? null : e }));",
            cmd, args or {})

    def url(self):
        return self.call("GET", self.s("/url"))

    def navigate(self, url):
        return self.call("POST", self.s("/url"), {"url": url})

    def wait_for_page(self, timeout=20):
        def loaded():
            try:
                return self.run("return document.readyState === 'complete' && !!window.__ORVB__")
            except RuntimeError:
                return False
        return bool(wait_until(loaded, timeout=timeout))


# ---- real input: the X server's pointer and keyboard --------------------------------

class XInput:
    """The X server's pointer and keyboard, driven through the XTEST extension:
    what it does reaches the program as a person's input does, through the X
    server, GTK and WebKit. Needs DISPLAY (the Xvfb of the run)."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        self.x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

    # -- pointer

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def click(self, x, y):
        """Moves there and presses and releases the first button; the X server
        keeps the order, so the press lands where the pointer went."""
        self.move(x, y)
        self.button(True)
        self.button(False)

    def drag(self, start, end, steps=40):
        """Presses at `start`, moves to `end` in small steps and releases there,
        paced as a hand moves, so the window manager and GTK see a drag."""
        self.move(*start)
        time.sleep(0.1)
        self.button(True)
        time.sleep(0.1)
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
            time.sleep(0.02)
        time.sleep(0.2)
        self.button(False)

    # -- keyboard

    def _keycode(self, keysym):
        """The key and whether Shift is needed for `keysym` on the server's keymap."""
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        if not code:
            raise RuntimeError(f"no key for keysym {keysym:#x} on the X keymap")
        shift = self.x11.XkbKeycodeToKeysym(self.display, code, 0, 0) != keysym
        return code, shift

    def _key_event(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)

    def key(self, name, *modifiers):
        """Presses and releases the key of the keysym `name` ("Return", "Down",
        "a") while holding the `modifiers` ("Control_L", "Shift_L")."""
        held = [self._keycode(self.x11.XStringToKeysym(m.encode()))[0] for m in modifiers]
        code, _ = self._keycode(self.x11.XStringToKeysym(name.encode()))
        for m in held:
            self._key_event(m, True)
        self._key_event(code, True)
        self._key_event(code, False)
        for m in reversed(held):
            self._key_event(m, False)
        self.x11.XFlush(self.display)

    def type(self, text):
        """Types `text` key by key (printable ASCII: a Latin-1 character is its own keysym)."""
        shift = self._keycode(self.x11.XStringToKeysym(b"Shift_L"))[0]
        for ch in text:
            if not " " <= ch <= "~":
                raise RuntimeError(f"cannot type {ch!r} on the X keymap")
            code, shifted = self._keycode(ord(ch))
            if shifted:
                self._key_event(shift, True)
            self._key_event(code, True)
            self._key_event(code, False)
            if shifted:
                self._key_event(shift, False)
        self.x11.XFlush(self.display)


class _WindowAttributes(ctypes.Structure):
    """Xlib's XWindowAttributes."""
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XWindows:
    """The X server's window tree, asked directly: looks run every few
    milliseconds while a program starts, and starting xwininfo for each would
    slow the program watched. Needs DISPLAY."""

    IS_VIEWABLE = 2

    def __init__(self):
        ulong, ptr = ctypes.c_ulong, ctypes.c_void_p
        x = self.x11 = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ptr
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ulong
        x.XDefaultRootWindow.argtypes = [ptr]
        x.XQueryTree.argtypes = [ptr, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                                 ctypes.POINTER(ctypes.POINTER(ulong)), ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ptr, ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XGetWindowAttributes.argtypes = [ptr, ulong, ctypes.POINTER(_WindowAttributes)]
        x.XTranslateCoordinates.argtypes = [ptr, ulong, ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ulong)]
        x.XFree.argtypes = [ptr]
        x.XSetErrorHandler.restype = ptr
        # A window gone between two calls answers with an error, which is not fatal here.
        self.on_error = ctypes.CFUNCTYPE(ctypes.c_int, ptr, ptr)(lambda display, event: 0)
        x.XSetErrorHandler(self.on_error)
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = x.XDefaultRootWindow(self.display)

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(count)):
            return []
        out = [kids[i] for i in range(count.value)]
        if kids:
            self.x11.XFree(kids)
        return out

    def _name(self, window):
        text = ctypes.c_char_p()
        if not self.x11.XFetchName(self.display, window, ctypes.byref(text)) or not text.value:
            return None
        name = text.value.decode("latin-1")
        self.x11.XFree(text)
        return name

    def _shown(self, window, popups):
        """(x, y, width, height) on the screen of a viewable window of that kind, else None."""
        a = _WindowAttributes()
        if not self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(a)) or \
                a.map_state != self.IS_VIEWABLE or bool(a.override_redirect) != popups:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.display, window, self.root, -a.border_width, -a.border_width,
                                       ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return (x.value, y.value, a.width, a.height)

    def titled(self, title, popups):
        found, todo = [], [self.root]
        while todo:
            window = todo.pop()
            if self._name(window) == title:
                geometry = self._shown(window, popups)
                if geometry is not None:
                    found.append((hex(window), geometry))
            todo.extend(reversed(self._children(window)))
        return found


_x_windows = None


def windows_titled(title, popups=False):
    """The viewable X windows with this title: (window id, (x, y, width, height))
    each, the position absolute on the screen. Those the window manager manages,
    or with `popups` those it does not (the tooltips and drop-down lists GTK
    shows for the program, which carry its title too). GTK's hidden client-leader
    window carries the title as well but is never mapped; the window manager
    reparents managed windows, so the whole tree is searched."""
    global _x_windows
    _x_windows = _x_windows or _XWindows()
    return _x_windows.titled(title, popups)


def main_window():
    """Where the program's one main window is: (x, y, width, height), or None."""
    found = windows_titled(WINDOW_TITLE)
    return found[0][1] if len(found) == 1 else None


# ---- the page --------------------------------------------------------------------

# A shown text as its trimmed, non-blank lines joined by line feeds ($: the text).
LINES = "$.split('\\n').map((l) => l.trim()).filter((l) => l).join('\\n')"

# Finds the element, brings it into view and waits (frame by frame) until it
# stops moving; then tells where its middle is and what a click there would hit.
# For a click it arms the guard below on the element.
AIM = """
const css = arguments[0], arm = arguments[1], done = arguments[arguments.length - 1];
const el = document.querySelector(css);
if (!el) return done({ state: "missing" });
if (el.disabled) return done({ state: "disabled" });
el.scrollIntoView({ block: "center", inline: "center", behavior: "instant" });
const describe = (e) => e ? e.tagName.toLowerCase() + (e.className && typeof e.className === "string" ?
  "." + e.className.trim().split(/\\s+/).join(".") : "") : "nothing";
let last = null, frames = 0;
const settle = () => {
  const r = el.getBoundingClientRect();
  const now = [r.left, r.top, r.width, r.height].join();
  if (now !== last && frames++ < 120) { last = now; return requestAnimationFrame(settle); }
  if (!r.width || !r.height) return done({ state: "hidden" });
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const hit = document.elementFromPoint(x, y);
  if (!hit || !el.contains(hit)) {
    return done({ state: "covered", toast: !!hit?.closest("[data-toast]"),
                  by: describe(hit) + (hit?.parentElement ? " in " + describe(hit.parentElement) : "") });
  }
  if (arm) window.__e2eGuard.arm(el);
  done({ state: "ready", x, y, width: r.width, iw: innerWidth, ih: innerHeight });
};
requestAnimationFrame(settle);
"""

# The press guard: while armed on an element, it notes that the pointer has come
# over it and the trusted presses that reach it, and stops (and notes) presses
# that hit anything else, so a real click that lands beside its target (a toast
# that left, a row that moved) does nothing instead of pressing what lay below.
GUARD = """
if (!window.__e2eGuard) {
  const g = window.__e2eGuard = { target: null, over: false, seen: [], stray: [],
    arm(el) { this.target = el; this.over = false; this.seen = []; this.stray = []; },
    disarm() { this.target = null; },
    state() { return { over: this.over, seen: this.seen, stray: this.stray }; } };
  addEventListener("pointermove", (e) => {
    if (e.isTrusted && g.target && g.target.contains(e.target)) g.over = true;
  }, true);
  for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) {
    addEventListener(type, (e) => {
      if (!e.isTrusted || !g.target) return;
      if (g.target.contains(e.target)) { g.seen.push(type); return; }
      e.stopImmediatePropagation();
      e.preventDefault();
      g.stray.push(type);
    }, true);
  }
}
return true;
"""


class Page:
    """What a person does in the program's window, and what it shows.

    Acting goes through real input (`XInput`): a press is a pointer click at the
    middle of the element on the screen, so it must be able to reach the element
    there (a toast lying over it is dismissed first, as a person would; anything
    else over it fails the press, naming what is in the way); typing is real key
    presses into the field. Reading runs page expressions through the driver.
    Every wait polls at `POLL` until its condition holds or its deadline passes."""

    def __init__(self, web, xinput):
        self.web = web
        self.x = xinput

    # -- reading

    def read(self, expr, *args):
        """The value of the page expression `expr` (arguments[0...] are `args`), or None when it fails."""
        try:
            return self.web.run("return (" + expr + ");", *args)
        except RuntimeError:
            return None

    def wait(self, expr, *args, timeout=20):
        """The first truthy value of the page expression `expr`, or its last value after `timeout`."""
        return wait_until(lambda: self.read(expr, *args), timeout=timeout)

    def exists(self, css):
        return bool(self.read("!!document.querySelector(arguments[0])", css))

    def gone(self, css, timeout=20):
        """Whether nothing matches `css`, waiting for it to go."""
        return bool(self.wait("!document.querySelector(arguments[0])", css, timeout=timeout))

    def text(self, css, timeout=20):
        """The element's text as shown (trimmed lines, blank ones dropped) once it
        has some; "" when it never does."""
        return self.wait("(() => { const e = document.querySelector(arguments[0]);"
                         " return e ? " + LINES.replace("$", "e.innerText") + " : ''; })()",
                         css, timeout=timeout) or ""

    def texts(self, css):
        """The shown text of every element that matches `css`, in document order."""
        return self.read("[...document.querySelectorAll(arguments[0])].map((e) => "
                         + LINES.replace("$", "e.innerText") + ")", css) or []

    def toast(self, kind, expect="", timeout=20):
        """The text (as `text`) of the newest toast of `kind` ("ok", "bad") that
        holds `expect`, once there is one; else that of the newest toast of that
        kind, or ""."""
        probe = ("[...document.querySelectorAll(arguments[0])].map((t) => " + LINES.replace("$", "t.innerText")
                 + ").reverse()")
        sel = f'[data-toast="{kind}"]'
        return self.wait(probe + ".find((t) => t.includes(arguments[1]))", sel, expect, timeout=timeout) or \
            self.read(probe + "[0]", sel) or ""

    # -- acting

    def _aim(self, css, arm):
        # WebKitWebDriver now and then fails a script it could not read back
        # ("Could not parse script result") on a busy machine; like a failed
        # `read`, that is a look to take again, not the page's fault.
        try:
            self.web.run(GUARD)
            return self.web.run_async(AIM, css, arm)
        except RuntimeError as e:
            return {"state": f"not readable ({e})"}

    def _guard(self):
        return self.read("window.__e2eGuard.state()")

    def _screen_point(self, aim):
        """Where on the screen the page point of `aim` is: the page sits in the
        middle of the window, inside the window's resize frame."""
        window = wait_until(main_window, timeout=10)
        if not window:
            raise RuntimeError(f"the program's window is not on the screen: {windows_titled(WINDOW_TITLE)}")
        x, y, w, h = window
        return x + (w - aim["iw"]) // 2 + aim["x"], y + (h - aim["ih"]) // 2 + aim["y"]

    def _reach(self, css, timeout):
        """Aims at `css` until the pointer, moved there, is over the element in
        the page (nothing of the window's own, such as a tooltip, in the way);
        gives the aim. A toast over the element is dismissed first."""
        end = time.time() + timeout
        problem = "not found"
        while time.time() < end:
            aim = self._aim(css, True)
            state = aim["state"]
            if state == "ready":
                x, y = self._screen_point(aim)
                self.x.move(x - 1, y)  # a move, even when the pointer is there already
                self.x.move(x, y)
                if wait_until(self._guard, lambda g: g and g["over"], timeout=5):
                    return aim, (x, y)
                problem = "the pointer does not come over it"
                continue
            if state == "covered" and aim["toast"]:
                self.clear_toasts()
                continue
            problem = f"a click there hits {aim['by']}" if state == "covered" else state
            time.sleep(POLL)
        self.read("window.__e2eGuard.disarm() || true")
        raise RuntimeError(f"cannot reach {css}: {problem}")

    def point(self, css, timeout=20):
        """Where on the screen the middle of the element at `css` is, once it can
        be reached there; the pointer is left there."""
        _, at = self._reach(css, timeout)
        self.read("window.__e2eGuard.disarm() || true")
        return at

    def press(self, css, timeout=20):
        """Clicks the element at `css` with the real pointer once it is there,
        enabled, still and reachable; returns when the page has taken the click."""
        end = time.time() + timeout
        while True:
            self._reach(css, max(end - time.time(), 1))
            self.x.button(True)
            self.x.button(False)
            got = wait_until(self._guard, lambda g: g and ("click" in g["seen"] or g["stray"]), timeout=10)
            self.read("window.__e2eGuard.disarm() || true")
            if got and "click" in got["seen"]:
                return
            if time.time() > end:
                raise RuntimeError(f"cannot press {css}: the click did not reach it ({got})")

    def type(self, css, text):
        """Clicks into the field at `css`, empties it (select all, delete) and types
        `text` with the keyboard; returns once the field holds `text`."""
        self.press(css)
        if not self.wait("document.hasFocus() && document.activeElement === document.querySelector(arguments[0])",
                         css):
            raise RuntimeError(f"{css} did not take the keyboard focus")
        if self.read("document.activeElement.value"):
            self.x.key("a", "Control_L")
            self.x.key("BackSpace")
        self.x.type(text)
        if not self.wait("document.activeElement.value === arguments[0]", text):
            raise RuntimeError(f"{css} holds {self.read('document.activeElement.value')!r}, not {text!r}")

    def choose(self, css, value):
        """Picks the option `value` of the drop-down list at `css` as a person
        does: a click opens the list (GTK's menu, a window of its own at least
        as wide as the control), Home goes to its first entry, Down to the
        option, and Return takes it."""
        steps = self.read("[...document.querySelector(arguments[0]).options].filter((o) => !o.disabled)"
                          ".findIndex((o) => o.value === arguments[1])", css, value)
        if steps is None or steps < 0:
            raise RuntimeError(f"{css} has no option {value!r}")
        aim, _ = self._reach(css, 20)
        self.x.button(True)
        self.x.button(False)
        opened = wait_until(lambda: [g for _, g in windows_titled(WINDOW_TITLE, popups=True)
                                     if g[2] >= int(aim["width"])], timeout=10)
        self.read("window.__e2eGuard.disarm() || true")
        if not opened:
            raise RuntimeError(f"the list of {css} did not open")
        self.x.key("Home")
        for _ in range(steps):
            self.x.key("Down")
        self.x.key("Return")
        if not self.wait("document.querySelector(arguments[0]).value === arguments[1]", css, value):
            raise RuntimeError(f"{css} shows {self.read('document.querySelector(arguments[0]).value', css)!r}, "
                               f"not {value!r}")

    def key(self, name, *modifiers):
        """Presses a key ("Escape", "Tab") with the real keyboard, holding the
        `modifiers` ("Shift_L"); it goes where the keyboard focus is."""
        self.x.key(name, *modifiers)

    def screen(self, name):
        """Chooses a screen on the rail and waits for it."""
        self.press(f'[data-nav="{name}"]')
        return bool(self.wait("!!document.querySelector(arguments[0])", f'[data-screen="{name}"]'))

    def clear_toasts(self):
        """Dismisses every toast with its close button, newest first."""
        newest = ".toasts > [data-toast]:last-child .toast-head button"
        for _ in range(8):
            count = self.read("document.querySelectorAll('[data-toast]').length")
            if not count:
                return
            try:
                self.press(newest, timeout=5)
            except RuntimeError:
                pass  # it left by itself (an "ok" toast times out); counted again below
            wait_until(lambda: self.read("document.querySelectorAll('[data-toast]').length") != count, timeout=5)
        raise RuntimeError("the toasts do not go away")


def app_env(root, home, appdata, hub_url="http://127.0.0.1:9", **extra):
    """The program's environment for a data folder under `root`: nothing inherited
    that would point it elsewhere, and no traffic beyond the loopback (the update
    check and report sending aim at a closed port). `extra` adds or overrides."""
    env = dict(os.environ)
    for var in ("ORVB_MULTI_INSTANCE", "ORVB_BEDROCK_DATA", "ORVB_BEDROCK_DATA_PREVIEW", "LOCALAPPDATA"):
        env.pop(var, None)
    env.update({
        "ORVB_HOME": home,
        "APPDATA": appdata,
        "XDG_DATA_HOME": os.path.join(root, "xdg-data"),
        "XDG_CACHE_HOME": os.path.join(root, "xdg-cache"),
        "XDG_CONFIG_HOME": os.path.join(root, "xdg-config"),
        "ORV_HUB_URL": hub_url,
        "ORVB_UPDATE_ENDPOINT": "http://127.0.0.1:9/latest.json",
        "ORVB_REPORT_URL": "http://127.0.0.1:9",
        "LANG": "C.UTF-8",
    })
    env.update(extra)
    return env


class RecordingOpener:
    """An `xdg-open` for the program's PATH that opens nothing: it appends its
    argument to a log and exits with the code the test asks for (0 unless
    `fail(code)` was called), so the shell's "open" is observed without a real
    browser or file manager. Use `env_path()` as the program's PATH."""

    def __init__(self, root):
        self.dir = os.path.join(root, "opener-bin")
        self.log = os.path.join(root, "opener.log")
        self.code_file = os.path.join(root, "opener.exit")
        os.makedirs(self.dir, exist_ok=True)
        script = os.path.join(self.dir, "xdg-open")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f"printf '%s\\n' \"$1\" >> '{self.log}'\n"
                    f"[ -f '{self.code_file}' ] && exit \"$(cat '{self.code_file}')\"\n"
                    "exit 0\n")
        os.chmod(script, 0o755)

    def env_path(self):
        return self.dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")

    def fail(self, code=3):
        """Later opens fail with `code` (None: they succeed again)."""
        if code is None:
            if os.path.exists(self.code_file):
                os.remove(self.code_file)
            return
        with open(self.code_file, "w") as f:
            f.write(str(code))

    def opened(self):
        """Every target opened so far, in order."""
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except OSError:
            return []


def read_json(path, default=None):
    """The JSON value in the file at `path`, or `default` when it is missing or not JSON."""
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def read_text(path, default=None):
    """The file's text without surrounding white space, or `default` when it cannot be read."""
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


class Checks:
    """One PASS/FAIL line per check, and the summary that decides the exit code."""

    def __init__(self):
        self.results = []

    def __call__(self, name, ok, detail=""):
        self.results.append(bool(ok))
        print(f"{'PASS' if ok else 'FAIL'}: {name}" + (f" — {detail}" if detail and not ok else ""), flush=True)

    def all_passed(self):
        return bool(self.results) and all(self.results)

    def summary(self):
        passed = sum(self.results)
        print(f"{passed} passed, {len(self.results) - passed} failed")
        return 0 if self.all_passed() else 1


class Desktop:
    """A window manager and WebKitWebDriver for one run whose files live in `root`;
    `web` is the driver's client, its session not yet started; `input` the real
    pointer and keyboard, and `page` the page driver acting through them."""

    def __init__(self, root, env):
        self.root = root
        self.wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = free_port()
        self.driver_log = open(os.path.join(root, "webdriver.log"), "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"],
                                       env=env, stdout=self.driver_log, stderr=subprocess.STDOUT)
        self.web = WebDriver(port)
        self.input = XInput()
        self.page = Page(self.web, self.input)

    def close_session(self):
        try:
            if self.web.session:
                self.web.call("DELETE", self.web.s(""), timeout=20)
        except Exception:
            pass

    def close(self, show_log):
        """Stops the driver and the window manager, prints the driver's log tail
        when asked (a failed run), and removes `root`."""
        for proc in (self.driver, self.wm):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        self.driver_log.close()
        if show_log:
            with open(os.path.join(self.root, "webdriver.log")) as f:
                print("--- WebKitWebDriver log (tail) ---\n" + f.read()[-3000:])
        shutil.rmtree(self.root, ignore_errors=True)


def run(check, desktop, steps, servers=()):
    """Runs `steps` (a step that raises fails the run, with what we know), then
    closes the session, the `servers` and the desktop; gives the exit code."""
    try:
        steps()
    except Exception as e:
        check("the run completes", False, repr(e))
    finally:
        desktop.close_session()
        for server in servers:
            server.shutdown()
        desktop.close(show_log=not all(check.results))
    return check.summary()
