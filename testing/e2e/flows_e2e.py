#!/usr/bin/env python3
"""End-to-end test of the worlds, servers, doctor, settings and about screens in
the real window, driven through WebKitWebDriver over plain HTTP on the loopback.

Run inside an X server (CI: xvfb-run); the script starts openbox itself.
    python3 testing/e2e/flows_e2e.py PATH/TO/orvanta-bedrock
Runs the program on the two-user, two-channel game fixture and walks: a world
backed up, deleted and restored; servers of a local catalogue pinged (one a
real RakNet peer from npm), joined and added; a doctor run with its fixes and
the queued problem reports sent to a local report intake; settings changed and
kept across a restart; update checks against a local feed signed with the real
minisign program; the about screen. Then the same screens on an empty data
folder, and with no game at all. Every outside service is a local server
started here; "xdg-open" is a recorder on PATH, so nothing is really opened.
Prints one line per check and "N passed, N failed" at the end; exit 1 on a failure.
"""
import base64
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ beside the shared harness
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_fixture  # noqa: E402
from e2e_support import Checks, Desktop, RecordingOpener, app_env, read_json, run, wait_until  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER_SOURCES = os.path.join(REPO, "modules", "orv-app", "tests", "support", "net_raknet_peer")


# ---- the local services ----------------------------------------------------------

class Services(http.server.BaseHTTPRequestHandler):
    """The catalogue (server list), the update feed with its installer, and the
    report intake, on one loopback server. Each answer is scripted by the steps."""
    servers = (200, b'{"total":0,"hits":[]}')  # page 1 of the server list
    servers_later = (200, b'{"total":0,"hits":[]}')  # any later page
    feed = (404, b"")
    installer = b""
    report_statuses = []  # statuses for the next uploads; 200 once it runs out
    log = []              # (method, path)
    reports = []          # the uploaded report bodies

    def answer(self, status, body, kind="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):  # noqa: N802
        Services.log.append(("GET", self.path))
        if self.path.startswith("/hub/v1/search?") and "type=bedrock-servers" in self.path:
            self.answer(*(Services.servers if "&page=1&" in self.path else Services.servers_later))
        elif self.path == "/update/latest.json":
            self.answer(*Services.feed)
        elif self.path == "/update/installer.exe":
            self.answer(200, Services.installer, "application/octet-stream")
        else:
            self.answer(404, b"{}")

    def do_POST(self):  # noqa: N802
        Services.log.append(("POST", self.path))
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.path != "/report/api/v1/crash":
            self.answer(404, b"{}")
            return
        Services.reports.append(json.loads(body or b"null"))
        status = Services.report_statuses.pop(0) if Services.report_statuses else 200
        self.answer(status, b'{"ok":true}' if status < 300 else b'{"error":"no"}')

    def log_message(self, *args):
        pass


def hits_json(rows, total=None):
    hits = [{"id": f"srv:{i}", "sub": "www", "type": "bedrock-servers", "title": title,
             "url": f"https://orvanta.net/s/{i}", "data": {"host": host, "port": port}}
            for i, (title, host, port) in enumerate(rows, 1)]
    return json.dumps({"total": len(hits) if total is None else total, "hits": hits}).encode()


# A game server's advertisement: its message of the day carries markup and a
# formatting code, so the page must show it as plain text.
ADVERTISEMENT = "MCPE;<b>Castle</b> \u00a7lRealm;594;1.21.50;7;20;4242;Lobby;Survival;1;19132;19133;"
MOTD_SHOWN = "<b>Castle</b> Realm"

# A real RakNet server (npm jsp-raknet) on the loopback answering unconnected pings
# with the advertisement in argv; prints its port, runs until standard input closes.
PEER_JS = """
const { Server } = require('jsp-raknet');
const server = new Server('127.0.0.1', 0, { toString: () => process.argv[1] });
server.listen().then(() => {
  process.stdout.write(server.socket.address().port + '\\n');
  process.stdin.resume();
  process.stdin.on('close', () => process.exit(0));
}, (e) => { console.error(e); process.exit(1); });
"""


class RakNetPeer:
    """A RakNet peer from npm (jsp-raknet), installed once into the build folder
    from the lock file the ping tests commit."""

    def __init__(self, build_dir):
        folder = os.path.join(build_dir, "e2e-raknet-peer")
        modules = os.path.join(folder, "node_modules")
        if not os.path.exists(os.path.join(modules, "jsp-raknet", "package.json")):
            os.makedirs(folder, exist_ok=True)
            for name in ("package.json", "package-lock.json"):
                shutil.copy(os.path.join(PEER_SOURCES, name), folder)
            subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=folder,
                           stdout=subprocess.DEVNULL, timeout=240)
        self.proc = subprocess.Popen(["node", "-e", PEER_JS, ADVERTISEMENT], env=dict(os.environ, NODE_PATH=modules),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            raise RuntimeError("the RakNet peer (npm jsp-raknet) did not start")
        self.port = int(line)

    def shutdown(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def closed_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- files the steps need ----------------------------------------------------------

def write_mcworld(path, name):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("level.dat", game_fixture.level_dat(name, 0, 11, 1700000900, (1, 21, 50)))
        z.writestr("levelname.txt", name)
        z.writestr("db/CURRENT", "MANIFEST-000001\n")


def write_not_a_world(path):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("readme.txt", "no world in here")


def sign(secret_key, folder, version, data):
    """The feed's signature of an installer: minisign over a file named as the
    offered version's installer, as standard Base64 of the whole .minisig file."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"orvanta-bedrock_{version}_x64-setup.exe")
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", secret_key, "-m", path], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def feed(version, url, signature):
    return json.dumps({"version": version, "rollout": 100, "notes": "e2e",
                       "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}).encode()


def program_pids(binary):
    pids = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == binary:
                    pids.append(int(pid))
            except OSError:
                pass
    return pids


# ---- the run -----------------------------------------------------------------------

def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.realpath(sys.argv[1])
    build_dir = os.path.dirname(os.path.dirname(binary))
    check = Checks()

    services = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Services)
    threading.Thread(target=services.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{services.server_port}"
    peer = RakNetPeer(build_dir)

    root = tempfile.mkdtemp(prefix="orvb-e2e-flows-")
    game = game_fixture.write_game(root)
    opener = RecordingOpener(root)
    pick = os.path.join(root, "pick", "picked.mcworld")
    os.makedirs(os.path.dirname(pick))
    tmp = os.path.join(root, "tmp")
    os.makedirs(tmp)
    env = app_env(root, game.home, game.appdata, f"{base}/hub/v1", **game.env,
                  PATH=opener.env_path(), TMPDIR=tmp,
                  ORVB_TEST_PICK_FILE=pick, ORVB_REPORT_URL=f"{base}/report",
                  ORVB_UPDATE_ENDPOINT=f"{base}/update/latest.json")
    desktop = Desktop(root, env)
    web, page = desktop.web, desktop.page

    def start():
        web.start(binary)
        return web.wait_for_page() and page.wait("!!document.querySelector('[data-nav]')", timeout=30)

    def stop():
        try:
            web.call("DELETE", web.s(""), timeout=30)
        except RuntimeError:
            pass  # the driver may find no window left to answer from
        web.session = None
        return wait_until(lambda: not program_pids(binary), timeout=15)

    def steps():
        web.wait_ready()
        check("the window shows the main frame on the populated fixture", start())
        worlds_flow(check, page, game, pick, opener)
        servers_flow(check, page, peer, opener)
        prepare_doctor(game)
        doctor_flow(check, page, game, opener)
        settings_flow(check, page, game, opener, base, build_dir, root, tmp, web)
        about_flow(check, page, web, opener)
        check("the program ends when its session closes", stop())
        restart_flow(check, page, game, start)
        check("the program ends again", stop())
        empty_flow(check, page, root, game, opener, start)

    return run(check, desktop, steps, servers=(services, peer))


def worlds_flow(check, page, game, pick, opener):
    worlds_dir = game.worlds_dir()
    check("worlds: reached from the rail", page.screen("worlds"))
    ids = page.wait("[...document.querySelectorAll('[data-world]')].map((e) => e.dataset.world).join('|')")
    check("worlds: alice's worlds, most recently played first", ids == "aliceW1|aliceW2", ids)
    one, two = page.text('[data-world="aliceW1"]') or "", page.text('[data-world="aliceW2"]') or ""
    check("worlds: detail lines with mode, version, size and seed (a seed of 0 shown)",
          all(t in one for t in ("Alice One", "Survival", "Played", "1.21.50", "Seed 4242"))
          and all(t in two for t in ("Alice Two", "Creative", "1.21.40", "Seed 0")), (one, two))
    icon = page.wait("(() => { const i = document.querySelector('[data-world=\"aliceW1\"] img');"
                     " return i && i.complete && i.naturalWidth; })()")
    check("worlds: the world icon loads from the data folder", icon == 2, icon)
    check("worlds: no backups yet", page.wait("document.body.innerText.includes('No backups yet.')"))

    # A backup that cannot be written: the backups folder is taken by a file.
    backups = game.backups
    with open(backups, "w") as f:
        f.write("in the way")
    page.clear_toasts()
    page.press('[data-world="aliceW1"] [data-backup]')
    bad = page.toast("bad")
    check("worlds: a failed backup is a bad toast", bad and "Something went wrong" in bad, bad)
    os.remove(backups)

    page.clear_toasts()
    page.press('[data-world="aliceW1"] [data-backup]')
    ok = page.toast("ok") or ""
    files = os.listdir(backups) if os.path.isdir(backups) else []
    check("worlds: back up writes a .mcworld into the backups folder and says its name",
          len(files) == 1 and files[0].endswith(".mcworld") and files[0].startswith("Alice One_aliceW1_")
          and ok == f"Backup saved: {files[0]}", (ok, files))
    shown = page.wait("document.querySelector('[data-backup-list]')?.innerText")
    check("worlds: the backup is listed", bool(files) and shown and files[0] in shown, shown)
    with zipfile.ZipFile(os.path.join(backups, files[0])) as z:
        names = z.namelist()
    check("worlds: the backup holds the world's files", "level.dat" in names and "db/CURRENT" in names, names)

    # Delete: the confirmation, then the folder in the trash.
    page.clear_toasts()
    page.press('[data-world="aliceW1"] [data-world-remove]')
    title = page.wait("document.getElementById('del-h')?.innerText")
    check("worlds: delete asks first", title == "Delete Alice One?", title)
    page.press("[data-delete-confirm]")
    ok = page.toast("ok")
    trashed = [n for n in os.listdir(game.trash)] if os.path.isdir(game.trash) else []
    check("worlds: delete moves the world into the trash",
          ok == "Alice One was deleted" and not os.path.exists(os.path.join(worlds_dir, "aliceW1"))
          and len(trashed) == 1 and trashed[0].endswith("-aliceW1")
          and os.path.isfile(os.path.join(game.trash, trashed[0], "level.dat")), (ok, trashed))
    check("worlds: the deleted world leaves the list and the dialog closes",
          page.wait("!document.querySelector('[data-world=\"aliceW1\"]') && !document.getElementById('del-h')"))

    # Restore from the backup: a world of that name again, in a folder of its own.
    page.clear_toasts()
    page.press("[data-backup-list] [data-restore]")
    ok = page.toast("ok")
    restored = [n for n in os.listdir(worlds_dir) if n != "aliceW2"]
    name = open(os.path.join(worlds_dir, restored[0], "levelname.txt")).read() if len(restored) == 1 else None
    check("worlds: restore from the backup unpacks the world again",
          ok == "World restored" and name == "Alice One"
          and os.path.isfile(os.path.join(worlds_dir, restored[0], "db", "CURRENT")), (ok, restored, name))
    check("worlds: the restored world is listed", page.wait(
        f"!!document.querySelector('[data-world=\"{restored[0] if restored else '-'}\"]')"))

    # Restore from a picked file (ORVB_TEST_PICK_FILE answers the picker).
    write_mcworld(pick, "Picked World")
    page.clear_toasts()
    page.press("[data-restore-file]")
    ok = page.toast("ok")
    names = page.wait("[...document.querySelectorAll('[data-world] .nm')].map((e) => e.innerText).join('|')"
                      ".includes('Picked World') && document.querySelector('[data-world-list]').innerText")
    check("worlds: restore from a picked .mcworld", ok == "World restored" and names and "Picked World" in names,
          (ok, names))

    # Three failed imports: each a bad toast, each queued as a problem report (reports: ask).
    write_not_a_world(pick)
    page.clear_toasts()
    page.press("[data-restore-file]")
    bad = page.toast("bad")
    check("worlds: a file without a world is refused with its reason",
          bad and "this file has no world (level.dat)" in bad, bad)
    os.remove(pick)
    page.clear_toasts()
    page.press("[data-restore-file]")
    bad = page.toast("bad")
    check("worlds: a picked file that is gone is a bad toast", bad and "Something went wrong" in bad, bad)
    with open(pick, "wb") as f:
        f.write(b"not a zip archive at all")
    page.clear_toasts()
    page.press("[data-restore-file]")
    bad = page.toast("bad")
    check("worlds: a picked file that is no archive is a bad toast", bad and "Something went wrong" in bad, bad)

    # One action at a time: while a slow backup runs, the bar says so and the row buttons wait.
    with open(os.path.join(worlds_dir, "aliceW2", "db", "000009.ldb"), "wb") as f:
        f.write(os.urandom(48 << 20))
    page.clear_toasts()
    page.press('[data-world="aliceW2"] [data-backup]')
    busy = page.wait("document.querySelector('.bar .prog')?.textContent === 'Working…' &&"
                     " [...document.querySelectorAll('[data-backup], [data-restore], [data-world-remove]')]"
                     ".every((b) => b.disabled)", timeout=10)
    ok = page.toast("ok", timeout=60)
    after = page.wait("document.querySelector('.bar .prog')?.textContent === 'Ready' &&"
                      " [...document.querySelectorAll('[data-backup]')].every((b) => !b.disabled)")
    check("worlds: while a backup runs the bar reads Working… and the row buttons are disabled",
          busy and ok and ok.startswith("Backup saved: Alice Two_aliceW2_") and after, (busy, ok, after))

    # Delete fails when the world went away behind the screen's back: the dialog stays.
    hidden = os.path.join(game.root, "aliceW2-hidden")
    page.clear_toasts()
    page.press('[data-world="aliceW2"] [data-world-remove]')
    page.wait("document.getElementById('del-h')")
    os.rename(os.path.join(worlds_dir, "aliceW2"), hidden)
    page.press("[data-delete-confirm]")
    bad = page.toast("bad")
    check("worlds: a failed delete is a bad toast and leaves the confirmation open",
          bad and "Something went wrong" in bad and page.exists("#del-h"), bad)
    page.press("[role=dialog] .foot .btn:not(.danger)")
    check("worlds: Cancel closes the confirmation", page.wait("!document.getElementById('del-h')"))
    os.rename(hidden, os.path.join(worlds_dir, "aliceW2"))

    # The folder buttons open the worlds and the backups folder.
    before = len(opener.opened())
    page.press('[data-screen="worlds"] .between .row .btn:not([data-restore-file])')
    page.press("[data-open-backups]")
    got = wait_opened(opener, before, 2)
    check("worlds: Open folder opens the worlds and the backups folder",
          got == [worlds_dir, backups], got)


def wait_opened(opener, before, count):
    """What was opened after the first `before`, once that is `count` targets."""
    return wait_until(lambda: opener.opened()[before:], lambda lines: len(lines) >= count, timeout=10)


def servers_flow(check, page, peer, opener):
    closed = closed_udp_port()
    Services.servers = (200, hits_json([("Orvanta Test Realm", "127.0.0.1", peer.port),
                                        ("Quiet Island", "127.0.0.1", closed)], total=31))
    check("servers: reached from the rail", page.screen("servers"))
    rows = page.wait("document.querySelectorAll('[data-server]').length === 2 && "
                     "[...document.querySelectorAll('[data-server] .nm')].map((e) => e.innerText).join('|')")
    check("servers: the local catalogue's servers are listed", rows == "Orvanta Test Realm|Quiet Island", rows)
    live = page.wait("(() => { const r = document.querySelectorAll('[data-server]');"
                     " return r[0].querySelector('[data-ping=\"ok\"]') && r[1].querySelector('[data-ping=\"off\"]')"
                     " && r[0].innerText; })()", timeout=20)
    check("servers: the RakNet peer answers the ping with its latency and players",
          live and " ms" in live and "7 / 20 players" in live and "1.21.50" in live, live)
    check("servers: a closed port shows no answer",
          (page.text("[data-server]:nth-child(2) [data-ping]") or "") == "No answer")
    motd = page.web.run("const m = document.querySelector('[data-server] [data-motd]');"
                        " return m && m.childElementCount === 0 && m.textContent;")
    check("servers: the message of the day, its formatting codes removed, stays literal text", motd == MOTD_SHOWN, motd)

    page.clear_toasts()
    page.press("[data-server] [data-join]")
    ok = page.toast("ok")
    page.press("[data-server] [data-add]")
    page.wait("document.querySelectorAll('[data-toast=\"ok\"]').length === 2")
    links = [line for line in opener.opened() if line.startswith("minecraft:")]
    check("servers: Join and Add hand the server to the game",
          ok == "Opening Minecraft…" and len(links) == 2
          and links[0] == f"minecraft://connect/?serverUrl=127.0.0.1&serverPort={peer.port}"
          and "addExternalServer" in links[1] and f"127.0.0.1%3A{peer.port}" in links[1], (ok, links))

    opener.fail(4)
    page.clear_toasts()
    page.press("[data-server] [data-join]")
    bad = page.toast("bad")
    page.clear_toasts()
    page.press("[data-server] [data-add]")
    bad_add = page.toast("bad")
    opener.fail(None)
    check("servers: a join or add the system cannot open is a bad toast",
          bad and bad.startswith("Something went wrong") and bad_add and bad_add.startswith("Something went wrong"),
          (bad, bad_add))

    page.press("[data-servers-refresh]")
    waiting = page.wait("document.querySelector('[data-server] [data-ping=\"wait\"]')", timeout=5)
    again = page.wait("document.querySelector('[data-server] [data-ping=\"ok\"] .pill')?.innerText")
    check("servers: Refresh pings again", again and again.endswith(" ms") and again[:-3].isdigit(), (waiting, again))

    # 31 servers: two pages; the first comes back from the cache.
    Services.servers_later = (200, hits_json([("Far Island", "127.0.0.1", peer.port)], total=31))
    first_page = page.text("[data-page-of]")
    page.press("[data-page-next]")
    second = page.wait("document.querySelector('[data-page-of]')?.textContent === '2 / 2' &&"
                       " document.querySelector('[data-page-next]').disabled &&"
                       " document.querySelector('[data-server-list]')?.innerText.includes('Far Island') &&"
                       " document.querySelector('[data-server] [data-ping=\"ok\"]') && true")
    asked = [p for m, p in Services.log if "type=bedrock-servers" in p]
    page.press("[data-page-prev]")
    back = page.wait("document.querySelector('[data-server-list]')?.innerText.includes('Orvanta Test Realm')")
    check("servers: 31 servers page by 30; page 1 comes back from the cache",
          first_page == "1 / 2" and second and back and asked[-1].endswith("&page=2&limit=30")
          and [p for m, p in Services.log if "type=bedrock-servers" in p] == asked, (first_page, second, asked[-2:]))


# The findings the doctor lists, in order. "lowDisk" reads the free space of
# the disk the test runs on, which the test does not choose, so it is left out
# here; the C++ tests cover it with a chosen free-space figure.
FINDINGS_JS = ("[...document.querySelectorAll('[data-finding]')].map((e) => e.dataset.finding)"
               ".filter((f) => f !== 'lowDisk').join('|')")


def prepare_doctor(game):
    """Something for each fix to do: a broken pack, errors in the content log,
    the old Store package's data, and a newer game in the version cache."""
    shared = game.mojang("release")
    os.makedirs(os.path.join(shared, "resource_packs", "broken"))
    with open(os.path.join(shared, "resource_packs", "broken", "manifest.json"), "w") as f:
        f.write("{ not json")
    with open(os.path.join(game.data["release"], "logs", "ContentLog__e2e.txt"), "w") as f:
        f.write("12:00:01[Texture][error]-missing texture a.png\nfine line\n"
                "12:00:02[UI][error]-<b>bold</b> stays text\n")
    os.makedirs(os.path.join(game.local, "Packages", "Microsoft.MinecraftUWP_8wekyb3d8bbwe", "LocalState",
                             "games", "com.mojang"))
    game_fixture.write_version_cache(game.home, retail="1.21.60")


def doctor_flow(check, page, game, opener):
    check("doctor: reached from the rail", page.screen("doctor"))
    ids = page.wait(f"document.querySelectorAll('[data-finding]').length >= 4 && {FINDINGS_JS}", timeout=30)
    check("doctor: the findings in order, errors first",
          ids == "packBroken|gameOutdated|legacyUwpData|contentLogErrors", ids)
    outdated = page.text('[data-finding="gameOutdated"]') or ""
    check("doctor: the outdated game names both versions",
          "Minecraft 1.21.60 is out" in outdated and "You have 1.21.51" in outdated, outdated)
    # Shown on two lines (WebKit's innerText folds a pre-line break, so the lines are measured).
    sample = page.web.run("const e = document.querySelector('[data-finding=contentLogErrors] [data-finding-body]');"
                          " const lh = parseFloat(getComputedStyle(e).lineHeight);"
                          " return [e.textContent, Math.round(e.getBoundingClientRect().height / lh),"
                          " e.childElementCount];")
    check("doctor: the content log sample keeps its lines, its markup as text",
          sample == ["12:00:01[Texture][error]-missing texture a.png\n"
                     "12:00:02[UI][error]-<b>bold</b> stays text", 2, 0],
          sample)

    before = len(opener.opened())
    page.press('[data-finding="contentLogErrors"] [data-fix]')
    page.press('[data-finding="legacyUwpData"] [data-fix]')
    got = wait_opened(opener, before, 2)
    legacy = os.path.join(game.local, "Packages", "Microsoft.MinecraftUWP_8wekyb3d8bbwe", "LocalState",
                          "games", "com.mojang")
    check("doctor: the folder fixes open the log folder and the old data folder",
          got == [os.path.join(game.data["release"], "logs"), legacy], got)

    page.clear_toasts()
    page.press('[data-finding="gameOutdated"] [data-fix]')
    bad = page.toast("bad")
    check("doctor: the Store's update page cannot open here: a bad toast", bad and "Something went wrong" in bad, bad)

    # The remove fix: refused while the pack's folder is away, done once it is back.
    broken = os.path.join(game.mojang("release"), "resource_packs", "broken")
    os.rename(broken, broken + "-away")
    page.clear_toasts()
    page.press('[data-finding="packBroken"] [data-fix-uninstall]')
    bad = page.toast("bad")
    check("doctor: a remove fix that fails is a bad toast and the finding stays",
          bad and bad.startswith("Something went wrong") and page.exists('[data-finding="packBroken"]'), bad)
    os.rename(broken + "-away", broken)
    page.clear_toasts()
    page.press('[data-finding="packBroken"] [data-fix-uninstall]')
    ok = page.toast("ok")
    gone = page.wait("!document.querySelector('[data-finding=\"packBroken\"]') && "
                     f"{FINDINGS_JS}.split('|').length === 3", timeout=30)
    trashed = [n for n in os.listdir(game.trash) if n.endswith("-broken")]
    check("doctor: the remove fix moves the broken pack to the trash; the re-run no longer finds it",
          ok == "Fixed" and gone and len(trashed) == 1
          and not os.path.exists(os.path.join(game.mojang("release"), "resource_packs", "broken")), (ok, trashed))
    page.press("[data-doctor-run]")
    again = page.wait(f"!document.querySelector('[data-doctor-run]').disabled && {FINDINGS_JS}", timeout=30)
    check("doctor: Check again diagnoses anew", again == "gameOutdated|legacyUwpData|contentLogErrors", again)

    # The queued reports of the three failed imports.
    reports = os.path.join(game.home, "reports")
    pending = page.wait("document.querySelectorAll('[data-pending]').length === 3 && "
                        "document.querySelector('[data-pending-list]').innerText")
    check("doctor: the three failed imports wait as reports",
          pending and pending.count("Import failed") == 3 and "Error reports waiting" in pending, pending)
    first = page.web.run("return document.querySelector('[data-pending]').dataset.pending")
    Services.report_statuses = [503]
    page.clear_toasts()
    page.press(f'[data-pending="{first}"] [data-report-send-queued]')
    bad = page.toast("bad")
    check("doctor: a report the intake cannot take now stays queued",
          bad == "Something went wrong\nCouldn't reach Orvanta. The report is saved and will be sent later."
          and page.exists(f'[data-pending="{first}"]'), bad)
    page.clear_toasts()
    page.press(f'[data-pending="{first}"] [data-report-send-queued]')
    ok = page.toast("ok")
    check("doctor: Send uploads the report and it leaves the queue",
          ok == "Report sent" and page.wait(f"!document.querySelector('[data-pending=\"{first}\"]')")
          and Services.reports[-1].get("kind") == "import_fail" and Services.reports[-1].get("consent") == "once",
          (ok, Services.reports[-1:]))
    second = page.web.run("return document.querySelector('[data-pending]').dataset.pending")
    Services.report_statuses = [400]
    page.clear_toasts()
    page.press(f'[data-pending="{second}"] [data-report-send-queued]')
    bad = page.toast("bad")
    check("doctor: a report the intake refuses is a bad toast and leaves the queue",
          bad and "report server answered HTTP 400" in bad
          and page.wait(f"!document.querySelector('[data-pending=\"{second}\"]')"), bad)
    page.press("[data-pending] [data-report-dismiss]")
    check("doctor: Dismiss drops the last report, the section goes",
          page.wait("!document.querySelector('[data-pending-list]')")
          and [n for n in os.listdir(reports) if n.endswith(".json")] == [] and len(Services.reports) == 3,
          os.listdir(reports))

    # A report written by hand: sent, then refused by the intake.
    page.press("[data-report-open]")
    page.type("[data-report-text]", "The castle pack shows pink squares.")
    page.clear_toasts()
    page.press("[data-report-send]")
    ok = page.toast("ok")
    sent = Services.reports[-1] if Services.reports else {}
    check("doctor: Report a problem sends the typed text",
          ok == "Thank you!\nYour report was sent." and sent.get("kind") == "launcher_error"
          and "[user report] The castle pack shows pink squares." in json.dumps(sent), (ok, sent))
    Services.report_statuses = [400]
    page.press("[data-report-open]")
    page.type("[data-report-text]", "Second try, refused.")
    page.clear_toasts()
    page.press("[data-report-send]")
    bad = page.toast("bad")
    check("doctor: a report the intake refuses is a bad toast and the dialog stays",
          bad and "report server answered HTTP 400" in bad and page.exists("[data-report-text]"), bad)
    page.press("[role=dialog] .foot .btn:not(.pri)")


def settings_flow(check, page, game, opener, base, build_dir, root, tmp, web):
    check("settings: reached from the rail", page.screen("settings"))
    version = page.wait("document.querySelector('[data-game-version]')?.innerText")
    source = page.text("[data-game-source]")
    check("settings: the release game from the Store", version == "1.21.51" and source == "Microsoft Store",
          (version, source))
    rows = page.web.run("return Object.fromEntries([...document.querySelectorAll('[data-folder]')]"
                        ".map((e) => [e.dataset.folder, e.querySelector('.mono')?.innerText]))")
    want = {"data": game.data["release"], "packs": game.mojang("release"), "worlds": game.worlds_dir(),
            "app": game.home}
    check("settings: the folder rows", rows == want, rows)
    before = len(opener.opened())
    for kind in ("data", "packs", "worlds", "app"):
        page.press(f'[data-folder="{kind}"] button')
    got = wait_opened(opener, before, 4)
    check("settings: each folder row opens its folder", got == [want[k] for k in ("data", "packs", "worlds", "app")],
          got)
    opener.fail(4)
    page.clear_toasts()
    page.press('[data-folder="app"] button')
    tried = wait_opened(opener, before, 5)
    web.invoke("app_info")  # answered after the failed open
    opener.fail(None)
    check("settings: a folder that cannot be opened is ignored without a message",
          len(tried) == 5 and not page.exists("[data-toast]"), tried)

    # Stored settings: low-end mode, reports, automatic update checks.
    page.press("[data-lowspec-toggle]")
    low = page.wait("document.documentElement.dataset.lowspec === '1'")
    check("settings: low-end mode is stored and applied",
          low and (read_json(game.settings_path) or {}).get("lowSpec") is True, read_json(game.settings_path))
    page.choose("[data-reports]", "off")
    page.wait("document.querySelector('[data-reports]').value === 'off'")
    page.press("[data-auto-update]")
    page.wait("document.querySelector('[data-auto-update]').checked")
    stored = read_json(game.settings_path) or {}
    check("settings: the report choice and automatic checks are stored",
          stored.get("reports") == "off" and stored.get("autoUpdate") is True, stored)
    # A settings file that cannot be written: the control keeps the stored value.
    kept = open(game.settings_path).read()
    os.remove(game.settings_path)
    os.makedirs(os.path.join(game.settings_path, "blocker"))
    page.press("[data-lowspec-toggle]")
    answered = web.invoke("get_settings")  # answered after the refused change
    still = page.web.run("return document.querySelector('[data-lowspec-toggle]').checked")
    shutil.rmtree(game.settings_path)
    with open(game.settings_path, "w") as f:
        f.write(kept)
    check("settings: a failed change leaves the control as stored, without a message",
          still is True and json.loads(answered.get("ok", "{}")).get("lowSpec") is True
          and not page.exists("[data-toast]"), (still, answered))
    page.press("[data-lowspec-toggle]")
    page.choose("[data-reports]", "ask")
    page.press("[data-auto-update]")
    page.wait("document.documentElement.dataset.lowspec === '0' && "
              "!document.querySelector('[data-auto-update]').checked")
    stored = read_json(game.settings_path) or {}
    check("settings: and back", stored.get("lowSpec") is False and stored.get("reports") == "ask"
          and stored.get("autoUpdate") is False, stored)

    update_flow(check, page, base, build_dir, root, tmp, web)

    # Theme and language: stored at once, kept across the restart (checked after it).
    page.press('[data-theme-chip="light"]')
    page.choose("#lang", "de")
    german = page.wait("document.querySelector('[data-nav=\"settings\"]').textContent === 'Einstellungen'")
    stored = read_json(game.settings_path) or {}
    check("settings: light theme and German are applied and stored in settings.json",
          german and page.web.run("return document.documentElement.dataset.theme") == "light"
          and stored.get("theme") == "light" and stored.get("language") == "de", stored)


def update_flow(check, page, base, build_dir, root, tmp, web):
    url = f"{base}/update/installer.exe"
    Services.installer = b"MZ the e2e installer" + bytes(200)
    good_key = os.path.join(build_dir, "update-test-key", "minisign.key")
    other = os.path.join(root, "other-key")
    os.makedirs(other)
    subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(other, "k.pub"), "-s", os.path.join(other, "k.key")],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def check_now():
        page.clear_toasts()
        page.press("[data-check-update]")
        return page.wait("(() => { const s = document.querySelector('[data-update-state]')?.innerText;"
                         " return s && s !== 'Checking…' && s; })()", timeout=20)

    Services.feed = (500, b"down")
    state = check_now()
    check("update: a feed that fails reads as a failed check", state == "Couldn't check for updates right now.", state)

    Services.feed = (200, feed("0.2.0", url, sign(good_key, os.path.join(root, "sig-same"), "0.2.0",
                                                    Services.installer)))
    state = check_now()
    check("update: the same version is up to date", state == "You have the latest version (0.2.0).", state)

    # A newer release whose signature was made with another key.
    Services.feed = (200, feed("9.9.9", url, sign(os.path.join(other, "k.key"), os.path.join(root, "sig-bad"),
                                                    "9.9.9", Services.installer)))
    downloads = sum(1 for m, p in Services.log if p == "/update/installer.exe")
    page.clear_toasts()
    page.press("[data-check-update]")
    ok = page.toast("ok")
    bad = page.toast("bad", timeout=30)
    line = page.wait("!document.querySelector('[data-update-state]')", timeout=5)
    alive = web.invoke("app_info").get("ok")
    check("update: the newer release is announced, then refused for its signature",
          ok == "Version 9.9.9 is available — it will install now."
          and bad == "Something went wrong\nThe update didn't pass the signature check, so it wasn't installed."
          and line, (ok, bad))
    check("update: the installer was fetched but nothing was started; the program keeps running",
          sum(1 for m, p in Services.log if p == "/update/installer.exe") > downloads
          and not [n for n in os.listdir(tmp) if n.startswith("orvb-update-")] and alive, (os.listdir(tmp), alive))

    # A good signature: verified, then refused by this system.
    Services.feed = (200, feed("9.9.9", url, sign(good_key, os.path.join(root, "sig-good"), "9.9.9",
                                                    Services.installer)))
    page.clear_toasts()
    page.press("[data-check-update]")
    bad = page.toast("bad", timeout=30)
    check("update: a verified installer is refused here, and the program keeps running",
          bad == "Something went wrong\ninstalling updates is not available on this system"
          and web.invoke("app_info").get("ok"), bad)
    Services.feed = (404, b"")


def about_flow(check, page, web, opener):
    check("about: reached from the rail", page.screen("about"))
    text = page.wait("document.querySelector('[data-screen=\"about\"]').innerText.includes('Version 0.2.0') && "
                     "document.querySelector('[data-screen=\"about\"]').innerText")
    check("about: name, version and disclaimer",
          text and "orvanta Bedrock" in text and page.text("[data-disclaimer]"), text)
    before = len(opener.opened())
    page.press("[data-about-site]")
    got = wait_opened(opener, before, 1)
    check("about: the site button opens the maker's home page", got == ["https://orvanta.net/"], got)
    refused = web.invoke("open_orm", {"url": "https://orvanta.net.evil.example/"})
    check("about: a page off the maker's domain is refused and not opened",
          (refused.get("err") or {}).get("context", {}).get("reason") == "notorm"
          and len(opener.opened()) == before + 1, refused)


def restart_flow(check, page, game, start):
    check("restart: the program starts again", start())
    german = page.wait("document.querySelector('[data-nav=\"settings\"]')?.textContent === 'Einstellungen'")
    check("restart: the light theme and German survive the restart",
          german and page.web.run("return document.documentElement.dataset.theme") == "light", german)
    page.screen("settings")
    shown = page.web.run("return [document.getElementById('lang').value,"
                         " document.querySelector('[data-theme-chip=\"light\"]').getAttribute('aria-pressed')]")
    check("restart: the settings screen shows them as stored", shown == ["de", "true"], shown)
    page.press('[data-theme-chip="dark"]')
    page.choose("#lang", "auto")
    english = page.wait("document.querySelector('[data-nav=\"settings\"]').textContent === 'Settings'")
    stored = read_json(game.settings_path) or {}
    check("restart: back to dark and the system's language",
          english and stored.get("theme") == "dark" and stored.get("language") == "auto", stored)


def empty_flow(check, page, root, game, opener, start):
    for folder in (game.home, game.appdata, game.local):
        shutil.rmtree(folder)
    empty = game_fixture.write_empty(root)
    Services.servers = (500, b'{"error":"down"}')
    check("empty: the program starts on an empty data folder", start())

    check("empty: worlds reached from the rail", page.screen("worlds"))
    shown = page.wait("document.querySelector('[data-screen=\"worlds\"]').innerText.includes('No backups yet.') && "
                      "document.querySelector('[data-screen=\"worlds\"]').innerText")
    check("empty: no worlds and no backups", shown and "No worlds yet" in shown, shown)

    check("empty: servers reached from the rail", page.screen("servers"))
    panel = page.wait("document.querySelector('[data-screen=\"servers\"] .err')?.innerText", timeout=20)
    check("empty: a failed server list shows the error panel with retry",
          panel and panel.startswith("Something went wrong") and "Try again" in panel, panel)
    Services.servers = (200, hits_json([]))
    page.press('[data-screen="servers"] .err button')
    check("empty: retry loads the empty list", page.wait(
        "document.querySelector('[data-screen=\"servers\"]').innerText.includes('No servers to show')"))

    check("empty: doctor reached from the rail", page.screen("doctor"))
    good = page.wait("document.querySelector('[data-screen=\"doctor\"]').innerText.includes('Everything looks good')"
                     f" || (!!document.querySelector('[data-findings]') && {FINDINGS_JS} === '')", timeout=30)
    check("empty: the doctor finds nothing and lists no reports", good and not page.exists("[data-pending-list]"))

    check("empty: settings reached from the rail", page.screen("settings"))
    rows = page.wait("document.querySelector('[data-game-version]')?.innerText === '1.21.51' && "
                     "Object.fromEntries([...document.querySelectorAll('[data-folder]')]"
                     ".map((e) => [e.dataset.folder, e.querySelector('.mono')?.innerText]))")
    shared = empty.mojang("release")
    check("empty: the folder rows name the empty data folder",
          rows == {"data": empty.data["release"], "packs": shared, "worlds": os.path.join(shared, "minecraftWorlds"),
                   "app": empty.home}, rows)
    check("empty: about reached from the rail", page.screen("about")
          and page.wait("document.querySelector('[data-screen=\"about\"]').innerText.includes('Version 0.2.0')"))

    # No game at all: the doctor offers the Store, settings shows nothing found.
    shutil.rmtree(empty.appdata)
    os.makedirs(empty.appdata)
    with open(empty.packages, "w") as f:
        f.write("[]")
    page.screen("doctor")
    page.press("[data-doctor-run]")
    ids = page.wait(f"{FINDINGS_JS} === 'noGame|noDataFolder' && 'noGame|noDataFolder'", timeout=30)
    check("no game: the doctor finds no game and no data folder", ids, page.text('[data-screen="doctor"]'))
    before = len(opener.opened())
    page.press('[data-finding="noGame"] [data-fix]')
    got = wait_opened(opener, before, 1)
    check("no game: the Store fix falls back to the Store's web page",
          len(got) == 1 and got[0].startswith("https://"), got)
    page.screen("settings")
    page.press("[data-recheck]")
    rows = page.wait("document.querySelector('[data-game-version]')?.innerText === 'Not installed' && "
                     "[...document.querySelectorAll('[data-folder]')].map((e) => e.innerText.trim())")
    check("no game: settings shows no game and no game folders",
          rows and rows[:3] == ["Not found"] * 3 and not page.exists('[data-folder="data"] button'), rows)


if __name__ == "__main__":
    sys.exit(main())
