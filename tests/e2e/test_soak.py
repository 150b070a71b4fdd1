"""End-to-end soak of the live preview: a built-in template plays on in the real app while the page
is watched, and the web view's process never ends. hundred-users is the one whose plays ended the
web process within a minute every time while WebKitGTK composited on a software GL (its threaded
compositor crashing inside Mesa's rasterizer); the app now draws without compositing there.

The watching is shared with tests/bench/soak_bench.py, which plays every built-in template longer.

Usage: tests/e2e/run-e2e.sh test_soak.py --binary build/dev/zentrope
(run-e2e.sh gives the run its own display, session bus and loopback-only network).
"""
import os
import re
import select
import signal
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import AppTestCase, Session, WebDriverError, leave_setup, wait_until  # noqa: E402

# What the app writes to its standard error when WebKitGTK's web process ends under it, and
# when it chose to draw without compositing (after the GL it found).
ENDED = "the web view's process ended; reloading the page."
NO_COMPOSITING = re.compile(r"Zentrope: (.*): the web view draws without compositing")
# How long a step may take before the watch gives up; generous for a loaded machine.
STEP = 180.0
# A playing composition whose time stands still this long is reported as stalled.
STALL = 10.0
# How long the test plays: hundred-users ended the web process 10-50 s in when it composited.
SOAK_SECONDS = 60

# The preview's player as the page sees it, from inside the preview's frame.
PLAYER = ("const p = document.querySelector('hyperframes-player');"
          "return p ? {ready: !!p.ready, paused: !!p.paused, time: p.currentTime} : null;")


class AppLog:
    """The app's standard error as WebKitWebDriver collects it (driver.log in the user's HOME)."""

    def __init__(self, home):
        self.path = os.path.join(home, "driver.log")

    def text(self):
        try:
            with open(self.path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def ends(self):
        return self.text().count(ENDED)

    def compositing(self):
        """How the app's web view draws, as its log says: "on" or "off (<the GL it found>)"."""
        user = os.environ.get("WEBKIT_DISABLE_COMPOSITING_MODE")
        if user is not None:
            return "%s (WEBKIT_DISABLE_COMPOSITING_MODE=%r set by the user)" % ("on" if user == "0" else "off", user)
        said = NO_COMPOSITING.search(self.text())
        return "off (%s)" % said.group(1) if said else "on"


def make_projects(s, template_ids):
    """A project copied from each built-in template, titled "Soak <id>", in the page's list."""
    for tid in template_ids:
        made = s.invoke("project_from_template", {"templateId": tid})
        if "ok" not in made:
            raise AssertionError("the app could not copy %s: %s" % (tid, made.get("error")))
        s.invoke("project_rename", {"id": made["ok"]["id"], "title": "Soak " + tid})
    s.script("location.reload()")
    back_to_studio(s)
    listed = "return document.querySelectorAll('[data-testid=project-list] li').length >= %d" % len(template_ids)
    wait_until(lambda: s.script(listed), timeout=STEP, what="the projects in the list")


def back_to_studio(s):
    """Loads the page again (after a reload of the app's own, or to list new projects) and waits
    for the studio."""
    def studio():
        try:
            s.cmd("POST", "/frame", {"id": None})
            if not s.script("return !!window.__ZT__ && !!document.querySelector('.setup, .studio')"):
                return False
            leave_setup(s, STEP)
            return s.script("return !!document.querySelector('.studio iframe.preview-frame')")
        except WebDriverError:
            return False
    wait_until(studio, timeout=STEP, interval=0.5, what="the studio")


def open_project(s, title):
    s.cmd("POST", "/frame", {"id": None})
    clicked = s.script("const b = [...document.querySelectorAll('[data-testid=project-list] button.project-open')]"
                       ".find((b) => b.title === arguments[0]); if (b) b.click(); return !!b;", title)
    if not clicked:
        raise AssertionError("no project %r in the list" % title)


class SessionLost(Exception):
    """WebKitWebDriver deleted the session: it does so when the page's web process ends."""


def lost(error):
    return "invalid session id" in str(error)


def player(s):
    """The preview player's state, or None while the page or the player is not there."""
    try:
        s.cmd("POST", "/frame", {"id": None})
        frame = s.script("return document.querySelector('iframe.preview-frame[src]')")
        if not frame:
            return None
        s.cmd("POST", "/frame", {"id": frame})
        return s.script(PLAYER)
    except WebDriverError as e:
        if lost(e):
            raise SessionLost() from None
        return None
    finally:
        try:
            s.cmd("POST", "/frame", {"id": None})
        except WebDriverError:
            pass


def start_playing(s):
    """Makes the preview's player play (a load that outlasted the preview's own wait for it on a
    busy machine leaves it ready but paused) and waits until its time moves."""
    def playing():
        state = player(s)
        if state and state["ready"] and state["paused"]:
            play(s)
        return state and not state["paused"] and state["time"] > 0
    wait_until(playing, timeout=STEP, interval=0.5, what="the composition to play")


def play(s, from_start=False):
    try:
        s.cmd("POST", "/frame", {"id": None})
        frame = s.script("return document.querySelector('iframe.preview-frame[src]')")
        s.cmd("POST", "/frame", {"id": frame})
        s.script("const p = document.querySelector('hyperframes-player');"
                 "if (arguments[0]) p.seek(0); if (p.paused) p.play();", from_start)
    except WebDriverError as e:
        if lost(e):
            raise SessionLost() from None
    finally:
        try:
            s.cmd("POST", "/frame", {"id": None})
        except WebDriverError:
            pass


class AppProcess:
    """The app a session started, held by a pidfd taken while it is the driver's child, so that
    it can be ended after a web-process end (the driver then drops the session and leaves the
    app running) without ever signalling another process."""

    def __init__(self, session):
        def child():
            try:
                with open("/proc/%d/task/%d/children" % (session.driver.pid, session.driver.pid)) as f:
                    return [int(p) for p in f.read().split()]
            except OSError:
                return []
        pids = wait_until(child, timeout=STEP, what="the app's process")
        if len(pids) != 1 or pids[0] <= 1:
            raise AssertionError("the driver has children %r, not one app" % pids)
        self.pidfd = os.pidfd_open(pids[0])
        # Still the driver's child once the pidfd is held: the pidfd names this process.
        if pids != child():
            os.close(self.pidfd)
            raise AssertionError("the app's process changed while it was looked up")

    def end(self, grace=30.0):
        """Waits up to `grace` s for the app to end (as it does once its session is closed), then
        ends it: SIGTERM, then SIGKILL, each with the same wait."""
        if self.pidfd is None:
            return
        try:
            for sig in (None, signal.SIGTERM, signal.SIGKILL):
                if sig is not None:
                    signal.pidfd_send_signal(self.pidfd, sig)
                if select.select([self.pidfd], [], [], grace)[0]:
                    return
            raise AssertionError("the app did not end")
        finally:
            os.close(self.pidfd)
            self.pidfd = None


def play_and_watch(s, log, title, seconds, poll=1.0):
    """Plays the project `title` in the preview for `seconds` of wall time, looking at the page
    and the player every `poll` s. Returns what was seen:
      end       — seconds into the play when the web process ended (the app's log says so and
                  WebKitWebDriver drops the session: the play stops there), or None
      lost      — the session was dropped with no web-process end in the app's log (a hang)
      restarts  — times the player had stopped by itself (a composition that does not loop) and
                  was started again
      stalls    — (at, length) of each span over STALL s in which the playing composition's time
                  stood still
      slowest   — the longest the page took to answer one look, in s
      played    — seconds of the composition's time that went by"""
    seen = {"end": None, "lost": False, "restarts": 0, "stalls": [], "slowest": 0.0, "played": 0.0}
    ends_before = log.ends()
    start = time.monotonic()
    last_time, still_since = None, None
    try:
        open_project(s, title)
        start_playing(s)
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            time.sleep(poll)
            asked = time.monotonic()
            state = player(s)
            seen["slowest"] = max(seen["slowest"], time.monotonic() - asked)
            now = time.monotonic() - start
            if not state:
                continue
            if state["paused"]:
                seen["restarts"] += 1
                play(s, from_start=True)
                last_time, still_since = None, None
                continue
            if last_time is not None:
                moved = state["time"] - last_time
                # A loop back to the start: the time since the start at least was played.
                seen["played"] += moved if moved >= 0 else state["time"]
                if moved == 0:
                    still_since = now if still_since is None else still_since
                else:
                    if still_since is not None and now - still_since > STALL:
                        seen["stalls"].append((round(still_since, 1), round(now - still_since, 1)))
                    still_since = None
            last_time = state["time"]
    except SessionLost:
        # The app writes its line as the view learns of the end; the driver may drop the session first.
        try:
            wait_until(lambda: log.ends() > ends_before, timeout=10, what="the app's word of the end")
        except AssertionError:
            seen["lost"] = True
        seen["end"] = round(time.monotonic() - start, 1)
        return seen
    now = time.monotonic() - start
    if still_since is not None and now - still_since > STALL:
        seen["stalls"].append((round(still_since, 1), round(now - still_since, 1)))
    # An end after the last look still counts.
    if log.ends() > ends_before:
        seen["end"] = round(now, 1)
    return seen


class SoakTest(AppTestCase):
    ARTIFACT_PREFIX = "soak"

    def test_hundred_users_plays_on_without_the_web_process_ending(self):
        self.session = s = Session(self.home)
        app = AppProcess(s)
        try:
            make_projects(s, ["hundred-users"])
            seen = play_and_watch(s, AppLog(self.home), "Soak hundred-users", SOAK_SECONDS)
            self.assertIsNone(seen["end"], "the web process ended %s s into the play" % seen["end"])
            self.assertFalse(seen["lost"], "the driver lost the page with no web-process end")
            self.assertEqual(seen["stalls"], [])
            # It played most of the time (a loaded machine drops frames, not seconds of the timeline).
            self.assertGreater(seen["played"], SOAK_SECONDS / 2, seen)
        finally:
            s.close()
            self.session = None
            app.end()


if __name__ == "__main__":
    zt_driver.main()
