"""Drives the real app through WebKitWebDriver (W3C WebDriver over HTTP on 127.0.0.1).

Run the tests under a display and a session bus of their own, e.g.
  xvfb-run -a dbus-run-session -- python3 tests/e2e/test_shell.py --binary build/dev/zentrope
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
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


def install_fake_opener(home):
    """Desktop entries in `home` that stand in for the user's browser and folder viewer: each
    address they are given is appended to the returned log file."""
    log = os.path.join(home, "opened.log")
    script = os.path.join(home, "fake-open.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % log)
    os.chmod(script, 0o755)
    apps = os.path.join(home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "zt-fake-open.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake\nExec=%s %%u\n"
                "MimeType=inode/directory;x-scheme-handler/http;x-scheme-handler/https;"
                "x-scheme-handler/mailto;\n" % script)
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    with open(os.path.join(home, ".config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ninode/directory=zt-fake-open.desktop\n"
                "x-scheme-handler/http=zt-fake-open.desktop\n"
                "x-scheme-handler/https=zt-fake-open.desktop\n"
                "x-scheme-handler/mailto=zt-fake-open.desktop\n")
    return log


def opened_addresses(log, count, timeout=20.0):
    """The addresses the fake opener got, once there are at least `count`."""
    def read():
        if not os.path.exists(log):
            return None
        with open(log) as f:
            lines = f.read().splitlines()
        return lines if len(lines) >= count else None
    return wait_until(read, timeout=timeout, what="the fake opener")


def open_studio(session, timeout):
    """Reloads the page so that it loads the first project, and leaves the set-up screen (no
    engine is installed in the test's data folder) for the studio."""
    s = session
    s.cmd("POST", "/frame", {"id": None})
    s.cmd("POST", "/refresh", {})
    wait_until(lambda: s.script("return !!window.__ZT__ && !!document.querySelector('.frame')"),
               timeout=timeout, what="the page to start")
    leave_setup(s, timeout)


def preview_frame_element(session, timeout=60.0):
    """The preview's frame once it has been given its host page, which the page does only after
    its first paint: before that the frame holds an empty document that the host page replaces."""
    return wait_until(lambda: session.script("return document.querySelector('iframe.preview-frame[src]')"),
                      timeout=timeout, what="the preview frame's host page")


def enter_composition(session, timeout):
    """Switches WebDriver from the app page into the playing composition: the preview's frame,
    then the player's own frame, once the composition's root is there. Returns the preview
    frame (switch back with POST /frame {"id": None})."""
    s = session
    end = time.monotonic() + timeout
    while True:
        frame = preview_frame_element(s, timeout)
        s.cmd("POST", "/frame", {"id": frame})
        try:
            inner = wait_until(lambda: s.script(
                "const p = document.querySelector('hyperframes-player');"
                "return p && p.shadowRoot && p.shadowRoot.querySelector('iframe');"), timeout=timeout,
                what="the player's frame")
            s.cmd("POST", "/frame", {"id": inner})
            wait_until(lambda: s.script("return !!document.querySelector('[data-composition-id]')"),
                       timeout=timeout, what="the composition in the player")
            return frame
        except WebDriverError as e:
            # A document that was replaced while the driver was in it (the host page still
            # loading, the player between two compositions): enter again from the app page.
            if "no such frame" not in str(e) or time.monotonic() > end:
                raise
            s.cmd("POST", "/frame", {"id": None})


# A pixel in the corner whose opacity (under half a percent) changes at every frame for a second.
REPAINT = """
const dot = document.createElement('div');
dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.003';
document.documentElement.appendChild(dot);
let frames = 0;
const step = () => {
  if (++frames > 60) { dot.remove(); return; }
  dot.style.opacity = frames % 2 ? '0.004' : '0.003';
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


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
        # Without compositing (the app's mode on a software GL) WebKitGTK answers a screenshot
        # only after the page next paints, which a still page never does: one pixel changes
        # unseen for a second, so that it does.
        self.script(REPAINT)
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


ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def click_button(session, text, timeout=30.0, until=None):
    """Clicks the visible, enabled button whose text (or accessible label) is `text`, once, as a
    user would. With `until`, waits for until() afterwards: a click that went nowhere fails."""
    find = ("const want = arguments[0]; const b = [...document.querySelectorAll('button')].find((b) =>"
            " (b.textContent.trim() === want || b.getAttribute('aria-label') === want)"
            " && !b.disabled && b.offsetParent !== null);"
            " if (b) b.scrollIntoView({block: 'nearest'}); return b || null;")
    button = wait_until(lambda: session.script(find, text), timeout=timeout, what="button " + text)
    session.cmd("POST", "/element/%s/click" % button[ELEMENT], {})
    if until is not None:
        return wait_until(until, timeout=timeout, what="the click on " + text)


def page_text(session, css="body"):
    """The rendered text of the first element matching `css`, or "" when there is none."""
    return session.script("const e = document.querySelector(arguments[0]); return e ? e.innerText : '';", css)


def leave_setup(session, timeout=30.0):
    """An incomplete set-up keeps its screen in front until the templates screen replaces it;
    a project row then closes that one. True when the set-up screen was open."""
    wait_until(lambda: session.script("return !!document.querySelector('.setup, .studio')"), timeout=timeout,
               what="the first screen")
    if not session.script("return !!document.querySelector('.setup')"):
        return False
    click_button(session, "Templates", timeout)
    wait_until(lambda: not session.script("return !!document.querySelector('.setup')"), timeout=timeout,
               what="the set-up screen to close")
    session.script("const row = document.querySelector('.project-open'); if (row) row.click();")
    return True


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

    def start_app(self, env=None, timeout=30.0):
        """Starts the app for the test's HOME and waits until its page runs."""
        self.session = s = Session(self.home, env=env)
        wait_until(lambda: s.script("return !!window.__ZT__ && !!document.querySelector('.frame')"),
                   timeout=timeout, what="the page to start")
        return s

    def collect_artifacts(self):
        """Copies what the test wants kept out of its HOME before it is removed."""

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        return bool(result and (result.failures or result.errors))


def main(*program_options):
    """Runs the calling script's tests against the app named by --binary. Each option of
    `program_options` names a program the tests use (required); its absolute path is set on the
    calling script under the option's name in capitals (--fake-drag-source: FAKE_DRAG_SOURCE)."""
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    for option in program_options:
        parser.add_argument(option, required=True)
    opts, rest = parser.parse_known_args()
    BINARY = os.path.abspath(opts.binary)
    script = sys.modules["__main__"]
    for option in program_options:
        name = option.lstrip("-").replace("-", "_")
        setattr(script, name.upper(), os.path.abspath(getattr(opts, name)))
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
