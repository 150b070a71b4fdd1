"""Shell benchmarks: the app against a bare WebKitGTK window (tests/bench/bare_webview.cpp).

Both are started and driven by WebKitWebDriver the same way. The bare window shows a page of
this folder (bare_page.html: a text field and an empty frame, nothing of the app's page), and its
bridge sends each call through a native script-message echo. Runs alternate between the kinds
(and rotate which goes first each round) so machine load drifts onto all alike. Reported as
absolute medians and ratios, never asserted.
  cold start  — from asking the driver for a session until the page is painted: the app's
                project list, the bare window's text field; for two users of the app:
                  new user       — nothing of the app's installed (no engine, no agent) and
                                   no check remembered: the probes start with the process
                  returning user — the engine (--engine-data, as the EngineSlow tests install
                                   it) and a stand-in agent installed, and the full check of an
                                   earlier start remembered for them, so the studio comes from
                                   the last known status and the page then asks for deps_status
                                   (the five probes and the engine's browser check)
                and, in the same round, the probe chain run alone (bench_deps, the same
                check_deps with the returning user's environment)
  idle memory — proportional set size of the process and its WebKit helpers, 2 s after start
  round trip  — one request from the page answered by the native side, 1,000 in sequence
With --before, an earlier build runs for both users in the same rounds, for before and after
from one run. The app chooses how WebKitGTK composites from the display's GL (under Xvfb, Mesa's
software GL: without compositing); the bare window is started in the mode --app chose, which the
run prints, and WEBKIT_DISABLE_COMPOSITING_MODE in the environment decides for every window.
Run offline with a display and a session bus of its own (Node.js 22 on PATH: scripts/env.sh), e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- python3 tests/bench/shell_bench.py \\
      --app build/release/zentrope --bare build/release/bench_bare_webview \\
      --probes build/release/bench_deps --engine-data build/dev/test-engine'
"""
import argparse
import json
import os
import shutil
import statistics
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import subprocess
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from test_soak import AppLog  # noqa: E402
from zt_driver import Session, app_env, wait_until  # noqa: E402

ROUND_TRIPS = 1000
PROJECTS = 3
PAINTED = "return document.querySelectorAll('[data-testid=project-list] li').length >= %d" % PROJECTS
BARE_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_page.html")
BARE_PAINTED = "return !!document.querySelector('.composer textarea')"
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
    """A data folder with a few projects."""
    home = tempfile.mkdtemp(prefix="zt-bench-seed-")
    s = Session(home, extra_args=["--automation"], binary=app)
    try:
        for i in range(PROJECTS):
            created = s.script_async("const done = arguments[0];"
                                     " window.__ZT__.invoke('project_create').then(done, (e) => done(String(e)));")
            if not isinstance(created, dict):
                raise SystemExit("could not create a project: %r" % created)
    finally:
        s.close()
    # A new user has had no check either (the start above may or may not have finished one).
    try:
        os.remove(os.path.join(home, DATA, "deps-status.json"))
    except FileNotFoundError:
        pass
    return home


def stand_in_agent():
    """A folder holding a stand-in `claude`, the same file for every returning user, so the
    dependency check one start remembered still holds for the next."""
    bin_dir = tempfile.mkdtemp(prefix="zt-bench-agent-")
    claude = os.path.join(bin_dir, "claude")
    with open(claude, "w") as f:
        f.write('#!/bin/sh\n[ "$1" = --version ] && echo "2.1.0 (Claude Code)"\n')
    os.chmod(claude, 0o755)
    return bin_dir


def returning_env(agent_bin):
    return {"PATH": agent_bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}


def seed_returning(app, seed_home, engine_data, agent_bin):
    """The seeded data folder with the engine installed, after one start of the app as the
    returning user whose full dependency check it then remembers."""
    home = fresh_home(seed_home, prefix="zt-bench-seed-back-")
    os.symlink(os.path.abspath(os.path.join(engine_data, "engine")), os.path.join(home, DATA, "engine"))
    s = Session(home, extra_args=["--automation"], binary=app, env=returning_env(agent_bin))
    try:
        status = wait_until(lambda: s.invoke("deps_last_known").get("ok"), timeout=120,
                            what="the first start's dependency check to be remembered")
        if not status.get("ready"):
            raise SystemExit("the returning user's engine or agent is not ready (check --engine-data): %r" % status)
    finally:
        s.close()
    return home


def fresh_home(seed_home, prefix="zt-bench-"):
    home = tempfile.mkdtemp(prefix=prefix)
    if seed_home:
        shutil.copytree(os.path.join(seed_home, DATA), os.path.join(home, DATA), symlinks=True)
    return home


def measure(binary, args, call, seed_home=None, env=None, ready=PAINTED):
    home = fresh_home(seed_home)
    started = time.monotonic()
    s = Session(home, extra_args=args, binary=binary, ready=ready, env=env)
    cold = time.monotonic() - started
    try:
        time.sleep(2)
        app_pid = [c for c in descendants(s.driver.pid) if c != s.driver.pid][0]
        memory = pss_kib(app_pid)
        per_call_ms = s.script_async(
            "const done = arguments[0]; (async () => { const t = performance.now();"
            " for (let i = 0; i < %d; i++) await %s;"
            " done((performance.now() - t) / %d); })();" % (ROUND_TRIPS, call, ROUND_TRIPS))
        # The returning user's studio must have come without the set-up screen.
        if env and s.script("return !!document.querySelector('.setup')"):
            raise SystemExit("the returning user's studio did not come: check --engine-data")
    finally:
        s.close()
        shutil.rmtree(home, ignore_errors=True)
    return cold, memory, per_call_ms


def probe_chain(probes, seed_home, agent_bin):
    """The returning user's check_deps alone, in the environment the app gets."""
    home = fresh_home(seed_home)
    try:
        env = {**app_env(home), **returning_env(agent_bin)}
        out = subprocess.run([probes, os.path.join(home, DATA)], env=env, capture_output=True, text=True, check=True)
        result = json.loads(out.stdout)
        if not result["status"]["ready"]:
            raise SystemExit("the probe chain found no ready engine: %s" % out.stdout)
        return (result["seconds"],)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def spread(values):
    return "%.2f (%.2f–%.2f)" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--probes", required=True, help="bench_deps of the same build")
    parser.add_argument("--engine-data", required=True,
                        help="a data folder whose engine/ holds the installed engine (build/dev/test-engine)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--before", help="an earlier build of the app, run alternately with --app for both users "
                        "(with its own job program beside it)")
    opts = parser.parse_args()
    app_bin, bare_bin = os.path.abspath(opts.app), os.path.abspath(opts.bare)
    probes, engine_data = os.path.abspath(opts.probes), os.path.abspath(opts.engine_data)
    seed_home = seed(app_bin)
    mode = AppLog(seed_home).compositing()
    bare_env = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"} if mode.startswith("off") else None
    agent_bin = stand_in_agent()
    back_home = seed_returning(app_bin, seed_home, engine_data, agent_bin)
    call = "window.__ZT__.invoke('settings_get')"
    builds = {"": app_bin}
    if opts.before:
        builds["before "] = os.path.abspath(opts.before)
    kinds = {}
    for label, binary in builds.items():
        kinds[label + "new"] = lambda binary=binary: measure(binary, ["--automation"], call, seed_home)
        kinds[label + "returning"] = lambda binary=binary: measure(binary, ["--automation"], call, back_home,
                                                                   returning_env(agent_bin))
    kinds["bare"] = lambda: measure(bare_bin, ["--automation", BARE_PAGE], call, ready=BARE_PAINTED, env=bare_env)
    kinds["probes"] = lambda: probe_chain(probes, back_home, agent_bin)
    order = list(kinds)
    runs = {name: [] for name in kinds}
    load_before = os.getloadavg()
    for i in range(opts.runs):
        for name in order[i % len(order):] + order[:i % len(order)]:
            runs[name].append(kinds[name]())
    print("compositing %s; load average %.1f before, %.1f after (%d cores)"
          % (mode, load_before[0], os.getloadavg()[0], os.cpu_count()))
    for name in [k for k in kinds if k != "probes"]:
        cold, memory, trip = (statistics.median(col) for col in zip(*runs[name]))
        print("%-16s cold start %.3f s, idle memory %.1f MiB, round trip %.3f ms (median of %d)"
              % (name, cold, memory / 1024, trip, opts.runs))
    print("probes           alone %.3f s (median of %d)" % (statistics.median(r[0] for r in runs["probes"]), opts.runs))
    cold = {name: [r[0] for r in runs[name]] for name in kinds}
    per_round = lambda f: [f(i) for i in range(opts.runs)]  # noqa: E731
    med = lambda values: statistics.median(values)  # noqa: E731
    longer = per_round(lambda i: max(cold["bare"][i], cold["probes"][i]))
    mem = lambda name: statistics.median(r[1] for r in runs[name]) / 1024  # noqa: E731
    trip = lambda name: statistics.median(r[2] for r in runs[name])  # noqa: E731
    for label in builds:
        new, back = cold[label + "new"], cold[label + "returning"]
        print("%scold start ratios per round, median (range), beside the medians they compare:" % label)
        print("  new user / bare                          %s   %.2f s / %.2f s"
              % (spread(per_round(lambda i: new[i] / cold["bare"][i])), med(new), med(cold["bare"])))
        print("  returning user / bare                    %s   %.2f s / %.2f s"
              % (spread(per_round(lambda i: back[i] / cold["bare"][i])), med(back), med(cold["bare"])))
        print("  returning user / max(bare, probes alone) %s   %.2f s / %.2f s"
              % (spread(per_round(lambda i: back[i] / longer[i])), med(back), med(longer)))
        print("  idle memory new user / bare %.2f (%.1f MiB / %.1f MiB), round trip new user / bare %.2f (%.3f ms / %.3f ms)"
              % (mem(label + "new") / mem("bare"), mem(label + "new"), mem("bare"),
                 trip(label + "new") / trip("bare"), trip(label + "new"), trip("bare")))
    for folder in (seed_home, back_home, agent_bin):
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
