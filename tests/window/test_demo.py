"""The demo page in the real window, as a person sees it: whole button
labels, rows that stay where they are while results come in, a download's
progress in its own row from a server on this machine, and a reason beside
the methods that answer "Not available on iOS"."""

import functools
import http.server
import json
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import ShellTestCase  # noqa: E402

WWW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "www")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class DemoPageTest(ShellTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.wait_for_script("return !!document.getElementById('run-push-deleteChannel')")

    def set_options(self, action, options):
        field = self.session.find("#options-" + action)
        field.clear()
        field.send_keys(json.dumps(options))

    def run_action(self, action, options=None):
        if options is not None:
            self.set_options(action, options)
        self.session.find("#run-" + action).click()
        return self.session.wait_for_script(
            "const o = document.getElementById(arguments[0]); return o.dataset.state !== 'pending' && o.dataset.state",
            30, "out-" + action)

    def test_every_button_shows_its_whole_label(self):
        cut = self.session.execute("""
            return [...document.querySelectorAll('button[id^="run-"]')]
                .filter((b) => b.scrollWidth > b.clientWidth || b.scrollHeight > b.clientHeight + 1)
                .map((b) => b.id + ': ' + b.textContent);""")
        self.assertEqual(cut, [])
        labels = self.session.execute(
            "return [...document.querySelectorAll('#plugin-PushNotifications button')].map((b) => b.textContent);")
        self.assertEqual(len(labels), len(set(labels)), labels)

    def test_a_result_moves_no_row(self):
        self.run_action("fs-writeFile")
        # Many pieces make a long result.
        self.set_options("fs-readFileInChunks", {"path": "demo/hello.txt", "directory": "DOCUMENTS",
                                                 "encoding": "utf8", "chunkSize": 1})
        place = "return document.getElementById('run-fs-stat').getBoundingClientRect().top + window.scrollY;"
        before = self.session.execute(place)
        self.assertEqual(self.run_action("fs-readFileInChunks"), "resolved")
        self.assertGreater(len(json.loads(self.session.find("#out-fs-readFileInChunks").text)["pieces"]), 10)
        self.assertEqual(self.session.execute(place), before)

    def test_download_needs_no_internet_and_shows_progress_in_its_row(self):
        defaults = json.loads(self.session.find("#options-fs-downloadFile").property("value"))
        self.assertTrue(defaults["url"].startswith("http://127.0.0.1:"), defaults)
        self.assertTrue(defaults["url"].endswith("/demos/sample-download.txt"), defaults)
        # The default URL's server, on a free port of this machine.
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                 functools.partial(QuietHandler, directory=WWW))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            options = dict(defaults, url="http://127.0.0.1:%d/demos/sample-download.txt" % server.server_port)
            self.assertEqual(self.run_action("fs-downloadFile", options), "resolved")
        finally:
            server.shutdown()
            server.server_close()
        with open(os.path.join(WWW, "demos", "sample-download.txt"), "rb") as f:
            size = len(f.read())
        bar = self.session.execute("""
            const bar = document.getElementById('progress-fs-downloadFile');
            return {value: bar.value, max: bar.max, idle: bar.classList.contains('idle')};""")
        self.assertEqual(bar, {"value": size, "max": size, "idle": False})
        with open(os.path.join(self.shell.data_root, "Documents", defaults["path"]), "rb") as f:
            self.assertEqual(len(f.read()), size)

    def test_channel_methods_say_why_they_are_not_available(self):
        self.assertEqual(self.run_action("push-createChannel"), "rejected")
        out = self.session.find("#out-push-createChannel")
        self.assertEqual(out.attribute("data-message"), "Not available on iOS")
        note = self.session.execute(
            "return document.getElementById('run-push-createChannel').closest('.action').querySelector('.note')"
            "?.textContent ?? '';")
        self.assertIn("Not available on iOS", note)
        self.assertIn("by design", note)


if __name__ == "__main__":
    unittest.main(verbosity=2)
