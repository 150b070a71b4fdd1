"""End-to-end test of connecting the account through the browser.

Connect in the settings opens the service's sign-in page through the system's opener (a fake
browser that only notes the address); the browser comes back with a zentrope://auth link,
handed over by a second launch of the app; the app checks the key against a stand-in web
service on 127.0.0.1 (ZENTROPE_API_URL) and the account section shows the connected account.

Usage: tests/e2e/run-e2e.sh test_account.py --binary build/dev/zentrope
"""
import json
import os
import subprocess
import sys
import threading

sys.dont_write_bytecode = True  # keep the source tree free of caches
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zt_driver  # noqa: E402
from zt_driver import AppTestCase, Session, app_env, click_button, page_text, wait_until  # noqa: E402

STEP = 30.0
KEY = "zt_" + "k3y" + "Q" * 33 + "-_9wxyz"
USAGE = {"plan": "pro", "planName": "Pro", "periodEnd": None, "voiceUsd": 0.072, "voicePlanUsd": 0.72}


class Service:
    """The web service's account endpoint: answers the one key it knows."""

    def __init__(self):
        service = self
        self.seen = []

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                service.seen.append((self.path, self.headers.get("Authorization")))
                if self.path != "/api/account":
                    self.send_error(404)
                    return
                ok = self.headers.get("Authorization") == "Bearer " + KEY
                body = json.dumps(USAGE if ok else {"error": {"message": "Invalid key."}}).encode()
                self.send_response(200 if ok else 401)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class AccountTest(AppTestCase):
    ARTIFACT_PREFIX = "account"

    def test_browser_sign_in_connects_the_account(self):
        self.assertEqual(len(KEY), 46)
        service = Service()
        self.addCleanup(service.close)
        log = zt_driver.install_fake_opener(self.home)
        self.session = s = Session(self.home, env={"ZENTROPE_API_URL": service.url})
        wait_until(lambda: s.script("return !!document.querySelector('.frame')"), timeout=STEP, what="the page")

        click_button(s, "Settings")
        click_button(s, "Account", until=lambda: s.script(
            "return !!document.querySelector('.settings-content[data-section=account]')"))
        click_button(s, "Connect")
        self.assertEqual(zt_driver.opened_addresses(log, 1), [service.url + "/connect"])
        wait_until(lambda: "Finish signing in in your browser." in page_text(s, "[role=dialog]"),
                   timeout=STEP, what="the waiting line")

        link = "zentrope://auth?apiKey=%s&email=me%%40example.com" % KEY
        done = subprocess.run([zt_driver.BINARY, link], env=app_env(self.home), capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

        hint = "Connected with key %s...%s" % (KEY[:7], KEY[-4:])
        text = wait_until(lambda: (lambda t: t if hint in t and "1 min of 10 min" in t else None)(
            page_text(s, "[role=dialog]")), timeout=STEP, what="the connected account")
        self.assertIn("me@example.com", text)
        self.assertIn("About 1 minute of narration left", text)
        self.assertNotIn("Finish signing in in your browser.", text)
        self.assertNotIn(KEY, text)
        self.assertTrue(all(auth == "Bearer " + KEY for _, auth in service.seen), service.seen)
        status = s.invoke("account_status")["ok"]
        self.assertEqual(status, {"connected": True, "email": "me@example.com", "keyHint": KEY[:7] + "..." + KEY[-4:]})


if __name__ == "__main__":
    zt_driver.main()
