"""What a long chat and a playing preview cost in the real app: opening a project, typing, and a
streamed turn, against a bare window that plays the same composition beside a text field.

For projects of 10, 100, 1,000 and 5,000 stored chat entries (about 760 bytes each, like a
long real history) the app, driven by WebKitWebDriver, measures inside the page:
  open       — from the click on the project in the sidebar until its newest entry is painted
Then, on a project copied from the first built-in template, whose composition plays in the
preview:
  keystroke  — one input event in the composer: its handler, and until the next frame (median
               of 30)
  idle frame — the mean frame (requestAnimationFrame to requestAnimationFrame) over the
               composition's first 2 s
  turn       — then a fake agent streams 100 text events 30 ms apart: the slowest and the mean
               frame while they arrive, and the mean frame of the same span of the composition
               with no turn
The composition's scenes differ in cost by half and more, so each window's composition is sent
back to its start just before its idle frames are measured: the app's idle frame is judged
against the bare window's over the same scenes, and the turn against the same span without one.
and the same keystroke and idle frame in the bare window (tests/bench/bare_webview.cpp): a page
of this folder (bare_page.html) with a text field where the app has its composer's and a frame
of the preview frame's size and place, in which bare_player.html plays the composition exactly
as the app handed it to the HyperFrames player, from a static server on 127.0.0.1. Nothing of
the app's page is in the bare window, so a regression of the page shows in the ratios.
Only one of the two windows plays at a time. Rounds alternate which goes first; ratios are
taken within a round and printed beside the absolute medians.

The benchmark fails (exit status 1) when the app's median keystroke → next frame is longer than
two frames at 60 Hz (33.3 ms): meant for an idle machine; the load average is printed with the
results. The app chooses how WebKitGTK composites from the display's GL (under Xvfb, Mesa's
software GL: without compositing) and the bare window is started in the same mode, which the run
prints; WEBKIT_DISABLE_COMPOSITING_MODE in the environment decides for both windows ("0"
composites, "1" does not). Run offline with a display and a session bus of its own, e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- python3 tests/bench/chat_bench.py \\
      --app build/release/zentrope --bare build/release/bench_bare_webview'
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

from bare_window import (BENCH, BOXES, MEASURE, PLAYER_PACKAGES, SCRIPT_TIMEOUT_MS, StaticServer,  # noqa: E402
                         once_more_if_unread, open_bare_window, preview_frame, record_composition, reloaded)
from test_soak import AppLog  # noqa: E402
from zt_driver import Session, leave_setup, wait_until  # noqa: E402

SIZES = (10, 100, 1000, 5000)
EVENTS = 100


def entry(i):
    if i % 2 == 0:
        return {"id": "e%d" % i, "kind": "user", "text": "Prompt %d " % i + "p" * 600, "activity": [], "at": i}
    return {"id": "e%d" % i, "kind": "assistant", "text": "Answer %d " % i + "a" * 560,
            "activity": ["Reading index.html", "Editing style.css"], "at": i}


def write_fake_claude(bin_dir):
    """A turn of EVENTS text messages, 30 ms apart, in the agent's stream format."""
    os.makedirs(bin_dir, exist_ok=True)
    lines = [{"type": "system", "subtype": "init", "session_id": "bench"}]
    for i in range(EVENTS):
        lines.append({"type": "assistant", "session_id": "bench", "message": {
            "id": "m%d" % i, "role": "assistant", "content": [{"type": "text", "text": "Step %d." % i}]}})
    lines.append({"type": "result", "subtype": "success", "is_error": False, "result": "Done.", "session_id": "bench"})
    body = os.path.join(bin_dir, "turn.jsonl")
    with open(body, "w") as f:
        f.write("".join(json.dumps(line) + "\n" for line in lines))
    script = os.path.join(bin_dir, "claude")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                'if [ "$1" = --version ]; then echo "2.1.0 (Claude Code)"; exit 0; fi\n'
                "cat > /dev/null\n"
                'while IFS= read -r line; do printf "%%s\\n" "$line"; sleep 0.03; done < "%s"\n' % body)
    os.chmod(script, 0o755)


OPEN = """
const [title, last, done] = arguments;
const button = [...document.querySelectorAll('[data-testid=project-list] button.project-open')]
  .find((b) => b.title === title);
const t = performance.now();
button.click();
const look = () => {
  if ([...document.querySelectorAll('.entry-text')].some((n) => n.textContent === last))
    requestAnimationFrame(() => done(performance.now() - t));
  else requestAnimationFrame(look);
};
look();
"""

TYPE = """
const done = arguments[0];
const area = document.querySelector('.composer textarea');
const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
const handler = [], frame = [];
let i = 0;
const step = () => {
  if (i === 30) { set.call(area, ''); area.dispatchEvent(new Event('input', { bubbles: true }));
                  return done([handler, frame]); }
  const t = performance.now();
  set.call(area, area.value + 'x');
  area.dispatchEvent(new Event('input', { bubbles: true }));
  handler.push(performance.now() - t);
  requestAnimationFrame(() => { frame.push(performance.now() - t); i++; setTimeout(step, 10); });
};
step();
"""

IDLE_MS = 2000

IDLE = MEASURE + "measure(%d).then(arguments[0]);" % IDLE_MS

# The idle frames, then the frames while a turn streams (or, with `send` false, the frames of the
# same span of the composition without a turn: its scenes differ in cost, so a turn is compared
# with the scenes it played beside).
FRAMES = MEASURE + """
const [send, done] = arguments;
const area = document.querySelector('.composer textarea');
const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
(async () => {
  const idle = await measure(%d);
  if (send) {
    set.call(area, 'Go'); area.dispatchEvent(new Event('input', { bubbles: true }));
    area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  }
  const busy = await measure(%d);
  done([idle, busy]);
})();
""" % (IDLE_MS, EVENTS * 30)

# Two frames at 60 Hz: the most a keystroke may cost before the next frame shows it.
KEYSTROKE_BUDGET_MS = 2 * 1000 / 60

def wait_playing(s):
    """Waits until the app's preview plays. A load that outlasted the preview's ready wait on a
    busy machine leaves the player ready but paused: it is started, as a user would."""
    with preview_frame(s):
        wait_until(lambda: s.script(
            "const p = document.querySelector('hyperframes-player'); if (p && p.ready && p.paused) p.play();"
            " return !!p && !p.paused && p.currentTime > 0;"), timeout=180, interval=0.5,
            what="the composition to play in the app")


def from_start(s):
    """Plays the app's composition from its start, so that measures begun now meet the same
    scenes each time (they differ in cost by half and more)."""
    with preview_frame(s):
        s.script("const p = document.querySelector('hyperframes-player'); p.seek(0); if (p.paused) p.play();")


def open_project(s, title, last):
    return s.script_async(OPEN, title, last)


def run(app, bare, rounds):
    home = tempfile.mkdtemp(prefix="zt-chat-bench-")
    bin_dir = os.path.join(home, "bin")
    write_fake_claude(bin_dir)
    env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
    data = os.path.join(home, ".local", "share", "app.zentrope.desktop")
    s = Session(home, extra_args=["--automation"], binary=app, env=env)
    b = server = None
    try:
        s.cmd("POST", "/timeouts", {"script": SCRIPT_TIMEOUT_MS})
        ids = {}
        for n in SIZES:
            meta = s.invoke("project_create")["ok"]
            s.invoke("project_rename", {"id": meta["id"], "title": "Chat %d" % n})
            ids[n] = meta["id"]
            chat = os.path.join(data, "projects", meta["id"], ".zentrope", "chat.json")
            with open(chat, "w") as f:
                json.dump([entry(i) for i in range(n)], f, indent=2, ensure_ascii=False)
        template = s.invoke("templates_list")["ok"][0]["id"]
        playing = s.invoke("project_from_template", {"templateId": template})["ok"]
        s.invoke("project_rename", {"id": playing["id"], "title": "Playing"})
        with open(os.path.join(data, "projects", playing["id"], ".zentrope", "chat.json"), "w") as f:
            json.dump([entry(i) for i in range(10)], f, indent=2, ensure_ascii=False)
        s.script("location.reload()")
        listed = "return document.querySelectorAll('[data-testid=project-list] li').length >= %d" % (len(SIZES) + 1)
        wait_until(lambda: reloaded(s, listed), what="the project list")
        leave_setup(s)
        wait_until(lambda: s.script("return !!document.querySelector('.studio')"), what="the studio")
        playing_last = lambda: s.invoke("project_load", {"id": playing["id"]})["ok"]["chat"][-1]["text"]  # noqa: E731
        open_project(s, "Playing", playing_last())
        wait_playing(s)

        recorded = os.path.join(home, "recorded")
        os.mkdir(recorded)
        server = StaticServer({"/bench/": BENCH, "/lib/": PLAYER_PACKAGES,
                               "/project/": os.path.join(data, "projects", playing["id"]), "/recorded/": recorded})
        record_composition(s, os.path.join(recorded, "composition.html"), server.url + "/project/")
        boxes = s.script(BOXES)
        # The bare window draws the way the app chose to.
        mode = AppLog(home).compositing()
        bare_env = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"} if mode.startswith("off") else {}
        b = open_bare_window(bare, server, boxes, tempfile.mkdtemp(prefix="zt-chat-bench-bare-"), env=bare_env)
        player = server.url + "/bench/bare_player.html"
        rows = []
        for r in range(rounds):
            opened = {}
            for n in SIZES:
                # Start from another project, so the click really loads this one.
                other = SIZES[0] if n != SIZES[0] else SIZES[1]
                open_project(s, "Chat %d" % other, entry(other - 1)["text"])
                opened[n] = open_project(s, "Chat %d" % n, entry(n - 1)["text"])

            def app_side():
                # A side measured again starts once the turn of the first attempt has ended.
                wait_until(lambda: s.script("return !document.querySelector('[data-testid=live-turn]')"),
                           timeout=120, what="the end of the turn")

                def played(send):
                    open_project(s, "Playing", playing_last())
                    wait_playing(s)
                    time.sleep(1)
                    typed = s.script_async(TYPE)
                    from_start(s)
                    return typed, s.script_async(FRAMES, send)

                (handler, frame), (idle, busy) = played(True)
                wait_until(lambda: s.script("return !document.querySelector('[data-testid=live-turn]')"),
                           timeout=120, what="the end of the turn")
                # A turn that failed to start costs the page nothing and would pass for a cheap one.
                if "Step %d." % (EVENTS - 1) not in playing_last():
                    raise SystemExit("the streamed turn did not stream: %r" % playing_last()[:200])
                quiet = played(False)[1][1]
                # Nothing plays in the app while the bare window is measured.
                open_project(s, "Chat 10", entry(9)["text"])
                return statistics.median(handler), statistics.median(frame), idle, busy, quiet

            def bare_side():
                b.script("benchPlay(arguments[0])", player)
                wait_until(lambda: b.script("return benchPlaying"), timeout=180, what="the bare window's composition")
                time.sleep(1)
                frame = statistics.median(b.script_async(TYPE)[1])
                b.script("benchFromStart()")
                idle = b.script_async(IDLE)
                b.script("benchPlay(null)")
                return frame, idle

            if r % 2 == 0:
                handler, frame, idle, busy, quiet = once_more_if_unread(app_side)
                bare_frame, bare_idle = once_more_if_unread(bare_side)
            else:
                bare_frame, bare_idle = once_more_if_unread(bare_side)
                handler, frame, idle, busy, quiet = once_more_if_unread(app_side)
            rows.append({"open": opened, "handler": handler, "frame": frame, "bare_frame": bare_frame,
                         "idle": statistics.mean(idle), "bare_idle": statistics.mean(bare_idle),
                         "busy_max": max(busy), "busy_mean": statistics.mean(busy), "quiet": statistics.mean(quiet)})
    finally:
        s.close()
        if b:
            b.close()
        if server:
            server.close()
        shutil.rmtree(home, ignore_errors=True)
    return rows, mode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    opts = parser.parse_args()
    load_before = os.getloadavg()
    rows, mode = run(os.path.abspath(opts.app), os.path.abspath(opts.bare), opts.rounds)
    load_after = os.getloadavg()
    print("compositing %s; load average %.1f before, %.1f after (%d cores)"
          % (mode, load_before[0], load_after[0], os.cpu_count()))
    print("%5s %s %8s %8s %8s %6s %8s %8s %6s %8s %9s %6s %8s %6s %6s" % (
        "round", " ".join("%8s" % ("open %d" % n) for n in SIZES), "key hdl", "key→frm", "bare k→f", "ratio",
        "idle frm", "bare frm", "ratio", "turn max", "turn mean", "/idle", "no turn", "ratio", "5k/10"))
    for i, r in enumerate(rows):
        print("%5d %s %8.2f %8.1f %8.1f %6.2f %8.1f %8.1f %6.2f %8.1f %9.1f %6.2f %8.1f %6.2f %6.2f" % (
            i + 1, " ".join("%8.0f" % r["open"][n] for n in SIZES), r["handler"], r["frame"], r["bare_frame"],
            r["frame"] / r["bare_frame"], r["idle"], r["bare_idle"], r["idle"] / r["bare_idle"], r["busy_max"],
            r["busy_mean"], r["busy_mean"] / r["idle"], r["quiet"], r["busy_mean"] / r["quiet"],
            r["open"][SIZES[-1]] / r["open"][SIZES[0]]))
    med = lambda f: statistics.median(f(r) for r in rows)  # noqa: E731
    print("medians (ms):")
    print("  open %s" % ", ".join("%d entries %.0f" % (n, med(lambda r: r["open"][n])) for n in SIZES))
    print("  keystroke → next frame: app %.1f, bare window %.1f; app/bare %.2f (target ≤ %.1f ms in the app)"
          % (med(lambda r: r["frame"]), med(lambda r: r["bare_frame"]), med(lambda r: r["frame"] / r["bare_frame"]),
             KEYSTROKE_BUDGET_MS))
    print("  idle frame beside the playing composition: app %.1f, bare window %.1f; app/bare %.2f (target ≤ 1.5)"
          % (med(lambda r: r["idle"]), med(lambda r: r["bare_idle"]), med(lambda r: r["idle"] / r["bare_idle"])))
    print("  streamed turn: mean frame %.1f, slowest %.1f; mean/idle %.2f; the same span of the composition"
          " without a turn %.1f, turn/no turn %.2f (target ≤ 2)"
          % (med(lambda r: r["busy_mean"]), med(lambda r: r["busy_max"]), med(lambda r: r["busy_mean"] / r["idle"]),
             med(lambda r: r["quiet"]), med(lambda r: r["busy_mean"] / r["quiet"])))
    print("  open 5,000/10 entries %.2f" % med(lambda r: r["open"][SIZES[-1]] / r["open"][SIZES[0]]))
    keystroke = med(lambda r: r["frame"])
    if keystroke > KEYSTROKE_BUDGET_MS:
        print("FAIL: a keystroke costs %.1f ms before the next frame, more than two frames at 60 Hz (%.1f ms)"
              % (keystroke, KEYSTROKE_BUDGET_MS))
        sys.exit(1)
    print("PASS: a keystroke costs %.1f ms before the next frame, at most two frames at 60 Hz" % keystroke)


if __name__ == "__main__":
    main()
