"""What the end-to-end scripts share: a WebKitWebDriver client over plain HTTP on
the loopback, the program's environment for a throw-away data folder, the desktop
(openbox plus the driver) a run drives, and the PASS/FAIL tally."""
import json
import os
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.request

OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # loopback only, never a proxy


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

    def wait_ready(self, deadline=20):
        end = time.time() + deadline
        while time.time() < end:
            try:
                self.call("GET", "/status", timeout=2)
                return
            except (OSError, RuntimeError):
                time.sleep(0.2)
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

    def wait_for_page(self, deadline=20):
        end = time.time() + deadline
        while time.time() < end:
            try:
                if self.run("return document.readyState === 'complete' && !!window.__ORVB__"):
                    return True
            except RuntimeError:
                pass
            time.sleep(0.2)
        return False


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
    `web` is the driver's client, its session not yet started."""

    def __init__(self, root, env):
        self.root = root
        self.wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = free_port()
        self.driver_log = open(os.path.join(root, "webdriver.log"), "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"],
                                       env=env, stdout=self.driver_log, stderr=subprocess.STDOUT)
        self.web = WebDriver(port)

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
