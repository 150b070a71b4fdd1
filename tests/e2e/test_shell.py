"""End-to-end tests of the desktop shell: the real app under Xvfb, driven by WebKitWebDriver.

Usage: tests/e2e/run-e2e.sh --binary build/dev/zentrope --fake-file-manager build/dev/zt_fake_file_manager
(run-e2e.sh gives the run its own display, session bus and loopback-only network).
"""
import http.server
import itertools
import os
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
import threading
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import ARTIFACTS, AppTestCase, Session, app_env, wait_until  # noqa: E402

FAKE_FILE_MANAGER = ""
FAKE_DRAG_SOURCE = ""


def tiny_png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"\x00\xff\x00\x00"  # one red pixel
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)


def app_windows():
    out = xdotool("search", "--onlyvisible", "--name", "^Zentrope$").stdout.split()
    return out


class ShellTest(AppTestCase):
    ARTIFACT_PREFIX = "shell"

    def start(self, env=None):
        self.session = Session(self.home, env=env)
        return self.session

    def test_start_window_settings_and_screenshot(self):
        s = self.start()
        reply = s.invoke("settings_get")
        self.assertEqual(reply["ok"]["agent"], "claude")
        self.assertEqual(reply["ok"]["renderQuality"], "looks")
        self.assertTrue(os.path.isdir(os.path.join(self.data, "projects")))
        self.assertEqual(len(app_windows()), 1)
        rect = s.cmd("GET", "/window/rect")
        self.assertEqual(rect["width"], 1280)
        self.assertGreaterEqual(rect["height"], 820)
        self.assertEqual(s.script("return [innerWidth, innerHeight]"), [1280, 820])
        self.assertEqual(s.script_async("window.__ZT__.getVersion().then(arguments[0])"), "5.0.6")
        self.assertEqual(s.script("return window.__ZT__.previewUrl"), "ztpreview://localhost/runtime.html")
        # The page is served with its type and policy, and its own style sheets apply.
        head = s.script_async("fetch('/index.html').then((r) => arguments[0]([r.status,"
                              " r.headers.get('content-type'), r.headers.get('content-security-policy')]))")
        self.assertEqual(head[0], 200)
        self.assertTrue(head[1].startswith("text/html"), head)
        self.assertIn("frame-src ztpreview:", head[2])
        sheets = s.script("""
            const own = [...document.querySelectorAll('link[rel=stylesheet]')]
              .filter((l) => l.href.startsWith(location.origin));
            return own.map((l) => (l.sheet ? l.sheet.cssRules.length : 0));
        """)
        self.assertTrue(all(n > 0 for n in sheets), sheets)
        # The built page leaves its empty start frame once its first three calls succeed.
        if s.script("return !!document.querySelector('[data-testid=empty-frame]') || "
                    "!!document.querySelector('script[src*=\"/assets/\"]')"):
            wait_until(lambda: not s.script("return !!document.querySelector('[data-testid=empty-frame]')"),
                       what="the page to start")
        # The page's font comes with it: loaded from the page itself under its policy, offline.
        self.assertTrue(s.script("return [...document.fonts].some((f) =>"
                                 " f.family.replace(/\"/g, '') === 'Figtree' && f.status === 'loaded')"))
        shot = os.path.join(ARTIFACTS, "start.png")
        s.screenshot(shot)
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        # The deep-link scheme is registered for this user.
        entry = os.path.join(self.home, ".local", "share", "applications", "zentrope-handler.desktop")
        with open(entry) as f:
            self.assertIn("MimeType=x-scheme-handler/zentrope;", f.read())

    def test_software_gl_draws_without_compositing_unless_the_user_says(self):
        # Xvfb's GL is Mesa's software rasterizer.
        log = os.path.join(self.home, "driver.log")
        said = "the web view draws without compositing"
        self.start()
        with open(log) as f:
            self.assertRegex(f.read(), r"GL is a software rasterizer \((Mesa's swrast driver|llvmpipe).*" + said)
        self.session.close()
        os.remove(log)
        # WebKit's own switch decides when it is set, whatever its value: the app neither probes
        # nor says anything, and the page runs composited.
        self.start(env={"WEBKIT_DISABLE_COMPOSITING_MODE": "0"})
        self.assertEqual(self.session.invoke("settings_get")["ok"]["agent"], "claude")
        with open(log) as f:
            self.assertNotIn(said, f.read())

    def test_window_keeps_its_smallest_size(self):
        s = self.start()
        s.cmd("POST", "/window/rect", {"width": 500, "height": 300})
        self.assertEqual(s.script("return [innerWidth >= 900, innerHeight >= 600]"), [True, True])

    def test_refusals_reach_the_page_as_errors(self):
        s = self.start()
        cases = [
            ("nope", {}, "Command nope not found."),
            ("settings_set", {"settings": 5},
             None),  # the settings body's own refusal; only its presence is checked
            ("zt_test_stream", {"count": 1, "onEvent": "__ZT_CHANNEL__:abc"},
             'Invalid arguments for command zt_test_stream: key onEvent: expected a channel reference, '
             'found "__ZT_CHANNEL__:abc".'),
            ("zt_test_stream", {"count": 1, "onEvent": {"id": 1}},
             "Invalid arguments for command zt_test_stream: key onEvent: invalid type: an object, "
             "expected a channel reference."),
            ("zt_test_stream", {"onEvent": "__ZT_CHANNEL__:1"},
             "Invalid arguments for command zt_test_stream: missing required key count."),
        ]
        for name, args, sentence in cases:
            with self.subTest(name=name, args=args):
                got = s.invoke(name, args)
                self.assertIn("error", got)
                if sentence:
                    self.assertEqual(got["error"], sentence)
        # The rejection is an Error whose message is the sentence itself.
        self.assertEqual(s.script_async(
            "window.__ZT__.invoke('nope').catch(e => arguments[0]([e instanceof Error, e.message]))"),
            [True, "Command nope not found."])

    def test_channel_messages_arrive_in_order_before_the_reply(self):
        s = self.start()
        log = s.script_async("""
            const done = arguments[0];
            const log = [];
            const ch = new window.__ZT__.Channel();
            ch.onmessage = (m) => log.push(m.i);
            window.__ZT__.invoke('zt_test_stream', {count: 1000, onEvent: ch})
              .then((v) => { log.push('reply:' + v); done(log); }, (e) => done(['error', e.message]));
        """)
        self.assertEqual(log, list(range(1000)) + ["reply:1000"])
        # A channel serialises to its reference.
        self.assertRegex(s.script("return JSON.stringify(new window.__ZT__.Channel())"),
                         r'^"__ZT_CHANNEL__:\d+"$')

    def test_large_replies_arrive_whole_after_their_channel_messages(self):
        s = self.start()
        got = s.script_async("""
            const done = arguments[0];
            const log = [];
            const ch = new window.__ZT__.Channel();
            ch.onmessage = (m) => log.push(m.i);
            const piece = '"\\\\</script>\\u2028\\u00e9\\u{1F3AC}\\n';
            window.__ZT__.invoke('zt_test_large', {count: 300, pad: 100000, onEvent: ch}).then((v) => {
              log.push('reply');
              done({log, count: v.count, same: v.text === piece.repeat(100000)});
            }, (e) => done(['error', e.message]));
        """)
        self.assertEqual(got["log"], list(range(300)) + ["reply"])
        self.assertEqual(got["count"], 300)
        self.assertTrue(got["same"])

    def test_preview_frame_cannot_reach_the_bridge(self):
        s = self.start()
        s.script("""
            const f = document.createElement('iframe');
            f.id = 'pv';
            f.src = 'ztpreview://localhost/runtime.html';
            document.body.appendChild(f);
        """)
        wait_until(lambda: s.script(
            "const f = document.getElementById('pv'); return !!(f && f.contentWindow) && "
            "(() => { try { return f.contentWindow.location.href !== 'about:blank' || true; } catch (e) { return true; } })()"),
            what="the preview frame")
        frame = s.script("return document.getElementById('pv')")
        s.cmd("POST", "/frame", {"id": frame})
        wait_until(lambda: s.script("return document.readyState") == "complete", what="frame load")
        probe = s.script("""
            const out = {};
            out.href = location.href;
            out.bridge = typeof window.__ZT__;
            out.handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zt);
            const forged = JSON.stringify({k: 'invoke', id: 1, cmd: 'settings_set',
                                           args: {settings: {agent: 'codex', claudeModel: '', codexModel: '',
                                                             renderQuality: 'draft'}}});
            try { window.top.dispatchEvent(new CustomEvent('__zt_up', {detail: forged})); out.top = 'sent'; }
            catch (e) { out.top = 'blocked'; }
            try { out.topBridge = typeof window.top.__ZT__; } catch (e) { out.topBridge = 'blocked'; }
            try { window.dispatchEvent(new CustomEvent('__zt_up', {detail: forged})); } catch (e) {}
            if (out.handler) { try { window.webkit.messageHandlers.zt.postMessage(forged); } catch (e) {} }
            return out;
        """)
        self.assertTrue(probe["href"].startswith("ztpreview:"), probe)
        self.assertEqual(probe["bridge"], "undefined")
        self.assertFalse(probe["handler"])
        self.assertEqual(probe["top"], "blocked")
        self.assertEqual(probe["topBridge"], "blocked")
        s.cmd("POST", "/frame/parent", {})
        # Give a forged call every chance to land, then check it did not.
        self.assertIn("ok", s.invoke("zt_test_stream", {"count": 0, "onEvent": "__ZT_CHANNEL__:9"}))
        self.assertEqual(s.invoke("settings_get")["ok"]["agent"], "claude")
        self.assertFalse(os.path.exists(os.path.join(self.data, "settings.json")))

    def test_asset_scheme_serves_only_the_data_folder(self):
        png = tiny_png()
        projects = os.path.join(self.data, "projects")
        os.makedirs(projects)
        inside = os.path.join(projects, "inside.png")
        outside = os.path.join(self.home, "outside.png")
        for path in (inside, outside):
            with open(path, "wb") as f:
                f.write(png)
        os.symlink(outside, os.path.join(projects, "link-out.png"))
        os.symlink(inside, os.path.join(self.home, "link-in.png"))
        s = self.start()
        load = """
            const done = arguments[arguments.length - 1];
            const img = new Image();
            img.onload = () => done('loaded');
            img.onerror = () => done('refused');
            img.src = arguments[0];
        """
        src = lambda p: s.script("return window.__ZT__.convertFileSrc(arguments[0])", p)  # noqa: E731
        cases = {
            inside: "loaded",
            outside: "refused",
            os.path.join(projects, "link-out.png"): "refused",
            os.path.join(projects, "..", "..", "..", "..", "..", "outside.png"): "refused",
            # A link is judged by where it leads.
            os.path.join(self.home, "link-in.png"): "loaded",
            os.path.join(projects, "missing.png"): "refused",
        }
        for path, expected in cases.items():
            with self.subTest(path=path):
                self.assertEqual(s.script_async(load, src(path)), expected)
        # The project-relative form the page builds: folder address, "/", relative path.
        self.assertEqual(s.script_async(load, src(projects) + "/inside.png"), "loaded")

    def test_local_storage_survives_a_restart(self):
        s = self.start()
        s.script("localStorage.setItem('zentrope-theme', 'dark')")
        s.close()
        self.session = None
        wait_until(lambda: not app_windows(), what="the first run to end")
        s = self.start()
        self.assertEqual(s.script("return localStorage.getItem('zentrope-theme')"), "dark")
        # The web view's data lives beside the data folder, not in it (the remembered
        # dependency check is the app's own).
        self.assertEqual(sorted(os.listdir(self.data)), ["deps-status.json", "projects"])
        self.assertTrue(os.path.isdir(os.path.join(self.home, ".local", "share", "app.zentrope.desktop-webview")))

    def test_second_launch_hands_over_and_exits(self):
        s = self.start()
        app = app_windows()[0]
        # Another window holds the focus when the app is launched again.
        other = subprocess.Popen([FAKE_DRAG_SOURCE])
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)
        other_win = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^zt-drag-source$").stdout.split(),
                               what="the other window")[0]
        env = app_env(self.home)
        for args in (["zentrope://auth?apiKey=zt_x&email=a%40b.c"], [], ["one", "two"]):
            with self.subTest(args=args):
                xdotool("windowfocus", "--sync", other_win)
                self.assertEqual(xdotool("getwindowfocus").stdout.strip(), other_win)
                done = subprocess.run([zt_driver.BINARY, *args], env=env, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(app_windows(), [app])
                wait_until(lambda: xdotool("getwindowfocus").stdout.strip() == app, what="the app to take the focus")
        self.assertIn("ok", s.invoke("settings_get"))

    def test_menu_accelerators_emit_menu_events(self):
        s = self.start()
        s.script("""
            window.__events = [];
            for (const name of ['menu-new-video', 'menu-render', 'menu-show-in-folder', 'menu-settings'])
              window.__ZT__.listen(name, (e) => window.__events.push([e.event, e.payload]));
        """)
        win = app_windows()[0]
        xdotool("windowfocus", "--sync", win)
        for keys in ("ctrl+n", "ctrl+e", "ctrl+shift+f", "ctrl+comma", "ctrl+c"):
            xdotool("key", "--clearmodifiers", keys)
        wait_until(lambda: len(s.script("return window.__events")) >= 4, what="the menu events")
        events = s.script("return window.__events")
        self.assertEqual(events, [["menu-new-video", None], ["menu-render", None],
                                  ["menu-show-in-folder", None], ["menu-settings", None]])

    def test_page_policy_refuses_other_sources(self):
        hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        origin = "http://127.0.0.1:%d" % server.server_address[1]
        s = self.start()
        got = s.script_async("""
            const done = arguments[1], origin = arguments[0];
            const blocked = new Set();
            document.addEventListener('securitypolicyviolation', (e) => {
              blocked.add(e.effectiveDirective);
              if (blocked.size === 4) done([...blocked].sort());
            });
            const script = document.createElement('script');
            script.src = origin + '/x.js';
            const style = document.createElement('link');
            style.rel = 'stylesheet';
            style.href = origin + '/x.css';
            const img = document.createElement('img');
            img.src = origin + '/x.png';
            document.head.append(script, style);
            document.body.append(img);
            new FontFace('Elsewhere', 'url(' + origin + '/x.woff2)').load().catch(() => {});
        """, origin)
        self.assertEqual(got, ["font-src", "img-src", "script-src-elem", "style-src-elem"])
        self.assertEqual(hits, [])
        # The page has no inline script, and the policy keeps an injected one from running.
        s.script("const el = document.createElement('script'); el.textContent = 'window.__inline = 7';"
                 "document.head.append(el);")
        self.assertIsNone(s.script("return window.__inline"))

    def ask_in_background(self, s, message, options):
        s.script("window.__answer = undefined;"
                 "window.__ZT__.dialog.ask(arguments[0], arguments[1]).then((v) => { window.__answer = v; },"
                 "  (e) => { window.__answer = 'error: ' + e.message; });", message, options)

    def native_window(self, title):
        return wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^%s$" % title).stdout.split(),
                          what="the dialog " + title)[0]

    def test_question_dialog_answers(self):
        s = self.start()
        cases = [
            ({"title": "Delete video", "kind": "warning"}, "alt+y", True),
            ({"title": "Delete video", "kind": "warning"}, "Escape", False),
            ({"title": "Discard", "kind": "warning", "okLabel": "Discard"}, "Escape", False),
        ]
        for options, keys, expected in cases:
            with self.subTest(options=options, keys=keys):
                self.ask_in_background(s, 'Delete "Intro"? Its files and exports are removed too.', options)
                win = self.native_window(options["title"])

                def press():
                    xdotool("windowfocus", "--sync", win)
                    xdotool("key", "--clearmodifiers", keys)
                    return s.script("return window.__answer !== undefined")
                wait_until(press, interval=1.0, what="the question to be answered")
                self.assertEqual(s.script("return window.__answer"), expected)
                wait_until(lambda: not xdotool("search", "--onlyvisible", "--name", "^%s$" % options["title"])
                           .stdout.split(), what="the dialog to close")

    def test_file_dialogs_return_paths(self):
        folder = os.path.join(self.home, "pick")
        os.makedirs(folder)
        picked = os.path.join(folder, "photo.png")
        with open(picked, "wb") as f:
            f.write(tiny_png())
        s = self.start()
        cases = [
            ("open", {"title": "Attach files", "multiple": True,
                      "filters": [{"name": "Images", "extensions": ["png", "jpg"]}]}, picked, [picked]),
            ("open", {"title": "Pick one"}, picked, picked),
            ("save", {"title": "Save video", "defaultPath": "Intro.mp4",
                      "filters": [{"name": "MP4 video", "extensions": ["mp4"]}]},
             os.path.join(folder, "Intro.mp4"), os.path.join(folder, "Intro.mp4")),
        ]
        for kind, options, typed, expected in cases:
            with self.subTest(kind=kind, title=options["title"]):
                s.script("window.__answer = undefined;"
                         "window.__ZT__.dialog[arguments[0]](arguments[1]).then((v) => { window.__answer = v; },"
                         "  (e) => { window.__answer = 'error: ' + e.message; });", kind, options)
                win = self.native_window(options["title"])

                def type_path():
                    # Keys sent while the chooser is still filling in can be lost: type the
                    # whole path again until the dialog answers.
                    xdotool("windowfocus", "--sync", win)
                    xdotool("key", "--clearmodifiers", "ctrl+l" if kind == "open" else "ctrl+a")
                    xdotool("key", "--clearmodifiers", "ctrl+a")
                    xdotool("type", "--delay", "5", typed)
                    xdotool("key", "--clearmodifiers", "Return")
                    return s.script("return window.__answer !== undefined")
                wait_until(type_path, interval=1.0, what="the chooser to take the path")
                self.assertEqual(s.script("return window.__answer"), expected)
        # Cancelling gives nothing.
        s.script("window.__answer = undefined;"
                 "window.__ZT__.dialog.open({title: 'Cancel me'}).then((v) => { window.__answer = v; });")
        win = self.native_window("Cancel me")

        def cancel():
            xdotool("windowfocus", "--sync", win)
            xdotool("key", "--clearmodifiers", "Escape")
            return s.script("return window.__answer !== undefined")
        wait_until(cancel, interval=1.0, what="the chooser to close")
        self.assertIsNone(s.script("return window.__answer"))

    def test_opener_refuses_other_schemes(self):
        s = self.start()
        for url in ("file:///etc/passwd", "javascript:alert(1)", "zentrope://auth?apiKey=x"):
            with self.subTest(url=url):
                got = s.script_async("window.__ZT__.openUrl(arguments[0]).then(() => arguments[1]('opened'),"
                                     " (e) => arguments[1](e.message))", url)
                self.assertEqual(got, "Only mailto:, tel:, http: and https: links can be opened.")

    def install_fake_handlers(self):
        return zt_driver.install_fake_opener(self.home)

    def opened(self, log, count):
        return zt_driver.opened_addresses(log, count)

    def test_opener_hands_allowed_links_to_the_default_handler(self):
        log = self.install_fake_handlers()
        s = self.start()
        for url in ("https://zentrope.app/connect?x=1", "mailto:help@zentrope.app"):
            got = s.script_async("window.__ZT__.openUrl(arguments[0]).then(() => arguments[1]('opened'),"
                                 " (e) => arguments[1](e.message))", url)
            self.assertEqual(got, "opened")
        self.assertEqual(self.opened(log, 2), ["https://zentrope.app/connect?x=1", "mailto:help@zentrope.app"])

    def test_reveal_asks_the_file_manager_then_falls_back_to_the_folder(self):
        log = self.install_fake_handlers()
        folder = os.path.join(self.home, "renders")
        os.makedirs(folder)
        video = os.path.join(folder, "intro video.mp4")
        open(video, "wb").close()
        s = self.start()
        # Without a file manager on the bus the containing folder is opened.
        self.assertEqual(s.invoke("zt_test_reveal", {"path": video}), {"ok": None})
        self.assertEqual(self.opened(log, 1), [folder])
        self.assertEqual(s.invoke("zt_test_reveal", {"path": os.path.join(folder, "gone.mp4")}),
                         {"error": "Could not find %s." % os.path.join(folder, "gone.mp4")})

        shown = os.path.join(self.home, "shown.log")
        fake = subprocess.Popen([FAKE_FILE_MANAGER, shown], stdout=subprocess.PIPE, text=True)
        self.addCleanup(fake.wait)
        self.addCleanup(fake.terminate)
        self.assertEqual(fake.stdout.readline().strip(), "ready")
        fake.stdout.close()
        self.assertEqual(s.invoke("zt_test_reveal", {"path": video}), {"ok": None})
        self.assertEqual(self.opened(shown, 1), ["file://" + folder + "/intro%20video.mp4"])
        self.assertEqual(self.opened(log, 1), [folder])

    def test_dropped_files_reach_the_page_as_paths(self):
        folder = os.path.join(self.home, "drop me")
        os.makedirs(folder)
        files = [os.path.join(folder, "clip one.wav"), os.path.join(folder, "photo.png")]
        for path in files:
            open(path, "wb").close()
        s = self.start()
        s.script("""
            window.__drops = [];
            window.__ZT__.onDragDrop((e) => window.__drops.push(e));
        """)
        source = subprocess.Popen([FAKE_DRAG_SOURCE, *files])
        self.addCleanup(source.wait)
        self.addCleanup(source.terminate)
        wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^zt-drag-source$").stdout.split(),
                   what="the drag source")

        def drag(points, release):
            xdotool("mousemove", "--sync", "1600", "200")
            xdotool("mousedown", "1")
            for x, y in points:
                xdotool("mousemove", "--sync", str(x), str(y))
            if release:
                xdotool("mouseup", "1")

        def over_the_page(what):
            # On a loaded machine the source may start its drag only after the pointer has
            # reached the page, and a drag tells the page where it is only when the pointer
            # moves: so the pointer keeps moving a pixel to and fro until the page has seen it.
            step = itertools.count()

            def seen():
                xdotool("mousemove", "--sync", str(601 - next(step) % 2), "420")
                return any(e["type"] == "over" for e in s.script("return window.__drops"))
            wait_until(seen, what=what)

        # Over the page and back out: enter with the paths, then leave; nothing dropped. Out only
        # once the page has seen the drag: on a loaded machine the source may start the drag
        # after the pointer has already left, and then the page sees neither.
        drag([(1590, 200), (1560, 210), (1300, 300), (640, 400), (600, 420)], False)
        over_the_page("the first drag over the page")
        for x in (1600, 1620):
            xdotool("mousemove", "--sync", str(x), "200")
        xdotool("mouseup", "1")
        wait_until(lambda: any(e["type"] == "leave" for e in s.script("return window.__drops")),
                   what="the leave event")
        # Over the page again and let go.
        s.script("window.__drops = [];")
        drag([(1590, 200), (1560, 210), (1300, 300), (640, 400), (600, 420)], False)
        # Let go only once the page has seen the drag over it: on a loaded machine a release
        # right after the last motion can reach the source before the target has accepted.
        over_the_page("the drag over the page")
        xdotool("mouseup", "1")
        events = wait_until(lambda: (lambda d: d if d and d[-1]["type"] == "drop" else None)(
            s.script("return window.__drops")), what="the drop event")
        self.assertEqual(events[0]["type"], "enter")
        self.assertEqual(events[0]["paths"], files)
        self.assertEqual(events[-1]["paths"], files)
        self.assertEqual(set(events[-1]["position"]), {"x", "y"})
        self.assertTrue(all(e["type"] == "over" for e in events[1:-1]))
        # The view stays on the app page.
        self.assertEqual(s.script("return location.href"), "ztapp://localhost/index.html")

    def test_sign_in_link_from_a_second_launch_reaches_the_account(self):
        log = self.install_fake_handlers()
        service = "http://127.0.0.1:%d" % zt_driver.free_port()  # nothing listens there
        s = self.start(env={"ZENTROPE_API_URL": service})
        s.script("window.__account = [];"
                 "window.__ZT__.listen('account-changed', (e) => window.__account.push(e.payload));")
        # The user starts a browser sign-in; the browser comes back with a link.
        self.assertEqual(s.invoke("account_open_connect"), {"ok": None})
        self.assertEqual(self.opened(log, 1), [service + "/connect"])
        link = "zentrope://auth?apiKey=zt_" + "A" * 43 + "&email=me%40example.com"
        done = subprocess.run([zt_driver.BINARY, link], env=app_env(self.home), capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        events = wait_until(lambda: s.script("return window.__account"), what="account-changed")
        self.assertEqual(len(events), 1)
        self.assertIsInstance(events[0]["error"], str)  # the stand-in service is out of reach
        self.assertFalse(events[0]["status"]["connected"])

    def test_drag_area_moves_the_window(self):
        s = self.start()
        s.script("""
            const area = document.createElement('div');
            area.style.cssText = 'position:fixed;inset:0;z-index:99999';
            window.__moveBegun = false;
            area.addEventListener('mousedown', () =>
                window.__ZT__.startDragging().then(() => { window.__moveBegun = true; }));
            document.body.appendChild(area);
        """)
        win = app_windows()[0]

        def position():
            out = xdotool("getwindowgeometry", win).stdout
            x, y = out.split("Position: ")[1].split(" ")[0].split(",")
            return int(x), int(y)
        before = position()
        xdotool("mousemove", "--sync", "600", "400")
        xdotool("mousedown", "1")
        # The shell answers only after it has begun the move: pointer motion sent before then
        # (a loaded machine delays the page's request) would be lost to the window.
        wait_until(lambda: s.script("return window.__moveBegun"), what="the shell to begin the move")
        for x, y in ((620, 410), (660, 430), (700, 450)):
            xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("mouseup", "1")
        after = wait_until(lambda: (lambda p: p if p != before else None)(position()), what="the window to move")
        self.assertEqual((after[0] - before[0], after[1] - before[1]), (100, 50))


class FailureTest(unittest.TestCase):
    def test_no_display_is_a_fatal_start(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        done = subprocess.run([zt_driver.BINARY], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 101)
        self.assertIn("running the application failed", done.stderr)


if __name__ == "__main__":
    zt_driver.main("--fake-file-manager", "--fake-drag-source")
