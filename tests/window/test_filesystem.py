"""The Filesystem plugin in the real window: the page writes, reads and lists
files through VekShell.plugins.Filesystem, gets an error with its code, and
the demo page's buttons (readFileInChunks among them) show their outcomes."""

import base64
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import ShellTestCase  # noqa: E402


class FilesystemWindowTest(ShellTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.wait_for_script("return !!document.getElementById('run-fs-readFileInChunks')")
        cls.documents = os.path.join(cls.shell.data_root, "Documents")

    def call(self, method, options):
        return self.shell.call("Filesystem", method, options)

    def value(self, method, options):
        outcome = self.call(method, options)
        self.assertTrue(outcome["ok"], outcome)
        return outcome["value"]

    def test_write_text_and_base64_then_read_both_ways(self):
        written = self.value("writeFile", {"path": "w/text.txt", "directory": "DOCUMENTS", "data": "grüße",
                                           "encoding": "utf8", "recursive": True})
        path = os.path.join(self.documents, "w", "text.txt")
        self.assertEqual(written, {"uri": "file://" + path})
        with open(path, "rb") as f:
            self.assertEqual(f.read(), "grüße".encode())
        binary = bytes(range(256))
        self.value("writeFile", {"path": "w/bytes.bin", "directory": "DOCUMENTS",
                                 "data": base64.b64encode(binary).decode()})
        with open(os.path.join(self.documents, "w", "bytes.bin"), "rb") as f:
            self.assertEqual(f.read(), binary)
        self.assertEqual(self.value("readFile", {"path": "w/text.txt", "directory": "DOCUMENTS", "encoding": "utf8"}),
                         {"data": "grüße"})
        self.assertEqual(self.value("readFile", {"path": "w/bytes.bin", "directory": "DOCUMENTS"}),
                         {"data": base64.b64encode(binary).decode()})

    def test_a_large_read_arrives_whole(self):
        contents = os.urandom(3 * 1024 * 1024 + 1)
        with open(os.path.join(self.documents, "large.bin"), "wb") as f:
            f.write(contents)
        # Compared in the page: the Base64 text itself is too large to hand back comfortably.
        expected = base64.b64encode(contents).decode()
        outcome = self.session.execute_async("""
            const [expectedLength, head, tail, done] = arguments;
            VekShell.plugins.Filesystem.readFile({path: 'large.bin', directory: 'DOCUMENTS'}).then(
                (r) => done({length: r.data.length, head: r.data.slice(0, 64), tail: r.data.slice(-64)}),
                (e) => done({error: e.message}));""", len(expected), expected[:64], expected[-64:])
        self.assertEqual(outcome, {"length": len(expected), "head": expected[:64], "tail": expected[-64:]})

    def test_readdir_lists_the_items(self):
        os.makedirs(os.path.join(self.documents, "list", "sub"))
        with open(os.path.join(self.documents, "list", "one.txt"), "w") as f:
            f.write("1")
        files = sorted(self.value("readdir", {"path": "list", "directory": "DOCUMENTS"})["files"],
                       key=lambda item: item["name"])
        self.assertEqual([(f["name"], f["type"]) for f in files], [("one.txt", "file"), ("sub", "directory")])
        self.assertEqual(files[0]["size"], 1)
        self.assertEqual(set(files[0]), {"name", "type", "size", "ctime", "mtime", "uri"})

    def test_an_error_carries_its_code(self):
        outcome = self.call("readFile", {"path": "missing.txt", "directory": "DOCUMENTS"})
        self.assertFalse(outcome["ok"])
        self.assertEqual(outcome["error"]["message"], "'readFile' failed because file at 'file://%s' does not exist."
                         % os.path.join(self.documents, "missing.txt"))
        self.assertEqual(outcome["error"]["code"], "KV-PLUG-FILE-0008")
        self.assertTrue(outcome["error"]["isError"])

    def run_demo(self, action, options):
        field = self.session.find("#options-" + action)
        field.clear()
        field.send_keys(json.dumps(options))
        self.session.find("#run-" + action).click()
        self.session.wait_for_script(
            "const o = document.getElementById(arguments[0]); return o.dataset.state !== 'pending' && o.dataset.state",
            20, "out-" + action)
        out = self.session.find("#out-" + action)
        return out.attribute("data-state"), out.text, out.attribute("data-code")

    def test_demo_page_reads_in_chunks(self):
        with open(os.path.join(self.documents, "chunks.txt"), "w") as f:
            f.write("0123456789")
        state, text, _ = self.run_demo("fs-readFileInChunks", {"path": "chunks.txt", "directory": "DOCUMENTS",
                                                              "encoding": "utf8", "chunkSize": 4})
        self.assertEqual(state, "resolved")
        self.assertEqual(json.loads(text), {"pieces": ["0123", "4567", "89"]})
        # Base64 pieces are read in whole groups of three bytes: 4 becomes 6.
        state, text, _ = self.run_demo("fs-readFileInChunks", {"path": "chunks.txt", "directory": "DOCUMENTS",
                                                              "chunkSize": 4})
        self.assertEqual(json.loads(text), {"pieces": ["MDEyMzQ1", "Njc4OQ=="]})

    def test_demo_page_shows_a_rejection_with_its_code(self):
        state, text, code = self.run_demo("fs-readFileInChunks", {"path": "chunks.txt", "directory": "DOCUMENTS"})
        self.assertEqual(state, "rejected")
        self.assertEqual(code, "KV-PLUG-FILE-0005")
        self.assertEqual(text, "The 'readFileInChunks' input parameters aren't valid. (KV-PLUG-FILE-0005)")


if __name__ == "__main__":
    unittest.main()
