"""The PushNotifications plugin in the real window with the local push
provider: the page registers and receives its device token, and a push sent
with `vekshell push` reaches the page while the window is in front."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import native  # noqa: E402
from webdriver import Shell  # noqa: E402

APP_ID = "dev.vekshell.demo"

# Collects the plugin's events in the page.
LISTEN = """
const done = arguments[arguments.length - 1];
window.__push = {registration: [], registrationError: [], pushNotificationReceived: []};
const push = VekShell.plugins.PushNotifications;
Promise.all(Object.keys(window.__push).map(
    (name) => push.addListener(name, (data) => window.__push[name].push(data))))
  .then(() => done(true), (error) => done(String(error)));
"""


class PushTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runtime_dir = tempfile.mkdtemp(prefix="vekshell-runtime-")
        os.chmod(cls.runtime_dir, 0o700)
        cls.shell = Shell.start(env={"XDG_RUNTIME_DIR": cls.runtime_dir})
        cls.session = cls.shell.session
        assert cls.session.execute_async(LISTEN) is True

    @classmethod
    def tearDownClass(cls):
        cls.shell.close()
        shutil.rmtree(cls.runtime_dir, ignore_errors=True)

    def events(self, name):
        return self.session.execute("return window.__push[arguments[0]];", name)

    def send_push(self, payload):
        environment = dict(self.shell.env, XDG_RUNTIME_DIR=self.runtime_dir)
        return subprocess.run([self.shell.binary, "push", "--data-root", self.shell.data_root, APP_ID, "-"],
                              input=json.dumps(payload).encode(), capture_output=True, env=environment, timeout=30)

    def bring_window_to_front(self):
        [window] = native._windows("VEK Shell Demo")[:1]
        native._focus(window)
        self.session.wait_for_script("return document.hasFocus();", 10)

    def test_registration_then_a_push_reaches_the_page(self):
        self.assertTrue(self.shell.call("PushNotifications", "register")["ok"])
        [registration] = self.session.wait_for_script(
            "const r = window.__push.registration; return r.length ? r : null;", 20)
        token = registration["value"]
        self.assertRegex(token, r"^[0-9A-F]{64}$")
        with open(os.path.join(self.shell.data_root, "Library", "VekShell", "PushDeviceToken"), "rb") as f:
            self.assertEqual(f.read().hex().upper(), token)
        self.assertEqual(self.events("registrationError"), [])

        self.bring_window_to_front()
        sent = self.send_push({"aps": {"alert": {"title": "Order shipped", "body": "Arrives on Tuesday"}, "badge": 1},
                               "orderId": 4711, "tracking": {"carrier": "VEK Post"}})
        self.assertEqual((sent.returncode, sent.stderr.decode()), (0, ""))
        [received] = self.session.wait_for_script(
            "const r = window.__push.pushNotificationReceived; return r.length ? r : null;", 20)
        self.assertEqual(received["title"], "Order shipped")
        self.assertEqual(received["body"], "Arrives on Tuesday")
        self.assertEqual(received["subtitle"], "")
        self.assertEqual(received["badge"], 1)
        self.assertEqual(received["data"], {"orderId": 4711, "tracking": {"carrier": "VEK Post"}})
        self.assertTrue(received["id"])

        # Registering again gives the same token.
        self.shell.call("PushNotifications", "register")
        tokens = self.session.wait_for_script(
            "const r = window.__push.registration; return r.length > 1 ? r.map((e) => e.value) : null;", 20)
        self.assertEqual(tokens, [token, token])


if __name__ == "__main__":
    unittest.main()
