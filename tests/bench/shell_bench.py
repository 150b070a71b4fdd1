"""Shell benchmarks: the app against a bare WebKitGTK window (tests/bench/bare_webview.cpp).

Both are started and driven by WebKitWebDriver the same way; reported as ratios, never asserted.
  cold start  — from asking the driver for a session to the first script that sees the page ready
  idle memory — proportional set size of the process and its WebKit helpers, 2 s after start
  round trip  — one request from the page answered by the native side, 1,000 in sequence
Run offline with a display and a session bus of its own, e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- python3 tests/bench/shell_bench.py \\
      --app build/release/zentrope --bare build/release/bench_bare_webview'
"""
import argparse
import os
import statistics
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from zt_driver import Session  # noqa: E402

ROUND_TRIPS = 1000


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


def measure(binary, args, ready, call):
    home = tempfile.mkdtemp(prefix="zt-bench-")
    started = time.monotonic()
    s = Session(home, extra_args=args, binary=binary, ready=ready)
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
    return cold, memory, per_call_ms


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    rows = {}
    for name, binary, args, ready, call in (
            ("app", opts.app, ["--automation"], "return !!window.__ZT__", "window.__ZT__.invoke('settings_get')"),
            ("bare", opts.bare, ["--automation"], "return typeof window.echo === 'function'", "window.echo({})")):
        runs = [measure(os.path.abspath(binary), args, ready, call) for _ in range(opts.runs)]
        rows[name] = [statistics.median(col) for col in zip(*runs)]
        print("%-5s cold start %.3f s, idle memory %.1f MiB, round trip %.3f ms (median of %d)"
              % (name, rows[name][0], rows[name][1] / 1024, rows[name][2], opts.runs))
    app, bare = rows["app"], rows["bare"]
    print("ratios app/bare: cold start %.2f, idle memory %.2f, round trip %.2f"
          % (app[0] / bare[0], app[1] / bare[1], app[2] / bare[2]))


if __name__ == "__main__":
    main()
