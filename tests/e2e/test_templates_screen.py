"""End-to-end test of the templates screen in the real app: the cards' posters and clips (the
page's own media, played by the web view's GStreamer), then a copy that opens and plays.

Usage: tests/e2e/run-e2e.sh test_templates_screen.py --binary build/dev/zentrope
(run-e2e.sh gives the run its own display, session bus and loopback-only network).
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import ARTIFACTS, AppTestCase, Session, enter_composition, wait_until  # noqa: E402

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
# How long a step may take before the test gives up; generous for a loaded machine, and
# reached only when something is broken.
STEP = 45.0
IDS = ["demodex", "outspend", "hundred-users", "app-stores", "three-paths", "space-pullback",
       "jury-trial", "world-idea", "every-rep"]
# The template copied: its composition uses a font of its own and no three.js.
COPIED = ("hundred-users", "Find 100 users")


class TemplatesTest(AppTestCase):
    ARTIFACT_PREFIX = "templates-screen"

    def collect_artifacts(self):
        log = os.path.join(self.home, "driver.log")
        if os.path.exists(log):
            shutil.copy(log, os.path.join(ARTIFACTS, "templates-screen-driver.log"))

    def element(self, script, *args, what):
        found = wait_until(lambda: self.session.script(script, *args), timeout=STEP, what=what)
        self.assertIn(ELEMENT, found, found)
        return found

    def click(self, element):
        self.session.cmd("POST", "/element/%s/click" % element[ELEMENT], {})

    def pointer_to(self, element):
        """Moves the pointer over the element's centre, as a mouse would (scrolled into view first)."""
        self.session.script("arguments[0].scrollIntoView({block: 'center'});", element)
        self.session.cmd("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": element, "x": 0, "y": 0}]}]})

    def clip_time(self, index):
        return self.session.script(
            "const v = document.querySelectorAll('.template-card video')[arguments[0]];"
            "return {time: v.currentTime, paused: v.paused, error: v.error && v.error.code};", index)

    def advances(self, read):
        """Two readings a moment apart, the later one ahead (a loop back to the start is read again)."""
        first = read()
        wait_until(lambda: read() != first, timeout=STEP, what="time to move")
        return read() > first

    def test_cards_play_on_hover_and_a_copy_opens_and_plays(self):
        s = self.session = Session(self.home)
        wait_until(lambda: s.script("return !!document.querySelector('.frame')"), timeout=STEP,
                   what="the page to start")
        self.click(self.element(
            "return [...document.querySelectorAll('.sidebar button')]"
            ".find((b) => b.textContent.trim() === 'Templates') || null;", what="the Templates button"))
        wait_until(lambda: s.script("return document.querySelectorAll('.template-card').length") == 9,
                   timeout=STEP, what="nine cards")
        self.assertEqual(s.script("return [...document.querySelectorAll('.template-card')]"
                                  ".map((c) => c.dataset.template);"), IDS)

        # Every poster loads from the page's own files.
        posters = s.script_async("""
            const done = arguments[arguments.length - 1];
            Promise.all([...document.querySelectorAll('.template-card video')].map((v) => {
              const img = new Image();
              img.src = v.poster;
              return img.decode().then(() => [img.naturalWidth, img.naturalHeight], (e) => String(e));
            })).then(done);
        """)
        for size in posters:
            self.assertIsInstance(size, list, posters)
            self.assertEqual(size[0] * 16, size[1] * 9, posters)
        s.screenshot(os.path.join(ARTIFACTS, "templates-screen.png"))

        # A clip plays while the pointer is over it and stops when it leaves.
        card = 3
        self.assertTrue(self.clip_time(card)["paused"])
        frame = self.element("return document.querySelectorAll('.template-frame')[arguments[0]];", card,
                             what="the card's clip")
        self.pointer_to(frame)
        wait_until(lambda: self.advances(lambda: self.clip_time(card)["time"]), timeout=STEP,
                   what="the hovered clip to play")
        self.assertIsNone(self.clip_time(card)["error"])
        self.pointer_to(self.element("return document.querySelector('.templates-head h2');", what="the heading"))
        wait_until(lambda: self.clip_time(card)["paused"], timeout=STEP, what="the clip to pause")

        # Use one: the new project opens in the studio and its composition plays in the preview.
        template_id, title = COPIED
        self.click(self.element(
            "return document.querySelector(`.template-card[data-template='${arguments[0]}'] button`);",
            template_id, what="its Use template button"))
        wait_until(lambda: s.script("return document.querySelector('.title-bar').textContent") == title,
                   timeout=STEP, what="the new project to load")
        self.assertFalse(s.script("return !!document.querySelector('.templates-screen')"))
        projects = s.invoke("projects_list")["ok"]
        self.assertEqual([p["title"] for p in projects], [title])
        folder = os.path.join(self.data, "projects", projects[0]["id"])
        self.assertTrue(os.path.isfile(os.path.join(folder, "assets", "fonts", "plus-jakarta-sans.woff2")))

        enter_composition(s, STEP)
        self.assertTrue(s.script("return !!document.querySelector('[data-composition-id=main]')"))
        s.cmd("POST", "/frame/parent", {})
        player_time = lambda: s.script("return document.querySelector('hyperframes-player').currentTime;")
        wait_until(lambda: self.advances(player_time), timeout=STEP, what="the composition to play")
        s.cmd("POST", "/frame", {"id": None})
        self.assertFalse(s.script("return !!document.querySelector('[data-testid=preview-pane] [role=alert]')"))
        self.assertFalse(s.script("return !!document.querySelector('.toast')"))
        s.screenshot(os.path.join(ARTIFACTS, "templates-screen-copied.png"))


if __name__ == "__main__":
    zt_driver.main()
