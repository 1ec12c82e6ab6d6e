"""The Share plugin in the real window: the page calls Share.share, the
native share dialog comes up over the window, a target is chosen (or the
dialog closed) with the keyboard, and the Promise settles accordingly."""

import os
import shutil
import stat
import subprocess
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
        # For "Open with…": a viewer of plain text, the default for it, which
        # takes paths; and an application for text, PNG pictures and web links,
        # the default for pictures, which takes URIs and says so in its arguments.
        applications = os.path.join(cls.stubs, "share", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "vekshell-test-viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=%s %%F\n"
                    "MimeType=text/plain;\n" % stub)
        with open(os.path.join(applications, "vekshell-test-everything.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test Everything\nIcon=web-browser\n"
                    "Exec=%s --everything %%U\nMimeType=text/plain;image/png;x-scheme-handler/https;\n" % stub)
        # GIO finds the types an application declares through the folder's index.
        subprocess.run(["update-desktop-database", applications], check=True)
        config = os.path.join(cls.stubs, "config")
        os.makedirs(config)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=vekshell-test-viewer.desktop\n"
                    "image/png=vekshell-test-everything.desktop\n"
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

    def launched_arguments(self):
        # The application runs on its own; its arguments are whole once they end in NUL.
        recorded = b""
        deadline = time.monotonic() + 10
        while not recorded.endswith(b"\0") and time.monotonic() < deadline:
            time.sleep(0.05)
            if os.path.exists(self.args_file):
                with open(self.args_file, "rb") as f:
                    recorded = f.read()
        return recorded.decode().split("\0")[:-1]

    def test_open_with_hands_the_application_only_the_files_it_takes(self):
        path = self.write_file("open me.txt", "o")
        if os.path.exists(self.args_file):
            os.remove(self.args_file)
        handle = self.shell.start_call("Share", "share", {"files": ["file://" + path.replace(" ", "%20")],
                                                          "url": "https://vek.example/page"})
        native.press(native.wait_for_window("Share"), "alt+o")
        # The chooser starts on the default application for the file's type,
        # a viewer that declares no web links: it gets the file alone.
        native.press(native.wait_for_window("Open With"), "Return")
        outcome = self.shell.result(handle)
        self.assertEqual(outcome, {"ok": True, "value": {"activityType": "dev.vekshell.share.open"}})
        self.assertEqual(self.launched_arguments(), [path])

    def test_the_first_fitting_application_is_a_click_away_on_the_sheet(self):
        path = self.write_file("quick.txt", "q")
        if os.path.exists(self.args_file):
            os.remove(self.args_file)
        handle = self.shell.start_call("Share", "share", {"files": ["file://" + path]})
        # The row of applications comes just before Copy, which has the focus;
        # the default one for the file's type leads it. Shift+Tab lands on the
        # row's last application; the row holds four at most.
        native.press(native.wait_for_window("Share"), "shift+Tab", *["Left"] * 4, "Return")
        outcome = self.shell.result(handle)
        self.assertEqual(outcome, {"ok": True, "value": {"activityType": "dev.vekshell.share.open"}})
        self.assertEqual(self.launched_arguments(), [path])

    def test_open_with_offers_what_opens_every_file_and_hands_links_to_who_takes_them(self):
        text = self.write_file("mixed notes.txt", "t")
        picture = self.write_file("mixed.png", "not really a picture")
        if os.path.exists(self.args_file):
            os.remove(self.args_file)
        handle = self.shell.start_call("Share", "share", {
            "title": "Trip report", "text": "Have a look", "url": "https://vek.example/trip",
            "files": ["file://" + text.replace(" ", "%20"), "file://" + picture]})
        window = native.wait_for_window("Share")
        native.screenshot(os.path.join(native.output_dir(), "share-dialog.png"))
        native.press(window, "alt+o")
        # The text viewer, default for the first file, cannot open the picture:
        # the first offer is the application that opens both.
        chooser = native.wait_for_window("Open With")
        native.screenshot(os.path.join(native.output_dir(), "share-open-with.png"))
        native.press(chooser, "Return")
        outcome = self.shell.result(handle)
        self.assertEqual(outcome, {"ok": True, "value": {"activityType": "dev.vekshell.share.open"}})
        # Both files (GIO gives local files as paths) and the web link, as it declares https.
        self.assertEqual(self.launched_arguments(), ["--everything", text, picture, "https://vek.example/trip"])

    def test_open_with_says_so_when_no_application_opens_every_file(self):
        text = self.write_file("lonely.txt", "t")
        other = self.write_file("lonely.vek-unknown-type", "u")
        if os.path.exists(self.args_file):
            os.remove(self.args_file)
        handle = self.shell.start_call("Share", "share", {"files": ["file://" + text, "file://" + other]})
        native.press(native.wait_for_window("Share"), "alt+o")
        chooser = native.wait_for_window("Open With")
        native.screenshot(os.path.join(native.output_dir(), "share-open-with-none.png"))
        # Nothing to open with: Return opens nothing and goes back to the share dialog.
        native.press(chooser, "Return")
        native.wait_until_gone("Open With")
        native.press(native.wait_for_window("Share"), "Escape")
        self.assertEqual(self.shell.result(handle)["error"]["message"], "Share canceled")
        self.assertFalse(os.path.exists(self.args_file))

    def test_save_a_copy_starts_in_documents_then_in_the_last_folder_used(self):
        documents = os.path.join(self.shell.home, "Documents")
        os.makedirs(documents, exist_ok=True)
        first = [self.write_file("first-%d.txt" % i, "one %d" % i) for i in range(2)]
        handle = self.shell.start_call("Share", "share", {"files": ["file://" + p for p in first]})
        native.press(native.wait_for_window("Share"), "alt+s")
        # Save works at once: the chooser is on a folder.
        chooser = native.wait_for_window("Save Copies in Folder")
        native.screenshot(os.path.join(native.output_dir(), "share-save-folder.png"))
        native.press(chooser, "Return")
        self.assertEqual(self.shell.result(handle)["value"], {"activityType": "dev.vekshell.share.save"})
        for i, path in enumerate(first):
            with open(os.path.join(documents, os.path.basename(path))) as f:
                self.assertEqual(f.read(), "one %d" % i)

        elsewhere = os.path.join(self.files, "elsewhere")
        os.makedirs(elsewhere)
        single = self.write_file("single.txt", "single")
        handle = self.shell.start_call("Share", "share", {"files": ["file://" + single]})
        native.press(native.wait_for_window("Share"), "alt+s")
        chooser = native.wait_for_window("Save a Copy")
        native.press(chooser, "ctrl+a")
        native.type_text(chooser, os.path.join(elsewhere, "single.txt"))
        native.press(chooser, "Return")
        self.assertEqual(self.shell.result(handle)["value"], {"activityType": "dev.vekshell.share.save"})

        again = [self.write_file("again-%d.txt" % i, "again %d" % i) for i in range(2)]
        handle = self.shell.start_call("Share", "share", {"files": ["file://" + p for p in again]})
        native.press(native.wait_for_window("Share"), "alt+s")
        native.press(native.wait_for_window("Save Copies in Folder"), "Return")
        self.assertEqual(self.shell.result(handle)["value"], {"activityType": "dev.vekshell.share.save"})
        self.assertEqual(sorted(os.listdir(elsewhere)), ["again-0.txt", "again-1.txt", "single.txt"])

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
