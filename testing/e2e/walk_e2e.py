#!/usr/bin/env python3
"""End-to-end walk of the first-run, game, profiles, library and discover
screens in the real window, driven through WebKitWebDriver on the loopback.

Run inside an X server (CI: xvfb-run); the script starts openbox itself.
    python3 testing/e2e/walk_e2e.py PATH/TO/orvanta-bedrock
Two starts of the program on one data folder: first with no game and no data
(the first run, then the game appearing with empty data folders, then gone
again), then on the populated two-user, two-channel fixture. Every outside
service is a local server started here: the catalogue (searches, projects,
download tickets) and the file server behind the tickets; the shell's "open"
is a recording stand-in, so no browser or store ever opens.
Prints one line per check and "N passed, N failed" at the end; exit 1 on a failure.
"""
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ beside the shared harness
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_fixture as fx  # noqa: E402
from e2e_support import Checks, Desktop, RecordingOpener, app_env, read_json, read_text, run, wait_until  # noqa: E402

STONE_UUID = "5c1f0c2e-7d6b-4c3a-9d1e-0a1b2c3d4e5f"
KIT_UUID = "f1b2c3d4-0000-4000-8000-000000000006"
WINDOWS_ONLY = "Windows could not open it (code 2)"    # explorer.exe has no Linux stand-in
NO_ASSOCIATION = "Windows could not open it (code 31)"  # ms-windows-store: links, or a failing opener


# ---- outside services ----------------------------------------------------------

def write_mcpack(path, name, uuid):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("manifest.json", fx.manifest(name, uuid))
        z.writestr("textures/block.png", fx.PNG)


def write_file(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def hit(item_id, title, **extra):
    item = {"id": item_id, "sub": "www", "type": "bedrock-pack", "title": title,
            "url": f"https://orvanta.net/p/{item_id.split(':')[1]}"}
    item.update(extra)
    return item


class Catalogue(http.server.BaseHTTPRequestHandler):
    """The catalogue under /hub/v1 and the download behind its tickets under
    /files. `fail_searches` makes every search fail (404 for the Bedrock
    sections, 503 for the others); `requests` records what was asked."""
    fail_searches = False
    requests = []
    tickets = []
    kit = b""  # the package the castle kit's ticket points at
    hold = threading.Event()  # the download waits while this is clear

    BEDROCK_PAGE1 = [
        hit("orv:castle-kit", "Castle Kit", action="install", installable=True, files_count=1,
            bedrock={"minEngine": "1.21.0"}),
        hit("orv:sky-kit", "Sky Kit", action="install", installable=True, files_count=1,
            bedrock={"minEngine": "1.22.0"}),
        hit("orv:far-away", "Far Away", source_url="https://mirror.example.net/far-away"),
    ]
    BEDROCK_PAGE2 = [hit("orv:deep-mine", "Deep Mine", bedrock={"experimental": True})]
    MARKET = [hit("mkt:gold", "Gold Skins", sub="marketplace", type="skinpack", action="install",
                  installable=True, files_count=2)]

    def answer(self, status, body=b"", ctype="application/json"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def search(self, query):
        q = urllib.parse.parse_qs(query)
        text = q.get("q", [""])[0]
        page = int(q.get("page", ["1"])[0])
        bedrock = q.get("edition") == ["bedrock"]
        if Catalogue.fail_searches:
            return self.answer(404 if bedrock else 503, {"error": "down"})
        if bedrock:
            hits = []
            if q.get("type") == ["bedrock-pack"] and text == "":
                hits = self.BEDROCK_PAGE1 if page == 1 else self.BEDROCK_PAGE2
            return self.answer(200, {"total": 31 if hits else 0, "hits": hits})
        hits = self.MARKET if q.get("sub") == ["marketplace"] and text == "" else []
        return self.answer(200, {"query": text, "total": len(hits), "page": page, "limit": 30, "hits": hits})

    def project(self, item_id):
        if item_id == "orv:castle-kit":
            files = [{"md5": "0" * 32, "name": "castle-kit-readme.txt"},
                     {"md5": hashlib.md5(self.kit).hexdigest(), "name": "castle-kit.mcpack",
                      "size": len(self.kit), "sha1": hashlib.sha1(self.kit).hexdigest()}]
            return self.answer(200, {**self.BEDROCK_PAGE1[0], "files": files})
        if item_id == "orv:sky-kit":  # nothing the game can install
            return self.answer(200, {**self.BEDROCK_PAGE1[1], "files": [{"md5": "1" * 32, "name": "sky.jar"}]})
        return self.answer(404, {"error": "no such item"})

    def do_GET(self):  # noqa: N802
        Catalogue.requests.append(self.path)
        path, _, query = self.path.partition("?")
        if path == "/hub/v1/search":
            return self.search(query)
        if path.startswith("/hub/v1/project/"):
            return self.project(urllib.parse.unquote(path[len("/hub/v1/project/"):]))
        if path == "/files/castle-kit.mcpack":
            Catalogue.hold.wait(60)  # held until the test has seen the busy page
            return self.answer(200, self.kit, "application/octet-stream")
        return self.answer(404)

    do_HEAD = do_GET

    def do_POST(self):  # noqa: N802
        Catalogue.requests.append(self.path)
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
        if self.path != "/hub/v1/dl-ticket":
            return self.answer(404)
        Catalogue.tickets.append({"device": self.headers.get("X-ORV-Device"), "file": body.get("file")})
        port = self.server.server_port
        return self.answer(200, {"url": f"http://127.0.0.1:{port}/files/castle-kit.mcpack",
                                 "md5": body.get("file", ""), "size": len(self.kit), "expires_in": 60})

    def log_message(self, *args):
        pass


def listing(path):
    try:
        return sorted(os.listdir(path))
    except OSError:
        return []


def wait_gone(binary, home):
    """Waits until no program of ours (this binary on this app data folder) runs,
    so the next start is not handed to it by the single-instance guard."""
    def ours():
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe") != os.path.realpath(binary):
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"ORVB_HOME={home}".encode() in f.read().split(b"\0"):
                        return True
            except OSError:
                continue
        return False
    return wait_until(lambda: not ours())


# ---- the walk ----------------------------------------------------------------------

class Walk:
    """The steps of the walk; `game` is the fixture the program runs on now."""

    def __init__(self, check, desktop, binary, opener, pick):
        self.check = check
        self.desktop = desktop
        self.web = desktop.web
        self.page = desktop.page
        self.binary = binary
        self.opener = opener
        self.pick = pick
        self.game = None

    def start(self, what):
        self.web.start(self.binary)
        self.check(f"the window loads the page ({what})", self.web.wait_for_page(30))

    def stop(self):
        self.desktop.close_session()
        self.web.session = None
        self.check("the program ended before the next start", wait_gone(self.binary, self.game.home))

    # -- first start: no game, then an empty game, then none again

    def first_run(self):
        c, p = self.check, self.page
        c("first run: no game found, offering the Store and browsing",
          p.text('[data-first="none"]') != "" and p.text("[data-first-start]") == "Just browse the catalog")
        p.press("[data-first-store]")
        c("first run: Get Minecraft opens the Store's web page through the shell (no Store app on Linux)",
          self.wait_opened("https://apps.microsoft.com/detail/9NBLGGH2JHXJ"),
          self.opener.opened())

        # The game appears (installed, empty data folders): Check again finds it.
        self.write_empty_game()
        p.press("[data-first-again]")
        found = p.text('[data-first="found"]')
        c("first run: Check again finds the game and its data folder",
          "Minecraft for Windows 1.21.51 is installed on this computer." in found
          and f"Minecraft data folder: {self.game.data['release']}" in found, found)
        c("first run: the start button now reads Get started", p.text("[data-first-start]") == "Get started")
        p.press("[data-first-start]")
        c("first run: the main frame follows on the library",
          p.wait("!!document.querySelector('[data-screen=\"library\"]')"))
        c("first run: firstRunDone is stored", read_json(self.game.settings_path, {}).get("firstRunDone") is True)

    def write_empty_game(self):
        # The Preview comes from a developer install here, not from the Store.
        preview = {**fx.PACKAGES[1], "SignatureKind": "Developer"}
        write_file(self.game.packages, json.dumps([fx.PACKAGES[0], preview]))
        for channel in ("release", "preview"):
            for sub in ("resource_packs", "behavior_packs", "minecraftWorlds"):
                os.makedirs(os.path.join(self.game.mojang(channel), sub), exist_ok=True)

    def empty_screens(self):
        c, p = self.check, self.page
        empty = p.text("[data-screen=library] .empty")
        c("library, empty data folder: the empty state with its install button",
          "No packs yet" in empty and "Install from file" in empty, empty)
        chips = p.texts("[data-chip] i")
        c("library, empty data folder: every chip counts 0", chips and set(chips) == {"0"}, chips)

        p.screen("game")
        cards = p.texts("[data-channel]")
        c("game, empty data folder: both channels installed, release managed",
          len(cards) == 2 and "Managing" in cards[0] and "1.21.51" in cards[0] and "Manage this one" in cards[1],
          cards)
        c("game: a Preview not from the Store is not supported: no Play, its Store page offered",
          "Not supported" in cards[1] and "This copy wasn't installed from the Microsoft Store" in cards[1]
          and p.read("!!document.querySelector('[data-get=\"preview\"]') && "
                     "!document.querySelector('[data-play-channel=\"preview\"]')"), cards[1:])
        main = p.text('[data-profile="main"]')
        c("profiles, empty data folder: only Main, in use, holding nothing",
          "In use" in main and "0 packs · 0 worlds" in main and len(p.texts("[data-profile]")) == 1, main)

        p.screen("discover")
        c("discover, empty search: the catalogue's add-ons are listed",
          len(p.wait("document.querySelectorAll('[data-hub]').length === 3 && "
                     "[...document.querySelectorAll('[data-hub]')]", timeout=15) or []) == 3)
        p.type("[data-disc-q]", "nothing here")
        nothing = p.text("[data-screen=discover] .empty")
        c("discover: a search without hits shows Nothing found", "Nothing found" in nothing, nothing)

    def no_game(self):
        """The data folders and the game go away; the screens follow a re-detection."""
        c, p = self.check, self.page
        write_file(self.game.packages, "[]")
        for channel in ("release", "preview"):
            shutil.rmtree(self.game.data[channel])
        p.screen("game")
        p.press("[data-recheck]")
        p.wait("document.querySelectorAll('[data-get]').length === 2", timeout=15)
        cards = p.texts("[data-channel]")
        c("game, no game: both cards say not installed and offer the Store",
          len(cards) == 2 and "Minecraft isn't installed on this computer." in cards[0]
          and "Minecraft Preview isn't installed on this computer." in cards[1], cards)
        c("game, no data folder: the profiles panel is gone", p.gone("[data-profiles]", timeout=5))
        c("bottom bar, no game: Play reads Get Minecraft", p.text("[data-play]") == "Get Minecraft")

        p.clear_toasts()
        p.press('[data-get="preview"]')
        c("game: the Preview's Store button opens its Store page",
          self.wait_opened("https://apps.microsoft.com/detail/9P5X4QVLC2XR"), self.opener.opened())
        self.opener.fail(3)
        p.press('[data-get="release"]')
        bad = p.toast("bad", NO_ASSOCIATION)
        c("game: a Store page that cannot be opened is a bad toast with the shell's message",
          "Something went wrong" in bad and NO_ASSOCIATION in bad, bad)
        self.opener.fail(None)
        store = "https://apps.microsoft.com/detail/9NBLGGH2JHXJ"
        before = self.opener.opened().count(store)
        p.press("[data-play]")
        c("bottom bar, no game: Get Minecraft opens the managed channel's Store page",
          wait_until(lambda: self.opener.opened().count(store) == before + 1), self.opener.opened())

        p.screen("library")
        err = p.text("[data-screen=library] .err")
        c("library, no data folder: the error panel says the data folder is missing, with retry",
          "Minecraft's data folder wasn't found, so installed packs can't be listed." in err and "Try again" in err, err)
        write_mcpack(self.pick, "Stone Pack", STONE_UUID)
        p.press("[data-install-file]")
        dialog = p.text("[role=dialog]")
        c("library, no data folder: the check shows the package but nothing can be installed",
          "Stone Pack" in dialog and "Minecraft's data folder wasn't found on this computer" in dialog
          and p.read("document.querySelector('[data-chk-install]').disabled") is True, dialog)
        p.press("[role=dialog] .foot .btn:not(.pri)")
        p.gone("[role=dialog]")

    # -- second start: the populated fixture

    def game_screen(self):
        c, p = self.check, self.page
        p.screen("game")
        release = p.wait("document.querySelector('[data-channel=\"release\"] [data-update-badge]') && "
                         "document.querySelector('[data-channel=\"release\"]').innerText", timeout=15) or ""
        preview = p.text('[data-channel="preview"]')
        c("game: the release card shows its version, the update from the version cache and the Store source",
          "1.21.51" in release and "Update available: 1.21.60" in release and "Microsoft Store" in release
          and "Managing" in release, release)
        c("game: the Preview card shows its version, up to date, and can be managed",
          "1.21.60.20" in preview and "Up to date" in preview and "Manage this one" in preview, preview)
        c("bottom bar: the managed game and Play", "1.21.51 · Microsoft Store" in p.text(".bar")
          and "Play" in p.text("[data-play]"))

        p.clear_toasts()
        p.press('[data-play-channel="release"]')
        bad = p.toast("bad", WINDOWS_ONLY)
        c("game: Play is refused where the game cannot start (Linux has no explorer.exe) as a bad toast",
          WINDOWS_ONLY in bad, bad)
        p.clear_toasts()
        p.press('[data-open-updates="release"]')
        bad = p.toast("bad", NO_ASSOCIATION)
        c("game: Update in Microsoft Store is refused without the Store as a bad toast", NO_ASSOCIATION in bad, bad)
        p.clear_toasts()
        p.press("[data-play]")
        bad = p.toast("bad", WINDOWS_ONLY)
        c("bottom bar: Play of the managed game is refused the same way", WINDOWS_ONLY in bad, bad)
        c("game: none of them reached the desktop opener", self.opener.opened() == [], self.opener.opened())

        # Managing the Preview: the settings, the cards and the profiles follow.
        p.press('[data-pick-channel="preview"]')
        c("game: Manage this one makes the Preview the managed channel",
          p.wait("document.querySelector('[data-channel=\"preview\"]').innerText.includes('Managing')")
          and read_json(self.game.settings_path, {}).get("channel") == "preview")
        main = p.wait("document.querySelector('[data-profile=\"main\"]')?.innerText.includes('1 packs') && "
                      "document.querySelector('[data-profile=\"main\"]').innerText", timeout=15) or ""
        c("profiles follow the managed channel (the Preview's one pack and one world)",
          "1 packs · 1 worlds" in main, main)
        p.press('[data-pick-channel="release"]')
        c("game: the release game is managed again",
          p.wait("document.querySelector('[data-channel=\"release\"]').innerText.includes('Managing')")
          and read_json(self.game.settings_path, {}).get("channel") == "release")

    def profiles(self):
        c, p = self.check, self.page
        store = os.path.join(self.game.home, "profiles", "release")
        worlds = self.game.worlds_dir("release")
        main = p.wait("document.querySelector('[data-profile=\"main\"]')?.innerText.includes('3 packs') && "
                      "document.querySelector('[data-profile=\"main\"]').innerText", timeout=15) or ""
        c("profiles: Main is in use with the three packs and alice's two worlds",
          "In use" in main and "3 packs · 2 worlds" in main, main)

        # Create with a copy of the packs; then the same name again.
        p.press("[data-profile-new]")
        p.type("[data-profile-name]", "Survival")
        p.press("[data-profile-create]")
        p.gone("[role=dialog]")
        survival = p.text('[data-profile="survival"]')
        c("profiles: a new profile starts with copies of the packs and no worlds, with its size",
          "Survival" in survival and "3 packs · 0 worlds · " in survival and "Use" in survival, survival)
        c("profiles: the new profile's stash holds the copied packs",
          listing(os.path.join(store, "data", "survival", "resource_packs")) == ["castle", "hand"])
        p.clear_toasts()
        p.press("[data-profile-new]")
        p.type("[data-profile-name]", "  survival ")
        p.press("[data-profile-create]")
        bad = p.toast("bad", "A profile with this name already exists.")
        c("profiles: a taken name is refused with its text and the dialog stays open",
          "A profile with this name already exists." in bad and p.read("!!document.querySelector('[role=dialog]')"),
          bad)
        p.press("[role=dialog] .foot .btn:not(.pri)")
        p.gone("[role=dialog]")

        # Switch, a refused switch, and back.
        p.press('[data-profile-switch="survival"]')
        ok = p.toast("ok", "Switched to Survival")
        c("profiles: Use switches with the Switched toast", "Switched to Survival" in ok, ok)
        c("profiles: Survival is in use and Main keeps its worlds stashed",
          "In use" in p.wait("document.querySelector('[data-profile=\"survival\"] .pill')?.innerText || ''")
          and listing(worlds) == [] and listing(os.path.join(store, "data", "main", "minecraftWorlds")) == [
              "aliceW1", "aliceW2"], listing(worlds))
        dirty = os.path.join(store, "data", "survival", "resource_packs")
        os.makedirs(dirty)
        p.clear_toasts()
        p.press('[data-profile-switch="main"]')
        bad = p.toast("bad", "The profile storage isn't clean.")
        c("profiles: a switch over unclean storage is refused with its text, nothing moved",
          "The profile storage isn't clean." in bad and listing(worlds) == [], bad)
        os.rmdir(dirty)
        p.press('[data-profile-switch="main"]')
        c("profiles: switching back brings alice's worlds back",
          "Switched to Main" in p.toast("ok", "Switched to Main") and p.wait(
              "document.querySelector('[data-profile=\"main\"] .pill')?.innerText === 'In use'")
          and listing(worlds) == ["aliceW1", "aliceW2"], listing(worlds))

        # Delete, and a delete of a profile that is already gone.
        for name in ("Temp", "Spare"):
            p.press("[data-profile-new]")
            p.type("[data-profile-name]", name)
            p.press("[role=dialog] input[type=checkbox]")
            p.press("[data-profile-create]")
            p.gone("[role=dialog]")
            p.wait("!!document.querySelector(arguments[0])", f'[data-profile="{name.lower()}"]', timeout=15)
        p.press('[data-profile-delete="temp"]')
        c("profiles: remove takes the profile off the list and its folder to the trash",
          p.gone('[data-profile="temp"]')
          and any(n.endswith("-temp") for n in listing(self.game.trash)), listing(self.game.trash))
        gone = self.web.invoke("profile_delete", {"id": "spare"})
        p.clear_toasts()
        p.press('[data-profile-delete="spare"]')
        bad = p.toast("bad", "profile not found")
        c("profiles: removing a profile that no longer exists is a bad toast",
          "ok" in gone and "profile not found" in bad, bad)

        # Renaming has no control on the page; the bridge call shows on the list.
        renamed = self.web.invoke("profile_rename", {"id": "survival", "name": "Hardcore"})
        taken = self.web.invoke("profile_rename", {"id": "survival", "name": "MAIN"})
        p.screen("library")
        p.screen("game")
        row = p.wait("document.querySelector('[data-profile=\"survival\"]')?.innerText.includes('Hardcore') && "
                     "document.querySelector('[data-profile=\"survival\"]').innerText", timeout=15) or ""
        c("profiles: a renamed profile shows its new name; a taken name is refused",
          renamed.get("ok") == "null" and "Hardcore" in row
          and (taken.get("err") or {}).get("context", {}).get("reason") == "profileExists", [renamed, taken, row])

        # An interrupted switch that cannot be finished: the list fails until the folders are set right.
        stray = os.path.join(store, "data", "main", "resource_packs")
        os.makedirs(stray)
        write_file(os.path.join(store, "switch.json"), json.dumps({"from": "main", "to": "survival", "done": 0}))
        p.screen("library")
        p.screen("game")
        err = p.text("[data-profiles] .err")
        c("profiles: a list that fails shows the error panel with its text and retry",
          "both copies of a profile folder exist" in err and "Try again" in err, err)
        os.rmdir(stray)
        os.remove(os.path.join(store, "switch.json"))
        p.press("[data-profiles] .err .btn")
        c("profiles: Retry lists the profiles again once the folders are right",
          p.gone("[data-profiles] .err") and "In use" in p.text('[data-profile="main"]'))

        # While the game runs (a process under the game's name), switching waits.
        stand_in = os.path.join(os.path.dirname(self.pick), "Minecraft.Windows.exe")
        shutil.copy("/bin/sleep", stand_in)
        running = subprocess.Popen([stand_in, "120"])
        try:
            p.press("[data-recheck]")
            bar = p.wait("document.querySelector('.bar .prog')?.textContent === 'Minecraft is running'")
            p.screen("library")
            p.screen("game")
            note = p.text("[data-profiles] .note")
            c("profiles: with the game running the note shows, Use is disabled and remove is not",
              bar and "Close Minecraft to switch profiles." in note
              and p.read("document.querySelector('[data-profile-switch=\"survival\"]').disabled") is True
              and p.read("document.querySelector('[data-profile-delete=\"survival\"]').disabled") is False, [bar, note])
        finally:
            running.kill()
            running.wait()
        p.press("[data-recheck]")
        c("bottom bar: Ready again once the game has closed",
          p.wait("document.querySelector('.bar .prog')?.textContent === 'Ready'"))

    def library(self):
        c, p = self.check, self.page
        p.screen("library")
        p.wait("document.querySelectorAll('[data-pack]').length === 3")
        rows = p.texts("[data-pack]")
        c("library: the fixture's three packs, the ledger's one marked as installed by the app",
          len(rows) == 3 and any("Castle Pack" in r and "Installed by orvanta" in r for r in rows)
          and sum("Installed by orvanta" in r for r in rows) == 1, rows)
        chips = p.read("['all', 'resources', 'behavior'].map((k) => "
                       "document.querySelector(`[data-chip=\"${k}\"] i`).innerText)")
        c("library: the chips count all, resource and behavior packs", chips == ["3", "2", "1"], chips)
        p.press('[data-chip="behavior"]')
        c("library: a kind chip keeps only its kind",
          p.wait("document.querySelectorAll('[data-pack]').length === 1") and "Mob Pack" in p.text("[data-pack]"))
        p.press('[data-chip="all"]')
        p.wait("document.querySelectorAll('[data-pack]').length === 3")
        p.type("input[type=search]", "MOB")
        c("library: the search filters by name", p.wait("document.querySelectorAll('[data-pack]').length === 1")
          and "Mob Pack" in p.text("[data-pack]"))
        p.type("input[type=search]", "")
        p.wait("document.querySelectorAll('[data-pack]').length === 3")

        p.clear_toasts()
        p.press('[data-pack="hand"] .ibtn')
        p.press("[data-remove-confirm]")
        ok = p.toast("ok", "Hand Pack was removed")
        c("library: a confirmed remove drops the pack, with its toast and the folder in the trash",
          "Hand Pack was removed" in ok and p.gone('[data-pack="hand"]')
          and any(n.endswith("-hand") for n in listing(self.game.trash)), ok)
        shutil.rmtree(self.game.pack("Mob Pack").dir)
        p.press('[data-pack="mobs"] .ibtn')
        p.press("[data-remove-confirm]")
        bad = p.toast("bad", "pack folder not found")
        c("library: removing a pack whose folder is gone is a bad toast and the row stays",
          "pack folder not found" in bad and p.read("!!document.querySelector('[data-pack=\"mobs\"]')"), bad)

        # A picked file: unreadable, then good; an install that fails, then succeeds.
        p.clear_toasts()
        write_file(self.pick, b"this is not a package")
        p.press("[data-install-file]")
        bad = p.toast("bad", "Something went wrong")
        c("library: a picked file that is no package is a bad toast and opens no dialog",
          "Something went wrong" in bad and not p.read("!!document.querySelector('[role=dialog]')"), bad)
        write_mcpack(self.pick, "Stone Pack", STONE_UUID)
        p.press("[data-install-file]")
        dialog = p.text("[role=dialog]")
        c("library: the check dialog shows the picked package, installable",
          "Stone Pack" in dialog and "File: stone.mcpack" in dialog and "Works with your game" in dialog
          and p.wait("document.querySelector('[data-chk-install]')?.disabled === false"), dialog)
        write_file(self.pick, b"gone bad since the check")
        p.press("[data-chk-install]")
        err = p.text("[role=dialog] .err")
        c("library: an install that fails shows its error inside the dialog, which stays open",
          "Something went wrong" in err and p.wait("document.querySelector('[data-chk-install]')?.disabled === false"),
          err)
        write_mcpack(self.pick, "Stone Pack", STONE_UUID)
        p.press("[data-chk-install]")
        ok = p.toast("ok", "Installed 1 item(s)")
        c("library: Install again installs it: ok toast, dialog closed",
          "Installed 1 item(s)" in ok and p.gone("[role=dialog]"), ok)
        stone = p.wait("[...document.querySelectorAll('[data-pack]')].map((e) => e.innerText)"
                       ".find((t) => t.includes('Stone Pack'))") or ""
        c("library: the installed pack is listed as installed by the app", "Installed by orvanta" in stone, stone)
        ledger = read_json(os.path.join(self.game.home, "installed.json"), [])
        c("library: the ledger names the picked file as the source",
          any(r.get("source") == "file:stone.mcpack" for r in ledger), ledger)
        reports = listing(os.path.join(self.game.home, "reports"))
        c("library: the failed install was queued as a problem report", len(reports) >= 1, reports)

    def discover(self):
        c, p = self.check, self.page
        p.screen("discover")
        p.wait("document.querySelectorAll('[data-hub]').length === 3")
        castle = p.text('[data-hub="orv:castle-kit"]')
        sky = p.text('[data-hub="orv:sky-kit"]')
        far = p.text('[data-hub="orv:far-away"]')
        c("discover: the add-ons with compatibility for the installed game",
          "Works" in castle and "Needs newer game" in sky
          and p.read("document.querySelector('[data-hub=\"orv:far-away\"] [data-compat]')") is None,
          [castle, sky, far])
        c("discover: installable hits offer Install and Orvanta, a page-only hit Open on Orvanta",
          "Install" in castle and "Orvanta" in castle and "Install" not in far and "Open on Orvanta" in far)
        c("discover: the total shows", p.text("[data-disc-results]") == "31 results")
        bedrock = [r for r in Catalogue.requests if "edition=bedrock" in r]
        c("discover: the Bedrock search asked for the first page of add-ons for the installed game's version",
          "/hub/v1/search?edition=bedrock&type=bedrock-pack&sub=www&sort=popular&engine=1.21.51&page=1&limit=30"
          in bedrock and all("&engine=1.21.51&" in r for r in bedrock), bedrock)
        p.choose("[data-disc-sort]", "updated")
        c("discover: another sort searches again in that order",
          p.wait("document.querySelector('[data-disc-sort]').value === 'updated'")
          and self.wait_request("sort=updated&engine=1.21.51&page=1"), Catalogue.requests[-2:])
        p.choose("[data-disc-sort]", "popular")
        p.wait("document.querySelectorAll('[data-hub]').length === 3")
        p.press("[data-disc-more]")
        c("discover: Load more appends the next page",
          p.wait("document.querySelectorAll('[data-hub]').length === 4")
          and "Experimental" in p.text('[data-hub="orv:deep-mine"]'))

        # Open: the maker's page through the shell; any other page refused.
        p.clear_toasts()
        p.press('[data-hub="orv:castle-kit"] [data-hub-open]')
        c("discover: Orvanta opens the item's page", self.wait_opened("https://orvanta.net/p/castle-kit"),
          self.opener.opened())
        p.press('[data-hub="orv:far-away"] [data-hub-open]')
        bad = p.toast("bad", "only pages of orvanta.net")
        c("discover: a page outside the maker's site is refused as a bad toast",
          "only pages of orvanta.net can be opened here" in bad
          and "https://mirror.example.net/far-away" not in self.opener.opened(), bad)

        # Failed searches, each with retry.
        Catalogue.fail_searches = True
        p.type("[data-disc-q]", "boom")
        err = p.text("[data-screen=discover] .err", timeout=20)
        c("discover: a failed Bedrock search shows the error panel with retry",
          "HTTP 404 Not Found" in err and "Try again" in err, err)
        Catalogue.fail_searches = False
        p.press("[data-screen=discover] .err .btn")
        c("discover: Retry searches again", "Nothing found" in p.text("[data-screen=discover] .empty"))
        p.type("[data-disc-q]", "")
        p.wait("document.querySelectorAll('[data-hub]').length === 4")  # the empty search, cached with its pages
        p.press('[data-sub="marketplace"]')
        gold = p.text('[data-hub="mkt:gold"]')
        c("discover: marketplace hits come from the general search, shown only, never installed",
          "Official Marketplace" in gold and "Open on Orvanta" in gold and "Install" not in gold
          and "only shown here" in p.text("[data-screen=discover] .note"), gold)
        Catalogue.fail_searches = True
        p.type("[data-disc-q]", "bust")
        err = p.text("[data-screen=discover] .err", timeout=20)
        c("discover: a catalogue that cannot be reached reads as the network error",
          "Can't reach Orvanta right now." in err and "Try again" in err, err)
        Catalogue.fail_searches = False

    def prepare(self):
        """The catalogue download to the check dialog and the install."""
        c, p = self.check, self.page
        p.type("[data-disc-q]", "")
        p.press('[data-sub="addons"]')
        p.wait("document.querySelectorAll('[data-hub]').length >= 3")
        p.clear_toasts()
        reports = os.path.join(self.game.home, "reports")
        queued = len(listing(reports))
        p.press('[data-hub="orv:sky-kit"] [data-hub-install]')
        bad = p.toast("bad", "this item has no Bedrock package file", timeout=20)
        c("discover: an item without a package file is a bad toast, opens no dialog and is queued as a report",
          "this item has no Bedrock package file in the Orvanta catalog" in bad
          and not p.read("!!document.querySelector('[role=dialog]')") and len(listing(reports)) == queued + 1,
          [bad, listing(reports)])

        Catalogue.hold.clear()
        p.press('[data-hub="orv:castle-kit"] [data-hub-install]')
        busy = p.wait("document.querySelector('.bar .prog')?.textContent === 'Downloading…' && "
                      "document.querySelectorAll('[data-hub-install]:disabled').length === 2")
        Catalogue.hold.set()
        c("discover: while downloading the bar says so and every Install waits", busy)
        dialog = p.text("[role=dialog]", timeout=30)
        c("discover: the downloaded item opens the check dialog under its title",
          "Castle Kit" in dialog and "File: castle-kit.mcpack" in dialog and "Castle Kit Pack" in dialog, dialog)
        c("discover: the bar is ready again", p.wait("document.querySelector('.bar .prog')?.textContent === 'Ready'"))
        device = read_text(os.path.join(self.game.home, "device-id"))
        c("discover: the ticket was asked for the chosen file with the device header",
          Catalogue.tickets and Catalogue.tickets[-1]["device"] == device
          and Catalogue.tickets[-1]["file"] == hashlib.md5(Catalogue.kit).hexdigest(), Catalogue.tickets)
        p.press("[data-chk-install]")
        ok = p.toast("ok", "Installed 1 item(s)", timeout=20)
        c("discover: Install installs the catalogue item", "Installed 1 item(s)" in ok and p.gone("[role=dialog]"), ok)
        ledger = read_json(os.path.join(self.game.home, "installed.json"), [])
        c("discover: the ledger names the catalogue item as the source and the file stays in the library",
          any(r.get("source") == "hub:orv:castle-kit" for r in ledger)
          and listing(os.path.join(self.game.home, "library", "orv_castle-kit")) == ["castle-kit.mcpack"], ledger)
        p.screen("library")
        kit = p.wait("[...document.querySelectorAll('[data-pack]')].map((e) => e.innerText)"
                     ".find((t) => t.includes('Castle Kit Pack'))") or ""
        c("library: the catalogue item is listed as installed by the app", "Installed by orvanta" in kit, kit)

    @staticmethod
    def wait_request(part):
        return wait_until(lambda: any(part in r for r in Catalogue.requests))

    def wait_opened(self, target):
        return wait_until(lambda: target in self.opener.opened())


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    check = Checks()

    hub = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Catalogue)
    threading.Thread(target=hub.serve_forever, daemon=True).start()
    root = tempfile.mkdtemp(prefix="orvb-e2e-walk-")
    kit = os.path.join(root, "kit.mcpack")
    write_mcpack(kit, "Castle Kit Pack", KIT_UUID)
    with open(kit, "rb") as f:
        Catalogue.kit = f.read()
    Catalogue.hold.set()
    opener = RecordingOpener(root)
    os.makedirs(os.path.join(root, "dl"))
    pick = os.path.join(root, "dl", "stone.mcpack")
    fixture = os.path.join(root, "game")

    # Both starts share the paths, so one environment serves them.
    game = fx.write_empty(fixture, installed=False, data_folders=False, settings={"firstRunDone": False})
    env = app_env(root, game.home, game.appdata, f"http://127.0.0.1:{hub.server_port}/hub/v1", **game.env,
                  ORVB_TEST_PICK_FILE=pick, PATH=opener.env_path())
    desktop = Desktop(root, env)
    walk = Walk(check, desktop, binary, opener, pick)
    walk.game = game

    def steps():
        desktop.web.wait_ready()
        walk.start("no game, no data folder")
        walk.first_run()
        walk.empty_screens()
        walk.no_game()
        walk.stop()

        for sub in ("home", "roaming", "local"):
            shutil.rmtree(os.path.join(fixture, sub), ignore_errors=True)
        walk.game = fx.write_game(fixture)
        fx.write_version_cache(walk.game.home, retail="1.21.60")  # an update for the release game
        open(opener.log, "w").close()
        walk.start("the populated fixture")
        walk.game_screen()
        walk.profiles()
        walk.library()
        walk.discover()
        walk.prepare()

    return run(check, desktop, steps, servers=(hub,))


if __name__ == "__main__":
    sys.exit(main())
