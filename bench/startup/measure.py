#!/usr/bin/env python3
"""Start-up and memory of orvanta Bedrock against a minimal WebKitGTK window, in
one run. Needs an X server (run under xvfb-run), python3-gi with GTK 3 and, for
the walk and the command rounds, WebKitWebDriver.

    measure.py ORVANTA_BINARY MINIMAL_BINARY [RUNS]

Figures, one JSON line each:
- first_paint_s: launch to the first frame that shows page content (ours: more
  than a handful of colours; the minimal page: its body colour), median of RUNS;
- detect_shown_s: launch to the moment the bottom bar shows the game found by
  the first `detect` (the bar's pixels from then on equal its final state);
- idle_pss_mib: PSS of the program and its WebKit processes 4 s after the first paint;
- walked_pss_mib: the same after opening every screen (through WebKitWebDriver);
- growth_mib_per_1000_commands: memory after 1,000 page commands minus before
  them, ROUNDS rounds in a row, as PSS and as USS (private pages: PSS moves when
  other programs load or drop the same libraries); the first round also frees
  what the walk left for the collector, so the mean is taken after it.
The game data is the end-to-end fixture (both channels, worlds, packs).
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing", "e2e"))
sys.dont_write_bytecode = True
from e2e_support import WebDriver, app_env, free_port, windows_titled  # noqa: E402
from game_fixture import write_game  # noqa: E402

MINIMAL_TITLE = "minimal webkit window"
OURS_TITLE = "orvanta Bedrock"
MARKER = (0x3a, 0x6e, 0xa5)  # the minimal page's body colour
BOTTOM_BAR = 72  # px, the page's bottom bar
IDLE = 4.0  # s after the first paint: the frames watched, then the memory read
ROUNDS = 5  # of 1,000 commands; the first one warms up (caches filled, the walk's garbage collected)
SCREENS = ["game", "library", "discover", "worlds", "servers", "doctor", "settings", "about"]
# Commands the screens send over and over; all read-only.
COMMANDS = [("app_info", {}), ("get_settings", {}), ("detect", {"force": False}), ("profiles_list", {}),
            ("list_packs", {}), ("worlds_list", {}), ("reports_pending", {}), ("versions_check", {"force": False})]


def find_window(title):
    """The shown window with that title, as a GDK window to read pixels from."""
    found = windows_titled(title)
    if not found:
        return None
    Gdk.error_trap_push()
    win = GdkX11.X11Window.foreign_new_for_display(Gdk.Screen.get_default().get_display(), int(found[0][0], 16))
    return None if Gdk.error_trap_pop() or win is None else win


def grab(win):
    """The window's pixels, or None while it cannot be read (a window being
    mapped, resized or closed answers with an X error, which is not fatal here)."""
    Gdk.error_trap_push()
    w, h = win.get_width(), win.get_height()
    pix = Gdk.pixbuf_get_from_window(win, 0, 0, w, h) if w >= 10 and h >= 10 else None
    Gdk.flush()
    return None if Gdk.error_trap_pop() else pix


def painted(pix, minimal):
    """Whether the frame shows page content: the minimal page's colour, or for
    ours more than a handful of colours (text and controls, not a bare background)."""
    data, stride, n = pix.get_pixels(), pix.get_rowstride(), pix.get_n_channels()
    w, h = pix.get_width(), pix.get_height()
    colours = set()
    for y in range(4, h - 4, 8):
        row = y * stride
        for x in range(4, w - 4, 8):
            i = row + x * n
            c = (data[i], data[i + 1], data[i + 2])
            if minimal and c == MARKER:
                return True
            colours.add(c)
    return not minimal and len(colours) > 8


def bottom_bar(pix):
    """The pixels of the page's bottom bar (inside the window's resize frame)."""
    data, stride, n = pix.get_pixels(), pix.get_rowstride(), pix.get_n_channels()
    w, h = pix.get_width(), pix.get_height()
    return b"".join(data[y * stride + 4 * n:y * stride + (w - 4) * n] for y in range(h - BOTTOM_BAR, h - 6))


def process_tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory_kib(pids):
    """(PSS, USS) of the processes: the proportional share, and the private
    pages alone (which other programs sharing the same libraries do not move)."""
    pss = uss = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key == "Pss":
                        pss += int(value.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        uss += int(value.split()[0])
        except OSError:
            pass
    return pss, uss


def pss_kib(pids):
    return memory_kib(pids)[0]


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def one_run(argv, title, minimal, env):
    """(first paint, bottom bar settled, idle PSS, window mapped) of one start; times in s from launch."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first_paint, frames, win, mapped = None, [], None, None
    while time.monotonic() < start + 30:
        win = win or find_window(title)
        if win is not None and mapped is None:
            mapped = time.monotonic() - start
        pix = grab(win) if win is not None else None
        now = time.monotonic() - start
        if pix is not None:
            if first_paint is None and painted(pix, minimal):
                first_paint = now
                if minimal:
                    break
            if first_paint is not None:
                frames.append((now, bottom_bar(pix)))
                if now > first_paint + IDLE:
                    break
        time.sleep(0.005)
    time.sleep(max(0.0, start + IDLE + (first_paint or 0) - time.monotonic()))
    settled = None
    final_pix = grab(win) if frames and win is not None else None
    if final_pix is not None:
        final = bottom_bar(final_pix)
        for t, bar in reversed(frames):
            if bar != final:
                break
            settled = t
    pss = pss_kib(process_tree(proc.pid))
    stop(proc)
    time.sleep(0.5)
    return first_paint, settled, pss, mapped


def walk_and_commands(ours, env, root):
    """Memory (PSS, USS) after opening every screen, then after each of ROUNDS
    rounds of 1,000 page commands, and each round's seconds; ours started by
    WebKitWebDriver."""
    port = free_port()
    log = open(os.path.join(root, "webdriver.log"), "w")
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"], env=env, stdout=log,
                              stderr=subprocess.STDOUT)
    web = WebDriver(port)
    try:
        web.wait_ready()
        web.start(ours)
        web.wait_for_page()

        def wait_for(selector):
            end = time.time() + 30
            while time.time() < end and not web.run("return !!document.querySelector(arguments[0]);", selector):
                time.sleep(0.1)

        wait_for("[data-nav]")
        for screen in SCREENS:
            web.run("document.querySelector(arguments[0]).click();", f'[data-nav="{screen}"]')
            wait_for(f'[data-screen="{screen}"]')
            time.sleep(1.0)  # its queries answered and drawn
        web.run("document.querySelector('[data-nav=\"library\"]').click();")
        time.sleep(IDLE)
        program = [p for p in process_tree(driver.pid) if p != driver.pid]
        figures, seconds = [memory_kib(program)], []
        for _ in range(ROUNDS):
            began = time.monotonic()
            failed = web.run_async(
                "const done = arguments[1]; const cmds = arguments[0]; let failed = 0;"
                "(async () => { for (let i = 0; i < 1000; i++) { const [c, a] = cmds[i % cmds.length];"
                "  await window.__ORVB__.invoke(c, a).catch(() => { failed++; }); } done(failed); })();",
                COMMANDS, timeout=600)
            seconds.append(round(time.monotonic() - began, 2))
            time.sleep(IDLE)
            figures.append(memory_kib(program))
            if failed:
                print(json.dumps({"note": f"{failed} of 1000 commands failed"}), flush=True)
        return figures, seconds
    finally:
        try:
            web.call("DELETE", web.s(""), timeout=20)
        except Exception:
            pass
        stop(driver)
        log.close()


def main():
    ours, minimal = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    root = tempfile.mkdtemp(prefix="orvb-bench-startup-")
    game = write_game(os.path.join(root, "game"), settings={"reports": "off"})
    # Xvfb has no GPU: both windows paint in software, the same way.
    env = app_env(root, game.home, game.appdata, WEBKIT_DISABLE_COMPOSITING_MODE="1", **game.env)
    load_before = os.getloadavg()
    results = {"ours": [], "minimal": []}
    try:
        # Alternate the two so drift on a shared machine hits both alike; one warm-up each.
        for i in range(runs + 1):
            for name, argv, title, is_min in (("minimal", [minimal], MINIMAL_TITLE, True),
                                              ("ours", [ours], OURS_TITLE, False)):
                row = one_run(argv, title, is_min, env)
                if i > 0:
                    results[name].append(row)
        memory, round_seconds = walk_and_commands(ours, env, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    def median(rows, k):
        values = [r[k] for r in rows if r[k] is not None]
        return statistics.median(values) if values else None

    t_ours, t_min = median(results["ours"], 0), median(results["minimal"], 0)
    m_ours, m_min = median(results["ours"], 2) / 1024, median(results["minimal"], 2) / 1024
    detect = median(results["ours"], 1)
    mib = lambda kib: round(kib / 1024, 1)  # noqa: E731
    lines = [
        {"figure": "first_paint_s", "ours": round(t_ours, 3), "minimal": round(t_min, 3),
         "ratio": round(t_ours / t_min, 2), "goal": "ratio <= 1.3",
         "window_mapped_s": {"ours": round(median(results["ours"], 3), 3),
                             "minimal": round(median(results["minimal"], 3), 3)}},
        {"figure": "detect_shown_s", "ours": round(detect, 3) if detect else None,
         "ratio_to_minimal_paint": round(detect / t_min, 2) if detect else None},
        {"figure": "idle_pss_mib", "ours": round(m_ours, 1), "minimal": round(m_min, 1),
         "extra": round(m_ours - m_min, 1)},
        {"figure": "walked_pss_mib", "ours": mib(memory[0][0]), "minimal": round(m_min, 1),
         "extra": round(mib(memory[0][0]) - m_min, 1), "ours_uss": mib(memory[0][1])},
        {"figure": "growth_mib_per_1000_commands",
         "pss": [mib(b[0] - a[0]) for a, b in zip(memory, memory[1:])],
         "uss": [mib(b[1] - a[1]) for a, b in zip(memory, memory[1:])],
         "uss_after_warm_up_mean": mib((memory[-1][1] - memory[1][1]) / (ROUNDS - 1)),
         "round_seconds": round_seconds, "goal": "< 5 per 1000"},
        {"figure": "load_average", "before": [round(x, 1) for x in load_before],
         "after": [round(x, 1) for x in os.getloadavg()], "cores": os.cpu_count(), "runs": runs},
    ]
    for line in lines:
        print(json.dumps(line), flush=True)


if __name__ == "__main__":
    main()
