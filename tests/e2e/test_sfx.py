"""End-to-end test of the sound-effects library in the real app.

A loopback web service (Python's HTTP server over a folder) offers a catalogue and three
clips made by ffmpeg; the app reaches it through ZENTROPE_API_URL. Through the page the test
downloads the pack, plays a clip from the service before that, a downloaded clip and an own
clip (through the app's GStreamer source for file-asset addresses), and removes the own clip.
A pipe where a clip's part file goes ends the download with a sentence naming it, and Stop ends a download whose clip stalls half-way.

Usage: tests/e2e/run-e2e.sh test_sfx.py --binary build/dev/zentrope
"""
import functools
import http.server
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import ARTIFACTS, AppTestCase, Session, click_button, wait_until  # noqa: E402

STEP = 30.0
# "ztasset <path> bytes=<a>-<b> -> <status> <content-range>" per read of the media source.
READ_LINE = re.compile(r"(ztasset|ztapp) (\S+) bytes=(\d+)-(\d+) -> (\d+) ?(.*)$")


def make_clip(path, seconds, frequency):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=%d:duration=%s" % (frequency, seconds), path], check=True, timeout=120)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class StallingHandler(QuietHandler):
    """Serves the folder, but a file named in server.stalled sends its head and its first
    bytes, then nothing more until server.release is set."""

    def do_GET(self):
        name = self.path.rsplit("/", 1)[-1]
        if name not in self.server.stalled:
            return super().do_GET()
        with open(os.path.join(self.directory, "sfx", name), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:1000])
        self.wfile.flush()
        self.server.release.wait(300)


class SoundEffectsTest(AppTestCase):
    ARTIFACT_PREFIX = "sfx"

    def setUp(self):
        super().setUp()
        self.media_log = os.path.join(self.home, "media.log")
        site = os.path.join(self.home, "site")
        os.makedirs(os.path.join(site, "sfx"))
        files = []
        for i, (name, category) in enumerate([("Soft whoosh", "Whooshes"), ("Big boom", "Impacts"),
                                              ("Long riser", "Risers")], start=1):
            file = "clip-%d.wav" % i
            path = os.path.join(site, "sfx", file)
            make_clip(path, 3, 300 + 100 * i)
            files.append({"id": "clip-%d" % i, "name": name, "file": file, "category": category,
                          "seconds": 3, "bytes": os.path.getsize(path)})
        with open(os.path.join(site, "sfx", "manifest.json"), "w") as f:
            json.dump({"version": 1, "files": files}, f)
        self.clips = files
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                      functools.partial(StallingHandler, directory=site))
        self.server.daemon_threads = True
        self.server.stalled = set()
        self.server.release = threading.Event()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.service = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.own = os.path.join(self.home, "Door Knock.wav")
        make_clip(self.own, 3, 880)

    def tearDown(self):
        self.server.release.set()
        super().tearDown()
        self.server.shutdown()
        self.server.server_close()

    def collect_artifacts(self):
        if os.path.exists(self.media_log):
            shutil.copy(self.media_log, os.path.join(ARTIFACTS, "sfx-media.log"))

    def reads(self):
        if not os.path.exists(self.media_log):
            return []
        with open(self.media_log, errors="replace") as f:
            return [m.groups() for m in map(READ_LINE.search, f) if m]

    def asset_reads(self):
        return [r[1:] for r in self.reads() if r[0] == "ztasset"]

    def box_text(self, s):
        return s.script("const b = document.querySelector('[data-testid=sfx-box]'); return b && b.textContent;") or ""

    def plays(self, s, label, src_start):
        """Plays a clip with its list button; its player reaches a playable state, its time
        moves on, and nothing reports an error."""
        count = s.script("return window.__audios.length")
        click_button(s, "Play " + label, STEP)
        state = "const a = window.__audios[arguments[0]];" \
                "return a && {src: a.currentSrc, time: a.currentTime, ready: a.readyState," \
                " error: a.error && a.error.code, paused: a.paused, muted: a.muted};"
        try:
            first = wait_until(lambda: (lambda v: v if v and v["ready"] >= 2 and v["time"] > 0 else None)(
                s.script(state, count)), timeout=STEP, what="%s to start playing" % label)
        except AssertionError:
            raise AssertionError("%s did not start playing: %s, page error %r" % (
                label, s.script(state, count),
                s.script("const e = document.querySelector('.sfx-error'); return e && e.textContent"))) from None
        self.assertTrue(first["src"].startswith(src_start), first["src"])
        wait_until(lambda: s.script(state, count)["time"] > first["time"] + 0.2, timeout=STEP,
                   what="%s's time to advance" % label)
        self.assertIsNone(s.script(state, count)["error"])
        self.assertFalse(s.script("return !!document.querySelector('.sfx-error')"),
                         s.script("const e = document.querySelector('.sfx-error'); return e && e.textContent"))
        click_button(s, "Stop " + label, STEP)

    def test_download_listen_and_own_clips(self):
        env = {"ZENTROPE_API_URL": self.service, "GST_DEBUG": "ztsrc:5", "GST_DEBUG_NO_COLOR": "1",
               "GST_DEBUG_FILE": self.media_log}
        s = self.session = Session(self.home, env=env)
        added = s.invoke("sfx_add_custom", {"paths": [self.own, os.path.join(self.home, "notes.txt")]})
        self.assertEqual(added, {"ok": 1})

        # The page keeps every player the section makes, to watch its time.
        s.script("""
            const Native = window.Audio;
            window.__audios = [];
            window.Audio = function (src) { const a = new Native(src); window.__audios.push(a); return a; };""")
        click_button(s, "Settings", STEP)
        click_button(s, "Sound effects", STEP, until=lambda: s.script(
            "return !!document.querySelector('.settings-content[data-section=sounds]')"))
        wait_until(lambda: "3 sound effects, 1 MB to download once." in self.box_text(s), timeout=STEP,
                   what="the pack to be offered")

        # Not downloaded yet: the clip plays from the service.
        self.plays(s, "Big boom", self.service + "/sfx/clip-2.wav")

        click_button(s, "Download all", STEP)
        wait_until(lambda: "3 sound effects on your computer." in self.box_text(s), timeout=STEP,
                   what="the download to finish")
        library = os.path.join(self.data, "sfx")
        for clip in self.clips:
            self.assertEqual(os.path.getsize(os.path.join(library, clip["file"])), clip["bytes"])
        with open(os.path.join(library, "manifest.json")) as f:
            self.assertEqual(json.load(f)["files"], self.clips)

        self.plays(s, "Big boom", "ztasset://localhost/")
        self.plays(s, "Door Knock", "ztasset://localhost/")

        # Every read of the two files went through the file-asset handler with a byte range.
        reads = self.asset_reads()
        for name in ("clip-2.wav", "my-door-knock.wav"):
            mine = [r for r in reads if r[0].endswith(name)]
            self.assertTrue(mine, "no reads of %s were logged" % name)
            self.assertTrue(all(r[3] == "206" for r in mine), mine)

        # The file-asset scope holds for media: a file outside the data folder is refused.
        outside = os.path.join(self.home, "outside.wav")
        shutil.copy(self.own, outside)
        refused = s.script_async("""
            const done = arguments[arguments.length - 1];
            const a = new Audio(window.__ZT__.convertFileSrc(arguments[0]));
            a.onerror = () => done({error: a.error && a.error.code});
            a.oncanplay = () => done({loaded: true});
            a.load();""", outside)
        self.assertIn("error", refused)
        self.assertTrue(any(r[0].endswith("outside.wav") and r[3] == "403" for r in self.asset_reads()))

        # The page's own files reach the media player through the app scheme's handler too
        # (the page is no audio, so the player then gives up on it).
        s.script_async("""
            const done = arguments[arguments.length - 1];
            const a = new Audio('ztapp://localhost/index.html');
            a.onerror = () => done(true);
            a.oncanplay = () => done(false);
            a.load();""")
        wait_until(lambda: any(r[0] == "ztapp" and r[1] == "/index.html" and r[4] == "206" for r in self.reads()),
                   timeout=STEP, what="a ranged read of the app page through the media source")

        click_button(s, "Remove Door Knock", STEP)
        wait_until(lambda: not s.script(
            "return [...document.querySelectorAll('.sfx-name')].some((n) => n.textContent === 'Door Knock')"),
            timeout=STEP, what="the own clip to leave the list")
        custom = os.path.join(self.data, "sfx-custom")
        self.assertFalse(os.path.exists(os.path.join(custom, "my-door-knock.wav")))
        with open(os.path.join(custom, "manifest.json")) as f:
            self.assertEqual(json.load(f)["files"], [])
        s.screenshot(os.path.join(ARTIFACTS, "sfx-settings.png"))

    def open_section(self, s, settings, section):
        click_button(s, settings, STEP)
        click_button(s, section, STEP, until=lambda: s.script(
            "return !!document.querySelector('.settings-content[data-section=sounds]')"))

    def error_line(self, s):
        return s.script("const e = document.querySelector('.sfx-error'); return e && e.textContent;")

    def test_a_pipe_where_a_clip_goes_gets_a_sentence_and_stop_stops(self):
        # A pipe at the second clip's part file: opening it for writing would wait for a reader
        # for ever, and the download with it.
        library = os.path.join(self.data, "sfx")
        os.makedirs(library)
        part = os.path.join(library, "clip-2.wav.part")
        os.mkfifo(part)
        english = "Could not write %s: Not a regular file" % part
        s = self.session = Session(self.home, env={"ZENTROPE_API_URL": self.service})
        self.open_section(s, "Settings", "Sound effects")
        wait_until(lambda: "3 sound effects" in self.box_text(s), timeout=STEP, what="the pack to be offered")
        started = time.monotonic()
        click_button(s, "Download all", STEP)
        wait_until(lambda: self.error_line(s) == english, timeout=STEP, what="the sentence")
        print("the sentence came %.2f s after the click" % (time.monotonic() - started))
        # Nothing is left running: the next download is not refused as one already under way.
        # (The line is drawn afresh for each download, so a mark on this one tells them apart.)
        wait_until(lambda: "Continue download" in self.box_text(s), timeout=STEP, what="the first clip in place")
        s.script("document.querySelector('.sfx-error').dataset.seen = 'yes';")
        click_button(s, "Continue download", STEP)
        wait_until(lambda: s.script(
            "const e = document.querySelector('.sfx-error'); return !!e && !e.dataset.seen && e.textContent;")
            == english, timeout=STEP, what="the sentence of the second download")
        self.assertTrue(stat.S_ISFIFO(os.lstat(part).st_mode), "the pipe was replaced")

        # With the pipe gone and the service stalling half-way through the clip, Stop ends the
        # download.
        os.unlink(part)
        self.server.stalled.add("clip-2.wav")
        click_button(s, "Continue download", STEP)
        stop = wait_until(lambda: s.script(
            "return [...document.querySelectorAll('[data-testid=sfx-box] button')]"
            ".find((b) => b.textContent.trim() === 'Stop') || null"), timeout=STEP, what="the download to run")
        wait_until(lambda: os.path.exists(part) and os.path.getsize(part) > 0, timeout=STEP,
                   what="the stalled clip's first bytes")
        started = time.monotonic()
        s.cmd("POST", "/element/%s/click" % stop[zt_driver.ELEMENT], {})
        wait_until(lambda: "Continue download" in self.box_text(s), timeout=STEP, what="the download to stop")
        print("the download stopped %.2f s after Stop" % (time.monotonic() - started))
        self.assertFalse(os.path.exists(part))
        self.assertIsNone(self.error_line(s))


if __name__ == "__main__":
    zt_driver.main()
