"""End-to-end: nothing the app started outlives it.

The window is closed while an agent turn hangs (a fake `claude` on PATH with a child in a session
of its own that shrugs off SIGTERM), and while the real engine renders (when it is installed in
build/dev/test-engine, as the EngineSlow tests leave it); and the app is killed outright
(SIGKILL) while the same agent hangs. Afterwards no process of the test's user (its HOME) is left
in /proc but the WebDriver; a closed window stores the turn as stopped, and a stopped render
leaves none of the engine's scratch folders in the project's renders folder.

Usage: tests/e2e/run-e2e.sh test_shutdown.py --binary build/dev/zentrope
"""
import json
import os
import re
import shutil
import signal
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import AppTestCase, WebDriverError, wait_until  # noqa: E402
from test_flow import ENGINE, NODE_BIN, SOURCE, agent_turn, engine_installed  # noqa: E402

STEP = 30.0
# The app's whole stop (a short grace, SIGKILL, the tasks' last writes) fits well inside this.
GONE = 60.0
LONG_COMPOSITION = os.path.join(SOURCE, "tests", "fixtures", "render", "long-moving", "index.html")


def processes_of(home, but=()):
    """Pids of the processes (zombies left out) whose environment has HOME=`home`."""
    mark = ("HOME=" + home).encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in but:
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                env = f.read().split(b"\0")
            with open("/proc/%s/stat" % name) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if mark in env and state != "Z":
            found.append(int(name))
    return found


def app_pid(home, but=()):
    """The pid of the app (the running --binary) among the test user's processes, if any."""
    binary = os.path.realpath(zt_driver.BINARY)
    for pid in processes_of(home, but):
        try:
            if os.path.realpath("/proc/%d/exe" % pid) == binary:
                return pid
        except OSError:
            pass
    return None


# The engine's scratch folders in an output folder: a render's work folder and an output's
# transaction folder.
ENGINE_SCRATCH = re.compile(r"^(work-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}|\..+\.hf-transaction)-[A-Za-z0-9]{6}$")


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""


def write_hanging_claude(bin_dir, home):
    """Prints the start of a turn, starts a child in its own session that ignores SIGTERM, then
    hangs, deaf to SIGTERM itself."""
    os.makedirs(bin_dir, exist_ok=True)
    first = os.path.join(home, "claude-first.jsonl")
    with open(first, "w") as f:
        f.write("".join(json.dumps(line) + "\n" for line in agent_turn("sess-stop")[:3]))
    script = os.path.join(bin_dir, "claude")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                'if [ "$1" = --version ]; then echo "2.1.0 (Claude Code)"; exit 0; fi\n'
                "cat > /dev/null\n"
                "setsid sh -c 'trap \"\" TERM; while :; do sleep 1; done' </dev/null >/dev/null 2>&1 &\n"
                'echo $! > "%s"\n'
                'cat "%s"\n'
                "trap '' TERM\n"
                "while :; do sleep 0.2; done\n" % (os.path.join(home, "stray.pid"), first))
    os.chmod(script, 0o755)


class ShutdownTest(AppTestCase):
    ARTIFACT_PREFIX = "shutdown"

    def close_window_and_wait(self):
        """Closes the app's window, then waits until only the WebDriver is left of the test's user."""
        self.assertTrue(processes_of(self.home, but=(self.session.driver.pid,)), "the app is not running")
        try:
            self.session.cmd("DELETE", "/window")
        except (WebDriverError, OSError):
            pass  # the session may end with the window
        self.wait_until_only_the_driver_is_left("every process of the app to end after the window closed")

    def wait_until_only_the_driver_is_left(self, what):
        driver = self.session.driver.pid
        try:
            wait_until(lambda: not processes_of(self.home, but=(driver,)), timeout=GONE, what=what)
        except AssertionError:
            left = processes_of(self.home, but=(driver,))
            names = []
            for pid in left:
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        names.append(f.read().replace(b"\0", b" ").decode(errors="replace")[:120])
                except OSError:
                    pass
            self.fail("still running: %r" % names)

    def start_hanging_turn(self):
        """Starts a turn of the hanging fake agent; the project, once it and its child run."""
        bin_dir = os.path.join(self.home, "bin")
        write_hanging_claude(bin_dir, self.home)
        s = self.start_app({"PATH": ":".join([bin_dir, NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")])})
        project = s.invoke("project_create", {"title": "Stop me", "agent": "claude"})["ok"]
        s.script_async(
            "const done = arguments[arguments.length - 1];"
            "window.__ZT__.invoke('agent_send', {projectId: arguments[0], prompt: 'hello',"
            " onEvent: new window.__ZT__.Channel(() => {})});"
            "done(true);", project["id"])
        stray_file = os.path.join(self.home, "stray.pid")
        wait_until(lambda: read_text(stray_file), timeout=STEP, what="the agent's child")
        wait_until(lambda: s.invoke("agent_running", {"projectId": project["id"]}).get("ok"), timeout=STEP,
                   what="the running turn")
        return project

    def test_killing_the_app_during_a_turn_leaves_nothing_running(self):
        self.start_hanging_turn()
        app = app_pid(self.home, but=(self.session.driver.pid,))
        self.assertTrue(app, "the app is not running")
        os.kill(app, signal.SIGKILL)
        # The agent and its child shrug off SIGTERM: they end only by the SIGKILL after the grace,
        # which something that outlives the app has to send.
        self.wait_until_only_the_driver_is_left("every process of the killed app to end")

    def test_closing_the_window_during_a_turn_stops_it_and_stores_it_as_stopped(self):
        project = self.start_hanging_turn()
        self.close_window_and_wait()
        chat = os.path.join(self.data, "projects", project["id"], ".zentrope", "chat.json")
        with open(chat) as f:
            entries = json.load(f)
        self.assertEqual([e["kind"] for e in entries][-1:], ["notice"], entries)
        self.assertEqual(entries[-1]["text"], "Stopped.")

    def test_closing_the_window_during_a_render_leaves_nothing_running(self):
        if not engine_installed():
            self.skipTest("no installed engine in " + ENGINE)
        os.makedirs(self.data, exist_ok=True)
        os.symlink(ENGINE, os.path.join(self.data, "engine"))
        s = self.start_app({"PATH": ":".join([NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")]),
                            "HYPERFRAMES_BROWSER_PATH": "/usr/bin/chromium"})
        project = s.invoke("project_create", {"title": "Long render", "agent": "claude"})["ok"]
        shutil.copy(LONG_COMPOSITION, os.path.join(self.data, "projects", project["id"], "index.html"))
        s.script_async(
            "const done = arguments[arguments.length - 1];"
            "window.__zt_render = [];"
            "window.__ZT__.invoke('render_start', {projectId: arguments[0],"
            " onEvent: new window.__ZT__.Channel((m) => window.__zt_render.push(m))});"
            "done(true);", project["id"])
        # Closed once frames are being drawn, when the engine's browser runs.
        wait_until(lambda: s.script("return window.__zt_render.some((m) => m.label === 'Drawing frames')"),
                   timeout=150.0, what="the render to draw frames")
        renders = os.path.join(self.data, "projects", project["id"], "renders")
        self.assertTrue([n for n in os.listdir(renders) if ENGINE_SCRATCH.match(n)],
                        "the engine made no work folder: %r" % os.listdir(renders))
        self.close_window_and_wait()
        # The engine had no time to clean up (2 s, then SIGKILL): the app did it for this render.
        self.assertEqual([n for n in os.listdir(renders) if ENGINE_SCRATCH.match(n)], [])


if __name__ == "__main__":
    zt_driver.main()
