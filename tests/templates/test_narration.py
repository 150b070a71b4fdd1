"""The narrated templates' caption tables and voices agree with each other and with the
video: every caption word is spoken inside the narration and in order, the scenes follow
the sentences, the voice is AAC of exactly the video's length, and it pauses as a speaker
does rather than padding every sentence with the same long silence.

Usage: python3 tests/templates/test_narration.py
"""
import importlib.util
import json
import os
import re
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree free of caches

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# id, duration of the record, size the voice should be about, in bytes
TEMPLATES = [("demodex", 52.85, 1_000_000), ("outspend", 121.6, 2_000_000)]


def load_script():
    record = importlib.util.spec_from_file_location("narration", os.path.join(ROOT, "scripts", "template-narration.py"))
    module = importlib.util.module_from_spec(record)
    record.loader.exec_module(module)
    return module


def read_table(name):
    """The NARRATION table of a template's motion.js, between its marker lines."""
    with open(os.path.join(ROOT, "templates", name, "motion.js"), encoding="utf-8", newline="") as f:
        text = f.read()
    match = re.search(r"// narration:begin[^\n]*\n\s*const NARRATION = (.*?);\r?\n// narration:end", text, re.S)
    if not match:
        raise AssertionError(name + "/motion.js has no narration table")
    return json.loads(match.group(1))


def silences(path, shortest):
    """(start, end) of each stretch of the voice below -40 dBFS lasting at least shortest
    seconds, by ffmpeg's silencedetect."""
    log = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af",
                          "silencedetect=noise=-40dB:d=%s" % shortest, "-f", "null", "-"],
                         capture_output=True, text=True, check=True, timeout=120).stderr
    starts = [float(v) for v in re.findall(r"silence_start: (-?[\d.]+)", log)]
    ends = [float(v) for v in re.findall(r"silence_end: ([\d.]+)", log)]
    return list(zip(starts, ends))


def pause_between(quiet, before, after):
    """The length of the silence between two words (the end of one, the start of the next),
    0 when there is none."""
    overlapping = [(a, b) for a, b in quiet if a < after["t"] and b > before["e"]]
    return max((b - a for a, b in overlapping), default=0.0)


def root_duration(name):
    with open(os.path.join(ROOT, "templates", name, "index.html"), encoding="utf-8") as f:
        return float(re.search(r'id="root"[^>]*data-duration="([^"]+)"', f.read()).group(1))


class CaptionTableTest(unittest.TestCase):
    def test_words_are_spoken_in_order_inside_the_narration(self):
        for name, duration, _ in TEMPLATES:
            with self.subTest(name):
                self.assertEqual(root_duration(name), duration)
                words = [w for s in read_table(name) for w in s["words"]]
                self.assertGreater(len(words), 50)
                previous = 0.0
                for w in words:
                    self.assertTrue(w["w"].strip(), w)
                    self.assertGreater(w["t"], previous, w)
                    self.assertGreater(w["e"], w["t"], w)
                    previous = w["t"]
                self.assertGreater(words[0]["t"], 0.0)
                # The last word ends before the video does.
                self.assertLess(words[-1]["e"], duration)

    def test_scenes_change_on_every_sentence_and_cover_the_video(self):
        for name, duration, _ in TEMPLATES:
            with self.subTest(name):
                sentences = read_table(name)
                self.assertEqual(sentences[0]["start"], 0)
                for s, after in zip(sentences, sentences[1:] + [None]):
                    end = s["start"] + s["duration"]
                    self.assertGreater(s["duration"], 0)
                    # a scene holds its own sentence's words and no others
                    self.assertLessEqual(s["start"], s["words"][0]["t"])
                    self.assertLess(s["words"][-1]["t"], end)
                    self.assertAlmostEqual(end, after["start"] if after else duration, places=3)

    def test_tables_hold_the_scripts_words(self):
        """The committed tables were made from the script as it stands: each sentence's
        caption words are the script's, highlights included."""
        script = load_script()
        for name, _, _ in TEMPLATES:
            with self.subTest(name):
                sentences = read_table(name)
                record = script.TEMPLATES[name]
                self.assertEqual(len(sentences), len(record["sentences"]))
                for text, s in zip(record["sentences"], sentences):
                    self.assertEqual([w["w"] for w in s["words"]], [w for w, _ in script.plain_words(text)])
                    if name == "demodex":
                        self.assertEqual([bool(w.get("hi")) for w in s["words"]], [hi for _, hi in script.plain_words(text)])

    def test_demodex_chunks_are_consecutive_and_short(self):
        words = [w for s in read_table("demodex") for w in s["words"]]
        chunks = [w["c"] for w in words]
        self.assertEqual(chunks[0], 0)
        for a, b in zip(chunks, chunks[1:]):
            self.assertIn(b - a, (0, 1))
        for c in set(chunks):
            self.assertLessEqual(chunks.count(c), 3)
        self.assertTrue(any(w.get("hi") for w in words))

    def test_highlights_cover_whole_phrases(self):
        words = load_script().plain_words("Tu cara tendrá *vida propia*. Allí comen *sebo*, la grasa.")
        self.assertEqual(words, [("Tu", False), ("cara", False), ("tendrá", False), ("vida", True),
                                 ("propia.", True), ("Allí", False), ("comen", False), ("sebo,", True),
                                 ("la", False), ("grasa.", False)])


class PauseTest(unittest.TestCase):
    """Pauses follow the punctuation and stay short; only the beats a script lists run long."""

    def test_no_long_pause_but_the_listed_beats(self):
        script = load_script()
        for name, _, _ in TEMPLATES:
            with self.subTest(name):
                sentences = read_table(name)
                beats = [sentences[k]["words"][0]["t"] for k in script.TEMPLATES[name].get("beats", ())]
                first, last = sentences[0]["words"][0]["t"], sentences[-1]["words"][-1]["e"]
                path = os.path.join(ROOT, "templates", name, "assets", "voice.m4a")
                for a, b in silences(path, 0.5):
                    if b <= first or a >= last or b - a <= script.MAX_PAUSE:
                        continue
                    # a beat: the silence that ends where a listed sentence begins
                    self.assertTrue(any(a < t <= b + 0.1 for t in beats), "%.2f s of silence at %.2f s" % (b - a, a))
                    self.assertLessEqual(b - a, script.BEAT + 0.2)

    def test_pauses_follow_the_punctuation(self):
        script = load_script()
        for name, _, _ in TEMPLATES:
            with self.subTest(name):
                sentences = read_table(name)
                beats = set(script.TEMPLATES[name].get("beats", ()))
                quiet = silences(os.path.join(ROOT, "templates", name, "assets", "voice.m4a"), 0.1)
                commas = [pause_between(quiet, w, n) for s in sentences for w, n in zip(s["words"], s["words"][1:])
                          if w["w"].endswith(",")]
                ends = [pause_between(quiet, s["words"][-1], n["words"][0])
                        for k, (s, n) in enumerate(zip(sentences, sentences[1:])) if k + 1 not in beats]
                self.assertGreater(len(commas), 3)
                # a speaker stops at a comma, briefly, and longer where the scene changes
                self.assertGreater(min(commas), 0.15, commas)
                self.assertLess(max(commas), min(ends), (commas, ends))
                # and not for one fixed time after every sentence
                self.assertGreater(max(ends) - min(ends), 0.05, ends)


class VoiceTest(unittest.TestCase):
    def test_voice_is_aac_of_the_videos_length(self):
        for name, duration, size in TEMPLATES:
            with self.subTest(name):
                path = os.path.join(ROOT, "templates", name, "assets", "voice.m4a")
                out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                                      "-of", "json", path], capture_output=True, text=True, check=True, timeout=60).stdout
                probe = json.loads(out)
                self.assertEqual([(s["codec_type"], s["codec_name"]) for s in probe["streams"]], [("audio", "aac")])
                self.assertAlmostEqual(float(probe["format"]["duration"]), duration, delta=0.03)
                self.assertLess(abs(os.path.getsize(path) - size), size * 0.25)
                # It decodes to the end without an error.
                subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"], check=True, timeout=120)


if __name__ == "__main__":
    unittest.main(verbosity=2)
