"""Drives the real app through WebKitWebDriver (W3C WebDriver over HTTP on 127.0.0.1).

Run the tests under a display and a session bus of their own, e.g.
  xvfb-run -a dbus-run-session -- python3 tests/e2e/test_shell.py --binary build/dev/zentrope
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

BINARY = os.environ.get("ZT_BINARY", "")
DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
# Where screenshots and logs of a run are left for review.
ARTIFACTS = os.environ.get("ZT_E2E_ARTIFACTS") or tempfile.mkdtemp(prefix="zt-e2e-")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def app_env(home):
    """A clean per-test user: a temp HOME and no inherited XDG folders."""
    env = dict(os.environ)
    for key in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "ZENTROPE_API_URL"):
        env.pop(key, None)
    env["HOME"] = home
    env["GTK_A11Y"] = "none"
    env["NO_AT_BRIDGE"] = "1"
    return env


def wait_until(predicate, timeout=60.0, interval=0.05, what="condition"):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


class WebDriverError(Exception):
    pass


class Session:
    """One WebKitWebDriver process and one session with the app it started."""

    def __init__(self, home, extra_args=("--automation", "--zt-test"), env=None, binary=None,
                 ready="return !!window.__ZT__"):
        self.home = home
        self.port = free_port()
        # The driver's and the app's output, for a failing run.
        self.log = open(os.path.join(home, "driver.log"), "ab")
        self.driver = subprocess.Popen(
            [DRIVER, "--port=%d" % self.port, "--host=127.0.0.1"],
            env={**app_env(home), **(env or {})}, stdout=self.log, stderr=subprocess.STDOUT)
        self.base = "http://127.0.0.1:%d" % self.port
        wait_until(self._ready, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary or BINARY, "args": list(extra_args)}}}}
        value = self._call("POST", "/session", caps)
        self.id = value["sessionId"]
        wait_until(lambda: self.script(ready), what="the page")

    def _ready(self):
        try:
            self._call("GET", "/status")
            return True
        except (OSError, WebDriverError):
            return False

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read().decode() or "null")["value"]
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def cmd(self, method, path, body=None):
        return self._call(method, "/session/%s%s" % (self.id, path), body)

    def script(self, source, *args):
        return self.cmd("POST", "/execute/sync", {"script": source, "args": list(args)})

    def script_async(self, source, *args):
        """`source` ends by calling arguments[arguments.length - 1](result)."""
        return self.cmd("POST", "/execute/async", {"script": source, "args": list(args)})

    def invoke(self, name, args=None):
        """Calls a command through window.__ZT__; {"ok": value} or {"error": message}."""
        return self.script_async(
            "const done = arguments[arguments.length - 1];"
            "window.__ZT__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: v === undefined ? null : v}), e => done({error: String(e && e.message)}));",
            name, args if args is not None else {})

    def screenshot(self, path):
        import base64
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.cmd("GET", "/screenshot")))

    def close(self):
        try:
            self.cmd("DELETE", "")
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
            self.driver.wait()
        self.log.close()


class AppTestCase(unittest.TestCase):
    """A temp HOME (and its data folder) per test; the session is closed and the HOME removed
    afterwards. A failing test leaves a screenshot named after `ARTIFACT_PREFIX`."""

    ARTIFACT_PREFIX = "e2e"

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zt-home-")
        self.data = os.path.join(self.home, ".local", "share", "app.zentrope.desktop")
        self.session = None

    def tearDown(self):
        if self.session:
            if self._outcome_failed():
                try:
                    self.session.cmd("POST", "/frame", {"id": None})
                    self.session.screenshot(os.path.join(ARTIFACTS, self.ARTIFACT_PREFIX + "-failure.png"))
                except Exception:
                    pass
            self.session.close()
        self.collect_artifacts()
        shutil.rmtree(self.home, ignore_errors=True)

    def collect_artifacts(self):
        """Copies what the test wants kept out of its HOME before it is removed."""

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        return bool(result and (result.failures or result.errors))
