#!/usr/bin/env python3
"""Start-up to first paint and idle memory (PSS of the program and its WebKit
processes) of orvanta Bedrock against a minimal WebKitGTK window, in one run.
Needs an X server (run under xvfb-run) and python3-gi with GTK 3.

    measure.py ORVANTA_BINARY MINIMAL_BINARY [RUNS]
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

MINIMAL_TITLE = "minimal webkit window"
OURS_TITLE = "orvanta Bedrock"
MARKER = (0x3a, 0x6e, 0xa5)  # the minimal page's body colour


def find_window(title):
    screen = Gdk.Screen.get_default()
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if f'"{title}"' in line:
            parts = line.split()
            xid = int(parts[0], 16)
            win = GdkX11.X11Window.foreign_new_for_display(screen.get_display(), xid)
            if win is not None and win.is_viewable():
                return win
    return None


def painted(win, minimal):
    """Whether the window shows page content: the minimal page's colour, or for
    ours more than a handful of colours (text and controls, not a bare background)."""
    w, h = win.get_width(), win.get_height()
    if w < 10 or h < 10:
        return False
    pix = Gdk.pixbuf_get_from_window(win, 0, 0, w, h)
    if pix is None:
        return False
    data = pix.get_pixels()
    stride, n = pix.get_rowstride(), pix.get_n_channels()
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


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def one_run(argv, title, minimal, env):
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first_paint = None
    deadline = start + 30
    while time.monotonic() < deadline:
        win = find_window(title)
        if win is not None and painted(win, minimal):
            first_paint = time.monotonic() - start
            break
        time.sleep(0.005)
    time.sleep(3.0)  # idle
    pss = pss_kib(process_tree(proc.pid))
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
    time.sleep(0.5)
    return first_paint, pss


def main():
    ours, minimal = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    root = tempfile.mkdtemp(prefix="orvb-bench-startup-")
    home = os.path.join(root, "home")
    os.makedirs(home)
    with open(os.path.join(home, "settings.json"), "w") as f:
        json.dump({"autoUpdate": False, "reports": "off", "firstRunDone": True}, f)
    env = dict(os.environ, ORVB_HOME=home, APPDATA=os.path.join(root, "roaming"),
               XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"),
               ORV_HUB_URL="http://127.0.0.1:9", ORVB_UPDATE_ENDPOINT="http://127.0.0.1:9/latest.json",
               # Xvfb has no GPU: both windows paint in software, the same way.
               WEBKIT_DISABLE_COMPOSITING_MODE="1")
    results = {"ours": [], "minimal": []}
    # Alternate the two so drift on a shared machine hits both alike; one warm-up each.
    for i in range(runs + 1):
        for name, argv, title, is_min in (("minimal", [minimal], MINIMAL_TITLE, True),
                                          ("ours", [ours], OURS_TITLE, False)):
            t, pss = one_run(argv, title, is_min, env)
            if i > 0:
                results[name].append((t, pss))
    shutil.rmtree(root, ignore_errors=True)

    def summary(rows):
        times = [t for t, _ in rows if t is not None]
        return (statistics.median(times) if times else None, statistics.median(p for _, p in rows) / 1024)

    (t_ours, m_ours), (t_min, m_min) = summary(results["ours"]), summary(results["minimal"])
    report = {
        "runs": runs,
        "first_paint_s": {"ours": t_ours, "minimal": t_min},
        "idle_pss_mib": {"ours": round(m_ours, 1), "minimal": round(m_min, 1)},
        "time_ratio": round(t_ours / t_min, 2) if t_ours and t_min else None,
        "memory_extra_mib": round(m_ours - m_min, 1),
        "goal": "time_ratio <= 1.3 and memory_extra_mib <= 40",
    }
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
