"""End-to-end: a bad file in a project never freezes the app.

The agent can leave anything in its project: here a pipe, a link to /dev/zero and a sparse
file of 2 GiB take the place of one project's project.json, another's chat.json and a third's
CLAUDE.md, and the app is started on them. The page paints, and every call answers: the
project list (without the project whose project.json is bad), the loads of the bad projects
with a sentence that names the file, the load of a healthy project, and a chat turn in the
project whose guide is bad (a fake `claude` on PATH), which puts the guide back. Nothing of
the bad project.json and chat.json is changed. A second case starts the app on a data folder
whose settings, account and remembered status are pipes.

Each call's answer time, measured in the page, is printed; a call that never answers fails the
test at the WebDriver script ceiling.

Usage: tests/e2e/run-e2e.sh test_bad_files.py --binary build/dev/zentrope
"""
import json
import os
import stat
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import AppTestCase, Session, wait_until  # noqa: E402
from test_flow import NODE_BIN, REPLY, write_turn_claude  # noqa: E402
from test_shutdown import app_pid  # noqa: E402

# How long one call or screen may take before the test gives up: reached only when it hangs.
CEILING = 60.0
SPARSE = 2 << 30
KINDS = ("a pipe", "a link to /dev/zero", "a sparse 2 GiB file")


def make_bad(path, kind):
    if os.path.lexists(path):
        os.remove(path)
    if kind == "a pipe":
        os.mkfifo(path)
    elif kind == "a link to /dev/zero":
        os.symlink("/dev/zero", path)
    else:
        with open(path, "wb") as f:
            f.truncate(SPARSE)


def identity(path):
    st = os.lstat(path)
    return (st.st_mode, st.st_ino, st.st_size)


def write_claude(bin_dir, home):
    write_turn_claude(bin_dir, home, "sess-bad-files")


class BadFilesTest(AppTestCase):
    ARTIFACT_PREFIX = "bad-files"

    def start(self, env):
        """Starts the app; returns the seconds until its first screen (studio or set-up) showed."""
        self.session = s = Session(self.home, env=env)
        s.cmd("POST", "/timeouts", {"script": int(CEILING * 1000)})
        started = s.script("return performance.now()")
        wait_until(lambda: s.script("return !!document.querySelector('.setup, .studio')"), timeout=CEILING,
                   what="the first screen")
        return (s.script("return performance.now()") - started) / 1000.0

    def close(self):
        """Closes the app and waits for it to end: one that is still ending would take the next
        start as a second launch and hand it over."""
        app = app_pid(self.home, but=(self.session.driver.pid,))
        self.session.close()
        self.session = None
        if app:
            wait_until(lambda: not os.path.exists("/proc/%d" % app), timeout=CEILING, what="the app to end")

    def call(self, name, args=None, channel=False):
        """Calls a command from the page; (outcome, seconds), timed in the page."""
        outcome = self.session.script_async(
            "const done = arguments[arguments.length - 1];"
            "const args = arguments[1];"
            "if (arguments[2]) args.onEvent = new window.__ZT__.Channel(() => {});"
            "const t0 = performance.now();"
            "window.__ZT__.invoke(arguments[0], args).then("
            " (v) => done({ok: v === undefined ? null : v, ms: performance.now() - t0}),"
            " (e) => done({error: String(e && e.message), ms: performance.now() - t0}));",
            name, args or {}, channel)
        return outcome, outcome.pop("ms") / 1000.0

    def report(self, kind, rows):
        print("\n%s:" % kind)
        for what, seconds, answer in rows:
            print("  %-34s %7.3f s  %s" % (what, seconds, answer))
        sys.stdout.flush()

    def test_bad_project_files_never_freeze_the_app(self):
        bin_dir = os.path.join(self.home, "bin")
        write_claude(bin_dir, self.home)
        env = {"PATH": ":".join([bin_dir, NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")])}
        self.start(env)
        ids = {}
        for name in ("good", "meta", "chat", "guide"):
            ids[name] = self.session.invoke("project_create")["ok"]["id"]
        self.close()
        folder = {name: os.path.join(self.data, "projects", pid) for name, pid in ids.items()}
        meta = os.path.join(folder["meta"], ".zentrope", "project.json")
        chat = os.path.join(folder["chat"], ".zentrope", "chat.json")
        guide = os.path.join(folder["guide"], "CLAUDE.md")
        with open(os.path.join(folder["good"], "CLAUDE.md"), encoding="utf-8") as f:
            guide_text = f.read()

        for kind in KINDS:
            with self.subTest(kind):
                for path in (meta, chat, guide):
                    make_bad(path, kind)
                before = {path: identity(path) for path in (meta, chat)}
                rows = [("first screen after the page ran", self.start(env), "")]

                listed, took = self.call("projects_list")
                rows.append(("projects_list", took, "%d projects" % len(listed.get("ok") or [])))
                self.assertEqual(sorted(p["id"] for p in listed["ok"]),
                                 sorted(ids[n] for n in ("good", "chat", "guide")))

                too_large = kind == "a sparse 2 GiB file"
                for name, path, ceiling in (("meta", meta, "4 MiB"), ("chat", chat, "256 MiB")):
                    loaded, took = self.call("project_load", {"id": ids[name]})
                    rows.append(("project_load, bad %s" % os.path.basename(path), took, loaded.get("error")))
                    why = " is larger than %s." % ceiling if too_large else " is not a regular file."
                    self.assertEqual(loaded, {"error": path + why})

                loaded, took = self.call("project_load", {"id": ids["good"]})
                rows.append(("project_load, healthy project", took, "ok" if "ok" in loaded else loaded))
                self.assertEqual(loaded["ok"]["meta"]["id"], ids["good"])

                sent, took = self.call("agent_send", {"projectId": ids["guide"], "prompt": "hello"}, channel=True)
                rows.append(("agent_send, bad CLAUDE.md", took, "ok" if "ok" in sent else sent))
                self.assertEqual(sent, {"ok": None})
                # The guide is back, as a file of its own, and the turn ran.
                self.assertFalse(os.path.islink(guide))
                with open(guide, encoding="utf-8") as f:
                    self.assertEqual(f.read(), guide_text)
                loaded, took = self.call("project_load", {"id": ids["guide"]})
                rows.append(("project_load, after the turn", took, "ok" if "ok" in loaded else loaded))
                self.assertIn(REPLY, json.dumps(loaded["ok"]["chat"]))

                # The studio is there and lists the projects that read.
                s = self.session
                zt_driver.leave_setup(s, CEILING)
                wait_until(lambda: len(s.script("return [...document.querySelectorAll('.project-list .project-title')]"))
                           == 3, timeout=CEILING, what="the three readable projects in the sidebar")
                self.report(kind, rows)

                for path, was in before.items():
                    self.assertEqual(identity(path), was, path + " was changed")
                self.close()

    def test_bad_stored_files_at_start_give_defaults(self):
        os.makedirs(self.data, exist_ok=True)
        for name in ("settings.json", "account.json", "deps-status.json"):
            make_bad(os.path.join(self.data, name), "a pipe")
        rows = [("first screen after the page ran", self.start({}), "")]
        settings, took = self.call("settings_get")
        rows.append(("settings_get", took, settings))
        self.assertEqual(settings, {"ok": {"agent": "claude", "claudeModel": "", "codexModel": "",
                                           "renderQuality": "looks"}})
        account, took = self.call("account_status")
        rows.append(("account_status", took, account))
        self.assertEqual(account, {"ok": {"connected": False, "email": None, "keyHint": None}})
        # Null, or what the check that start-up began when nothing was known has remembered since.
        known, took = self.call("deps_last_known")
        rows.append(("deps_last_known", took, "answered" if "ok" in known else known))
        self.assertIn("ok", known)
        self.report("pipes in the data folder", rows)
        # Left as they were (the status is remembered anew once the page has checked).
        for name in ("settings.json", "account.json"):
            self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(self.data, name)).st_mode), name)


if __name__ == "__main__":
    zt_driver.main()
