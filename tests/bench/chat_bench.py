"""What a long chat costs in the real app: opening it, typing, and a streamed turn.

For projects of 10, 100, 1,000 and 5,000 stored chat entries (about 760 bytes each, like a
long real history) the app, driven by WebKitWebDriver, measures inside the page:
  open       — from the click on the project in the sidebar until its newest entry is painted
  keystroke  — one input event in the composer: its handler, and until the next frame (median of 30)
  turn event — a fake agent streams 100 text events 30 ms apart; the slowest frame while they
               arrive, and the mean frame, against the idle frame
Printed as a table; never asserted. Run offline with a display and a session bus of its own, e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a dbus-run-session -- python3 tests/bench/chat_bench.py \\
      --app build/release/zentrope'
"""
import argparse
import json
import os
import shutil
import statistics
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from zt_driver import Session, wait_until  # noqa: E402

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


def run(app):
    home = tempfile.mkdtemp(prefix="zt-chat-bench-")
    bin_dir = os.path.join(home, "bin")
    write_fake_claude(bin_dir)
    env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
    data = os.path.join(home, ".local", "share", "app.zentrope.desktop")
    s = Session(home, extra_args=["--automation"], binary=app, env=env)
    try:
        ids = {}
        for n in SIZES:
            meta = s.invoke("project_create")["ok"]
            s.invoke("project_rename", {"id": meta["id"], "title": "Chat %d" % n})
            ids[n] = meta["id"]
            chat = os.path.join(data, "projects", meta["id"], ".zentrope", "chat.json")
            with open(chat, "w") as f:
                json.dump([entry(i) for i in range(n)], f, indent=2, ensure_ascii=False)
        s.script("location.reload()")
        wait_until(lambda: s.script("return document.querySelectorAll('[data-testid=project-list] li').length >= %d"
                                    % len(SIZES)), what="the project list")
        # Leave the set-up screen (the machine has no engine) for the studio.
        s.script("const b = [...document.querySelectorAll('button')].find((b) =>"
                 " ['Close', 'Start making videos'].includes(b.textContent.trim())); if (b) b.click();")
        rows = []
        for n in SIZES:
            # Start from another project, so the click really loads this one.
            other = "Chat %d" % (SIZES[0] if n != SIZES[0] else SIZES[1])
            s.script_async(OPEN, other, entry((SIZES[0] if n != SIZES[0] else SIZES[1]) - 1)["text"])
            last = entry(n - 1)["text"]
            opened = statistics.median(s.script_async(OPEN, "Chat %d" % n, last) for _ in range(1))
            handler, frame = s.script_async(TYPE)
            idle, busy = s.script_async(FRAMES)
            wait_until(lambda: s.script("return !document.querySelector('[data-testid=live-turn]')"),
                       timeout=60, what="the end of the turn")
            rows.append((n, opened, statistics.median(handler), statistics.median(frame),
                         statistics.mean(idle), max(busy), statistics.mean(busy)))
    finally:
        s.close()
        shutil.rmtree(home, ignore_errors=True)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    opts = parser.parse_args()
    rows = run(os.path.abspath(opts.app))
    print("%7s %10s %12s %12s %10s %12s %12s" % ("entries", "open ms", "key handler", "key→frame",
                                                   "idle frame", "turn max", "turn mean"))
    for n, opened, handler, frame, idle, busy_max, busy_mean in rows:
        print("%7d %10.0f %12.2f %12.1f %10.1f %12.1f %12.1f" % (n, opened, handler, frame, idle, busy_max, busy_mean))


if __name__ == "__main__":
    main()
