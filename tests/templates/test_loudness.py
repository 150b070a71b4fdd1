"""Every built-in template's sound is set to one loudness: -16 LUFS integrated (EBU R128 /
ITU-R BS.1770, ffmpeg's ebur128 meter) within 1 LU, with its true peak at most -1 dBTP. The
committed files are measured as the renderer plays them, without rendering: on two channels
(a mono voice on both) at the volume the template's audio element gives. The narrations and
every-rep's soundtrack play at -16 LUFS that way. space-pullback's swoosh is an accent that its
element plays at volume 0.3: its file is at -16 LUFS and it plays that much under, about
-26.5 LUFS. A sound shorter than one 400 ms measuring block has no integrated loudness; it is
measured over its own length, repeated end to end (scripts/template-sounds.sh says why).

Usage: python3 tests/templates/test_loudness.py
"""
import glob
import math
import os
import re
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree free of caches

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TARGET = -16.0
TOLERANCE = 1.0
CEILING = -1.0
BLOCK = 0.4  # seconds: BS.1770's gating block


def expected_level(length, volume):
    """What a sound plays at: the target, except a short accent, whose file is at the target and
    which its element plays at its own volume (scripts/template-sounds.sh says why)."""
    return TARGET + 20 * math.log10(volume) if length < BLOCK else TARGET


def sounds():
    """(template id, path, volume, length in seconds) of each audio element of the templates."""
    found = []
    for index in sorted(glob.glob(os.path.join(ROOT, "templates", "*", "index.html"))):
        folder = os.path.dirname(index)
        with open(index, encoding="utf-8") as f:
            html = f.read()
        for tag in re.findall(r"<audio\b[^>]*>", html):
            attrs = dict(re.findall(r'([\w-]+)="([^"]*)"', tag))
            found.append((os.path.basename(folder), os.path.join(folder, attrs["src"]),
                          float(attrs.get("data-volume", "1")), float(attrs["data-duration"])))
    return found


def measure(inputs, volume):
    """(integrated loudness in LUFS, true peak in dBTP) of the input at volume, a mono sound
    counted on both channels at full level as the renderer plays it (a render of demodex,
    whose mono voice measures -19.0 LUFS as a file, measures -16.1 LUFS)."""
    log = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", *inputs, "-af",
                          "volume=%s,ebur128=peak=true:dualmono=true" % volume, "-f", "null", "-"],
                         capture_output=True, text=True, check=True, timeout=120).stderr
    summary = log[log.rindex("Summary:"):]
    return (float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1)),
            float(re.search(r"Peak:\s+(-?[\d.]+) dBFS", summary).group(1)))


class LoudnessTest(unittest.TestCase):
    def test_every_sound_plays_at_the_target(self):
        found = sounds()
        # the narrations, every-rep's soundtrack and space-pullback's swoosh at least
        self.assertGreaterEqual(len(found), 4, found)
        for name, path, volume, length in found:
            with self.subTest(name, sound=os.path.basename(path)):
                looped = ["-stream_loop", "15"] if length < BLOCK else []
                level, _ = measure([*looped, "-i", path], volume)
                expected = expected_level(length, volume)
                self.assertLessEqual(abs(level - expected), TOLERANCE,
                                     "%.1f LUFS, expected %.1f" % (level, expected))
                _, peak = measure(["-i", path], 1)
                self.assertLessEqual(peak, CEILING, "true peak %.1f dBTP" % peak)


if __name__ == "__main__":
    unittest.main(verbosity=2)
