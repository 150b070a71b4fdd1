"""Every built-in template's sound plays at the same loudness: -16 LUFS integrated (EBU R128 /
ITU-R BS.1770, ffmpeg's ebur128 meter) within 1 LU, with its true peak at most -1 dBTP. The
committed files are measured as the renderer plays them, without rendering: on two channels
(a mono voice on both) at the volume the template's audio element gives. A sound shorter
than one 400 ms measuring block has no integrated loudness; it is measured over its own
length, repeated end to end, at the file's own level (scripts/template-sounds.sh says why).

Usage: python3 tests/templates/test_loudness.py
"""
import glob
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
                if length < BLOCK:
                    level, _ = measure(["-stream_loop", "15", "-i", path], 1)
                else:
                    level, _ = measure(["-i", path], volume)
                self.assertLessEqual(abs(level - TARGET), TOLERANCE, "%.1f LUFS" % level)
                _, peak = measure(["-i", path], 1)
                self.assertLessEqual(peak, CEILING, "true peak %.1f dBTP" % peak)


if __name__ == "__main__":
    unittest.main(verbosity=2)
