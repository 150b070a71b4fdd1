"""What each built-in template's own drawing costs: its composition alone in the bare window
(tests/bench/bare_webview.cpp showing bare_page.html), played by the published player
(bare_player.html) from a static server on 127.0.0.1, with nothing of the app's page beside it.

The compositions are the source tree's, not the ones compiled into the app: the app (--app, any
build) copies each template into a project with `project_from_template`, the project's files are
overwritten with templates/<id>/ of the working tree, and the document the app's preview hands
to its player is recorded (the composition with the scripts the preview injects). With
--before <git ref>, the same is done with templates/<id>/ at that ref (`git archive`), for before
and after from one run. Then the app is closed and only the bare window runs, its frame in the
place and size of the app's preview frame.

Per template, the composition plays from its start (the player's seek(0)) and the bare page
measures frame gaps (requestAnimationFrame to requestAnimationFrame) over --seconds (20) of
playing; a composition shorter than that loops, as the player does. The gaps are grouped in 2 s
windows by when each frame ended, each window's mean is taken, and the run reports the median
of the windows ("median frame") and the worst window, in ms. Rounds (--rounds) alternate the
order of the templates; with --before, a template's old and new compositions are measured one
after the other in the same round (old first in odd rounds, new first in even ones), and the
ratio new / old is taken within the round. The table gives the median over the rounds of each
figure (and of each ratio), with the range of the 1-minute load average while they ran.

--compositing both (the default) runs both passes in one run, one bare window each: "on",
WebKitGTK's accelerated path (under Xvfb, Mesa's software GL), and "off",
WEBKIT_DISABLE_COMPOSITING_MODE=1; --compositing on or off runs one of them.

--render renders each template (and its old version) with the real engine (--engine, default
build/dev/test-engine/engine, where the EngineSlow tests install it) at draft quality with two
capture workers, pinned to two cores (--render-cores, default 0,1), from an offline copy, and
prints the wall seconds per frame of the whole render (engine start included). --render-seconds N
renders only the first N s of a longer template (--start 0 --end N), and its first second too:
the engine's and browsers' start costs as much in a slice as in a whole render, where it is
shared by far more frames, so a slice's figure is the frames beyond its first second, (wall of
N s - wall of 1 s) / (their frames' difference), marked "slice": what a long render converges to.

It asserts nothing about the figures: it exits 0 unless a composition fails to play (does not
start within 180 s twice, reports an error or no registered timeline, or the player fails to
load it), or a render fails. Meant for
an idle machine; the load average is printed with the results. Run offline with a display and a
session bus of its own (Node.js 22 on PATH: scripts/env.sh), e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- python3 tests/bench/templates_bench.py \\
      --app build/release/zentrope --bare build/release/bench_bare_webview --before bbe04ef --render'
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import json
import tempfile
import time

from bare_window import (BENCH, BOXES, MEASURE, PLAYER_PACKAGES, ROOT, SCRIPT_TIMEOUT_MS, StaticServer,  # noqa: E402
                         once_more_if_unread, open_bare_window, record_composition, reloaded)
from test_templates import template_table  # noqa: E402
from zt_driver import Session, WebDriverError, leave_setup, wait_until  # noqa: E402

WINDOW_MS = 2000
# How long a composition may take to start playing in the bare window; one that does not is
# loaded again (a heavily loaded machine has missed it once in a long run), then the run fails.
START_TIMEOUT = 180
LOAD_ATTEMPTS = 2
# The frames, and what the composition reported as failing while they played.
MEASURE_PLAYING = MEASURE + "measureTimed(arguments[0]).then((pairs) => arguments[1]([pairs, benchErrors]));"
RENDER_TIME = os.path.join(ROOT, "tests", "templates", "render_time.mjs")
# Old before new: the names of the versions, in the order of the table's columns.
BEFORE, AFTER = "before", "after"


def templates_at(ref, dest):
    """templates/ of the commit `ref`, written under `dest`; its folder."""
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--verify", "--quiet", ref + "^{commit}"],
                            capture_output=True, text=True)
    if commit.returncode != 0:
        raise SystemExit("templates bench: %r names no commit of this repository" % ref)
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit.stdout.strip(), "templates"],
                             capture_output=True, check=True).stdout
    os.makedirs(dest, exist_ok=True)
    subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)
    return os.path.join(dest, "templates")


def open_project(s, title):
    s.script("const b = [...document.querySelectorAll('[data-testid=project-list] button.project-open')]"
             ".find((b) => b.title === arguments[0]); b.click();", title)


def record(app, sources, ids, home, server_url, recorded):
    """Each template of each version copied into a project of the app, its files those of the
    version; writes the document the app's preview hands to its player for each to
    recorded/<version>-<id>.html, its assets served from the project folder under /projects/.
    Returns the boxes of the app's composer field and preview frame."""
    data = os.path.join(home, ".local", "share", "app.zentrope.desktop")
    s = Session(home, extra_args=["--automation"], binary=app)
    try:
        s.cmd("POST", "/timeouts", {"script": SCRIPT_TIMEOUT_MS})
        projects = []
        for version, root in sources.items():
            for tid in ids:
                made = s.invoke("project_from_template", {"templateId": tid})
                if "ok" not in made:
                    raise SystemExit("templates bench: the app could not copy %s: %s" % (tid, made.get("error")))
                pid, title = made["ok"]["id"], "Bench %s %s" % (tid, version)
                s.invoke("project_rename", {"id": pid, "title": title})
                # Shared fonts are links in the repository; a project gets the bytes.
                shutil.copytree(os.path.join(root, tid), os.path.join(data, "projects", pid), dirs_exist_ok=True)
                projects.append((version, tid, pid, title))
        s.script("location.reload()")
        listed = "return document.querySelectorAll('[data-testid=project-list] li').length >= %d" % len(projects)
        wait_until(lambda: reloaded(s, listed), what="the project list")
        leave_setup(s)
        wait_until(lambda: s.script("return !!document.querySelector('.studio iframe.preview-frame')"),
                   what="the studio")
        boxes = s.script(BOXES)
        for version, tid, pid, title in projects:
            open_project(s, title)
            record_composition(s, os.path.join(recorded, "%s-%s.html" % (version, tid)),
                               "%s/projects/%s/" % (server_url, pid), project_id=pid, timeout=120)
        return boxes
    finally:
        s.close()


def windows(pairs, ms):
    """The mean frame of each 2 s window, a frame counted in the window where it ended."""
    count = max(1, int(round(ms / WINDOW_MS)))
    gaps = [[] for _ in range(count)]
    for at, gap in pairs:
        gaps[min(int(at // WINDOW_MS), count - 1)].append(gap)
    # A window no frame ended in lies inside a longer gap, which the next window holds.
    return [statistics.mean(g) for g in gaps if g]


def measure(b, player_url, version, tid, ms):
    """One play of a recorded composition from its start: the mean frame of each 2 s window,
    and the 1-minute load average before and after."""
    what = "%s (%s)" % (tid, version)
    for attempt in range(1, LOAD_ATTEMPTS + 1):
        b.script("benchPlay(arguments[0])", "%s?doc=/recorded/%s-%s.html" % (player_url, version, tid))
        try:
            wait_until(lambda: b.script("return benchPlaying || benchErrors.length > 0"), timeout=START_TIMEOUT,
                       interval=0.2, what=what)
            break
        except AssertionError:
            state = b.script("return benchPlayerState")
            said = "%s did not start playing within %d s (%s)" % (
                what, START_TIMEOUT, "no word from the player's page" if not state else
                "the player: ready %s, paused %s, at %.2f s" % (state["ready"], state["paused"], state["time"]))
            if attempt == LOAD_ATTEMPTS:
                raise SystemExit("templates bench: " + said)
            print("(%s; loading it again)" % said, file=sys.stderr, flush=True)

    def failed(errors):
        if errors:
            raise SystemExit("templates bench: %s reported: %s" % (what, "; ".join(errors)))

    failed(b.script("return benchErrors"))
    # Its first second carries the load of its media and fonts; the measure starts after it.
    time.sleep(1)
    load_before = os.getloadavg()[0]
    b.script("benchFromStart()")
    pairs, errors = b.script_async(MEASURE_PLAYING, ms)
    load_after = os.getloadavg()[0]
    failed(errors)
    b.script("benchPlay(null)")
    means = windows(pairs, ms)
    return {"median": statistics.median(means), "worst": max(means), "load": (load_before, load_after)}


def run_bare(bare, server, boxes, versions, ids, modes, rounds, ms):
    """{(mode, id, version): [one result per round]}."""
    results = {}
    player_url = server.url + "/bench/bare_player.html"
    for mode in modes:
        env = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1" if mode == "off" else "0"}
        home = tempfile.mkdtemp(prefix="zt-templates-bench-bare-")
        b = open_bare_window(bare, server, boxes, home, env=env)
        try:
            for r in range(rounds):
                order = ids if r % 2 == 0 else ids[::-1]
                for tid in order:
                    for version in (versions if r % 2 == 0 else versions[::-1]):
                        try:
                            got = once_more_if_unread(lambda: measure(b, player_url, version, tid, ms))
                        except WebDriverError as error:
                            # WebKitGTK's web process dies now and then in long plays on software GL
                            # (an abort inside the library, whatever the composition): a new window
                            # measures that side again, once.
                            if "page crash or hang" not in str(error):
                                raise
                            print("(the bare window's page crashed; a new window measures %s %s again)"
                                  % (tid, version), file=sys.stderr, flush=True)
                            b.close()
                            b = open_bare_window(bare, server, boxes, home, env=env)
                            got = once_more_if_unread(lambda: measure(b, player_url, version, tid, ms))
                        results.setdefault((mode, tid, version), []).append(got)
                        print("compositing %-3s round %d %-14s %-6s median %7.1f ms, worst window %7.1f ms"
                              " (load %.1f → %.1f)" % (mode, r + 1, tid, version, got["median"], got["worst"],
                                                       *got["load"]), file=sys.stderr, flush=True)
        finally:
            b.close()
            shutil.rmtree(home, ignore_errors=True)
    return results


def render_once(engine, folder, cores, seconds=None):
    """(wall seconds, frames) of one draft render of `folder` pinned to `cores`."""
    command = ["taskset", "-c", cores, "node", RENDER_TIME, folder, "--engine", engine]
    if seconds is not None:
        command += ["--seconds", str(seconds)]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("templates bench: the render of %s failed:\n%s" % (folder, done.stderr))
    figures = json.loads(done.stdout.strip().splitlines()[-1])
    return figures["seconds"], figures["frames"]


def render_times(engine, sources, ids, durations, slice_seconds, cores):
    """{(id, version): (seconds per frame, sliced)} for draft renders pinned to `cores`: the whole
    render's, or a slice's frames beyond its first second."""
    times = {}
    for tid in ids:
        for version, root in sources.items():
            folder = os.path.join(root, tid)
            sliced = slice_seconds is not None and durations[tid] > slice_seconds
            seconds, frames = render_once(engine, folder, cores, slice_seconds if sliced else None)
            if sliced:
                first_seconds, first_frames = render_once(engine, folder, cores, 1)
                if frames <= first_frames:
                    raise SystemExit("templates bench: a %g s slice of %s has no more frames than its first second"
                                     % (slice_seconds, tid))
                per_frame = (seconds - first_seconds) / (frames - first_frames)
                how = "%d frames in %.1f s, the first second %d frames in %.1f s" % (
                    frames, seconds, first_frames, first_seconds)
            else:
                per_frame = seconds / frames
                how = "%d frames in %.1f s" % (frames, seconds)
            times[(tid, version)] = (per_frame, sliced)
            print("render %-14s %-6s %.3f s/frame (%s)" % (tid, version, per_frame, how), file=sys.stderr, flush=True)
    return times


def spread(values):
    """The median of `values`, with their range when there are several."""
    mid = statistics.median(values)
    if len(values) < 2:
        return "%.1f" % mid
    return "%.1f (%.0f–%.0f)" % (mid, min(values), max(values))


def print_table(results, renders, versions, ids, modes, rounds, seconds, slice_seconds):
    before = BEFORE in versions
    for mode in modes:
        print()
        print("compositing %s%s; %d round%s of %g s from the start, 2 s windows; ms, medians over the rounds (range)"
              % (mode, " (software GL under Xvfb)" if mode == "on" else " (WEBKIT_DISABLE_COMPOSITING_MODE=1)",
                 rounds, "" if rounds == 1 else "s", seconds))
        head = ["template"]
        for figure in ("median frame", "worst 2 s window"):
            head += ["%s, before" % figure, "%s, after" % figure, "after/before"] if before else [figure]
        if renders:
            head += ["render s/frame, before", "render s/frame, after"] if before else ["render s/frame"]
        head.append("load average")
        rows = [head]
        for tid in ids:
            row = [tid]
            for figure in ("median", "worst"):
                for version in versions:
                    row.append(spread([x[figure] for x in results[(mode, tid, version)]]))
                if before:
                    ratios = [a[figure] / b[figure] for a, b in zip(results[(mode, tid, AFTER)],
                                                                     results[(mode, tid, BEFORE)])]
                    row.append("%.2f" % statistics.median(ratios))
            if renders:
                for version in versions:
                    per_frame, sliced = renders[(tid, version)]
                    row.append("%.3f%s" % (per_frame, " (slice 1–%g s)" % slice_seconds if sliced else ""))
            loads = [load for version in versions for x in results[(mode, tid, version)] for load in x["load"]]
            row.append("%.1f–%.1f" % (min(loads), max(loads)))
            rows.append(row)
        widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
        for r in rows:
            print("  ".join(cell.ljust(w) if i == 0 else cell.rjust(w) for i, (cell, w) in enumerate(zip(r, widths))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--app", required=True, help="the app (any build), to record the compositions")
    parser.add_argument("--bare", required=True, help="bench_bare_webview")
    parser.add_argument("--templates", help="ids to measure, separated by commas (default: all nine)")
    parser.add_argument("--before", metavar="REF", help="also measure the templates at this git ref")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20.0, help="how long each play is measured")
    parser.add_argument("--compositing", choices=("both", "on", "off"), default="both")
    parser.add_argument("--render", action="store_true", help="also time a draft render of each")
    parser.add_argument("--render-seconds", type=float, help="render only the first N s of longer templates")
    parser.add_argument("--render-cores", default="0,1", help="the cores the renders are pinned to")
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "dev", "test-engine", "engine"))
    opts = parser.parse_args()

    table = template_table()
    known = [t["id"] for t in table]
    ids = opts.templates.split(",") if opts.templates else known
    unknown = [t for t in ids if t not in known]
    if unknown:
        raise SystemExit("templates bench: no template %s (known: %s)" % (", ".join(unknown), ", ".join(known)))
    durations = {t["id"]: t["duration"] for t in table}
    modes = ["on", "off"] if opts.compositing == "both" else [opts.compositing]
    if opts.render_seconds is not None and not opts.render_seconds > 1:
        raise SystemExit("templates bench: --render-seconds takes a number of seconds above 1")
    if opts.render and not os.path.isdir(opts.engine):
        raise SystemExit("templates bench: no engine at %s (ctest --preset dev -R EngineSlow installs it)"
                         % opts.engine)

    work = tempfile.mkdtemp(prefix="zt-templates-bench-")
    server = None
    try:
        sources = {}
        if opts.before:
            sources[BEFORE] = templates_at(opts.before, os.path.join(work, "before"))
        sources[AFTER] = os.path.join(ROOT, "templates")
        versions = list(sources)
        for version, root in sources.items():
            missing = [t for t in ids if not os.path.isdir(os.path.join(root, t))]
            if missing:
                raise SystemExit("templates bench: %s has no templates/%s" % (
                    "the working tree" if version == AFTER else opts.before, ", templates/".join(missing)))

        home = os.path.join(work, "home")
        recorded = os.path.join(work, "recorded")
        os.makedirs(home)
        os.makedirs(recorded)
        data = os.path.join(home, ".local", "share", "app.zentrope.desktop")
        server = StaticServer({"/bench/": BENCH, "/lib/": PLAYER_PACKAGES,
                               "/projects/": os.path.join(data, "projects"), "/recorded/": recorded})
        load_start = os.getloadavg()[0]
        boxes = record(os.path.abspath(opts.app), sources, ids, home, server.url, recorded)
        results = run_bare(os.path.abspath(opts.bare), server, boxes, versions, ids, modes, opts.rounds,
                           int(opts.seconds * 1000))
        renders = render_times(os.path.abspath(opts.engine), sources, ids, durations, opts.render_seconds,
                               opts.render_cores) \
            if opts.render else None
        load_end = os.getloadavg()[0]
    finally:
        if server:
            server.close()
        shutil.rmtree(work, ignore_errors=True)

    print("\nload average %.1f before, %.1f after (%d cores); %s"
          % (load_start, load_end, os.cpu_count(), "before = %s, after = the working tree" % opts.before
             if opts.before else "the working tree's templates"))
    print_table(results, renders, versions, ids, modes, opts.rounds, opts.seconds, opts.render_seconds)


if __name__ == "__main__":
    main()
