"""What the benchmarks that play a composition share: the document the app's preview hands to its
player, recorded so that the bare window (bare_webview.cpp showing bare_page.html) can play the
same document in the published player (bare_player.html), served from 127.0.0.1; and the
requestAnimationFrame loop that measures frames in either window."""
import http.server
import os
import re
import sys
import threading
import urllib.parse

sys.dont_write_bytecode = True  # keep the source tree free of caches

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(BENCH))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from zt_driver import Session, WebDriverError, preview_frame_element, wait_until  # noqa: E402

# The player's package, served to the bare window under /lib/.
PLAYER_PACKAGES = os.path.join(ROOT, "ui", "runtime", "node_modules")

# A busy machine's frames can be slow: a measuring script may run for minutes.
SCRIPT_TIMEOUT_MS = 600000

# measure(ms) resolves to the frame gaps (requestAnimationFrame to requestAnimationFrame) over
# `ms` milliseconds; measureTimed(ms) to [time since the first frame, gap] pairs.
MEASURE = """
const measureTimed = (ms) => new Promise((resolve) => {
  const gaps = []; const start = performance.now(); let last = start; const end = start + ms;
  const tick = (now) => { gaps.push([now - start, now - last]); last = now;
                          if (now < end) requestAnimationFrame(tick); else resolve(gaps); };
  requestAnimationFrame(tick);
});
const measure = (ms) => measureTimed(ms).then((pairs) => pairs.map((p) => p[1]));
"""

# Where the app has its composer's text field and its preview frame, as x,y,width,height: the
# bare page puts its own there (bare_page.html?text=…&frame=…).
BOXES = """
const box = (css) => { const r = document.querySelector(css).getBoundingClientRect();
                       return [r.x, r.y, r.width, r.height].map(Math.round).join(','); };
return { text: box('.composer textarea'), frame: box('iframe.preview-frame') };
"""


class preview_frame:
    """Runs the driver's scripts inside the app's preview frame for the span of a `with`."""

    def __init__(self, s):
        self.s = s

    def __enter__(self):
        frame = preview_frame_element(self.s)
        self.s.cmd("POST", "/frame", {"id": frame})

    def __exit__(self, kind, *exc):
        try:
            self.s.cmd("POST", "/frame", {"id": None})
        except WebDriverError:
            if kind is None:
                raise
            # The error already raised inside says more than this one.


def record_composition(s, path, assets_url, project_id=None, timeout=60):
    """Writes the document the app's preview host handed to the player (the composition with the
    scripts the preview injects) to `path`, its assets served from `assets_url`. With
    `project_id`, waits for that project's document (its assets base names the project)."""
    mark = "/%s/" % project_id if project_id else ""

    def handed():
        d = s.script("const p = document.querySelector('hyperframes-player'); return p && p.getAttribute('srcdoc');")
        if not d or "data-composition-id" not in d:
            return None
        base = re.search(r'<base href="([^"]*)">', d)
        return d if not mark or (base and mark in base.group(1)) else None

    with preview_frame(s):
        html = wait_until(handed, timeout=timeout, what="the composition in the player")
    html, count = re.subn(r'<base href="[^"]*">', '<base href="%s">' % assets_url, html, count=1)
    if count != 1:
        raise SystemExit("the recorded composition has no assets base")
    with open(path, "w") as f:
        f.write(html)


class StaticServer:
    """The bare window's pages, the player's package and the composition on 127.0.0.1, each
    URL path prefix from one folder; cross-origin reads allowed (the bare frame is sandboxed)."""

    def __init__(self, roots):
        class Handler(http.server.SimpleHTTPRequestHandler):
            def translate_path(self, path):
                path = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
                for prefix, folder in roots.items():
                    if path.startswith(prefix):
                        rest = os.path.normpath(path[len(prefix):]).lstrip("/")
                        if rest.startswith(".."):
                            break
                        return os.path.join(folder, rest)
                return os.devnull + "/missing"

            def end_headers(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def open_bare_window(bare, server, boxes, home, env=None):
    """The bare window (`bare`, bench_bare_webview) showing bare_page.html from `server` (which
    serves this folder under /bench/), its text field and frame in the app's places `boxes`."""
    b = Session(home, binary=bare, env=env,
                extra_args=["--automation", "%s/bench/bare_page.html?%s" % (server.url, urllib.parse.urlencode(boxes))],
                ready="return !!document.querySelector('.composer textarea')")
    b.cmd("POST", "/timeouts", {"script": SCRIPT_TIMEOUT_MS})
    return b


def reloaded(s, condition):
    """`condition` in the page, false while the old page is still unloading."""
    try:
        return s.script(condition)
    except WebDriverError:
        return False


def once_more_if_unread(side):
    """Measures a side again when WebKitWebDriver could not read a measuring script's result
    (now and then, on a busy machine): the fault is the driver's, not the page's."""
    try:
        return side()
    except WebDriverError as error:
        if "Could not parse script result" not in str(error):
            raise
        print("(the driver could not read a result; that side is measured again)", file=sys.stderr)
        return side()
