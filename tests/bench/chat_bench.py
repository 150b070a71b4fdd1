"""What a long chat and a playing preview cost in the real app: opening a project, typing, and a
streamed turn.

For projects of 10, 100, 1,000 and 5,000 stored chat entries (about 760 bytes each, like a
long real history) the app, driven by WebKitWebDriver, measures inside the page:
  open       — from the click on the project in the sidebar until its newest entry is painted
Then, on a project copied from a built-in template whose composition plays in the preview:
  keystroke  — one input event in the composer: its handler, and until the next frame (median
               of 30), in the app and in a bare WebKitGTK window (tests/bench/bare_webview.cpp)
               showing the same page with the app's recorded replies (its preview stays empty)
  turn event — a fake agent streams 100 text events 30 ms apart; the slowest frame while they
               arrive, and the mean frame, against the idle frame just before
Rounds alternate between the app and the bare window; ratios are taken within a round. Printed,
never asserted. Run offline with a display and a session bus of its own, e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- python3 tests/bench/chat_bench.py \\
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

# Frames while the turn streams, and the idle frame before it, measured by a rAF loop.
FRAMES = """
const done = arguments[0];
const area = document.querySelector('.composer textarea');
const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
const measure = (ms) => new Promise((resolve) => {
  const gaps = []; let last = performance.now(); const end = last + ms;
  const tick = (now) => { gaps.push(now - last); last = now; if (now < end) requestAnimationFrame(tick); else resolve(gaps); };
  requestAnimationFrame(tick);
});
(async () => {
  const idle = await measure(1000);
  set.call(area, 'Go'); area.dispatchEvent(new Event('input', { bubbles: true }));
  area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const busy = await measure(%d);
  done([idle, busy]);
})();
""" % (EVENTS * 30)


def playing_replies(s, playing_id, path):
    """The app's replies to the bare window's first calls, with the playing project loaded."""
    replies = {c: s.invoke(c)["ok"] for c in ("deps_status", "projects_list", "settings_get")}
    replies["project_load"] = s.invoke("project_load", {"id": playing_id})["ok"]
    # The bench machine has no engine; the bare window goes straight to the studio.
    replies["deps_status"]["ready"] = True
    with open(path, "w") as f:
        json.dump(replies, f)


def open_project(s, title, last):
    return s.script_async(OPEN, title, last)


def run(app, bare, page, rounds):
    home = tempfile.mkdtemp(prefix="zt-chat-bench-")
    bin_dir = os.path.join(home, "bin")
    write_fake_claude(bin_dir)
    env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
    data = os.path.join(home, ".local", "share", "app.zentrope.desktop")
    s = Session(home, extra_args=["--automation"], binary=app, env=env)
    b = None
    try:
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
        wait_until(lambda: s.script("return document.querySelectorAll('[data-testid=project-list] li').length >= %d"
                                    % (len(SIZES) + 1)), what="the project list")
        leave_setup(s)
        wait_until(lambda: s.script("return !!document.querySelector('.studio')"), what="the studio")
        replies = os.path.join(home, "replies.json")
        playing_replies(s, playing["id"], replies)
        b = Session(tempfile.mkdtemp(prefix="zt-chat-bench-bare-"), extra_args=["--automation", page, replies],
                    binary=bare, ready="return !!document.querySelector('.composer textarea')")
        rows = []
        for r in range(rounds):
            opened = {}
            for n in SIZES:
                # Start from another project, so the click really loads this one.
                other = SIZES[0] if n != SIZES[0] else SIZES[1]
                open_project(s, "Chat %d" % other, entry(other - 1)["text"])
                opened[n] = open_project(s, "Chat %d" % n, entry(n - 1)["text"])

            def app_typing():
                open_project(s, "Playing", s.invoke("project_load", {"id": playing["id"]})["ok"]["chat"][-1]["text"])
                time.sleep(3)  # the composition loads and plays
                handler, frame = s.script_async(TYPE)
                idle, busy = s.script_async(FRAMES)
                wait_until(lambda: s.script("return !document.querySelector('[data-testid=live-turn]')"),
                           timeout=120, what="the end of the turn")
                # Nothing plays in the app while the bare window is measured.
                open_project(s, "Chat 10", entry(9)["text"])
                return statistics.median(handler), statistics.median(frame), idle, busy

            def bare_typing():
                return statistics.median(b.script_async(TYPE)[1])

            if r % 2 == 0:
                handler, frame, idle, busy = app_typing()
                bare_frame = bare_typing()
            else:
                bare_frame = bare_typing()
                handler, frame, idle, busy = app_typing()
            rows.append({"open": opened, "handler": handler, "frame": frame, "bare_frame": bare_frame,
                         "idle": statistics.mean(idle), "busy_max": max(busy), "busy_mean": statistics.mean(busy)})
    finally:
        s.close()
        if b:
            b.close()
        shutil.rmtree(home, ignore_errors=True)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--page", required=True, help="the built page folder (ui/dist)")
    parser.add_argument("--rounds", type=int, default=5)
    opts = parser.parse_args()
    rows = run(os.path.abspath(opts.app), os.path.abspath(opts.bare), os.path.abspath(opts.page), opts.rounds)
    print("%5s %s %9s %9s %9s %7s %9s %9s %9s %7s %7s" % (
        "round", " ".join("%8s" % ("open %d" % n) for n in SIZES), "key hdl", "key→frm", "bare k→f", "ratio",
        "idle frm", "turn max", "turn mean", "mean/idle", "5k/10"))
    for i, r in enumerate(rows):
        print("%5d %s %9.2f %9.1f %9.1f %7.2f %9.1f %9.1f %9.1f %7.2f %7.2f" % (
            i + 1, " ".join("%8.0f" % r["open"][n] for n in SIZES), r["handler"], r["frame"], r["bare_frame"],
            r["frame"] / r["bare_frame"], r["idle"], r["busy_max"], r["busy_mean"], r["busy_mean"] / r["idle"],
            r["open"][SIZES[-1]] / r["open"][SIZES[0]]))
    med = lambda f: statistics.median(f(r) for r in rows)  # noqa: E731
    print("medians: open %s ms; keystroke→frame app/bare %.2f; turn mean frame/idle %.2f; open 5,000/10 %.2f" % (
        ", ".join("%d: %.0f" % (n, med(lambda r: r["open"][n])) for n in SIZES),
        med(lambda r: r["frame"] / r["bare_frame"]), med(lambda r: r["busy_mean"] / r["idle"]),
        med(lambda r: r["open"][SIZES[-1]] / r["open"][SIZES[0]])))


if __name__ == "__main__":
    main()
