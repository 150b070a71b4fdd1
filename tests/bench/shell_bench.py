"""Shell benchmarks: the app against a bare WebKitGTK window (tests/bench/bare_webview.cpp).

Both load the same built page and are started and driven by WebKitWebDriver the same way; the
bare window's bridge echoes each call through its native side and answers it with the replies
recorded from the app, so both paint the same screen. Runs alternate between the two (and
swap which goes first each round) so machine load drifts onto both alike. Reported as ratios,
never asserted.
  cold start  — from asking the driver for a session until the page's project list is painted
  idle memory — proportional set size of the process and its WebKit helpers, 2 s after start
  round trip  — one request from the page answered by the native side, 1,000 in sequence
Run offline with a display and a session bus of its own, e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- python3 tests/bench/shell_bench.py \\
      --app build/release/zentrope --bare build/release/bench_bare_webview --page ui/dist'
"""
import argparse
import json
import os
import shutil
import statistics
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from zt_driver import Session  # noqa: E402

ROUND_TRIPS = 1000
PROJECTS = 3
PAINTED = "return document.querySelectorAll('[data-testid=project-list] li').length >= %d" % PROJECTS
DATA = os.path.join(".local", "share", "app.zentrope.desktop")


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            with open("/proc/%d/task/%d/children" % (p, p)) as f:
                todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def pss_kib(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def seed(app):
    """A data folder with a few projects, and the app's replies to the page's first calls."""
    home = tempfile.mkdtemp(prefix="zt-bench-seed-")
    s = Session(home, extra_args=["--automation"], binary=app)
    try:
        for i in range(PROJECTS):
            s.script_async("const done = arguments[0];"
                           " window.__ZT__.invoke('project_create').then(done, (e) => done(String(e)));")
        replies = s.script_async(
            "const done = arguments[0]; (async () => { const z = window.__ZT__, r = {};"
            " for (const c of ['deps_status', 'projects_list', 'settings_get']) r[c] = await z.invoke(c);"
            " r.project_load = await z.invoke('project_load', { id: r.projects_list[0].id });"
            " done(r); })().catch((e) => done(String(e)));")
    finally:
        s.close()
    if not isinstance(replies, dict):
        raise SystemExit("could not record the app's replies: %r" % replies)
    path = os.path.join(home, "replies.json")
    with open(path, "w") as f:
        json.dump(replies, f)
    return home, path


def measure(binary, args, call, seed_home=None):
    home = tempfile.mkdtemp(prefix="zt-bench-")
    if seed_home:
        shutil.copytree(os.path.join(seed_home, DATA), os.path.join(home, DATA))
    started = time.monotonic()
    s = Session(home, extra_args=args, binary=binary, ready=PAINTED)
    cold = time.monotonic() - started
    try:
        time.sleep(2)
        app_pid = [c for c in descendants(s.driver.pid) if c != s.driver.pid][0]
        memory = pss_kib(app_pid)
        per_call_ms = s.script_async(
            "const done = arguments[0]; (async () => { const t = performance.now();"
            " for (let i = 0; i < %d; i++) await %s;"
            " done((performance.now() - t) / %d); })();" % (ROUND_TRIPS, call, ROUND_TRIPS))
    finally:
        s.close()
        shutil.rmtree(home, ignore_errors=True)
    return cold, memory, per_call_ms


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--page", required=True, help="the built page folder (ui/dist)")
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    app_bin, bare_bin = os.path.abspath(opts.app), os.path.abspath(opts.bare)
    seed_home, replies = seed(app_bin)
    kinds = {
        "app": lambda: measure(app_bin, ["--automation"], "window.__ZT__.invoke('settings_get')", seed_home),
        "bare": lambda: measure(bare_bin, ["--automation", os.path.abspath(opts.page), replies],
                                "window.__ZT__.invoke('settings_get')"),
    }
    runs = {"app": [], "bare": []}
    for i in range(opts.runs):
        for name in (("app", "bare") if i % 2 == 0 else ("bare", "app")):
            runs[name].append(kinds[name]())
    rows = {}
    for name in ("app", "bare"):
        rows[name] = [statistics.median(col) for col in zip(*runs[name])]
        print("%-5s cold start %.3f s, idle memory %.1f MiB, round trip %.3f ms (median of %d)"
              % (name, rows[name][0], rows[name][1] / 1024, rows[name][2], opts.runs))
    app, bare = rows["app"], rows["bare"]
    print("ratios app/bare: cold start %.2f, idle memory %.2f, round trip %.2f"
          % (app[0] / bare[0], app[1] / bare[1], app[2] / bare[2]))
    shutil.rmtree(seed_home, ignore_errors=True)


if __name__ == "__main__":
    main()
