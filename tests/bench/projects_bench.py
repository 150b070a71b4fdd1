"""What a big or hostile project costs the real app, driven by WebKitWebDriver.

Four scenes, each in a fresh app (so that a process's peak memory is the scene's own):
  delete   — a project of 100,000 files (an npm install's worth) is deleted with project_delete:
             how long the call takes, and until its folder has left the data folder, the
             slowest settings_get round trip (asked every 20 ms from the page) and the longest
             gap between two frames of the page
  history  — a project whose chat.json is a valid 100 MB history (25,000 entries of 4 KB of words) is
             opened from the sidebar: until its newest entry is painted, the same two probes, a
             project_create sent 200 ms after the click, and the peak memory of the app and of
             its web process
  listing  — project_files of a project with 300 links to one 1,999,999-byte script: the call's
             time and the size of the texts it answers, the probes, and the peak memory of both
             processes
  race     — 20,000 project_files calls from the page while a thread of this script swaps a
             link between a file of the project and one outside it, and a folder of the project
             with a link to a folder outside: how many replies held the outside file's text

The reference is the same scenes against the app built before the change (--before), which this
change cannot move: each figure is printed for both, as the median of --rounds, with the ratio.
The machine's load average and the CPUs the process may use are printed with the results.

Run offline, with a display and a session bus of its own, on two cores, e.g.
  taskset -c 2,3 unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- \\
      python3 tests/bench/projects_bench.py --app build/release/zentrope --before /tmp/old/build/release/zentrope'
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from zt_driver import Session, leave_setup, wait_until  # noqa: E402

SCRIPT_TIMEOUT_MS = 600_000
FILES = 100_000
HISTORY_ENTRIES = 25_000
ENTRY_TEXT = 4_000
LINKS = 300
SCRIPT_BYTES = 1_999_999
LISTINGS = 20_000
OUTSIDE = "OUTSIDE-THE-PROJECT"

# Probes that run in the page until stopped: the longest gap between two frames, and the round
# trip of settings_get asked every 20 ms (a short command, answered on the app's main loop).
PROBES_START = """
const probe = window.__probe = { running: true, maxGap: 0, trips: [] };
let last = performance.now();
const frame = (now) => { probe.maxGap = Math.max(probe.maxGap, now - last); last = now;
                         if (probe.running) requestAnimationFrame(frame); };
requestAnimationFrame(frame);
(async () => {
  while (probe.running) {
    const t = performance.now();
    await window.__ZT__.invoke('settings_get', {});
    probe.trips.push(performance.now() - t);
    await new Promise((r) => setTimeout(r, 20));
  }
})();
"""
PROBES_STOP = """
const probe = window.__probe; probe.running = false;
return { maxGap: probe.maxGap, maxTrip: Math.max(0, ...probe.trips), trips: probe.trips.length };
"""

# Each measure runs in the page and leaves its result in window.__result, which the script polls:
# the old app holds its main loop (and with it the driver's calls) for longer than the driver's
# own time-out of one call.
TIMED_CALL = """
const [name, args] = arguments;
window.__result = null;
const t = performance.now();
// The size of a listing's texts, either reply form (a map, or {files, leftOut}), without
// serialising it again in the page.
const size = (v) => (v && typeof v === 'object' ? Object.values(v.files ?? v).reduce((n, x) => n + (typeof x === 'string' ? x.length : 0), 0) : 0);
window.__ZT__.invoke(name, args).then(
  (v) => (window.__result = { ms: performance.now() - t, bytes: size(v) }),
  (e) => (window.__result = { ms: performance.now() - t, error: String(e && e.message) }));
"""

OPEN = """
const [title, last] = arguments;
window.__result = null;
const button = [...document.querySelectorAll('[data-testid=project-list] button.project-open')]
  .find((b) => b.title === title);
let created = null;
const t = performance.now();
button.click();
setTimeout(() => {
  const c = performance.now();
  window.__ZT__.invoke('project_create', {}).then(() => (created = performance.now() - c));
}, 200);
const look = () => {
  if ([...document.querySelectorAll('.entry-text')].some((n) => n.textContent === last)) {
    const shown = performance.now() - t;
    const wait = () => (created === null ? setTimeout(wait, 10) : (window.__result = { shown, created }));
    requestAnimationFrame(wait);
  } else requestAnimationFrame(look);
};
look();
"""

RACE = """
const [id, count, marker] = arguments;
window.__result = null;
(async () => {
  let outside = 0, failed = 0;
  for (let i = 0; i < count; i++) {
    try {
      const reply = await window.__ZT__.invoke('project_files', { id });
      if (JSON.stringify(reply).includes(marker)) outside++;
    } catch (e) { failed++; }
  }
  window.__result = { outside, failed };
})();
"""

# The app is at rest when settings_get has answered within 50 ms five times in a row: the page's
# own start (its dependency check starts Node.js) is over, and does not count against a scene.
SETTLED = """
const done = arguments[0];
(async () => {
  let fast = 0; const end = performance.now() + 120000;
  while (fast < 5 && performance.now() < end) {
    const t = performance.now();
    await window.__ZT__.invoke('settings_get', {});
    fast = performance.now() - t < 50 ? fast + 1 : 0;
    await new Promise((r) => setTimeout(r, 100));
  }
  done(fast >= 5);
})();
"""


def children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append(int(entry))
        except OSError:
            pass
    return out


def comm(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def peak_mib(pid):
    """The process's peak resident memory (VmHWM), in MiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def app_processes(session):
    """The app (a child of the driver) and its web process."""
    app = next(p for p in children(session.driver.pid) if comm(p).startswith("zentrope"))
    web = next((p for p in children(app) if comm(p).startswith("WebKitWebProces")), None)
    return app, web


class Scene:
    """A fresh app with a HOME of its own."""

    def __init__(self, binary):
        self.home = tempfile.mkdtemp(prefix="zt-projects-bench-")
        self.data = os.path.join(self.home, ".local", "share", "app.zentrope.desktop")
        self.s = Session(self.home, extra_args=["--automation"], binary=binary)
        self.s.cmd("POST", "/timeouts", {"script": SCRIPT_TIMEOUT_MS})

    def project(self, title):
        meta = self.s.invoke("project_create")["ok"]
        self.s.invoke("project_rename", {"id": meta["id"], "title": title})
        return meta["id"], os.path.join(self.data, "projects", meta["id"])

    def show(self, count):
        """Reloads the page so that it lists `count` projects, and leaves the set-up screen."""
        self.s.script("location.reload()")

        def listed():
            try:
                return self.s.script("return document.querySelectorAll('[data-testid=project-list] li').length >= %d" % count)
            except Exception:
                return False
        wait_until(listed, timeout=120, what="the project list")
        leave_setup(self.s, timeout=120)

    def probes_start(self):
        if not self.s.script_async(SETTLED):
            print("  (the app never came to rest; measured anyway)", flush=True)
        self.s.script(PROBES_START)

    def run(self, script, *args):
        """Runs a measure of the page and waits for its result."""
        self.s.script(script, *args)

        def result():
            try:
                return self.s.script("return window.__result")
            except Exception:
                return None
        return wait_until(result, timeout=1800, interval=0.2, what="the measure")

    def probes_stop(self):
        return self.s.script(PROBES_STOP)

    def close(self):
        self.s.close()
        shutil.rmtree(self.home, ignore_errors=True)


def fill(folder, count):
    for i in range(count):
        sub = os.path.join(folder, "node_modules", "pkg%d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "f%d.js" % i), "w") as f:
            f.write("x")


def scene_delete(binary):
    sc = Scene(binary)
    try:
        pid, folder = sc.project("Big")
        fill(folder, FILES)
        sc.show(1)
        sc.probes_start()
        start = time.monotonic()
        call = sc.run(TIMED_CALL, "project_delete", {"id": pid})
        # Until the files have left the data folder (moved aside, then removed).
        wait_until(lambda: not os.path.exists(folder) and not any(
            os.scandir(os.path.join(sc.data, "projects", ".trash")) if os.path.isdir(
                os.path.join(sc.data, "projects", ".trash")) else []), timeout=600, interval=0.05,
            what="the project's files to go")
        cleared = (time.monotonic() - start) * 1000
        probes = sc.probes_stop()
        return {"delete call ms": call["ms"], "files gone ms": cleared, "settings_get max ms": probes["maxTrip"],
                "frame gap max ms": probes["maxGap"]}
    finally:
        sc.close()


def history_entry(i):
    kind = "user" if i % 2 == 0 else "assistant"
    # Words, as a reply has them: one word of 4,000 letters would cost the page's line breaking
    # what no real text does.
    return {"id": "e%d" % i, "kind": kind, "text": ("Entry %d " % i) + "word " * (ENTRY_TEXT // 5),
            "activity": [] if kind == "user" else ["Built your video"], "at": i}


def scene_history(binary):
    sc = Scene(binary)
    try:
        pid, folder = sc.project("Long history")
        entries = [history_entry(i) for i in range(HISTORY_ENTRIES)]
        with open(os.path.join(folder, ".zentrope", "chat.json"), "w") as f:
            json.dump(entries, f, indent=2, ensure_ascii=False)
        sc.project("Small")  # the newest, so the page opens it at start
        sc.show(2)
        sc.probes_start()
        opened = sc.run(OPEN, "Long history", entries[-1]["text"])
        probes = sc.probes_stop()
        app, web = app_processes(sc.s)
        return {"newest shown ms": opened["shown"], "project_create meanwhile ms": opened["created"],
                "settings_get max ms": probes["maxTrip"], "frame gap max ms": probes["maxGap"],
                "app peak MiB": peak_mib(app), "web process peak MiB": peak_mib(web) if web else float("nan")}
    finally:
        sc.close()


def scene_listing(binary):
    sc = Scene(binary)
    try:
        pid, folder = sc.project("Links")
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write("<!doctype html><html><body><div data-composition-id='m' data-width='320' data-height='180'"
                    " data-duration='1'></div></body></html>")
        os.makedirs(os.path.join(folder, "lib"))
        with open(os.path.join(folder, "lib", "script.js"), "w") as f:
            f.write("s" * SCRIPT_BYTES)
        os.makedirs(os.path.join(folder, "names"))
        for i in range(LINKS):
            os.symlink("../lib/script.js", os.path.join(folder, "names", "n%d.js" % i))
        sc.project("Small")
        sc.show(2)
        sc.probes_start()
        call = sc.run(TIMED_CALL, "project_files", {"id": pid})
        probes = sc.probes_stop()
        app, web = app_processes(sc.s)
        return {"project_files ms": call["ms"], "texts in the reply MB": call.get("bytes", 0) / 1e6,
                "settings_get max ms": probes["maxTrip"], "frame gap max ms": probes["maxGap"],
                "app peak MiB": peak_mib(app), "web process peak MiB": peak_mib(web) if web else float("nan")}
    finally:
        sc.close()


def scene_race(binary):
    sc = Scene(binary)
    outside = tempfile.mkdtemp(prefix="zt-projects-bench-outside-")
    try:
        pid, folder = sc.project("Race")
        with open(os.path.join(outside, "secret.js"), "w") as f:
            f.write(OUTSIDE)
        os.makedirs(os.path.join(outside, "folder"))
        with open(os.path.join(outside, "folder", "a.js"), "w") as f:
            f.write(OUTSIDE)
        with open(os.path.join(folder, "inside.js"), "w") as f:
            f.write("inside")
        os.makedirs(os.path.join(folder, "sub"))
        with open(os.path.join(folder, "sub", "a.js"), "w") as f:
            f.write("inside")
        os.symlink("inside.js", os.path.join(folder, "a.js"))
        sc.show(1)
        stop = threading.Event()

        def swap():
            targets = ["inside.js", os.path.join(outside, "secret.js")]
            i = 0
            while not stop.is_set():
                tmp = os.path.join(folder, "a.js.tmp")
                os.symlink(targets[i % 2], tmp)
                os.replace(tmp, os.path.join(folder, "a.js"))
                sub = os.path.join(folder, "sub")
                if i % 2 == 0:
                    os.rename(sub, sub + "-real")
                    os.symlink(os.path.join(outside, "folder"), sub)
                else:
                    os.unlink(sub)
                    os.rename(sub + "-real", sub)
                i += 1
        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            sc.s.script_async(SETTLED)
            result = sc.run(RACE, pid, LISTINGS, OUTSIDE)
        finally:
            stop.set()
            swapper.join()
        return {"listings holding an outside file": result["outside"], "listings failed": result["failed"]}
    finally:
        sc.close()
        shutil.rmtree(outside, ignore_errors=True)


SCENES = {"delete": scene_delete, "history": scene_history, "listing": scene_listing, "race": scene_race}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--before", help="the app built before the change: the reference")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--scenes", default=",".join(SCENES))
    opts = parser.parse_args()
    apps = [("after", os.path.abspath(opts.app))]
    if opts.before:
        apps.insert(0, ("before", os.path.abspath(opts.before)))
    print("CPUs this process may use: %s; load average before: %s" % (
        sorted(os.sched_getaffinity(0)), " ".join("%.2f" % x for x in os.getloadavg())), flush=True)
    results = {}
    for name in opts.scenes.split(","):
        for r in range(opts.rounds):
            for label, binary in apps:
                figures = SCENES[name](binary)
                print("%s round %d %s: %s" % (name, r + 1, label, json.dumps(figures)), flush=True)
                for key, value in figures.items():
                    results.setdefault((name, key), {}).setdefault(label, []).append(value)
    print("load average after: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    print()
    header = "%-9s %-34s %14s" % ("scene", "figure (median)", "after")
    if opts.before:
        header += " %14s %10s" % ("before", "after/before")
    print(header)
    for (name, key), by in results.items():
        after = statistics.median(by["after"])
        line = "%-9s %-34s %14.1f" % (name, key, after)
        if opts.before:
            before = statistics.median(by["before"])
            line += " %14.1f %10s" % (before, ("%.3f" % (after / before)) if before else "-")
        print(line)


if __name__ == "__main__":
    main()
