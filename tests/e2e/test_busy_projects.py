"""End-to-end: a project that is busy or odd, in the real app.

A video deleted while its turn runs, and another while it renders, leaves the list without an
error in the page, and nothing of it stays under projects/: the fake agent and the fake engine,
told to stop, write into the project by the absolute paths they hold (a file, the renders folder),
and the deletion waits for their end before the folder moves. A history of 1,000 entries whose
first 50 are removed from outside while the log shows part of it shows, once scrolled to the top,
the 950 entries that are left, each once.

Usage: tests/e2e/run-e2e.sh test_busy_projects.py --binary build/dev/zentrope
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import ELEMENT, AppTestCase, click_button, leave_setup, wait_until  # noqa: E402
from test_flow import NODE_BIN  # noqa: E402
from test_reload import engine_version  # noqa: E402

STEP = 90.0
ENTER = "\ue007"

# Streams a line of reply and waits; told to stop, writes into the project by its absolute path.
FAKE_CLAUDE = """#!/bin/sh
if [ "$1" = --version ]; then echo "2.1.0 (Claude Code)"; exit 0; fi
dir=$(pwd)
cat > /dev/null
trap 'mkdir -p "$dir/renders/late"; echo late > "$dir/late.txt"; exit 0' TERM
echo '{"type":"system","session_id":"s"}'
echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Working on it."}]}}'
while :; do sleep 0.05; done
"""

# Reports progress and waits; told to stop, makes the output's folder again and writes the output.
FAKE_ENGINE = """
import fs from "node:fs";
import path from "node:path";
const args = process.argv.slice(2);
if (args[0] !== "render") process.exit(0);
const out = args[args.indexOf("-o") + 1];
process.on("SIGTERM", () => {
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, "late");
  process.exit(0);
});
console.log('@hf-progress {"code":"capture","pct":40}');
setInterval(() => {}, 1000);
"""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)


def entry(i):
    kind = "user" if i % 2 == 0 else "assistant"
    return {"id": "e%d" % i, "kind": kind, "text": "Entry %d" % i, "activity": [], "at": i}


class BusyProjectsTest(AppTestCase):
    ARTIFACT_PREFIX = "busy-projects"

    def start(self):
        bin_dir = os.path.join(self.home, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "claude"), "w") as f:
            f.write(FAKE_CLAUDE)
        os.chmod(os.path.join(bin_dir, "claude"), 0o755)
        engine = os.path.join(self.data, "engine", "node_modules", "hyperframes")
        os.makedirs(os.path.join(engine, "bin"))
        with open(os.path.join(engine, "package.json"), "w") as f:
            json.dump({"name": "hyperframes", "version": engine_version()}, f)
        with open(os.path.join(engine, "bin", "hyperframes.mjs"), "w") as f:
            f.write(FAKE_ENGINE)
        s = self.start_app({"PATH": ":".join([bin_dir, NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")])})
        s.cmd("POST", "/timeouts", {"script": int(STEP * 1000)})
        leave_setup(s, STEP)
        return s

    def projects_folder(self):
        return sorted(os.listdir(os.path.join(self.data, "projects")))

    def toast(self):
        return self.session.script("const t = document.querySelector('.toast'); return t ? t.textContent : null;")

    def delete_shown(self, title):
        """Deletes the project titled `title` as a user does: its row's delete button, then Yes."""
        s = self.session
        s.script("[...document.querySelectorAll('[data-testid=project-list] li')]"
                 ".find((li) => li.querySelector('.project-open')?.title === arguments[0])"
                 ".querySelector('button[aria-label^=\"Delete\"]').click();", title)
        win = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Delete video$").stdout.split(),
                         timeout=STEP, what="the question")[0]

        def answer():
            xdotool("windowfocus", "--sync", win)
            xdotool("key", "--clearmodifiers", "alt+y")
            return not xdotool("search", "--onlyvisible", "--name", "^Delete video$").stdout.split()
        wait_until(answer, timeout=STEP, interval=1.0, what="the question to be answered")

    def expect_gone_without_a_word(self, pid):
        s = self.session
        wait_until(lambda: s.invoke("projects_list")["ok"] == [] and
                   s.script("return document.querySelectorAll('[data-testid=project-list] li').length") == 0,
                   timeout=STEP, what="the project to leave the list")
        trash = os.path.join(self.data, "projects", ".trash")
        wait_until(lambda: self.projects_folder() == [".trash"] and not os.listdir(trash), timeout=STEP,
                   what="nothing left under projects/ (%s)" % self.projects_folder())
        # Whatever the ended work's answers brought has come by now: no error came with them.
        s.invoke("settings_get")
        self.assertIsNone(self.toast())
        self.assertFalse(os.path.exists(os.path.join(self.data, "projects", pid)))

    def test_deleting_a_video_mid_turn_shows_no_error_and_leaves_nothing(self):
        s = self.start()
        click_button(s, "New video", STEP)
        pid = wait_until(lambda: (s.invoke("projects_list")["ok"] or [{}])[0].get("id"), timeout=STEP,
                         what="the new project")
        composer = wait_until(lambda: s.script(
            "const t = document.querySelector('.composer textarea'); return t && !t.disabled ? t : null;"),
            timeout=STEP, what="the composer")
        s.cmd("POST", "/element/%s/value" % composer[ELEMENT], {"text": "Make a title card" + ENTER})
        wait_until(lambda: s.script("const l = document.querySelector('[data-testid=live-turn]');"
                                    "return l ? l.textContent : '';").startswith("Working on it."),
                   timeout=STEP, what="the running turn")
        self.delete_shown("New video")  # the sidebar shows the title the turn gives once the turn ends
        self.expect_gone_without_a_word(pid)

    def test_deleting_a_video_mid_render_shows_no_error_and_leaves_nothing(self):
        s = self.start()
        meta = s.invoke("project_create")["ok"]
        pid = meta["id"]
        with open(os.path.join(self.data, "projects", pid, "index.html"), "w") as f:
            f.write("<!doctype html><html><body><p>Title</p></body></html>")
        s.script("location.reload()")
        leave_setup(s, STEP)
        wait_until(lambda: s.script("const b = document.querySelector('.render-save'); return !!b && !b.disabled;"),
                   timeout=STEP, what="Save to publish")
        s.script("document.querySelector('.render-save').click()")
        wait_until(lambda: "40%" in (s.script("const r = document.querySelector('.render-bar');"
                                              "return r ? r.textContent : '';") or ""),
                   timeout=STEP, what="the running render")
        self.delete_shown("New video")
        self.expect_gone_without_a_word(pid)

    def test_a_history_changed_from_outside_shows_each_entry_once(self):
        s = self.start()
        meta = s.invoke("project_create")["ok"]
        s.invoke("project_rename", {"id": meta["id"], "title": "Long talk"})
        chat = os.path.join(self.data, "projects", meta["id"], ".zentrope", "chat.json")
        with open(chat, "w") as f:
            json.dump([entry(i) for i in range(1000)], f, indent=2)
        s.script("location.reload()")
        leave_setup(s, STEP)
        shown = ("return [...document.querySelectorAll('[data-testid=chat-entry] .entry-text')]"
                 ".map((n) => n.textContent.split(' ')[1]);")
        wait_until(lambda: (s.script(shown) or [None])[-1] == "999", timeout=STEP, what="the newest entries")
        # One older window in from the back end (the newest holds 900 to 999), then the first 50
        # entries go from outside.
        def older_window():
            s.script("document.querySelector('[data-testid=chat-log]').scrollTop = 0;")
            return int(s.script(shown)[0]) < 900
        wait_until(older_window, timeout=STEP, interval=0.3, what="an older part")
        with open(chat + ".new", "w") as f:
            json.dump([entry(i) for i in range(50, 1000)], f, indent=2)
        os.replace(chat + ".new", chat)

        def at_the_top():
            s.script("document.querySelector('[data-testid=chat-log]').scrollTop = 0;")
            return s.script("return document.querySelectorAll('[data-testid=chat-older]').length === 0 &&"
                            " document.querySelectorAll('[data-testid=chat-entry]').length >= 950")
        try:
            wait_until(at_the_top, timeout=STEP, interval=0.3, what="the top of the history")
        except AssertionError:
            ids = s.script(shown)
            print("shown", len(ids), ids[:5], ids[-5:], len(set(ids)),
                  s.script("return document.querySelectorAll('[data-testid=chat-older]').length"), file=sys.stderr)
            raise
        ids = [int(i) for i in s.script(shown)]
        self.assertEqual(ids, list(range(50, 1000)))
        self.assertIsNone(self.toast())


if __name__ == "__main__":
    zt_driver.main()
