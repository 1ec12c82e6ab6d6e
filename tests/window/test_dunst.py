"""Notifications on a real notification server: dunst, started on the test's
own session bus and display with a configuration of the test's own, driven
with dunstctl as a user would (its action command, its context menu, its
close commands). What the page hears and lists must match what dunst shows."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import native  # noqa: E402
from webdriver import Shell, stop_process  # noqa: E402

APP_ID = "dev.vekshell.demo"

# Nothing expires while a test looks at it; the context menu's choice is made
# by the "dmenu" program below, which picks the action named in a file.
DUNSTRC = """
[global]
    dmenu = {pick}
    mouse_left_click = close_current
    history_length = 0
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
"""

# dunst writes one line per action, "#<title> (<summary>) [<id>,<action key>]".
PICK = """#!/bin/sh
want=$(cat "{choice}")
grep -m 1 -F ",$want]"
"""

LISTEN = """
const done = arguments[arguments.length - 1];
window.__push = {registration: [], pushNotificationReceived: [], pushNotificationActionPerformed: []};
const push = VekShell.plugins.PushNotifications;
Promise.all(Object.keys(window.__push).map(
    (name) => push.addListener(name, (data) => window.__push[name].push(data))))
  .then(() => done(true), (error) => done(String(error)));
"""


def bus_has_owner(name):
    # Asks the bus itself: a call to the notification service would start one.
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.NameHasOwner", name],
                          capture_output=True, text=True, timeout=30)
    return done.stdout.strip() == "(true,)"


def wait_until(condition, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise TimeoutError(what)


class DunstTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vekshell-dunst-")
        cls.runtime_dir = os.path.join(cls.tmp, "runtime")
        os.mkdir(cls.runtime_dir, 0o700)
        cls.choice = os.path.join(cls.tmp, "choice")
        pick = os.path.join(cls.tmp, "pick")
        with open(pick, "w") as f:
            f.write(PICK.format(choice=cls.choice))
        os.chmod(pick, 0o755)
        rc = os.path.join(cls.tmp, "dunstrc")
        with open(rc, "w") as f:
            f.write(DUNSTRC.format(pick=pick))
        cls.dunst = subprocess.Popen(["dunst", "-config", rc], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(cls.tmp, "dunst.log"), "wb"))
        try:
            wait_until(lambda: bus_has_owner("org.freedesktop.Notifications"), "dunst did not start")
            cls.shell = Shell.start(env={"XDG_RUNTIME_DIR": cls.runtime_dir})
        except BaseException:
            cls.stop_dunst()
            raise
        cls.session = cls.shell.session
        assert cls.session.execute_async(LISTEN) is True
        # Permission through the shell's own dialog: "Allow" is the last button.
        handle = cls.shell.start_call("PushNotifications", "requestPermissions")
        dialog = native.wait_for_window("Notifications")
        native.press(dialog, "Tab", "Right", "Return")
        outcome = cls.shell.result(handle)
        assert outcome == {"ok": True, "value": {"receive": "granted"}}, outcome
        assert cls.shell.call("PushNotifications", "register")["ok"]
        cls.session.wait_for_script("return window.__push.registration.length > 0;", 20)

    @classmethod
    def stop_dunst(cls):
        stop_process(cls.dunst)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.shell.close()
        finally:
            cls.stop_dunst()
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.dunstctl("close-all")
        wait_until(lambda: self.displayed() == 0, "dunst still shows notifications")
        self.settle()
        self.first_action = len(self.actions())

    # dunst

    def dunstctl(self, *args):
        done = subprocess.run(["dunstctl"] + list(args), capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def displayed(self):
        return int(self.dunstctl("count", "displayed"))

    def choose_from_menu(self, action_key):
        with open(self.choice, "w") as f:
            f.write(action_key)
        self.dunstctl("context")

    # the shell

    def push(self, title, actions=None):
        aps = {"alert": {"title": title, "body": "body of " + title}}
        if actions is not None:
            aps["actions"] = actions
        sent = subprocess.run([self.shell.binary, "push", APP_ID, "-"], input=json.dumps({"aps": aps}).encode(),
                              capture_output=True, env=dict(self.shell.env, XDG_RUNTIME_DIR=self.runtime_dir),
                              timeout=30)
        self.assertEqual((sent.returncode, sent.stderr.decode()), (0, ""))

    def show(self, title, actions=None):
        before = self.displayed()
        self.push(title, actions)
        wait_until(lambda: self.displayed() == before + 1, "dunst did not show " + title)
        wait_until(lambda: title in self.delivered_titles(), "the shell does not list " + title)

    def delivered_titles(self):
        outcome = self.shell.call("PushNotifications", "getDeliveredNotifications")
        self.assertTrue(outcome["ok"], outcome)
        return [n["title"] for n in outcome["value"]["notifications"]]

    def actions(self):
        return self.session.execute("return window.__push.pushNotificationActionPerformed;")

    def new_actions(self):
        return [(a["actionId"], a["notification"]["title"], a.get("inputValue"))
                for a in self.actions()[self.first_action:]]

    def wait_for_actions(self, count):
        return wait_until(lambda: len(self.new_actions()) >= count and self.new_actions(),
                          "the page heard %d actions: %r" % (count, self.new_actions()))

    def settle(self):
        """Everything dunst reported before has reached the page once a tap on a
        notification shown after it has: dunst's signals arrive in order."""
        marker = "marker %f" % time.monotonic()
        heard = len(self.actions())
        self.show(marker)
        self.dunstctl("action", "0")
        wait_until(lambda: any(a["notification"]["title"] == marker for a in self.actions()[heard:]),
                   "the marker's tap did not arrive")
        wait_until(lambda: self.displayed() == 0, "the marker stays on screen")

    # tests

    def test_an_answered_notification_leaves_the_screen_and_the_list(self):
        cases = [
            ("the action command", lambda: self.dunstctl("action", "0"), None, "tap"),
            ("the context menu's default", lambda: self.choose_from_menu("default"),
             [{"id": "archive", "title": "Archive"}], "tap"),
            ("the context menu's own action", lambda: self.choose_from_menu("app:archive"),
             [{"id": "archive", "title": "Archive"}], "archive"),
        ]
        for what, act, actions, expected in cases:
            with self.subTest(what):
                self.first_action = len(self.actions())
                title = "Answered by " + what
                self.show(title, actions)
                act()
                self.assertEqual(self.wait_for_actions(1), [(expected, title, None)])
                wait_until(lambda: self.displayed() == 0, "dunst still shows " + title)
                self.assertEqual(self.delivered_titles(), [])

    def test_every_close_by_the_user_is_one_dismissal(self):
        with_actions = [{"id": "archive", "title": "Archive"}, {"id": "later", "title": "Later"}]
        cases = [
            ("close", ["close"], None),
            ("close with further actions", ["close"], with_actions),
            ("close-all", ["close-all"], with_actions),
        ]
        for what, command, actions in cases:
            with self.subTest(what):
                self.first_action = len(self.actions())
                title = "Closed by " + what
                self.show(title, actions)
                self.dunstctl(*command)
                wait_until(lambda: self.displayed() == 0, "dunst still shows " + title)
                self.settle()
                self.assertEqual([a for a in self.new_actions() if not a[1].startswith("marker")],
                                 [("dismiss", title, None)])
                self.assertEqual(self.delivered_titles(), [])

    def test_removing_closes_on_the_server_without_a_dismissal(self):
        for title in ("Kept", "Removed", "Also removed"):
            self.show(title)
        self.assertEqual(self.delivered_titles(), ["Kept", "Removed", "Also removed"])
        ids = {n["title"]: n["id"] for n in
               self.shell.call("PushNotifications", "getDeliveredNotifications")["value"]["notifications"]}
        outcome = self.shell.call("PushNotifications", "removeDeliveredNotifications",
                                  {"notifications": [{"id": ids["Removed"]}, {"id": ids["Also removed"]}]})
        self.assertTrue(outcome["ok"], outcome)
        wait_until(lambda: self.displayed() == 1, "dunst still shows the removed ones")
        self.assertEqual(self.delivered_titles(), ["Kept"])

        self.assertTrue(self.shell.call("PushNotifications", "removeAllDeliveredNotifications")["ok"])
        wait_until(lambda: self.displayed() == 0, "dunst still shows a notification")
        self.assertEqual(self.delivered_titles(), [])
        self.settle()
        self.assertEqual([a for a in self.new_actions() if not a[1].startswith("marker")], [])

    def test_in_front_the_demo_configuration_shows_the_push(self):
        [window] = native._windows("VEK Shell Demo")[:1]
        native._focus(window)
        self.session.wait_for_script("return document.hasFocus();", 10)
        received = len(self.session.execute("return window.__push.pushNotificationReceived;"))
        self.show("In front")
        [heard] = self.session.execute("return window.__push.pushNotificationReceived;")[received:]
        self.assertEqual(heard["title"], "In front")

    def test_a_reply_without_inline_reply_is_typed_into_the_shell_dialog(self):
        capabilities = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
             "--object-path", "/org/freedesktop/Notifications",
             "--method", "org.freedesktop.Notifications.GetCapabilities"],
            capture_output=True, text=True, timeout=30).stdout
        self.assertNotIn("inline-reply", capabilities)
        self.show("Question", [{"id": "answer", "title": "Answer", "textInput": True}])
        self.choose_from_menu("app:answer")
        dialog = native.wait_for_window("Answer")
        # The notification is answered: it leaves the screen while the dialog is up.
        wait_until(lambda: self.displayed() == 0, "dunst still shows the question")
        native.type_text(dialog, "On my way")
        native.press(dialog, "Return")
        native.wait_until_gone("Answer")
        self.assertEqual(self.wait_for_actions(1), [("answer", "Question", "On my way")])
        self.assertEqual(self.delivered_titles(), [])


if __name__ == "__main__":
    unittest.main()
