"""The game installation the end-to-end scripts run the program on, written as
files under one folder: both channels installed from the Store, each channel's
data folder with the shared packs and two users with worlds, and an app data
folder that has finished the first run, has a fresh version cache (so nothing
asks the real feed) and an install ledger that names one pack.

    game = write_game(root)
    env = app_env(root, game.home, game.appdata, hub_url, **game.env)

`write_empty(root)` writes the same app data folder over game data folders that
hold nothing (or, asked so, no data folders and no installed game at all).
Paths are absolute; names are the ones the screens show.
"""
import base64
import json
import os
import struct
import time
from dataclasses import dataclass, field

RELEASE_VERSION = "1.21.51"  # as the game screen shows the Store's 1.21.5101.0
PREVIEW_VERSION = "1.21.60"  # the Preview's 1.21.6020.0

PACKAGES = [
    {"Name": "Microsoft.MinecraftUWP", "PackageFamilyName": "Microsoft.MinecraftUWP_8wekyb3d8bbwe",
     "PackageFullName": "Microsoft.MinecraftUWP_1.21.5101.0_x64__8wekyb3d8bbwe", "Version": "1.21.5101.0",
     "InstallLocation": "C:\\Program Files\\WindowsApps\\Microsoft.MinecraftUWP",
     "SignatureKind": "Store", "IsDevelopmentMode": False},
    {"Name": "Microsoft.MinecraftWindowsBeta", "PackageFamilyName": "Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe",
     "PackageFullName": "Microsoft.MinecraftWindowsBeta_1.21.6020.0_x64__8wekyb3d8bbwe", "Version": "1.21.6020.0",
     "InstallLocation": "C:\\Program Files\\WindowsApps\\Microsoft.MinecraftWindowsBeta",
     "SignatureKind": "Store", "IsDevelopmentMode": False},
]

# A 2×2 picture of each kind, for the pack and world icons.
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR4AWIyXlX+H4SZGKAAAAAA"
                       "///5ejD3AAAABklEQVQDADzYBKuqbfebAAAAAElFTkSuQmCC")
JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hn"
    "Pk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2Nj"
    "Y2P/wAARCAACAAIDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAH/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAA"
    "AAAAAAAAAAAAAgX/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCgCiv/2Q==")


@dataclass
class World:
    channel: str   # "release" or "preview"
    user: str      # the user folder under Users
    id: str        # the world's folder name
    name: str      # levelname.txt
    game_type: int  # 0 survival, 1 creative, 2 adventure
    seed: int
    last_played: int
    version: tuple = (1, 21, 50)
    icon: bool = False
    dir: str = ""


@dataclass
class Pack:
    channel: str
    location: str  # resource_packs or behavior_packs (under Shared)
    folder: str
    name: str
    uuid: str
    version: tuple = (1, 0, 0)
    managed: str = ""  # the ledger's source label; empty: copied in by hand
    dir: str = ""


@dataclass
class Game:
    root: str
    home: str                 # the app data folder (ORVB_HOME)
    appdata: str              # the roaming folder (APPDATA); the data folders live under it
    local: str                # LOCALAPPDATA: empty, no legacy data
    packages: str             # the Store listing fixture
    data: dict                # channel → the channel's data folder ("Minecraft Bedrock[ Preview]")
    env: dict                 # what to add to app_env's environment
    worlds: list = field(default_factory=list)
    packs: list = field(default_factory=list)

    def mojang(self, channel, user="Shared"):
        """The com.mojang folder of one user of a channel."""
        return os.path.join(self.data[channel], "Users", user, "games", "com.mojang")

    def worlds_dir(self, channel="release"):
        """The worlds folder the world commands use: the first user other than
        Shared that has worlds (alice)."""
        return os.path.join(self.mojang(channel, "alice"), "minecraftWorlds")

    def world(self, name):
        return next(w for w in self.worlds if w.name == name)

    def pack(self, name):
        return next(p for p in self.packs if p.name == name)

    @property
    def settings_path(self):
        return os.path.join(self.home, "settings.json")

    @property
    def trash(self):
        return os.path.join(self.home, "trash")

    @property
    def backups(self):
        return os.path.join(self.home, "backups")


WORLDS = [
    World("release", "alice", "aliceW1", "Alice One", 0, 4242, 1700000200, (1, 21, 50), icon=True),
    World("release", "alice", "aliceW2", "Alice Two", 1, 0, 1700000100, (1, 21, 40)),
    World("release", "bob", "bobW", "Bob World", 2, -77, 1700000300, (1, 21, 30)),
    World("preview", "alice", "alicePW", "Alice Preview", 1, 777, 1700000500, (1, 21, 60)),
    World("preview", "bob", "bobPW", "Bob Preview", 0, 5, 1700000400, (1, 21, 60)),
]

PACKS = [
    Pack("release", "resource_packs", "hand", "Hand Pack", "c1b2c3d4-0000-4000-8000-000000000003"),
    Pack("release", "resource_packs", "castle", "Castle Pack", "a1b2c3d4-0000-4000-8000-000000000001",
         (2, 1, 0), managed="local"),
    Pack("release", "behavior_packs", "mobs", "Mob Pack", "b1b2c3d4-0000-4000-8000-000000000002"),
    Pack("preview", "resource_packs", "beta", "Preview Pack", "d1b2c3d4-0000-4000-8000-000000000004"),
]


# ---- files -------------------------------------------------------------------

def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def _nbt_str(s):
    b = s.encode()
    return struct.pack("<H", len(b)) + b


def level_dat(name, game_type, seed, last_played, version):
    """A little-endian level.dat: the header, then a root compound with the keys
    the worlds screen reads."""
    body = (bytes([8]) + _nbt_str("LevelName") + _nbt_str(name)
            + bytes([3]) + _nbt_str("GameType") + struct.pack("<i", game_type)
            + bytes([4]) + _nbt_str("RandomSeed") + struct.pack("<q", seed)
            + bytes([4]) + _nbt_str("LastPlayed") + struct.pack("<q", last_played)
            + bytes([9]) + _nbt_str("lastOpenedWithVersion") + bytes([3]) + struct.pack("<i", 5)
            + struct.pack("<5i", *version, 0, 0)
            + bytes([0]))
    tree = bytes([10]) + _nbt_str("") + body
    return struct.pack("<iI", 10, len(tree)) + tree


def write_world(folder, name, game_type=0, seed=1, last_played=1700000000, version=(1, 21, 50), icon=False):
    _write(os.path.join(folder, "level.dat"), level_dat(name, game_type, seed, last_played, version))
    _write(os.path.join(folder, "levelname.txt"), name)
    _write(os.path.join(folder, "db", "CURRENT"), "MANIFEST-000001\n")
    _write(os.path.join(folder, "db", "000003.ldb"), bytes(range(256)) * 8)
    if icon:
        _write(os.path.join(folder, "world_icon.jpeg"), JPEG)


def manifest(name, uuid, version=(1, 0, 0), module_type="resources"):
    # The module's uuid differs from the header's in its first hex digit.
    module_uuid = ("e" if uuid[0] != "e" else "f") + uuid[1:]
    return json.dumps({
        "format_version": 2,
        "header": {"name": name, "description": f"{name} for the tests", "uuid": uuid,
                   "version": list(version), "min_engine_version": [1, 20, 0]},
        "modules": [{"type": module_type, "uuid": module_uuid, "version": list(version)}],
    }, indent=2)


def write_pack(folder, name, uuid, version=(1, 0, 0), module_type="resources", icon=True):
    _write(os.path.join(folder, "manifest.json"), manifest(name, uuid, version, module_type))
    if icon:
        _write(os.path.join(folder, "pack_icon.png"), PNG)


def write_settings(home, **overrides):
    """settings.json in the app data folder: the first run done, the release
    channel, reports asked, no automatic update check; `overrides` change keys."""
    settings = {"theme": "dark", "language": "auto", "firstRunDone": True, "channel": "release",
                "lowSpec": False, "reports": "ask", "autoUpdate": False}
    settings.update(overrides)
    _write(os.path.join(home, "settings.json"), json.dumps(settings, indent=2))
    return settings


def write_version_cache(home, retail=RELEASE_VERSION, preview=PREVIEW_VERSION):
    """A version cache taken just now: the program reuses it instead of asking
    the version feed (which has no override and must never be asked)."""
    cache = {"at": int(time.time()), "latest": {"retail": retail, "preview": preview, "built": None}}
    _write(os.path.join(home, "cache", "ver.json"), json.dumps(cache))


def _ledger_row(pack):
    return {"kind": "pack", "name": pack.name, "uuid": pack.uuid, "version": ".".join(map(str, pack.version)),
            "location": pack.location, "folder": pack.folder, "source": pack.managed,
            "sha1": "0" * 40, "installedAt": "20250101-120000"}


def _base(root, packages, settings):
    root = os.path.abspath(root)
    home = os.path.join(root, "home")
    appdata = os.path.join(root, "roaming")
    local = os.path.join(root, "local")
    for folder in (home, appdata, local):
        os.makedirs(folder, exist_ok=True)
    listing = os.path.join(root, "packages.json")
    _write(listing, json.dumps(packages, indent=2))
    if settings is not None:
        write_settings(home, **settings)
    write_version_cache(home)
    data = {"release": os.path.join(appdata, "Minecraft Bedrock"),
            "preview": os.path.join(appdata, "Minecraft Bedrock Preview")}
    env = {"LOCALAPPDATA": local, "ORVB_FIXTURE_PACKAGES": listing}
    return Game(root, home, appdata, local, listing, data, env)


def write_game(root, settings=None):
    """Writes the populated installation under `root` and returns its `Game`.
    `settings` overrides keys of settings.json (None keeps the defaults of
    `write_settings`)."""
    game = _base(root, PACKAGES, settings or {})
    for channel in ("release", "preview"):
        os.makedirs(os.path.join(game.data[channel], "logs"), exist_ok=True)
        for sub in ("resource_packs", "behavior_packs", "skin_packs", "world_templates"):
            os.makedirs(os.path.join(game.mojang(channel), sub), exist_ok=True)
    for w in WORLDS:
        world = World(**{**w.__dict__})
        world.dir = os.path.join(game.mojang(world.channel, world.user), "minecraftWorlds", world.id)
        write_world(world.dir, world.name, world.game_type, world.seed, world.last_played, world.version, world.icon)
        game.worlds.append(world)
    for p in PACKS:
        pack = Pack(**{**p.__dict__})
        pack.dir = os.path.join(game.mojang(pack.channel), pack.location, pack.folder)
        write_pack(pack.dir, pack.name, pack.uuid, pack.version,
                   "data" if pack.location == "behavior_packs" else "resources")
        game.packs.append(pack)
    ledger = [_ledger_row(p) for p in game.packs if p.managed]
    _write(os.path.join(game.home, "installed.json"), json.dumps(ledger, indent=2))
    return game


def write_empty(root, installed=True, data_folders=True, settings=None):
    """Writes an installation with nothing in it under `root`: both games
    installed (unless `installed` is false) and each channel's data folder with
    an empty Shared user (unless `data_folders` is false: then there is none),
    no worlds, no packs, no ledger. `settings` as for `write_game`."""
    game = _base(root, PACKAGES if installed else [], settings or {})
    if data_folders:
        for channel in ("release", "preview"):
            os.makedirs(os.path.join(game.data[channel], "logs"), exist_ok=True)
            for sub in ("resource_packs", "behavior_packs", "minecraftWorlds"):
                os.makedirs(os.path.join(game.mojang(channel), sub), exist_ok=True)
    return game
