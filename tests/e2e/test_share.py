"""The Share plugin in the real window: the page calls Share.share, the
native share dialog comes up over the window, a target is chosen (or the
dialog closed) with the keyboard, and the Promise settles accordingly."""

import os
import shutil
import stat
import sys
import tempfile
import textwrap
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import native  # noqa: E402
from webdriver import Shell  # noqa: E402

# Stands in for xdg-email: records its arguments NUL-separated in
# $STUB_ARGS and exits with the status in $STUB_STATUS_FILE (0 without one),
# so that one shell run sees both a working and a failing mail client.
STUB = textwrap.dedent("""\
    #!/bin/sh
    : > "$STUB_ARGS"
    for argument in "$@"; do printf '%s\\0' "$argument" >> "$STUB_ARGS"; done
    exit "$(cat "$STUB_STATUS_FILE" 2>/dev/null || echo 0)"
    """)


class ShareTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stubs = tempfile.mkdtemp(prefix="vekshell-stubs-")
        stub = os.path.join(cls.stubs, "xdg-email")
        with open(stub, "w") as f:
            f.write(STUB)
        os.chmod(stub, stat.S_IRWXU)
        cls.args_file = os.path.join(cls.stubs, "args")
        cls.status_file = os.path.join(cls.stubs, "status")
        # An application for plain text, and the default one, for "Open with…".
        applications = os.path.join(cls.stubs, "share", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "vekshell-test-viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=%s %%F\n"
                    "MimeType=text/plain;\n" % stub)
        config = os.path.join(cls.stubs, "config")
        os.makedirs(config)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=vekshell-test-viewer.desktop\n"
                    "[Added Associations]\ntext/plain=vekshell-test-viewer.desktop;\n")
        cls.shell = Shell.start(env={
            "PATH": cls.stubs + os.pathsep + os.environ["PATH"],
            "STUB_ARGS": cls.args_file,
            "STUB_STATUS_FILE": cls.status_file,
            "XDG_DATA_DIRS": os.path.join(cls.stubs, "share") + os.pathsep +
            os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share"),
            "XDG_CONFIG_DIRS": config,
        })
        cls.session = cls.shell.session
        cls.files = os.path.join(cls.shell.tmp, "files")
        os.makedirs(cls.files)

    @classmethod
    def tearDownClass(cls):
        cls.shell.close()
        shutil.rmtree(cls.stubs, ignore_errors=True)

    def tearDown(self):
        # No dialog may outlive a test.
        if native.window_exists("Share"):
            native.press(native.wait_for_window("Share"), "Escape")
            native.wait_until_gone("Share")

    def share(self, options, *keys):
        handle = self.shell.start_call("Share", "share", options)
        window = native.wait_for_window("Share")
        native.press(window, *keys)
        return self.shell.result(handle)

    def write_file(self, name, content):
        path = os.path.join(self.files, name)
        with open(path, "w") as f:
            f.write(content)
        return path

    def test_demo_page_shares_and_reports_the_chosen_target(self):
        self.session.find("#run-share-share").click()
        native.press(native.wait_for_window("Share"), "alt+c")
        self.session.wait_for_script(
            "return document.getElementById('out-share-share').dataset.state === 'resolved'")
        self.assertIn('"activityType": "dev.vekshell.share.copy"', self.session.find("#out-share-share").text)
        self.assertEqual(native.clipboard_text(), "Hello from VEK Shell\nhttps://example.com/")

    def test_closing_the_dialog_is_share_canceled(self):
        outcome = self.share({"text": "never sent"}, "Escape")
        self.assertEqual(outcome["error"]["message"], "Share canceled")
        self.assertFalse(outcome["error"]["hasCode"])
        native.wait_until_gone("Share")

    def test_copy_puts_the_items_in_order_on_the_clipboard(self):
        path = self.write_file("notes.txt", "n")
        outcome = self.share({"files": [42, "file://" + path, "::not a url::"], "url": "https://vek.example/x",
                              "text": "", "title": "never an item"}, "alt+c")
        self.assertEqual(outcome, {"ok": True, "value": {"activityType": "dev.vekshell.share.copy"}})
        self.assertEqual(native.clipboard_text(), "\nhttps://vek.example/x\nfile://" + path)

    def test_email_passes_subject_body_and_attachments_as_arguments(self):
        path = self.write_file("report one.txt", "r")
        marker = os.path.join(self.files, "pwned")
        subject = "$(touch %s) `touch %s`; --body x" % (marker, marker)
        with open(self.status_file, "w") as f:
            f.write("0")
        outcome = self.share({"title": subject, "text": "see attached", "url": "https://vek.example/r",
                              "files": ["file://" + path.replace(" ", "%20")]}, "alt+e")
        self.assertEqual(outcome, {"ok": True, "value": {"activityType": "dev.vekshell.share.email"}})
        with open(self.args_file, "rb") as f:
            arguments = f.read().decode().split("\0")[:-1]
        self.assertEqual(arguments, ["--utf8", "--subject", subject, "--body", "see attached\nhttps://vek.example/r",
                                     "--attach", path])
        self.assertFalse(os.path.exists(marker))

    def test_a_failing_target_is_error_sharing_item(self):
        with open(self.status_file, "w") as f:
            f.write("3")
        try:
            outcome = self.share({"text": "mail me"}, "alt+e")
        finally:
            os.remove(self.status_file)
        self.assertEqual(outcome["error"]["message"], "Error sharing item")
        self.assertFalse(outcome["error"]["hasCode"])

    def test_save_a_copy_writes_the_file_where_the_user_chose(self):
        source = self.write_file("photo.txt", "the original bytes")
        destination = os.path.join(self.files, "saved", "copy.txt")
        os.makedirs(os.path.dirname(destination))
        handle = self.shell.start_call("Share", "share", {"files": ["file://" + source]})
        native.press(native.wait_for_window("Share"), "alt+s")
        chooser = native.wait_for_window("Save a Copy")
        # The name field has the focus; a full path there picks folder and name.
        native.press(chooser, "ctrl+a")
        native.type_text(chooser, destination)
        native.press(chooser, "Return")
        outcome = self.shell.result(handle)
        self.assertEqual(outcome, {"ok": True, "value": {"activityType": "dev.vekshell.share.save"}})
        with open(destination) as f:
            self.assertEqual(f.read(), "the original bytes")

    def test_open_with_launches_the_chosen_application_on_the_files(self):
        path = self.write_file("open me.txt", "o")
        if os.path.exists(self.args_file):
            os.remove(self.args_file)
        handle = self.shell.start_call("Share", "share", {"files": ["file://" + path.replace(" ", "%20")]})
        native.press(native.wait_for_window("Share"), "alt+o")
        # The chooser starts on the default application for the file's type.
        native.press(native.wait_for_window("Select Application"), "Return")
        outcome = self.shell.result(handle)
        self.assertEqual(outcome, {"ok": True, "value": {"activityType": "dev.vekshell.share.open"}})
        # The application runs on its own; its arguments are whole once they end in NUL.
        recorded = b""
        deadline = time.monotonic() + 10
        while not recorded.endswith(b"\0") and time.monotonic() < deadline:
            time.sleep(0.05)
            if os.path.exists(self.args_file):
                with open(self.args_file, "rb") as f:
                    recorded = f.read()
        self.assertEqual(recorded.decode().split("\0")[:-1], [path])

    def test_a_second_share_while_the_dialog_is_up_is_refused(self):
        first = self.shell.start_call("Share", "share", {"text": "first"})
        window = native.wait_for_window("Share")
        second = self.shell.call("Share", "share", {"text": "second"})
        self.assertEqual(second["error"]["message"], "Can't share while sharing is in progress")
        # The first sheet is untouched and still settles normally.
        native.press(window, "alt+c")
        self.assertEqual(self.shell.result(first)["value"], {"activityType": "dev.vekshell.share.copy"})
        self.assertEqual(native.clipboard_text(), "first")

    def test_can_share_whatever_the_options(self):
        for options in ({}, {"text": "x"}, {"anything": [1, 2]}):
            with self.subTest(options=options):
                self.assertEqual(self.shell.call("Share", "canShare", options),
                                 {"ok": True, "value": {"value": True}, "undefinedValue": False})


if __name__ == "__main__":
    unittest.main(verbosity=2)
