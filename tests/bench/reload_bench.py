"""How soon a page loaded anew answers Stop: the app shows a project holding a built-in template
while a turn runs (a fake `claude` that streams half a turn and waits), the page's web process is
ended (SIGKILL, by pid: only a WebKit web process whose parent is the app), and --after seconds
after the new page shows the studio with the running turn's Stop, Stop is clicked. Two figures
per reload: how long the click took to be taken (WebDriver returns once the page's thread has
handled it), and how long until the turn had ended (the composer's Stop gone). The figures are the
median over --rounds reloads, with the worst; no assertion.

Run offline with a display and a session bus of its own, e.g.
  unshare -rn sh -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \\
      taskset -c 0,1 python3 tests/bench/reload_bench.py --app build/release/zentrope --template world-idea'
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import zt_driver  # noqa: E402
from zt_driver import ELEMENT, app_env, free_port, wait_until  # noqa: E402
from test_flow import NODE_BIN, agent_turn  # noqa: E402
from test_reload import AttachedSession, end_web_processes, install_held_engine  # noqa: E402

STEP = 120.0
ENTER = "\ue007"
STOP = "document.querySelector('.composer button[aria-label=Stop]')"


def write_held_claude(bin_dir, home):
    """A fake that streams the turn's first half and then waits (five minutes at most) without
    touching the project, so the preview keeps the template while the turn runs."""
    os.makedirs(bin_dir, exist_ok=True)
    first = os.path.join(home, "claude-first.jsonl")
    with open(first, "w") as f:
        f.write("".join(json.dumps(line) + "\n" for line in agent_turn("sess-reload")[:3]))
    script = os.path.join(bin_dir, "claude")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                'if [ "$1" = --version ]; then echo "2.1.0 (Claude Code)"; exit 0; fi\n'
                "cat > /dev/null\n"
                'cat "%s"\n'
                "exec sleep 300\n" % first)
    os.chmod(script, 0o755)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--template", default="world-idea", help="a template's folder name, or 'none'")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--after", type=float, default=1.0, help="seconds after the new page shows Stop")
    opts = parser.parse_args()
    zt_driver.BINARY = os.path.abspath(opts.app)
    home = tempfile.mkdtemp(prefix="zt-reload-bench-")
    bin_dir = os.path.join(home, "bin")
    write_held_claude(bin_dir, home)
    # An engine of the expected version makes the set-up complete, so a new page opens on the studio.
    install_held_engine(os.path.join(home, ".local", "share", "app.zentrope.desktop"), home)
    inspector = "127.0.0.1:%d" % free_port()
    log_path = os.path.join(home, "app.log")
    app_log = open(log_path, "ab")
    env = {**app_env(home), "WEBKIT_INSPECTOR_SERVER": inspector,
           "PATH": ":".join([bin_dir, NODE_BIN, os.environ.get("PATH", "/usr/bin:/bin")])}
    app = subprocess.Popen([zt_driver.BINARY, "--automation", "--zt-test"], env=env,
                           stdout=app_log, stderr=subprocess.STDOUT)
    s = None
    taken, ended = [], []

    def reloads():
        with open(log_path, "rb") as f:
            return f.read().count(b"the web view's process ended; reloading the page")

    def script_or_none(source):
        try:
            return s.script(source)
        except zt_driver.WebDriverError:
            return None

    try:
        s = AttachedSession(home, inspector)
        wait_until(lambda: script_or_none("return !!document.querySelector('.frame')"), timeout=STEP,
                   what="the page to start")
        project = s.invoke("project_create")["ok"]
        if opts.template != "none":
            folder = os.path.join(home, ".local", "share", "app.zentrope.desktop", "projects", project["id"])
            shutil.copytree(os.path.join(ROOT, "templates", opts.template), folder, dirs_exist_ok=True)
        zt_driver.open_studio(s, STEP)
        for _ in range(opts.rounds):
            composer = wait_until(lambda: s.script(
                "const t = document.querySelector('.composer textarea'); return t && !t.disabled ? t : null;"),
                timeout=STEP, what="the composer")
            s.cmd("POST", "/element/%s/value" % composer[ELEMENT], {"text": "Go on" + ENTER})
            wait_until(lambda: s.script("return !!" + STOP), timeout=STEP, what="the running turn")
            # Played a while, as a user's preview would be when the page goes.
            time.sleep(3)
            before = reloads()
            assert end_web_processes(app.pid) > 0, "the app has no web process of its own"
            wait_until(lambda: reloads() > before, timeout=STEP, what="the app's reload")
            wait_until(s.ended, timeout=STEP, what="the driver to end the crashed page's session")
            s.attach()
            stop = wait_until(lambda: script_or_none("return document.querySelector('.frame .studio') && " + STOP),
                              timeout=STEP, what="Stop on the page loaded anew")
            time.sleep(opts.after)
            start = time.monotonic()
            s.cmd("POST", "/element/%s/click" % stop[ELEMENT], {})
            taken.append(time.monotonic() - start)
            wait_until(lambda: not s.script("return !!" + STOP), timeout=STEP, interval=0.01,
                       what="the turn to end")
            ended.append(time.monotonic() - start)
    finally:
        if s is not None:
            s.close()
        app.terminate()  # our own child
        try:
            app.wait(60)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
        app_log.close()
        shutil.rmtree(home, ignore_errors=True)
    print("%s: Stop clicked %.1f s after the page loaded anew showed it (%d reloads, load %s)"
          % (opts.template, opts.after, len(taken), open("/proc/loadavg").read().split()[0]))
    print("  click taken: median %.3f s, worst %.3f s; each %s"
          % (statistics.median(taken), max(taken), " ".join("%.3f" % a for a in taken)))
    print("  turn ended:  median %.3f s, worst %.3f s; each %s"
          % (statistics.median(ended), max(ended), " ".join("%.3f" % a for a in ended)))


if __name__ == "__main__":
    main()
