"""End-to-end: the web view's process ends while work runs, the app loads the page anew, and the
new page shows that work as the old one did, then its results.

A fake `claude` (a script on PATH) streams half a turn and waits for the test's word; a fake
engine (a Node.js script in the data folder's engine) reports progress and waits the same way.
While each runs, the test ends the page's web process (SIGKILL, by pid: only a WebKit web process
whose parent is the app under test). The reloaded page must show the same project with the turn's
streamed text, "Working on your video…" and Stop, or the render's progress and Stop; and, once
the work ends, the reply and the last render. Neither the agent nor the engine runs twice.

WebKitWebDriver ends its session when the page's process dies, and a new session of a driver
that starts its browser itself would start another app; so the test starts the app (with WebKit's
remote inspector on a loopback port) and the driver attaches to it, once at the start and again
after each reload.

Usage: tests/e2e/run-e2e.sh test_reload.py --binary build/dev/zentrope
"""
import json
import os
import re
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import (ELEMENT, AppTestCase, Session, WebDriverError, app_env, click_button, free_port,  # noqa: E402
                       wait_until)
from test_flow import NODE_BIN, REPLY, SOURCE, write_fake_claude  # noqa: E402
from test_jobs import stat_fields  # noqa: E402
from test_shutdown import read_text  # noqa: E402

STEP = 90.0
# How long the fakes wait for the test's word before they finish anyway: far longer than any
# step, so they never finish on their own while the test still looks at the running work.
HOLD = 300
ENTER = "\ue007"
PROMPT = "Make a title card for the reload"
STREAMED = "Writing the composition."


def is_web_process_of(pid, app):
    """Whether `pid` is a live WebKit web process whose parent is `app`."""
    st = stat_fields(pid)
    if pid <= 1 or not st or st[0] == "Z" or st[1] != app:
        return False
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            program = f.read().split(b"\0")[0]
    except OSError:
        return False
    return os.path.basename(program) == b"WebKitWebProcess"


def web_processes_of(app):
    return [int(n) for n in os.listdir("/proc") if n.isdigit() and is_web_process_of(int(n), app)]


def end_web_processes(app):
    """SIGKILLs the app's web processes as a driver fault would end them. Each is pinned by a
    pidfd before it is checked, so a pid that was reused meanwhile is never signalled."""
    assert app and app > 1, app
    ended = 0
    for pid in web_processes_of(app):
        try:
            fd = os.pidfd_open(pid)
        except OSError:
            continue
        try:
            if is_web_process_of(pid, app):
                signal.pidfd_send_signal(fd, signal.SIGKILL)
                ended += 1
        except OSError:
            pass
        finally:
            os.close(fd)
    return ended


# Answers the dependency probes at once; a render reports its first stage, waits for the test's
# word, then reports the encoding and writes the video.
FAKE_ENGINE = """
import fs from "node:fs";
const args = process.argv.slice(2);
if (args[0] !== "render") process.exit(0);
fs.appendFileSync(%(log)s, args.join(" ") + "\\n");
const out = args[args.indexOf("-o") + 1];
console.log('@hf-progress {"code":"capture","pct":40}');
const started = Date.now();
const wait = setInterval(() => {
  if (!fs.existsSync(%(go)s) && Date.now() - started < %(hold)d * 1000) return;
  clearInterval(wait);
  console.log('@hf-progress {"code":"encode","pct":90}');
  fs.writeFileSync(out, "video");
}, 50);
"""


def engine_version():
    """The engine version the app expects, so that the set-up is complete and stays out of view."""
    with open(os.path.join(SOURCE, "src", "render", "engine.hpp")) as f:
        return re.search(r'ENGINE_VERSION = "([^"]+)"', f.read()).group(1)


def install_held_engine(data, home):
    engine = os.path.join(data, "engine", "node_modules", "hyperframes")
    os.makedirs(os.path.join(engine, "bin"), exist_ok=True)
    with open(os.path.join(engine, "package.json"), "w") as f:
        json.dump({"name": "hyperframes", "version": engine_version()}, f)
    with open(os.path.join(engine, "bin", "hyperframes.mjs"), "w") as f:
        f.write(FAKE_ENGINE % {"log": json.dumps(os.path.join(home, "engine-renders.log")),
                               "go": json.dumps(os.path.join(home, "render-go")), "hold": HOLD})


class AttachedSession(Session):
    """A WebDriver session with an app the test started itself (listening for automation on
    `target`), which outlives the session: a new one can attach after the page was replaced."""

    def __init__(self, home, target):
        self.home = home
        self.port = free_port()
        self.log = open(os.path.join(home, "driver.log"), "ab")
        self.driver = subprocess.Popen(
            [zt_driver.DRIVER, "--port=%d" % self.port, "--host=127.0.0.1", "--target=" + target],
            env=app_env(home), stdout=self.log, stderr=subprocess.STDOUT)
        self.base = "http://127.0.0.1:%d" % self.port
        wait_until(self._ready, what="WebKitWebDriver")
        self.attach()

    def ended(self):
        """Whether the driver has ended this session (it does once the page's process died)."""
        try:
            self.script("return 1")
            return False
        except WebDriverError as e:
            return "invalid session id" in str(e)

    def attach(self):
        def new_session():
            try:
                return self._call("POST", "/session", {"capabilities": {"alwaysMatch": {}}})["sessionId"]
            except WebDriverError:
                return None  # the app's page is still being replaced
        self.id = wait_until(new_session, timeout=STEP, what="a WebDriver session with the app")


class ReloadTest(AppTestCase):
    ARTIFACT_PREFIX = "reload"

    def start_app(self, env=None, timeout=STEP):
        """Starts the app with automation on a loopback port and attaches a session to it."""
        inspector = "127.0.0.1:%d" % free_port()
        self.app_log = open(os.path.join(self.home, "app.log"), "ab")
        self.app = subprocess.Popen(
            [zt_driver.BINARY, "--automation", "--zt-test"],
            env={**app_env(self.home), **(env or {}), "WEBKIT_INSPECTOR_SERVER": inspector},
            stdout=self.app_log, stderr=subprocess.STDOUT)
        self.session = s = AttachedSession(self.home, inspector)
        wait_until(lambda: self.script_or_none("return !!window.__ZT__ && !!document.querySelector('.frame')"),
                   timeout=timeout, what="the page to start")
        return s

    def tearDown(self):
        super().tearDown()
        app = getattr(self, "app", None)
        if app is not None:
            app.terminate()  # the test's own child
            try:
                app.wait(60)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
            self.app_log.close()

    def texts(self, css):
        return self.session.script(
            "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", css)

    def script_or_none(self, source):
        """The script's value, or None while the page is being replaced."""
        try:
            return self.session.script(source)
        except WebDriverError:
            return None

    def reload_by_ending_the_web_process(self):
        """Ends the page's web process and waits until the app has loaded the page anew."""
        s = self.session
        s.script("window.__zt_old_page = true;")
        reloads = self.reloads()
        self.assertTrue(web_processes_of(self.app.pid), "the app has no web process of its own")
        self.assertGreater(end_web_processes(self.app.pid), 0)
        wait_until(lambda: self.reloads() > reloads, timeout=STEP, what="the app's reload")
        wait_until(s.ended, timeout=STEP, what="the driver to end the crashed page's session")
        s.attach()
        # The set-up is complete, so the new page opens on the studio by itself.
        wait_until(lambda: self.script_or_none(
            "return !window.__zt_old_page && !!document.querySelector('.frame .studio');"),
            timeout=STEP, what="the page loaded anew")

    def reloads(self):
        """How often the app said it reloads its page after its web process ended."""
        with open(self.app_log.name, "rb") as f:
            return f.read().count(b"the web view's process ended; reloading the page")

    def keep_screenshot(self, name):
        """A picture of the page for review, once the new page has painted twice."""
        self.session.script_async("const done = arguments[arguments.length - 1];"
                                  "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        self.session.screenshot(os.path.join(zt_driver.ARTIFACTS, name))

    def shown_row(self):
        """The title of the project row the page shows as loaded, and whether it is marked busy."""
        return self.session.script(
            "const row = document.querySelector('.project-row.active');"
            "return row ? [row.querySelector('.project-title').textContent,"
            " !!row.querySelector('[aria-label=Working]')] : null;")

    def test_a_reloaded_page_shows_the_running_turn_and_render_then_their_results(self):
        bin_dir = os.path.join(self.home, "bin")
        write_fake_claude(bin_dir, self.home, hold=HOLD)
        install_held_engine(self.data, self.home)
        s = self.start_app({"PATH": ":".join([bin_dir, NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")])})
        zt_driver.leave_setup(s, STEP)

        click_button(s, "New video", STEP)
        # Typed only once the new project is the one shown: the composer of each project is its own.
        wait_until(lambda: self.shown_row() == ["New video", False], timeout=STEP, what="the new project")
        project = s.invoke("projects_list")["ok"][0]["id"]
        composer = wait_until(lambda: s.script(
            "const t = document.querySelector('.composer textarea'); return t && !t.disabled ? t : null;"),
            timeout=STEP, what="the composer")
        s.cmd("POST", "/element/%s/value" % composer[ELEMENT], {"text": PROMPT + ENTER})
        live_turn = ("const l = document.querySelector('[data-testid=live-turn]');"
                     "const stop = document.querySelector('.composer button[aria-label=Stop]');"
                     "return l && stop ? [l.querySelector('.entry-text')?.textContent ?? '',"
                     " [...l.querySelectorAll('.activity li')].map((e) => e.textContent)] : null;")
        wait_until(lambda: s.script(live_turn) == [STREAMED, ["\u2713 Built your video"]], timeout=STEP,
                   what="the running turn")
        # A newer project: a reloaded page that opened the newest would not show the turn.
        other = s.invoke("project_create")["ok"]["id"]
        self.assertEqual(s.invoke("projects_list")["ok"][0]["id"], other)

        # ---- the turn ---------------------------------------------------------------------
        self.reload_by_ending_the_web_process()
        self.assertEqual(wait_until(lambda: self.script_or_none(live_turn), timeout=STEP,
                                    what="the running turn on the reloaded page"),
                         [STREAMED, ["\u2713 Built your video"]])
        self.keep_screenshot("reload-turn.png")
        self.assertIn("Working on your video", s.script(
            "return document.querySelector('[data-testid=live-turn]').textContent"))
        # The same project as before (not the newest), marked busy; the other one is not.
        title = next(p["title"] for p in s.invoke("projects_list")["ok"] if p["id"] == project)
        self.assertEqual(self.shown_row(), [title, True])
        self.assertEqual(len(self.texts(".project-list [aria-label=Working]")), 1)
        self.assertEqual(self.texts("[data-testid=chat-entry] .entry-text"), [PROMPT])

        open(os.path.join(self.home, "go"), "w").close()
        wait_until(lambda: not s.script("return !!document.querySelector('[data-testid=live-turn]')")
                   and REPLY in "".join(self.texts("[data-testid=chat-entry]")),
                   timeout=STEP, what="the reply once the turn ended")
        self.assertFalse(s.script("return !!document.querySelector('.composer button[aria-label=Stop]')"))
        self.assertEqual(read_text(os.path.join(self.home, "claude-prompts.log")), PROMPT)  # one turn

        # ---- the render -------------------------------------------------------------------
        progress = ("const bar = document.querySelector('.render-bar.rendering');"
                    "const stop = bar && [...bar.querySelectorAll('button')].find((b) => b.textContent === 'Stop');"
                    "return bar && stop && !document.querySelector('.render-save')"
                    " ? bar.querySelector('.progress-text').textContent : null;")
        click_button(s, "Save to publish", STEP)
        wait_until(lambda: s.script(progress) == "Drawing frames \u00b7 40%", timeout=STEP,
                   what="the render's progress")
        self.reload_by_ending_the_web_process()
        self.assertEqual(wait_until(lambda: self.script_or_none(progress), timeout=STEP,
                                    what="the render's progress on the reloaded page"),
                         "Drawing frames \u00b7 40%")
        self.keep_screenshot("reload-render.png")

        open(os.path.join(self.home, "render-go"), "w").close()
        wait_until(lambda: s.script("return !document.querySelector('.render-bar.rendering') &&"
                                    " !!document.querySelector('.render-after');"),
                   timeout=STEP, what="the finished render")
        self.assertFalse(s.script("return !!document.querySelector('.render-failed')"))
        renders = read_text(os.path.join(self.home, "engine-renders.log")).splitlines()
        self.assertEqual(len(renders), 1, renders)
        meta = s.invoke("project_load", {"id": project})["ok"]["meta"]
        self.assertTrue(os.path.isfile(meta["lastRender"]), meta)
        self.assertEqual(s.invoke("jobs_running")["ok"], [])


if __name__ == "__main__":
    zt_driver.main()
