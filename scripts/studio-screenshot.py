#!/usr/bin/env python3
"""Remakes docs/studio.png, the picture of the studio at the top of README.md: the real app,
offline under Xvfb, with a returning user's set-up (the installed engine and a stand-in agent),
a few videos made from built-in templates, one of them open with a short chat and its
composition playing in the preview. The output is committed; run this only to remake it.

    source scripts/env.sh
    unshare -rn sh -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \\
        python3 scripts/studio-screenshot.py --binary build/dev/zentrope [--engine build/dev/test-engine/engine]'

The engine is the one the EngineSlow tests install in build/dev/test-engine. Needs ffmpeg, which
turns WebDriver's screenshot into an indexed PNG of a few hundred kilobytes.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import zt_driver  # noqa: E402
from zt_driver import Session, wait_until  # noqa: E402

DATA = os.path.join(".local", "share", "app.zentrope.desktop")
# Made first, so they sit lower in the sidebar (newest first); the last one is opened.
BACKGROUND = ["three-paths", "every-rep", "app-stores"]
SHOWN = "hundred-users"
# The conversation of the opened video, oldest first: (kind, text, activity).
CHAT = [
    ("user", "A 13-second vertical video for founders: how to find your first 100 users. "
             "Dark navy, one orange accent, a grid of people that fills up as a counter climbs.", []),
    ("assistant", "Done. It opens on \"Find your first 100\" and counts up while a grid of 100 people "
                  "lights up one by one, in navy with orange for every person found.",
     ["Looked over your video", "Planned your video", "Built your video", "Made sure it plays well"]),
    ("user", "End on where to find them: a slot machine that lands on Reddit.", []),
    ("assistant", "Added a closing scene: a slot machine spins and lands on three Reddit icons, with "
                  "\"Your first 100 users are on Reddit.\" below it. Press play to watch it.",
     ["Looked over your video", "Updated your video", "Made sure it plays well"]),
]


def stand_in_agent(folder):
    """A `claude` that answers its version probe, so the set-up is complete."""
    os.makedirs(folder, exist_ok=True)
    claude = os.path.join(folder, "claude")
    with open(claude, "w") as f:
        f.write('#!/bin/sh\n[ "$1" = --version ] && echo "2.1.0 (Claude Code)"\n')
    os.chmod(claude, 0o755)


def write_chat(data, project_id):
    """The opened video's history, in the store's form (a list of entries)."""
    at = int(time.time() * 1000) - 600000
    entries = []
    for i, (kind, text, activity) in enumerate(CHAT):
        entries.append({"id": "docs-%d" % i, "kind": kind, "text": text, "activity": activity, "at": at + i * 60000})
    path = os.path.join(data, "projects", project_id, ".zentrope", "chat.json")
    with open(path, "w") as f:
        f.write(json.dumps(entries, indent=2))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "dev", "test-engine", "engine"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "studio.png"))
    parser.add_argument("--at", type=float, default=11.6, help="seconds into the composition when the picture is taken")
    opts = parser.parse_args()
    if not os.path.isdir(opts.engine):
        raise SystemExit("no engine in %s (the EngineSlow tests install it)" % opts.engine)

    home = tempfile.mkdtemp(prefix="zt-docs-shot-")
    data = os.path.join(home, DATA)
    os.makedirs(data)
    os.symlink(os.path.abspath(opts.engine), os.path.join(data, "engine"))
    agent = os.path.join(home, "agent-bin")
    stand_in_agent(agent)
    env = {"PATH": agent + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
           "HYPERFRAMES_BROWSER_PATH": "/usr/bin/chromium"}
    zt_driver.BINARY = os.path.abspath(opts.binary)
    s = Session(home, env=env)
    try:
        status = wait_until(lambda: s.invoke("deps_status").get("ok"), timeout=180, what="the dependency check")
        if not status.get("ready"):
            raise SystemExit("the set-up is not complete (check --engine): %r" % status)
        for tpl in BACKGROUND + [SHOWN]:
            made = s.invoke("project_from_template", {"templateId": tpl})
            if "ok" not in made:
                raise SystemExit("could not copy %s: %s" % (tpl, made))
            time.sleep(0.05)  # distinct update times keep the sidebar's order
        shown_id = made["ok"]["id"]
        write_chat(data, shown_id)

        # The reloaded page opens the newest video, with its history and its composition. On a
        # loaded machine the preview may answer too late and show an alert: that picture is
        # taken again.
        alert = "return !!document.querySelector('[data-testid=preview-pane] [role=alert]');"
        timeline = "const tl = window.__timelines && window.__timelines.main; return tl ? tl.time() : null;"
        raw = os.path.join(home, "studio-raw.png")
        for attempt in range(3):
            zt_driver.open_studio(s, 60)
            wait_until(lambda: s.script("return document.body.innerText.includes('lands on three Reddit icons')"),
                       timeout=60, what="the chat history")
            zt_driver.enter_composition(s, 60)
            wait_until(lambda: (s.script(timeline) or 0) >= opts.at, timeout=120, what="the composition to play on")
            s.cmd("POST", "/frame", {"id": None})
            s.screenshot(raw)
            if not s.script(alert):
                break
            print("the preview showed an alert; trying again", file=sys.stderr)
        else:
            raise SystemExit("the preview showed an alert in every attempt (a loaded machine?)")
    finally:
        s.close()
    # A palette of 256 colours keeps the flat interface sharp and the file small.
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", raw, "-vf",
                    "split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a",
                    opts.out], check=True)
    shutil.rmtree(home, ignore_errors=True)
    print("%s: %d bytes" % (opts.out, os.path.getsize(opts.out)))


if __name__ == "__main__":
    main()
