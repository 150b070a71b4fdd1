"""Soak of the live preview in the real app: each built-in template plays in the preview for a
while the page is watched, and every end of WebKitGTK's web process that the app reports
("the web view's process ended; reloading the page." on its standard error) is counted.

Per round (--rounds, default 1) an app starts (--app, driven by WebKitWebDriver) for a user of its
own, copies each template (--templates id,id; by default every built-in one, in the app's order,
rotated by one each round) into a project with `project_from_template`, and plays them one after
the other, each for --seconds (120) of wall time from when its composition starts playing. Every
second the watch looks at the page and the preview's player (tests/e2e/test_soak.py, which the
suite runs in short): a player that stopped by itself (a composition that does not loop) is
started again from its start and counted, a composition whose time stands still for over 10 s
while playing is a stall, and the slowest answer of the page is kept. When the web process ends
WebKitWebDriver drops its session, so that template's play stops there; the app is ended and a new
one, on the same data folder, plays the next template.

The app chooses its compositing from the display's GL unless WEBKIT_DISABLE_COMPOSITING_MODE is
set in the environment: "0" forces WebKitGTK's compositing (under Xvfb, on Mesa's software GL),
"1" turns it off. The mode the app ran in is printed from its log, with the load average and the
processor cores the run may use. It asserts nothing: the figures are the ends per template.
Run offline with a display and a session bus of its own, pinned to two cores, e.g.
  taskset -c 0,1 unshare -rn sh -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1200x24" \\
      dbus-run-session -- python3 tests/bench/soak_bench.py --app build/release/zentrope'
"""
import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import tempfile

from bare_window import SCRIPT_TIMEOUT_MS  # noqa: E402
from test_soak import AppLog, AppProcess, back_to_studio, make_projects, play_and_watch  # noqa: E402
from zt_driver import Session  # noqa: E402

def start(app, home):
    s = Session(home, extra_args=["--automation"], binary=app)
    s.cmd("POST", "/timeouts", {"script": SCRIPT_TIMEOUT_MS})
    return s, AppProcess(s)


def stop(s, process):
    s.close()
    process.end()


def soak(app, ids, seconds, rounds):
    """[(round, template id, what the watch saw, load averages before and after)], the mode."""
    results, mode = [], None
    for r in range(rounds):
        order = ids[r % len(ids):] + ids[:r % len(ids)]
        home = tempfile.mkdtemp(prefix="zt-soak-bench-")
        log = AppLog(home)
        s = process = None
        try:
            s, process = start(app, home)
            make_projects(s, order)
            for tid in order:
                if s is None:
                    s, process = start(app, home)
                    back_to_studio(s)
                load = os.getloadavg()[0]
                seen = play_and_watch(s, log, "Soak " + tid, seconds)
                results.append((r + 1, tid, seen, (load, os.getloadavg()[0])))
                print("round %d %-14s %s" % (r + 1, tid, line(seen)), file=sys.stderr, flush=True)
                if seen["end"] is not None or seen["lost"]:
                    stop(s, process)
                    s = None
            mode = mode or log.compositing()
        finally:
            if s is not None:
                stop(s, process)
            shutil.rmtree(home, ignore_errors=True)
    return results, mode


def line(seen):
    end = ("web process ended at %.1f s" % seen["end"]) if seen["end"] is not None else "no web-process end"
    if seen["lost"]:
        end = "session lost at %.1f s with no web-process end" % seen["end"]
    stalls = ", ".join("%.0f s at %.0f s" % (length, at) for at, length in seen["stalls"]) or "none"
    return ("%s; played %.0f s of composition time, %d restart%s, stalls %s, slowest look %.2f s"
            % (end, seen["played"], seen["restarts"], "" if seen["restarts"] == 1 else "s", stalls, seen["slowest"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--templates", help="ids separated by commas (default: every built-in template)")
    opts = parser.parse_args()
    app = os.path.abspath(opts.app)
    if opts.templates:
        ids = opts.templates.split(",")
    else:
        home = tempfile.mkdtemp(prefix="zt-soak-bench-list-")
        s, process = start(app, home)
        try:
            ids = [t["id"] for t in s.invoke("templates_list")["ok"]]
        finally:
            stop(s, process)
            shutil.rmtree(home, ignore_errors=True)
    load_before = os.getloadavg()[0]
    results, mode = soak(app, ids, opts.seconds, opts.rounds)
    print("compositing %s; load average %.1f before, %.1f after; %d cores allowed of %d"
          % (mode, load_before, os.getloadavg()[0], len(os.sched_getaffinity(0)), os.cpu_count()))
    print("%d round%s of %g s per template" % (opts.rounds, "" if opts.rounds == 1 else "s", opts.seconds))
    for r, tid, seen, load in results:
        print("round %d %-14s %s (load %.1f–%.1f)" % (r, tid, line(seen), *load))
    print("web-process ends per template:")
    total = 0
    for tid in ids:
        plays = [seen for _, t, seen, _ in results if t == tid]
        ends = [seen["end"] for seen in plays if seen["end"] is not None]
        total += len(ends)
        print("  %-14s %d of %d play%s%s" % (tid, len(ends), len(plays), "" if len(plays) == 1 else "s",
                                           (" (at %s s)" % ", ".join("%.0f" % e for e in ends)) if ends else ""))
    print("all templates: %d web-process end%s in %d plays" % (total, "" if total == 1 else "s", len(results)))


if __name__ == "__main__":
    main()
