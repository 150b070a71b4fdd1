"""End-to-end test of the two narrated templates in the real app's preview: each plays
without a problem, its voice loads through the preview scheme, and the caption at chosen
times is the one its table gives, also after seeking backwards.

Usage: tests/e2e/run-e2e.sh test_narrated_templates.py --binary build/dev/zentrope
(run-e2e.sh gives the run its own display, session bus and loopback-only network).
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "templates"))
import zt_driver  # noqa: E402
from zt_driver import ARTIFACTS, AppTestCase, Session, enter_composition, open_studio, wait_until  # noqa: E402
from test_narration import read_table  # noqa: E402

TEMPLATES = os.path.join(HERE, "..", "..", "templates")
# How long a step may take before the test gives up; generous for a loaded machine, and
# reached only when something is broken.
STEP = 60.0
CAPTION_HOLD = 1.6

# Inside the composition: the timeline's time and what the captions show.
READ_DEMODEX = """
const shown = [...document.querySelectorAll('.chunk')].filter(c => getComputedStyle(c).visibility === 'visible');
return {time: window.__timelines.main.time(),
        chunks: shown.map(c => [...c.querySelectorAll('.word')].map(w => w.textContent))};
"""
READ_OUTSPEND = """
const c = document.getElementById('caption');
return {time: window.__timelines.main.time(), word: c.textContent, opacity: Number(getComputedStyle(c).opacity)};
"""

# In the host page: whether the player has stopped waiting for the media and its loading
# layer has faded out.
COVERED = """
const p = document.querySelector('hyperframes-player');
const layer = p.shadowRoot && p.shadowRoot.querySelector('[aria-label="Loading assets"]');
const gone = !layer || ['0', ''].includes(getComputedStyle(layer).opacity) || getComputedStyle(layer).display === 'none'
  || getComputedStyle(layer).visibility === 'hidden';
return !p.hasAttribute('assets-loading') && gone;
"""


def moments(words, fractions=(0.15, 0.5, 0.85)):
    """Three times well inside a word each, after its fade-in and before the next word:
    the first word from each fraction of the narration on that is followed by a gap."""
    out = []
    for f in fractions:
        i = int(len(words) * f)
        while words[i + 1]["t"] - words[i]["t"] < 0.45:
            i += 1
        out.append((round(words[i]["t"] + 0.3, 3), i))
    return out


class NarratedTemplatesTest(AppTestCase):
    ARTIFACT_PREFIX = "narrated"

    def open_template(self, name):
        """Makes a project holding the template's files and switches WebDriver into the
        player's frame once the composition is there."""
        s = self.session = Session(self.home)
        project = s.invoke("project_create")["ok"]
        folder = os.path.join(self.data, "projects", project["id"])
        # Shared fonts are links inside the source tree; a project gets the files themselves.
        shutil.copytree(os.path.join(TEMPLATES, name), folder, dirs_exist_ok=True)
        open_studio(s, STEP)
        enter_composition(s, STEP)
        wait_until(lambda: s.script("return !!(window.__timelines && window.__timelines.main)"),
                   timeout=STEP, what="the timeline")
        # The preview plays a composition once it has found its timeline, which a template that
        # builds itself in slices registers late: a seek made before would be overtaken by it.
        s.cmd("POST", "/frame/parent", {})
        wait_until(lambda: s.script("return !document.querySelector('hyperframes-player').paused"),
                   timeout=STEP, what="the preview to play")
        inner = s.script("return document.querySelector('hyperframes-player').shadowRoot.querySelector('iframe');")
        s.cmd("POST", "/frame", {"id": inner})
        return s

    def seek(self, s, time):
        """Seeks with the player's own control, as a user's click on its bar does."""
        s.cmd("POST", "/frame/parent", {})
        inner = s.script("const p = document.querySelector('hyperframes-player'); p.pause(); p.seek(arguments[0]);"
                         "return p.shadowRoot.querySelector('iframe');", time)
        s.cmd("POST", "/frame", {"id": inner})

    def check_timeline_and_voice(self, s, duration):
        self.assertAlmostEqual(s.script("return window.__timelines.main.duration()"), duration, places=3)
        voice = wait_until(lambda: s.script(
            "const v = document.getElementById('voice');"
            "return v.readyState >= 1 && {duration: v.duration, error: v.error && v.error.code};"),
            timeout=STEP, what="the voice to load")
        self.assertIsNone(voice["error"])
        self.assertAlmostEqual(voice["duration"], duration, delta=0.1)

    def check_no_alert(self, s, name):
        # After a seek the player covers the picture until the voice can play again there.
        s.cmd("POST", "/frame/parent", {})
        wait_until(lambda: s.script(COVERED), timeout=STEP, what="the player to show the picture")
        s.cmd("POST", "/frame", {"id": None})
        # The app at the last seek, for a person to look at.
        s.screenshot(os.path.join(ARTIFACTS, "narrated-%s.png" % name))
        self.assertFalse(s.script("return !!document.querySelector('[data-testid=preview-pane] [role=alert]')"),
                         s.script("const a = document.querySelector('[data-testid=preview-pane] [role=alert]');"
                                  "return a && a.textContent;"))

    def check_captions(self, s, read, shown, expected):
        """Seeks forward through the three moments, then back to the first; at each the
        caption `shown` reads must be what `expected` takes from the table."""
        points = moments(self.words)
        for time, index in points + [points[0]]:
            self.seek(s, time)
            seen = wait_until(lambda: (lambda r: r if abs(r["time"] - time) < 0.05 else None)(s.script(read)),
                              timeout=STEP, what="the timeline at %.3f s" % time)
            self.assertEqual(shown(seen), expected(index), (time, seen))

    def test_demodex_shows_the_chunk_of_the_time(self):
        table = read_table("demodex")
        self.words = [w for sentence in table for w in sentence["words"]]
        s = self.open_template("demodex")
        self.assertEqual(s.script("return document.documentElement.lang"), "es")
        self.check_timeline_and_voice(s, 52.85)

        # exactly one chunk shows: the one of the word spoken at that time
        self.check_captions(s, READ_DEMODEX, lambda seen: seen["chunks"],
                            lambda i: [[w["w"] for w in self.words if w["c"] == self.words[i]["c"]]])
        self.check_no_alert(s, "demodex")

    def test_outspend_shows_the_word_of_the_time(self):
        table = read_table("outspend")
        self.words = [w for sentence in table for w in sentence["words"]]
        s = self.open_template("outspend")
        self.assertEqual(s.script("return document.documentElement.lang"), "en")
        self.check_timeline_and_voice(s, 121.6)
        fonts = s.script_async("const done = arguments[arguments.length - 1];"
                               "document.fonts.ready.then(() => done([...document.fonts]"
                               ".filter(f => f.status === 'loaded').map(f => f.family.replace(/\"/g, ''))));")
        self.assertEqual(sorted(set(fonts)), ["Instrument Serif", "Inter"])

        # the word spoken at that time, faded in completely
        self.check_captions(s, READ_OUTSPEND, lambda seen: (seen["word"], seen["opacity"] > 0.99),
                            lambda i: (self.words[i]["w"], True))
        self.check_no_alert(s, "outspend")


if __name__ == "__main__":
    zt_driver.main()
