"""An app's own settings in the real window: the window keys of vekshell.json
(seen through WebDriver's window rect and the window's title), the size kept
between runs, a dev server as the page's origin (the bridge answers there and
nowhere else), urlOpen events for a cold start and a second run, console lines
with --verbose, and --watch reloading the page."""

import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Shell  # noqa: E402

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title></head>
<body><p id="name">%s</p><script src="app.js"></script></body></html>"""
# Counts the loads of the page in this browsing context.
SCRIPT = "sessionStorage.loads = String(Number(sessionStorage.loads || 0) + 1);\n"

LISTEN_SCRIPT = """
window.__urls = [];
VekShell.addListener('urlOpen', (event) => window.__urls.push(event.url));
"""


def write_app(folder, config, name="App"):
    www = os.path.join(folder, "www")
    os.makedirs(www, exist_ok=True)
    with open(os.path.join(www, "index.html"), "w") as f:
        f.write(PAGE % (name, name))
    with open(os.path.join(www, "app.js"), "w") as f:
        f.write(SCRIPT)
    path = os.path.join(folder, "vekshell.json")
    with open(path, "w") as f:
        json.dump(dict({"webRoot": "www"}, **config), f)
    return path


class Server:
    """A loopback HTTP server of a folder, on its own thread, for one test class."""

    def __init__(self, folder):
        handler = lambda *args: http.server.SimpleHTTPRequestHandler(*args, directory=folder)  # noqa: E731
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class AppTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vekshell-window-app-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def rect(self, shell):
        return shell.session.command("GET", "/window/rect")


class WindowSettingsTest(AppTestCase):
    def test_window_keys_give_the_window_its_title_and_size(self):
        config = write_app(self.tmp, {"appId": "org.example.win", "displayName": "Win App",
                                      "window": {"title": "Win Title 7", "width": 640, "height": 480,
                                                 "minWidth": 300, "minHeight": 200}})
        with Shell.start(extra_args=["--config", config]) as shell:
            rect = self.rect(shell)
            self.assertEqual((rect["width"], rect["height"]), (640, 480))
            if shutil.which("xdotool"):
                found = subprocess.run(["xdotool", "search", "--name", "^Win Title 7$"], env=shell.env,
                                       capture_output=True, text=True, timeout=60)
                self.assertEqual(found.returncode, 0, found.stderr)
                self.assertTrue(found.stdout.strip())
            # Smaller than the minimum is refused.
            shell.session.command("POST", "/window/rect", {"width": 100, "height": 100})
            rect = self.rect(shell)
            self.assertGreaterEqual(rect["width"], 300)
            self.assertGreaterEqual(rect["height"], 200)

    def test_the_size_is_kept_per_app_unless_the_app_says_not_to(self):
        cases = [
            # (remember geometry, the size of the second run)
            (True, (700, 520)),
            (False, (640, 480)),
        ]
        for remember, second in cases:
            with self.subTest(remember=remember):
                folder = os.path.join(self.tmp, "remember-%s" % remember)
                data = os.path.join(folder, "data")
                config = write_app(folder, {"appId": "org.example.size", "window": {
                    "width": 640, "height": 480, "rememberGeometry": remember}})
                args = ["--config", config, "--data-root", data]
                with Shell.start(extra_args=args) as shell:
                    shell.session.command("POST", "/window/rect", {"width": 700, "height": 520})
                    rect = self.rect(shell)
                    self.assertEqual((rect["width"], rect["height"]), (700, 520))
                kept = os.path.join(data, "Library", "WindowGeometry.json")
                self.assertEqual(os.path.exists(kept), remember)
                with Shell.start(extra_args=args) as shell:
                    rect = self.rect(shell)
                    self.assertEqual((rect["width"], rect["height"]), second)


class InitExampleTest(AppTestCase):
    def test_the_init_example_saves_and_loads_a_note_in_the_window(self):
        folder = os.path.join(self.tmp, "notes")
        binary = os.environ["VEKSHELL_BINARY"]
        done = subprocess.run([binary, "init", "--app-id", "org.example.notes", folder], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with Shell.start(extra_args=["--config", os.path.join(folder, "vekshell.json"), "--verbose"]) as shell:
            session = shell.session
            note = session.find("#note")
            note.send_keys("remember the milk")
            session.find("#save").click()
            session.wait_for_script(
                "return document.getElementById('log').textContent.includes('Saved note.txt') || null")
            with open(os.path.join(shell.data_root, "Documents", "note.txt")) as f:
                self.assertEqual(f.read(), "remember the milk")
            note.clear()
            session.find("#load").click()
            session.wait_for_script("return document.getElementById('note').value === 'remember the milk' || null")
            self.assertNotIn("console.uncaught", shell.log())
            self.assertNotIn("console.unhandledrejection", shell.log())


class DevServerTest(AppTestCase):
    def setUp(self):
        super().setUp()
        self.dev = os.path.join(self.tmp, "dev")
        self.other = os.path.join(self.tmp, "other")
        write_app(self.dev, {}, name="Dev Page")
        write_app(self.other, {}, name="Other Page")
        self.dev_server = Server(os.path.join(self.dev, "www"))
        self.addCleanup(self.dev_server.close)
        self.other_server = Server(os.path.join(self.other, "www"))
        self.addCleanup(self.other_server.close)
        self.config = write_app(os.path.join(self.tmp, "app"), {"appId": "org.example.dev"}, name="Web Root Page")

    def test_the_bridge_answers_on_the_dev_server_and_not_from_another_origin(self):
        with Shell.start(extra_args=["--config", self.config, "--dev-url", self.dev_server.origin + "/"]) as shell:
            session = shell.session
            self.assertEqual(session.execute("return location.origin"), self.dev_server.origin)
            self.assertEqual(session.execute("return document.getElementById('name').textContent"), "Dev Page")
            answer = shell.call("Share", "canShare")
            self.assertEqual(answer, {"ok": True, "value": {"value": True}, "undefinedValue": False})
            # A call larger than a script message usually carries still arrives.
            big = "x" * (300 * 1024)
            written = shell.call("Filesystem", "writeFile", {"path": "big.txt", "directory": "DOCUMENTS",
                                                              "data": big, "encoding": "utf8"})
            self.assertTrue(written["ok"], written)
            # Another port of the same host and the app scheme get no bridge.
            for url in (self.other_server.origin + "/", "vekshell://app/"):
                with self.subTest(url=url):
                    session.navigate(url)
                    session.wait_for_script("return document.readyState === 'complete'")
                    self.assertFalse(session.execute("return 'VekShell' in window"))
            session.navigate(self.dev_server.origin + "/")
            session.wait_for_script("return !!window.VekShell && document.readyState === 'complete'")
            self.assertEqual(shell.call("Share", "canShare")["value"], {"value": True})
            self.assertIn("loading the app from " + self.dev_server.origin, shell.log())


class UrlOpenTest(AppTestCase):
    def test_the_page_hears_the_cold_start_url_and_a_second_runs(self):
        config = write_app(self.tmp, {"appId": "org.example.urls", "urlScheme": "vekurls"})
        with Shell.start(extra_args=["--config", config, "vekurls://cold/1"]) as shell:
            shell.session.execute(LISTEN_SCRIPT)
            shell.session.wait_for_script("return window.__urls.length === 1 ? window.__urls : null")
            self.assertEqual(shell.session.execute("return window.__urls"), ["vekurls://cold/1"])
            done = subprocess.run([shell.binary, "run", "--config", config, "--data-root", shell.data_root,
                                   "vekurls://second/2"], env=shell.env, capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            urls = shell.session.wait_for_script("return window.__urls.length === 2 ? window.__urls : null")
            self.assertEqual(urls, ["vekurls://cold/1", "vekurls://second/2"])


class ConsoleTest(AppTestCase):
    # The page's own script, so that its messages have a source location.
    CONSOLE_SCRIPT = ("console.log('log line', {a: 1});\n"
                      "console.warn('warn\\nline');\n"
                      "console.error('error line');\n"
                      "setTimeout(() => { throw new Error('boom 42'); }, 0);\n")

    def test_console_messages_and_uncaught_errors_reach_the_log_with_verbose_only(self):
        config = write_app(self.tmp, {"appId": "org.example.console"})
        with open(os.path.join(self.tmp, "www", "console.js"), "w") as f:
            f.write(self.CONSOLE_SCRIPT)
        load = ("const s = document.createElement('script'); s.src = 'console.js';"
                "s.onload = () => setTimeout(() => console.log('last line'), 0); document.body.appendChild(s);")
        source = "vekshell://app/console.js"
        cases = [
            (["--verbose"], True),
            (["--inspect"], True),
            ([], False),
        ]
        for args, logged in cases:
            with self.subTest(args=args):
                with Shell.start(extra_args=["--config", config] + args) as shell:
                    shell.session.execute(load)
                    shell.session.wait_for_script("return document.readyState === 'complete'")
                    if logged:
                        shell.wait_for_log("last line")
                        lines = [l for l in shell.log().splitlines() if l.startswith("vekshell: console.")]
                        expected = [
                            "vekshell: console.log %s:1:12: log line {\"a\":1}" % source,
                            "vekshell: console.warn %s:2:13: warn\\nline" % source,
                            "vekshell: console.error %s:3:14: error line" % source,
                        ]
                        for line in expected:
                            self.assertIn(line, lines)
                        [uncaught] = [l for l in lines if l.startswith("vekshell: console.uncaught")]
                        self.assertTrue(uncaught.startswith("vekshell: console.uncaught %s:4:" % source), uncaught)
                        self.assertIn("boom 42", uncaught)
                    else:
                        # Synchronised on the page, not on time: the script ran.
                        shell.session.wait_for_script("return window.__vekLast = true")
                        log = shell.log()
                if not logged:
                    self.assertNotIn("vekshell: console.", log)


class InspectorTest(AppTestCase):
    def test_inspect_open_opens_the_inspector_and_inspect_alone_does_not(self):
        config = write_app(self.tmp, {"appId": "org.example.inspect"})
        with Shell.start(extra_args=["--config", config, "--inspect"]) as shell:
            # The page has loaded (Shell waits for it): an inspector to open would be open now.
            self.assertTrue(shell.session.execute("return !!window.VekShell"))
            self.assertNotIn("web inspector open", shell.log())
        with Shell.start(extra_args=["--config", config, "--inspect=open"]) as shell:
            shell.wait_for_log("vekshell: web inspector open", timeout=60)


class WatchTest(AppTestCase):
    def test_a_burst_of_changes_under_the_web_root_reloads_once(self):
        config = write_app(self.tmp, {"appId": "org.example.watch"})
        www = os.path.join(self.tmp, "www")
        reloading = "a file of the web root changed; reloading"

        def loaded(count):
            shell.session.wait_for_script(
                "return document.readyState === 'complete' && sessionStorage.loads === '%d'" % count)

        with Shell.start(extra_args=["--config", config, "--watch"]) as shell:
            self.assertEqual(shell.session.execute("return sessionStorage.loads"), "1")
            # A new folder is a change, and is watched from then on.
            os.makedirs(os.path.join(www, "sub"))
            loaded(2)
            for n in range(5):
                with open(os.path.join(www, "sub", "f%d.txt" % n), "w") as f:
                    f.write("change %d" % n)
            loaded(3)
            with open(os.path.join(www, "index.html"), "a") as f:
                f.write("<!-- edited -->")
            loaded(4)
            # The five writes came as one reload.
            self.assertEqual(shell.log().count(reloading), 3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
