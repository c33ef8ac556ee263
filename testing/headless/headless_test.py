#!/usr/bin/env python3
"""End-to-end test of the back end through orvb-headless over JSON lines.

    python3 testing/headless/headless_test.py PATH/TO/orvb-headless
Runs the driver on a fixture game in a temporary folder, sends calls on its
standard input and checks every answer, event and recorded system action.
Nothing leaves the machine: the catalogue, report and update addresses point
at a closed loopback port. Exit 1 on a failure.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
from http.server import ThreadingHTTPServer

PACKAGES = [{
    "Name": "Microsoft.MinecraftUWP", "PackageFamilyName": "Microsoft.MinecraftUWP_8wekyb3d8bbwe",
    "PackageFullName": "Microsoft.MinecraftUWP_1.21.4402.0_x64__8wekyb3d8bbwe", "Version": "1.21.4402.0",
    "InstallLocation": "C:\\Games\\UWP", "SignatureKind": "Store", "IsDevelopmentMode": False}]

# Nesting that a recursive JSON writer cannot take.
DEEP = 100_000

DEFAULTS = {"theme": "dark", "language": "auto", "firstRunDone": False, "channel": "release",
            "lowSpec": False, "reports": "ask", "autoUpdate": True}


def run(driver, env, calls, timeout=45):
    """Sends the calls, waits for the answer to each and only then closes the
    input; returns (exit code, answers by id, other lines in order, standard
    error). The driver's own bound at the end of its input is no part of these
    runs: a call that is slow on a loaded machine is still answered, and the
    driver ends when its background work has ended. A driver still running
    after `timeout` seconds, far longer than any run takes, is killed: the
    exit code is then None, beside what it printed until then."""
    lines = [(c if isinstance(c, str) else json.dumps(c)) + "\n" for c in calls]
    with subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, env=env) as proc:
        killed = threading.Event()
        guard = threading.Timer(timeout, lambda: (killed.set(), proc.kill()))
        guard.daemon = True
        stderr = []
        reader = threading.Thread(target=lambda: stderr.append(proc.stderr.read()))
        sender = threading.Thread(target=send, args=(proc.stdin, lines))
        records, answered = [], 0
        try:
            for thread in (guard, reader, sender):
                thread.start()
            for line in proc.stdout:
                records.append(json.loads(line))  # every line is one JSON value
                answered += "id" in records[-1]
                if answered == len(lines):
                    end_input(proc.stdin, sender)
        finally:
            end_input(proc.stdin, sender)
            code = proc.wait()
            guard.cancel()
            reader.join()
    answers, others = {}, []
    for record in records:
        if "id" in record:
            assert record["id"] not in answers or record["id"] is None, f"answered twice: {record}"
            answers[record["id"]] = record
        else:
            others.append(record)
    return None if killed.is_set() else code, answers, others, stderr[0] if stderr else ""


def send(pipe, lines):
    """Writes the lines to the driver's input, leaving it open."""
    try:
        pipe.writelines(lines)
        pipe.flush()
    except OSError:
        pass  # the driver has ended; its answers tell what it read


def end_input(pipe, sender):
    """Closes the driver's input once everything has been sent to it."""
    if sender.ident is not None:  # started
        sender.join()
    try:
        pipe.close()
    except OSError:
        pass  # the driver has ended before reading it all


def serve(handler):
    """Starts a ThreadingHTTPServer with `handler` on a free port of 127.0.0.1, on a thread of its own."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True  # a request still being answered does not hold the test's end
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def stop(server):
    """Stops and closes a server of `serve`."""
    server.shutdown()
    server.server_close()


def checker(failures):
    """A check(name, got, want) that prints one line and notes a failed name in `failures`."""
    def check(name, got, want):
        if got != want:
            failures.append(name)
            print(f"FAIL {name}\n  got:  {got!r}\n  want: {want!r}")
        else:
            print(f"ok   {name}")
    return check


def main():
    driver = sys.argv[1]
    failures = []
    check = checker(failures)

    with tempfile.TemporaryDirectory(prefix="orvb-headless-") as tmp:
        home = os.path.join(tmp, "home")
        data = os.path.join(tmp, "data")
        shared = os.path.join(data, "Users", "Shared", "games", "com.mojang")
        os.makedirs(shared)
        os.makedirs(os.path.join(data, "Users", "Alice", "games", "com.mojang", "minecraftWorlds", "w1"))
        with open(os.path.join(tmp, "packages.json"), "w") as f:
            json.dump(PACKAGES, f)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVB_", "ORV_"))}
        env.update({
            "ORVB_HOME": home,
            "ORVB_BEDROCK_DATA": data,
            "ORVB_BEDROCK_DATA_PREVIEW": "",  # empty counts as unset
            "ORVB_FIXTURE_PACKAGES": os.path.join(tmp, "packages.json"),
            "ORV_HUB_URL": "http://127.0.0.1:9/hub/v1",
            "ORVB_REPORT_URL": "http://127.0.0.1:9",
            "ORVB_UPDATE_ENDPOINT": "http://127.0.0.1:9/latest.json",
            "ORVB_TEST_PICK_FILE": os.path.join(tmp, "picked.mcpack"),
        })

        code, answers, others, stderr = run(driver, env, [
            {"id": 1, "cmd": "app_info"},
            {"id": 2, "cmd": "get_settings", "args": {}},
            {"id": 3, "cmd": "set_settings", "args": {"patch": {"theme": "light", "channel": "Preview"}}},
            {"id": 4, "cmd": "Detect", "args": {"force": False}},
            {"id": 5, "cmd": "detect", "args": {}},
            {"id": 6, "cmd": "server_join", "args": {"host": "play.example.net", "port": 65536}},
            {"id": 7, "cmd": "server_join", "args": {"host": "play.example.net", "port": 19132, "x": 1}},
            {"id": 8, "cmd": "open_orm", "args": {"url": "https://orvanta.net/p/1"}},
            {"id": 9, "cmd": "open_orm", "args": {"url": "https://orvanta.net.evil.example/"}},
            {"id": 10, "cmd": "open_game", "args": {"channel": None}},
            {"id": 11, "cmd": "open_folder", "args": {"kind": "worlds"}},
            {"id": 12, "cmd": "detect", "args": {"force": True}},
            {"id": 13, "cmd": "last_app_update"},
            {"id": 14, "cmd": "pick_package"},
            "this is not a call",
            # Arguments nested far deeper than the back end reads are handed on as text.
            '{"id":15,"cmd":"detect","args":' + "[" * DEEP + "]" * DEEP + "}",
            '{"id":16,"cmd":"app_info","args":' + '{"a":' * DEEP + "1" + "}" * DEEP + "}",
            ' { "args" : { "force" : false } , "id" : 17 , "cmd" : "detect" , "id" : 18.50 } ',
        ])
        check("exits 0 at the end of input", code, 0)
        if code != 0:
            print(stderr)
        check("app_info", answers[1], {"id": 1, "ok": {"productName": "orvanta Bedrock", "version": "0.2.0",
                                                           "dataDir": home}})
        check("get_settings", answers[2], {"id": 2, "ok": DEFAULTS})
        check("set_settings normalises", answers[3], {"id": 3, "ok": dict(DEFAULTS, theme="light")})
        with open(os.path.join(home, "settings.json")) as f:
            check("settings.json written pretty", f.read(), json.dumps(dict(DEFAULTS, theme="light"), indent=2))
        check("unknown name is plain text", answers[4], {"id": 4, "err": "command Detect not found"})
        check("missing flag is plain text", answers[5],
              {"id": 5, "err": "invalid args `force` for command `detect`: command detect missing required key force"})
        check("port out of range", answers[6],
              {"id": 6, "err": "invalid args `port` for command `server_join`: invalid value: integer `65536`, expected u16"})
        check("server_join", answers[7], {"id": 7, "ok": None})
        check("open_orm", answers[8], {"id": 8, "ok": None})
        check("open_orm refused", answers[9], {"id": 9, "err": {
            "code": "unsupported", "message": "only pages of orvanta.net can be opened here",
            "context": {"reason": "notorm"}}})
        check("open_game", answers[10], {"id": 10, "ok": None})
        check("open_folder", answers[11], {"id": 11, "ok": None})
        detect = answers[12].get("ok") or {}
        check("detect is a task answered with the record", list(detect), ["detection", "places", "gameRunning", "channel"])
        check("detect places", detect.get("places"), {"packsRoot": shared, "worldsDir": os.path.join(
            data, "Users", "Alice", "games", "com.mojang", "minecraftWorlds")})
        check("last_app_update", answers[13], {"id": 13, "ok": None})
        check("pick_package honours ORVB_TEST_PICK_FILE", answers[14],
              {"id": 14, "ok": os.path.join(tmp, "picked.mcpack")})
        check("a line that is not a call", answers[None]["err"].startswith("not a call"), True)
        check("deep arguments are refused by the back end", answers.get(15), {"id": 15, "err":
              "invalid args `force` for command `detect`: the arguments are not a JSON object"})
        check("deep arguments of a command without any", answers.get(16, {}).get("ok"), answers[1]["ok"])
        check("spaced keys, the last id counts", list(answers.get(18.5, {}).get("ok", {})), list(detect))
        worlds = os.path.join(data, "Users", "Alice", "games", "com.mojang", "minecraftWorlds")
        check("recorded system actions", others, [
            {"shell": "open", "target": "minecraft://connect/?serverUrl=play.example.net&serverPort=19132",
             "parameters": None},
            {"shell": "start", "program": "xdg-open", "args": ["https://orvanta.net/p/1"]},
            {"shell": "open", "target": "explorer.exe",
             "parameters": "shell:AppsFolder\\Microsoft.MinecraftUWP_8wekyb3d8bbwe!Game"},
            {"shell": "open", "target": worlds, "parameters": None},
        ])

        # Work the back end hands to threads of its own (an upload of the
        # report a failed install files, a name look-up, a backup written
        # through the zip library) has ended, and left its result, when the
        # driver exits.
        home2 = os.path.join(tmp, "home2")
        os.makedirs(home2)
        with open(os.path.join(home2, "settings.json"), "w") as f:
            json.dump(dict(DEFAULTS, reports="always"), f)
        world = os.path.join(worlds, "w1")
        with open(os.path.join(world, "level.dat"), "wb") as f:
            f.write(b"not nbt")
        broken = os.path.join(tmp, "broken.mcpack")
        with open(broken, "wb") as f:
            f.write(b"not a zip")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            closed_port = s.getsockname()[1]
        code, answers, others, stderr = run(driver, dict(env, ORVB_HOME=home2), [
            {"id": 1, "cmd": "install_package", "args": {"path": broken, "source": "file:broken.mcpack"}},
            {"id": 2, "cmd": "server_ping", "args": {"host": "localhost", "port": closed_port}},
            {"id": 3, "cmd": "world_backup", "args": {"id": "w1"}},
        ])
        check("exits 0 after its threads' work", code, 0)
        if code != 0:
            print(stderr)
        check("the failed install answers an error", "err" in answers.get(1, {}), True)
        check("the ping looked the name up and found no server",
              answers.get(2, {}).get("err", {}).get("context", {}).get("reason"), "noPong")
        backup = answers.get(3, {}).get("ok") or ""
        check("the backup is written", os.path.isfile(backup) and backup.endswith(".mcworld"), True)
        queued = sorted(os.listdir(os.path.join(home2, "reports"))) if os.path.isdir(os.path.join(home2, "reports")) else []
        check("the upload that failed left its report queued", len(queued), 1)

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
