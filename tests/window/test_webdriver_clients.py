"""Stock WebDriver clients drive the shell as docs/testing.md says: the
Selenium recipe (Debian's python3-selenium) and the WebdriverIO recipe (npm,
installed by scripts/install-deps) run unchanged against the real window."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, WebDriverError, private_environment  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENTS = os.path.join(HERE, "clients")
# Debian's python3-selenium belongs to the system's Python.
SYSTEM_PYTHON = "/usr/bin/python3"


class StockClientTest(unittest.TestCase):
    def setUp(self):
        self.binary = os.path.abspath(os.environ["VEKSHELL_BINARY"])
        self.tmp = tempfile.mkdtemp(prefix="vekshell-clients-")
        self.home = os.path.join(self.tmp, "home")
        self.data_root = os.path.join(self.tmp, "data")
        os.makedirs(self.home)
        os.makedirs(self.data_root)
        self.env = private_environment(self.home, {"VEKSHELL_BINARY": self.binary,
                                                   "VEKSHELL_DATA_ROOT": self.data_root})

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_recipe(self, command, written_by):
        done = subprocess.run(command, cwd=CLIENTS, env=self.env, capture_output=True, text=True, timeout=240)
        # Where the client passes the driver's output on (the WebdriverIO recipe does), the
        # shell's standard error is there too: it must hold no sanitizer report.
        reports = [line for line in done.stderr.splitlines() if "Sanitizer" in line or "runtime error:" in line]
        self.assertEqual(done.returncode, 0, done.stderr[-4000:])
        self.assertEqual(reports, [], done.stderr[-4000:])
        lines = done.stdout.strip().splitlines()
        self.assertTrue(lines, "the recipe printed nothing; its errors:\n" + done.stderr[-4000:])
        self.assertEqual(json.loads(lines[-1]), {"browserName": "vekshell", "canShare": {"value": True},
                                                 "read": "written by " + written_by})
        with open(os.path.join(self.data_root, "Documents", "recipe.txt")) as f:
            self.assertEqual(f.read(), "written by " + written_by)

    def test_selenium_recipe(self):
        self.run_recipe([SYSTEM_PYTHON, os.path.join(CLIENTS, "selenium_recipe.py")], "Selenium")

    def test_webdriverio_recipe(self):
        if not os.path.isdir(os.path.join(HERE, "node_modules", "webdriverio")):
            self.fail("webdriverio is not installed in tests/window: run scripts/install-deps")
        self.run_recipe(["node", os.path.join(CLIENTS, "webdriverio_recipe.mjs")], "WebdriverIO")

    def test_a_browser_name_other_than_the_shells_is_refused(self):
        # Selenium's WebKitGTK options send "MiniBrowser" unless told otherwise:
        # the reason the recipes name the shell.
        driver = Driver(self.env, os.path.join(self.tmp, "driver.log"))
        try:
            with self.assertRaises(WebDriverError) as refused:
                driver.request("POST", "/session", {"capabilities": {"alwaysMatch": {
                    "browserName": "MiniBrowser",
                    "webkitgtk:browserOptions": {
                        "binary": self.binary, "args": ["run", "--automation", "--data-root", self.data_root]},
                }}})
            self.assertEqual(refused.exception.error, "session not created")
            self.assertIn("Failed to match capabilities", refused.exception.message)
        finally:
            driver.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
