"""Preview media benchmark: seeks in a 200 MB video through `ztpreview` against file://.

One WebKitGTK view (Debian's MiniBrowser, driven by WebKitWebDriver) plays the same file twice:
once as file:// (GStreamer's own file source) and once as a ztpreview address, read by the
app's preview source plugin through the preview handler, one byte-range request per read.
Each run loads the video and seeks to the same pseudo-random times, waiting for every "seeked";
the report is the time per seek and the ratio ztpreview / file://. Reported, never asserted.

Run offline with a display and a session bus of its own, e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- python3 tests/bench/preview_media_bench.py \\
      --plugins build/dev/gstreamer'
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from zt_driver import Session, wait_until  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
PROJECT = "0b5e7a3c-6f1d-4c2e-9a8b-1d2e3f4a5b6c"
SEEKS = 200

PAGE = """<!doctype html><meta charset="utf-8"><title>bench</title>
<video id="v" muted preload="auto" style="width:320px"></video>"""

# Loads the address, then seeks to the same times every run; answers [load ms, seek ms total].
SEEK_LOOP = """
const [src, seeks, done] = arguments;
const v = document.getElementById('v');
let seed = 7;
const next = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
const t0 = performance.now();
v.onerror = () => done({error: v.error && v.error.code});
v.onloadedmetadata = async () => {
  const loaded = performance.now() - t0;
  const t1 = performance.now();
  for (let i = 0; i < seeks; i++) {
    await new Promise((resolve) => { v.onseeked = resolve; v.currentTime = next() * (v.duration - 0.5); });
  }
  done({load: loaded, seeks: performance.now() - t1});
};
v.src = src;
"""


def make_video(path, megabytes):
    """Noise, losslessly coded: nothing compresses, so the file is as large as asked."""
    frame = 640 * 360 * 3 // 2
    frames = int(megabytes * 1e6 / (frame * 1.57))  # lossless noise codes to about 1.57 × raw
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x360",
                    "-r", "25", "-i", "/dev/urandom", "-frames:v", str(frames), "-c:v", "libx264",
                    "-preset", "ultrafast", "-qp", "0", "-g", "25", path], check=True)


def run(home, page, src, seeks, env):
    s = Session(home, extra_args=["--automation"], binary=MINIBROWSER, env=env,
                ready="return document.readyState === 'complete'")
    try:
        s.cmd("POST", "/url", {"url": "file://" + page})
        wait_until(lambda: s.script("return !!document.getElementById('v')"), what="the bench page")
        return s.script_async(SEEK_LOOP, src, seeks)
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugins", required=True, help="folder holding the preview source plugin")
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--seeks", type=int, default=SEEKS)
    parser.add_argument("--rounds", type=int, default=3)
    opts = parser.parse_args()

    home = tempfile.mkdtemp(prefix="zt-bench-")
    try:
        folder = os.path.join(home, ".local", "share", "app.zentrope.desktop", "projects", PROJECT, "assets")
        os.makedirs(folder)
        video = os.path.join(folder, "big.mp4")
        started = time.monotonic()
        make_video(video, opts.megabytes)
        print("video: %.0f MB, made in %.1f s" % (os.path.getsize(video) / 1e6, time.monotonic() - started))
        page = os.path.join(home, "bench.html")
        with open(page, "w") as f:
            f.write(PAGE)
        env = {"GST_PLUGIN_PATH": os.path.abspath(opts.plugins), "WEBKIT_GST_ALLOWED_URI_PROTOCOLS": "ztpreview"}
        sources = {"file://": "file://" + video,
                   "ztpreview": "ztpreview://localhost/assets/%s/assets/big.mp4" % PROJECT}
        best = {}
        for _ in range(opts.rounds):
            for name, src in sources.items():
                got = run(home, page, src, opts.seeks, env)
                if "error" in got:
                    sys.exit("%s: the video failed to load (media error %s)" % (name, got["error"]))
                per_seek = got["seeks"] / opts.seeks
                print("%-10s load %7.1f ms   %6.2f ms per seek" % (name, got["load"], per_seek))
                best[name] = min(best.get(name, per_seek), per_seek)
        print("best of %d: file:// %.2f ms, ztpreview %.2f ms per seek; ratio ztpreview / file:// = %.2f"
              % (opts.rounds, best["file://"], best["ztpreview"], best["ztpreview"] / best["file://"]))
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
