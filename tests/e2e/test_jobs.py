"""End-to-end: what the app starts ends when it should and leaves nothing behind.

- An agent that prints its turn and exits while a child it started still holds its output ends
  its turn anyway (after a short drain), with its answer stored, and the child is stopped.
- A turn whose job's supervisor is killed or stopped from outside, or whose reaper and supervisor
  are killed together, ends with its own sentence, and nothing the agent started (a chain of
  processes in sessions of their own with cleared environments, a child deaf to SIGTERM) still
  runs or is stopped once the turn has ended.
- Pages opened through the desktop's launcher (a fake browser here) leave no zombie under the app.
- The dependency status with the real engine (when installed in build/dev/test-engine, as the
  EngineSlow tests leave it) leaves no process of its probes running and writes nothing under HOME
  after it answered.

Usage: tests/e2e/run-e2e.sh test_jobs.py --binary build/dev/zentrope
"""
import json
import os
import signal
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import AppTestCase, install_fake_opener, opened_addresses, wait_until  # noqa: E402
from test_flow import ENGINE, NODE_BIN, REPLY, engine_installed, write_turn_claude  # noqa: E402
from test_shutdown import app_pid, processes_of, read_text  # noqa: E402

STEP = 30.0
# The turn's end comes after the app's short drain and the stop of the child; this ceiling only
# keeps a broken build from hanging, and stays far below the child's own life.
TURN_END = 120.0
CHILD_LIFE = 100000


def stat_fields(pid):
    """State and parent of a process (after its name, which may hold anything), or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0], int(fields[1])
    except (OSError, IndexError, ValueError):
        return None


def runs(pid):
    st = stat_fields(pid)
    return bool(st) and st[0] != "Z"


def zombie_children(parent):
    """The zombies whose parent is `parent`."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = stat_fields(int(name))
            if st and st[0] == "Z" and st[1] == parent:
                found.append(int(name))
    return found


def is_web_engine(pid):
    """The app's own web-view processes, which live as long as its window."""
    try:
        return os.path.basename(os.path.realpath("/proc/%d/exe" % pid)).startswith("WebKit")
    except OSError:
        return False


def write_leaving_claude(bin_dir, home):
    """Prints a whole turn and exits, leaving a child that holds its standard output open."""
    write_turn_claude(bin_dir, home, "sess-leave",
                      'sleep %d &\necho $! > "%s"\n' % (CHILD_LIFE, os.path.join(home, "left.pid")))


CUT_OFF = "The agent was stopped by something outside Zentrope. Send your message again to continue."


def write_cut_off_claude(bin_dir, home):
    """Starts a turn, a fork-and-exit chain (each step in a session of its own with a cleared
    environment) and a child deaf to SIGTERM, records every pid of them and its supervisor's, and
    waits; deaf to SIGTERM itself."""
    os.makedirs(bin_dir, exist_ok=True)
    pids = os.path.join(home, "left.pids")
    chain, deaf = os.path.join(bin_dir, "zt-chain"), os.path.join(bin_dir, "zt-deaf")
    scripts = {
        chain: 'echo "$$" >> "%s"\n/bin/sleep 0.02\n'
               '/usr/bin/setsid /usr/bin/env -i "%s" </dev/null >/dev/null 2>&1 &\nexit 0\n' % (pids, chain),
        deaf: 'echo "$$" >> "%s"\ntrap "" TERM\nwhile :; do /bin/sleep 1; done\n' % pids,
        os.path.join(bin_dir, "claude"):
            'if [ "$1" = --version ]; then echo "2.1.0 (Claude Code)"; exit 0; fi\n'
            "cat > /dev/null\n"
            "echo %s\n"
            '/usr/bin/setsid /usr/bin/env -i "%s" </dev/null >/dev/null 2>&1 &\n'
            '/usr/bin/setsid /usr/bin/env -i "%s" </dev/null >/dev/null 2>&1 &\n'
            'echo "$PPID" > "%s.tmp" && mv "%s.tmp" "%s"\n'
            "trap '' TERM\nwhile :; do /bin/sleep 1; done\n"
            % (json.dumps(json.dumps({"type": "system", "subtype": "init", "session_id": "sess-cut"})), chain, deaf,
               *([os.path.join(home, "supervisor.pid")] * 3)),
    }
    for path, body in scripts.items():
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
    return pids, (chain, deaf)


def cmdline(pid):
    return read_text("/proc/%d/cmdline" % pid) or ""


def start_turn(s, project_id):
    """Sends 'hello' to the project's agent from the page; the turn's messages and its reply go to
    window.__zt_turn."""
    s.script_async(
        "const done = arguments[arguments.length - 1];"
        "window.__zt_turn = {messages: []};"
        "window.__ZT__.invoke('agent_send', {projectId: arguments[0], prompt: 'hello',"
        " onEvent: new window.__ZT__.Channel((m) => window.__zt_turn.messages.push(m))})"
        ".then((v) => { window.__zt_turn.reply = {ok: v === undefined ? null : v}; },"
        " (e) => { window.__zt_turn.reply = {error: String(e && e.message)}; });"
        "done(true);", project_id)


def tree_state(folder):
    """Every file below `folder` with its size and modification time."""
    state = {}
    for root, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            try:
                st = os.stat(path)
                state[path] = (st.st_size, st.st_mtime_ns)
            except OSError:
                pass
    return state


class JobsTest(AppTestCase):
    ARTIFACT_PREFIX = "jobs"

    def app(self):
        pid = app_pid(self.home, but=(self.session.driver.pid,))
        self.assertTrue(pid, "the app is not running")
        return pid

    def test_a_turn_ends_when_the_agent_exits_though_its_child_holds_the_output(self):
        bin_dir = os.path.join(self.home, "bin")
        write_leaving_claude(bin_dir, self.home)
        s = self.start_app({"PATH": ":".join([bin_dir, NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")])})
        project = s.invoke("project_create", {"title": "Leave a child", "agent": "claude"})["ok"]
        start_turn(s, project["id"])
        left = int(wait_until(lambda: read_text(os.path.join(self.home, "left.pid")), timeout=STEP,
                              what="the agent's child"))
        reply = wait_until(lambda: s.script("return window.__zt_turn.reply || null"), timeout=TURN_END,
                           what="the end of the turn")
        self.assertEqual(reply, {"ok": None})
        done = s.script("return window.__zt_turn.messages.filter((m) => m.type === 'done')")
        self.assertEqual(len(done), 1, done)
        self.assertIsNone(done[0].get("error"), done)
        self.assertFalse(done[0].get("cancelled"), done)
        # The child would have lived on for a day; it was stopped with the turn.
        self.assertFalse(runs(left), "the agent's child outlived its turn")
        self.assertFalse(s.invoke("agent_running", {"projectId": project["id"]}).get("ok"))
        chat = os.path.join(self.data, "projects", project["id"], ".zentrope", "chat.json")
        with open(chat) as f:
            entries = json.load(f)
        self.assertIn(REPLY, json.dumps(entries))

    def test_a_turn_whose_keepers_are_killed_or_stopped_leaves_nothing_once_it_has_ended(self):
        bin_dir = os.path.join(self.home, "bin")
        pids_file, scripts = write_cut_off_claude(bin_dir, self.home)
        s = self.start_app({"PATH": ":".join([bin_dir, NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")])})
        app = self.app()
        # The supervisor killed, or stopped (its reaper ends it); the reaper and the supervisor
        # killed together, as the agent's own `pkill zentrope-reaper` would (the reaper first:
        # it would end a supervisor it saw killed, and itself with it).
        acts = {"killed": [("supervisor", signal.SIGKILL)], "stopped": [("supervisor", signal.SIGSTOP)],
                "both killed": [("reaper", signal.SIGKILL), ("supervisor", signal.SIGKILL)]}
        for name, signals in acts.items():
            with self.subTest(name):
                for path in (pids_file, os.path.join(self.home, "supervisor.pid")):
                    if os.path.exists(path):
                        os.remove(path)
                project = s.invoke("project_create", {"title": "Cut off " + name, "agent": "claude"})["ok"]
                start_turn(s, project["id"])
                supervisor = int(wait_until(lambda: read_text(os.path.join(self.home, "supervisor.pid")),
                                            timeout=STEP, what="the agent's supervisor"))
                # Some steps of the chain have come and gone by now.
                wait_until(lambda: len((read_text(pids_file) or "").split()) >= 4, timeout=STEP,
                           what="the chain to run")
                # Signalled only as a supervisor below a reaper of the app's, each held by a pidfd.
                reaper = stat_fields(supervisor)[1]
                self.assertEqual(stat_fields(reaper)[1], app, "the supervisor is not below a reaper of the app's")
                self.assertTrue(cmdline(supervisor).startswith(cmdline(reaper).split("\0")[0]))
                fds = {"supervisor": os.pidfd_open(supervisor), "reaper": os.pidfd_open(reaper)}
                try:
                    for who, sig in signals:
                        signal.pidfd_send_signal(fds[who], sig)
                finally:
                    for fd in fds.values():
                        os.close(fd)
                reply = wait_until(lambda: s.script("return window.__zt_turn.reply || null"), timeout=TURN_END,
                                   what="the end of the turn")
                self.assertEqual(reply, {"ok": None})
                # Counted at once: by the time the turn has ended, nothing the agent started runs,
                # nor is left stopped.
                left = [int(p) for p in (read_text(pids_file) or "").split()]
                running = [p for p in left + [supervisor] if runs(p) and (
                    cmdline(p).find(scripts[0]) >= 0 or cmdline(p).find(scripts[1]) >= 0 or p == supervisor)]
                running += [p for p in processes_of(self.home, but=(self.session.driver.pid, app))
                            if not is_web_engine(p)]
                self.assertEqual([cmdline(p).replace("\0", " ") for p in running], [], "still running after the turn")
                done = s.script("return window.__zt_turn.messages.filter((m) => m.type === 'done')")
                self.assertEqual(done, [{"type": "done", "error": CUT_OFF, "cancelled": False}])
                chat = os.path.join(self.data, "projects", project["id"], ".zentrope", "chat.json")
                with open(chat) as f:
                    self.assertEqual(json.load(f)[-1]["text"], CUT_OFF)
                self.assertFalse(s.invoke("agent_running", {"projectId": project["id"]}).get("ok"))

    def test_opened_pages_leave_no_zombie_under_the_app(self):
        log = install_fake_opener(self.home)
        s = self.start_app({})
        app = self.app()
        urls = ["https://example.com/page-%d" % i for i in range(6)]
        for url in urls:
            s.script_async("const done = arguments[arguments.length - 1];"
                           "window.__ZT__.openUrl(arguments[0]).then(() => done(true), () => done(false));", url)
        self.assertEqual(sorted(opened_addresses(log, len(urls))), sorted(urls))
        # The fake browser has exited for each page by now; whatever stays a zombie of the app
        # would stay one for as long as the app runs.
        wait_until(lambda: all(not runs(p) for p in processes_of(self.home, but=(self.session.driver.pid, app))
                               if not is_web_engine(p)), timeout=STEP, what="the fake browsers to end")
        self.assertEqual(zombie_children(app), [])

    def test_the_dependency_status_leaves_nothing_running_or_writing(self):
        if not engine_installed():
            self.skipTest("no installed engine in " + ENGINE)
        os.makedirs(self.data, exist_ok=True)
        os.symlink(ENGINE, os.path.join(self.data, "engine"))
        s = self.start_app({"PATH": ":".join([NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")]),
                            "HYPERFRAMES_BROWSER_PATH": "/usr/bin/chromium"})
        app = self.app()
        # The page's own first request takes the probes started with the app: once the set-up
        # screen lists what it found, they have ended. Each request below probes afresh.
        wait_until(lambda: s.script("return !!document.querySelector('[data-testid=setup-row]')"),
                   timeout=2 * STEP, what="the page's dependency check")
        for round_ in ("start-up", "first", "second"):
            if round_ != "start-up":
                status = s.invoke("deps_status")
                self.assertIn("ok", status, status)
                self.assertTrue(status["ok"]["chrome"], status)
            before = tree_state(self.home)
            left = [p for p in processes_of(self.home, but=(self.session.driver.pid, app)) if not is_web_engine(p)]
            names = [read_text("/proc/%d/cmdline" % p).replace("\0", " ")[:120] for p in left]
            self.assertEqual(names, [], "%s status: still running" % round_)
            # Nothing of the probes is left that could write; the app itself writes nothing here
            # while it answers another call.
            s.invoke("settings_get")
            after = tree_state(self.home)
            changed = sorted(p for p in set(before) | set(after)
                             if before.get(p) != after.get(p) and "/.hyperframes/" in p)
            self.assertEqual(changed, [], "%s status: written after the answer" % round_)


if __name__ == "__main__":
    zt_driver.main()
