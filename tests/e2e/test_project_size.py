"""End-to-end: a big project in the real app.

A history of 100 MB opens at its newest entries, and scrolling up brings older parts of it in
order; a composition file over its ceiling is named where the video would play; a project of
100,000 files leaves the list as soon as it is deleted, and its files go afterwards. Throughout,
the app answers other calls.

How fast is the benchmark's matter (tests/bench/projects_bench.py); here every wait has a
ceiling that only a hang reaches.

Usage: tests/e2e/run-e2e.sh test_project_size.py --binary build/dev/zentrope
"""
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import AppTestCase, leave_setup, wait_until  # noqa: E402

# How long one call or screen may take before the test gives up: reached only when it hangs.
CEILING = 300.0
HISTORY_ENTRIES = 25_000
ENTRY_TEXT = 4_000
FILES = 100_000
COMPOSITION_CEILING = 2_000_000


def entry(i):
    kind = "user" if i % 2 == 0 else "assistant"
    return {"id": "e%d" % i, "kind": kind, "text": ("Entry %d " % i) + "word " * (ENTRY_TEXT // 5),
            "activity": [] if kind == "user" else ["Built your video"], "at": i}


class ProjectSizeTest(AppTestCase):
    ARTIFACT_PREFIX = "project-size"

    def setUp(self):
        super().setUp()
        s = self.start_app()
        s.cmd("POST", "/timeouts", {"script": int(CEILING * 1000)})

    def project(self, title):
        s = self.session
        meta = s.invoke("project_create")["ok"]
        s.invoke("project_rename", {"id": meta["id"], "title": title})
        return meta["id"], os.path.join(self.data, "projects", meta["id"])

    def show(self, count):
        s = self.session
        s.script("location.reload()")

        def listed():
            try:
                return s.script("return document.querySelectorAll('[data-testid=project-list] li').length === %d" % count)
            except zt_driver.WebDriverError:
                return False
        wait_until(listed, timeout=CEILING, what="the project list")
        leave_setup(s, CEILING)

    def open_project(self, title):
        self.session.script(
            "[...document.querySelectorAll('[data-testid=project-list] button.project-open')]"
            ".find((b) => b.title === arguments[0]).click();", title)

    def shown_ids(self):
        return self.session.script(
            "return [...document.querySelectorAll('[data-testid=chat-entry] .entry-text')]"
            ".map((n) => n.textContent.split(' ')[1]);")

    def test_a_100_mb_history_opens_at_its_newest_entries(self):
        s = self.session
        pid, folder = self.project("Long history")
        with open(os.path.join(folder, ".zentrope", "chat.json"), "w") as f:
            json.dump([entry(i) for i in range(HISTORY_ENTRIES)], f, indent=2, ensure_ascii=False)
        self.assertGreaterEqual(os.path.getsize(os.path.join(folder, ".zentrope", "chat.json")), 100_000_000)
        self.project("Small")
        self.show(2)
        self.open_project("Long history")
        # While the history is read, the app answers.
        self.assertIn("ok", s.invoke("settings_get"))
        newest = str(HISTORY_ENTRIES - 1)
        wait_until(lambda: newest in (self.shown_ids() or []), timeout=CEILING, what="the newest entry")
        self.assertLessEqual(len(self.shown_ids()), 100, "only the newest part of the history came")

        # Scrolled back past what came first, an older part comes; in order, each entry once.
        while int(self.shown_ids()[0]) >= HISTORY_ENTRIES - 100:
            first = int(self.shown_ids()[0])
            s.script("document.querySelector('[data-testid=chat-log]').scrollTop = 0;")
            wait_until(lambda: int(self.shown_ids()[0]) < first, timeout=CEILING, what="older entries")
        ids = [int(i) for i in self.shown_ids()]
        self.assertEqual(ids, list(range(ids[0], HISTORY_ENTRIES)))

    def test_a_composition_file_over_its_ceiling_is_named(self):
        pid, folder = self.project("Picture inlined")
        picture = "data:image/png;base64," + "A" * COMPOSITION_CEILING
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write("<!doctype html><html><body><img src='%s'></body></html>" % picture)
        self.show(1)
        self.open_project("Picture inlined")
        wait_until(lambda: "index.html is larger than 2,000,000 bytes, so the preview leaves it out." in self.session.script(
            "const a = document.querySelector('[data-testid=preview-pane] [role=alert]'); return a ? a.innerText : '';"),
            timeout=CEILING, what="the sentence naming index.html")

    def test_a_project_of_100000_files_leaves_the_list_at_once(self):
        s = self.session
        pid, folder = self.project("Big")
        for i in range(FILES):
            sub = os.path.join(folder, "node_modules", "pkg%d" % (i // 1000))
            if i % 1000 == 0:
                os.makedirs(sub, exist_ok=True)
            with open(os.path.join(sub, "f%d.js" % i), "w") as f:
                f.write("x")
        self.show(1)
        self.assertEqual(s.invoke("project_delete", {"id": pid}), {"ok": None})
        self.assertEqual(s.invoke("projects_list"), {"ok": []})
        self.assertIn("ok", s.invoke("settings_get"))
        trash = os.path.join(self.data, "projects", ".trash")
        wait_until(lambda: not os.path.exists(folder) and os.path.isdir(trash) and not os.listdir(trash),
                   timeout=CEILING, interval=0.2, what="the project's files to go")


if __name__ == "__main__":
    zt_driver.main()
