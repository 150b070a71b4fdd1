"""How soon a page loaded anew answers while the preview starts a WebGL composition: the app
shows a project holding a built-in template, the page is loaded again (WebDriver's refresh; the
set-up screen it opens without an engine is left), and 1 s after the studio gives the preview its
host page the time a script call takes to be answered is taken, which is when the page's thread
is free to act on a click (Stop, say). The figure is the median over
--rounds reloads, with the worst; no assertion.

Run offline with a display and a session bus of its own, e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \\
      taskset -c 0,1 python3 tests/bench/reload_bench.py --app build/dev/zentrope --template world-idea'
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import zt_driver  # noqa: E402
from zt_driver import Session, wait_until  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--template", default="world-idea")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--after", type=float, default=1.0, help="seconds after the page appears")
    opts = parser.parse_args()
    zt_driver.BINARY = os.path.abspath(opts.app)
    home = tempfile.mkdtemp(prefix="zt-reload-bench-")
    s = Session(home)
    answers = []
    try:
        project = s.invoke("project_create")["ok"]
        folder = os.path.join(home, ".local", "share", "app.zentrope.desktop", "projects", project["id"])
        shutil.copytree(os.path.join(ROOT, "templates", opts.template), folder, dirs_exist_ok=True)
        zt_driver.open_studio(s, 120)
        for _ in range(opts.rounds + 1):
            s.cmd("POST", "/frame", {"id": None})
            s.cmd("POST", "/refresh", {})
            # With no engine in its data folder the page opens the set-up screen first.
            zt_driver.leave_setup(s, 120)
            wait_until(lambda: s.script("return !!document.querySelector('iframe.preview-frame[src]')"),
                       timeout=120, what="the preview")
            time.sleep(opts.after)
            start = time.monotonic()
            s.script("return 1")
            answers.append(time.monotonic() - start)
            # Played a while, so the next reload finds the composition running.
            time.sleep(3)
    finally:
        s.close()
        shutil.rmtree(home, ignore_errors=True)
    measured = answers[1:]  # the first reload starts from the studio's own first load
    print("%s: a script call %.1f s after the preview's host page was given answered in: median %.3f s, worst %.3f s, load %s"
          % (opts.template, opts.after, statistics.median(measured), max(measured),
             open("/proc/loadavg").read().split()[0]))
    print("each:", " ".join("%.3f" % a for a in measured))


if __name__ == "__main__":
    main()
