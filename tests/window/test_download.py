"""Filesystem.downloadFile from a page in the real window: "progress" events through
addListener while the file comes from the suite's loopback server, the Promise's
file URL, a failed download's error code, and a window that idles after downloading."""

import os
import sys
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "system"))
from httpserver import TestServer, pattern_bytes  # noqa: E402
from webdriver import Shell  # noqa: E402


class DownloadInWindowTest(unittest.TestCase):
    # Longer than WebKit keeps an unused JavaScript context of the UI process.
    idle_seconds = 30

    @classmethod
    def setUpClass(cls):
        cls.server = TestServer().start()
        cls.shell = Shell.start()
        cls.session = cls.shell.session
        cls.session.wait_for_script("return !!window.VekShell")

    @classmethod
    def tearDownClass(cls):
        cls.shell.close()
        cls.server.stop()

    def download_with_progress(self, url, path):
        return self.session.execute_async("""
            const [url, path, done] = arguments;
            const events = [];
            (async () => {
                const fs = VekShell.plugins.Filesystem;
                const handle = await fs.addListener('progress', (event) => events.push(event));
                try {
                    const result = await fs.downloadFile({url, path, progress: true});
                    return {result, events};
                } catch (e) {
                    return {error: {message: e.message, code: e.code}, events};
                } finally {
                    await handle.remove();
                }
            })().then(done, (e) => done({failed: String(e)}));""", url, path)

    def test_progress_events_and_the_file_url(self):
        size = 3 * 1024 * 1024
        url = self.server.url("/drip/%d?pieces=6&interval=0.05" % size)
        outcome = self.download_with_progress(url, "downloads/big.bin")
        stored = os.path.join(self.shell.data_root, "Documents", "downloads", "big.bin")
        self.assertEqual(outcome.get("result"), {"path": "file://" + urllib.parse.quote(stored)}, outcome)
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), pattern_bytes(size))
        events = outcome["events"]
        self.assertTrue(events)
        for event in events:
            self.assertEqual(event["url"], url)
            self.assertEqual(event["contentLength"], size)
        counts = [event["bytes"] for event in events]
        self.assertEqual(counts, sorted(counts))
        self.assertEqual(counts[-1], size, "the last event before the result reports every byte")

    def test_the_window_lives_through_an_idle_spell(self):
        # Some seconds after the last script message, WebKit frees the JavaScript
        # context in which it handed the messages over; the shell must outlive that.
        url = self.server.url("/size/1000")
        before = self.download_with_progress(url, "before-idle.bin")
        self.assertIn("result", before)
        time.sleep(self.idle_seconds)
        after = self.download_with_progress(url, "after-idle.bin")
        self.assertIn("result", after, "the shell no longer answers after idling:\n" + self.shell.log()[-4000:])
        self.assertNotIn("runtime error", self.shell.log())

    def test_failed_download_rejects_with_its_code(self):
        url = self.server.url("/status/404")
        outcome = self.download_with_progress(url, "missing.bin")
        self.assertEqual(outcome.get("error"), {"message": "Error downloading file: " + url, "code": "DOWNLOAD"})
        self.assertEqual(outcome["events"], [], "an error page is not stored, so it is no progress")
        self.assertFalse(os.path.exists(os.path.join(self.shell.data_root, "Documents", "missing.bin")))


if __name__ == "__main__":
    unittest.main()
