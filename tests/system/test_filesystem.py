"""The Filesystem plugin through the simulator: every method's main path, its
errors with their exact messages and codes, directory names and their
fallbacks, copy and rename targets, data URLs, chunked reads and the
keep-alive flag of every result."""

import base64
import errno
import os
import time
import unittest
import urllib.parse

from simdriver import Sim, results

INT64_MAX = 2**63 - 1


def file_url(path, directory=False):
    url = "file://" + urllib.parse.quote(path, safe="/:@!$&'()*+,;=")
    return url + "/" if directory and not url.endswith("/") else url


def invalid_input(method):
    return "The '%s' input parameters aren't valid." % method


def milliseconds(ns):
    """A file time as the plugin gives it: whole milliseconds, the nearest, halves up (times after 1970)."""
    return (ns + 500000) // 1000000


def set_mtime(path, ns):
    os.utime(path, ns=(os.stat(path).st_atime_ns, ns))
    return os.stat(path).st_mtime_ns


class FilesystemTestCase(unittest.TestCase):
    def setUp(self):
        self.sim = Sim()
        self.addCleanup(self.sim.__exit__, None, None, None)
        self.root = self.sim.data_root
        self.documents = os.path.join(self.root, "Documents")
        self.caches = os.path.join(self.root, "Library", "Caches")
        self.temporary = os.path.join(self.root, "tmp")

    def request(self, method, options=None):
        return self.sim.request("Filesystem", method, options)

    def ok(self, method, options=None):
        """The data of a call that must succeed (None when resolved without data)."""
        result = self.request(method, options)
        self.assertTrue(result["success"], "%s %r failed: %r" % (method, options, result.get("error")))
        self.assertFalse(result["keepAlive"])
        return result.get("data")

    def fails(self, method, options, message, code):
        result = self.request(method, options)
        self.assertFalse(result["success"], "%s %r succeeded: %r" % (method, options, result.get("data")))
        # Message and code only: no data is attached to a file error.
        self.assertEqual(result["error"], {"message": message, "code": code})

    def put(self, relative, contents, base=None):
        path = os.path.join(base or self.documents, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(contents if isinstance(contents, bytes) else contents.encode())
        return path

    def contents(self, path):
        with open(path, "rb") as f:
            return f.read()

    def docs(self, **options):
        return dict(options, directory="DOCUMENTS")


class ReadAndWrite(FilesystemTestCase):
    def test_write_returns_the_uri_and_reads_come_back_as_base64_or_text(self):
        data = self.ok("writeFile", self.docs(path="a b.txt", data="héllo", encoding="utf8"))
        path = os.path.join(self.documents, "a b.txt")
        self.assertEqual(data, {"uri": file_url(path)})
        self.assertTrue(data["uri"].endswith("/Documents/a%20b.txt"))
        self.assertEqual(self.contents(path), "héllo".encode())
        self.assertEqual(self.ok("readFile", self.docs(path="a b.txt")),
                         {"data": base64.b64encode("héllo".encode()).decode()})
        self.assertEqual(self.ok("readFile", self.docs(path="a b.txt", encoding="utf8")), {"data": "héllo"})
        # Any other name is UTF-8 too; only an absent encoding means Base64.
        self.assertEqual(self.ok("readFile", self.docs(path="a b.txt", encoding="UTF-8")), {"data": "héllo"})

    def test_ranges(self):
        self.put("r.txt", "0123456789")
        cases = [
            ({"offset": 2, "length": 3}, "234"),
            ({"offset": 0, "length": 0}, "0123456789"),
            ({"offset": 5}, "56789"),
            ({"offset": -3, "length": 4}, "0123"),
            ({"length": 50}, "0123456789"),
            ({"offset": 10}, ""),
            ({"offset": 99, "length": 2}, ""),
        ]
        for extra, expected in cases:
            with self.subTest(**extra):
                options = self.docs(path="r.txt", encoding="ascii", **extra)
                self.assertEqual(self.ok("readFile", options), {"data": expected})
                del options["encoding"]
                self.assertEqual(self.ok("readFile", options), {"data": base64.b64encode(expected.encode()).decode()})

    def test_large_files_come_back_whole_while_other_calls_go_on(self):
        # Large enough for the contents to go out while they are read, in rounds of
        # pieces; a range cut inside a group of three bytes; stat calls sent between
        # the reads must come out as lines of their own, between the reads' lines.
        contents = os.urandom(9 * 1024 * 1024 + 7)
        self.put("big.bin", contents)
        reads = [({}, contents), ({"offset": 5, "length": 6 * 1024 * 1024 + 1}, contents[5:5 + 6 * 1024 * 1024 + 1])]
        ids = []
        for extra, _ in reads:
            ids.append(self.sim.call("Filesystem", "readFile", self.docs(path="big.bin", **extra)))
            ids.append(self.sim.call("Filesystem", "stat", self.docs(path="big.bin")))
        lines = self.sim.flush()
        for (extra, expected), read_id, stat_id in zip(reads, ids[0::2], ids[1::2]):
            with self.subTest(**extra):
                read = results(lines, read_id)
                self.assertEqual(len(read), 1)
                self.assertTrue(read[0]["success"], read[0].get("error"))
                self.assertFalse(read[0]["keepAlive"])
                self.assertEqual(read[0]["data"].keys(), {"data"})
                self.assertTrue(read[0]["data"]["data"] == base64.b64encode(expected).decode())
                stat = results(lines, stat_id)
                self.assertEqual(len(stat), 1)
                self.assertEqual(stat[0]["data"]["size"], len(contents))

    def test_text_encodings_round_trip(self):
        for encoding, text in (("utf16", "grüße ☃"), ("ascii", "plain"), ("utf8", "日本語")):
            with self.subTest(encoding=encoding):
                name = "enc-%s.txt" % encoding
                self.ok("writeFile", self.docs(path=name, data=text, encoding=encoding))
                self.assertEqual(self.ok("readFile", self.docs(path=name, encoding=encoding)), {"data": text})
        self.assertEqual(self.contents(os.path.join(self.documents, "enc-utf16.txt"))[:2], b"\xff\xfe")

    def test_data_forms(self):
        cases = [
            ({"data": "aGk="}, b"hi"),
            ({"data": "data:text/plain;base64,aGk="}, b"hi"),
            ({"data": "data:text/plain;base64,aGk=", "encoding": "utf8"}, b"data:text/plain;base64,aGk="),
            ({"data": "data:,a%20b"}, b"a b"),
            ({"data": ""}, b""),
            ({"data": "aGk=", "encoding": "ascii"}, b"aGk="),
        ]
        for index, (extra, expected) in enumerate(cases):
            with self.subTest(**extra):
                name = "form-%d.bin" % index
                self.ok("writeFile", self.docs(path=name, **extra))
                self.assertEqual(self.contents(os.path.join(self.documents, name)), expected)

    def test_write_and_append_need_usable_data_before_anything_else(self):
        cases = [
            ("writeFile", {}),
            ("writeFile", self.docs(path="x.txt")),
            ("writeFile", self.docs(path="x.txt", data="not base64")),
            ("writeFile", self.docs(path="x.txt", data="aGk")),
            ("writeFile", self.docs(path="x.txt", data=42, encoding="utf8")),
            ("appendFile", {}),
            ("appendFile", self.docs(path="x.txt", data="data:;base64,***")),
        ]
        for method, options in cases:
            with self.subTest(method=method, options=options):
                self.fails(method, options, invalid_input(method), "KV-PLUG-FILE-0005")
        self.assertFalse(os.path.exists(os.path.join(self.documents, "x.txt")))

    def test_write_replaces_and_needs_its_parent_unless_recursive(self):
        self.put("w.txt", "old and long")
        self.ok("writeFile", self.docs(path="w.txt", data="new", encoding="utf8"))
        self.assertEqual(self.contents(os.path.join(self.documents, "w.txt")), b"new")
        self.fails("writeFile", self.docs(path="no/such/dir/f.txt", data="aGk="),
                   "Missing parent directory - possibly recursive=false was passed or parent directory creation "
                   "failed.", "KV-PLUG-FILE-0011")
        self.assertFalse(os.path.exists(os.path.join(self.documents, "no")))
        self.ok("writeFile", self.docs(path="no/such/dir/f.txt", data="aGk=", recursive=True))
        self.assertEqual(self.contents(os.path.join(self.documents, "no/such/dir/f.txt")), b"hi")

    def test_append_creates_a_missing_file_and_resolves_without_data(self):
        self.assertIsNone(self.ok("appendFile", self.docs(path="log.txt", data="one ", encoding="utf8")))
        self.assertIsNone(self.ok("appendFile", self.docs(path="log.txt", data="dHdv")))
        self.assertEqual(self.contents(os.path.join(self.documents, "log.txt")), b"one two")
        self.fails("appendFile", self.docs(path="deep/log.txt", data="eA=="),
                   "Missing parent directory - possibly recursive=false was passed or parent directory creation "
                   "failed.", "KV-PLUG-FILE-0011")
        self.assertIsNone(self.ok("appendFile", self.docs(path="deep/log.txt", data="eA==", recursive=True)))

    def test_read_errors(self):
        missing = os.path.join(self.documents, "missing.txt")
        self.fails("readFile", self.docs(path="missing.txt"),
                   "'readFile' failed because file at '%s' does not exist." % file_url(missing), "KV-PLUG-FILE-0008")
        self.put("split.txt", "aé".encode())
        self.fails("readFile", self.docs(path="split.txt", encoding="utf8", length=2),
                   "'readFile' failed with: Can't decode data using encoding .utf8.", "KV-PLUG-FILE-0013")
        # The same range as bytes is fine.
        self.assertEqual(self.ok("readFile", self.docs(path="split.txt", length=2)), {"data": "YcM="})
        self.fails("readFile", {"directory": "DOCUMENTS"}, invalid_input("readFile"), "KV-PLUG-FILE-0005")


class Locations(FilesystemTestCase):
    def test_directory_names_and_fallbacks(self):
        cases = [
            ("DOCUMENTS", "Documents"),
            ("DATA", "Documents"),
            ("EXTERNAL", "Documents"),
            ("EXTERNAL_CACHE", "Documents"),
            ("EXTERNAL_STORAGE", "Documents"),
            ("CACHE", "Library/Caches"),
            ("LIBRARY", "Library"),
            ("LIBRARY_NO_CLOUD", "Library/NoCloud"),
            ("TEMPORARY", "tmp"),
            # Outside the table (lower case too): the documents directory.
            ("cache", "Documents"),
            ("documents", "Documents"),
            ("SOMEWHERE", "Documents"),
        ]
        for index, (name, folder) in enumerate(cases):
            with self.subTest(directory=name):
                file_name = "probe-%d.txt" % index
                data = self.ok("writeFile", {"path": file_name, "directory": name, "data": "eA==", "recursive": True})
                expected = os.path.join(self.root, folder, file_name)
                self.assertEqual(data, {"uri": file_url(expected)})
                self.assertTrue(os.path.isfile(expected))

    def test_no_cloud_folder_appears_only_when_written_into_with_intermediate_directories(self):
        no_cloud = os.path.join(self.root, "Library", "NoCloud")
        self.assertFalse(os.path.exists(no_cloud))
        self.fails("writeFile", {"path": "a.txt", "directory": "LIBRARY_NO_CLOUD", "data": "eA=="},
                   "Missing parent directory - possibly recursive=false was passed or parent directory creation "
                   "failed.", "KV-PLUG-FILE-0011")
        self.ok("writeFile", {"path": "a.txt", "directory": "LIBRARY_NO_CLOUD", "data": "eA==", "recursive": True})
        self.assertTrue(os.path.isfile(os.path.join(no_cloud, "a.txt")))
        # The next call that names the folder marks it as excluded from backup,
        # where the file system keeps user extended attributes.
        self.ok("stat", {"path": "", "directory": "LIBRARY_NO_CLOUD"})
        try:
            os.setxattr(os.path.join(no_cloud, "a.txt"), "user.vekshell-test", b"1")
        except OSError as error:
            if error.errno == errno.ENOTSUP:
                self.skipTest("no user extended attributes on this file system")
            raise
        self.assertEqual(os.getxattr(no_cloud, "user.xdg.robots.backup"), b"false")

    def test_empty_or_absent_directory_means_a_raw_path_or_url(self):
        target = os.path.join(self.documents, "raw.txt")
        for index, options in enumerate([{"path": target}, {"path": target, "directory": ""},
                                         {"path": file_url(target)}]):
            with self.subTest(options=options):
                self.ok("writeFile", dict(options, data="v%d" % index, encoding="utf8"))
                self.assertEqual(self.contents(target), b"v%d" % index)

    def test_empty_path(self):
        self.fails("stat", {"path": ""}, "Invalid path: Can't create URL for path ''.", "KV-PLUG-FILE-0006")
        item = self.ok("stat", self.docs(path=""))
        self.assertEqual((item["name"], item["type"]), ("Documents", "directory"))
        self.assertEqual(item["uri"], file_url(self.documents, directory=True))

    def test_a_path_may_not_climb_out_of_its_directory(self):
        real_root = os.path.realpath(self.root)
        self.fails("writeFile", self.docs(path="../escape.txt", data="eA=="),
                   "Invalid '../escape.txt' path: Resolved path '%s/escape.txt' is outside of directory '%s/Documents'."
                   % (real_root, real_root), "KV-PLUG-FILE-0006")
        self.assertFalse(os.path.exists(os.path.join(self.root, "escape.txt")))
        # A sibling whose name only starts like the directory's is outside too.
        self.fails("stat", self.docs(path="../Documents2/f.txt"),
                   "Invalid '../Documents2/f.txt' path: Resolved path '%s/Documents2/f.txt' is outside of directory "
                   "'%s/Documents'." % (real_root, real_root), "KV-PLUG-FILE-0006")
        # Inside after all: accepted (the URL keeps its "..", which the system resolves).
        self.put("in.txt", "x")
        os.makedirs(os.path.join(self.documents, "sub"))
        self.assertEqual(self.ok("stat", self.docs(path="sub/../in.txt"))["size"], 1)

    def test_get_uri_resolves_without_touching_files(self):
        for path in ("exists.txt", "not-there.txt", "new dir"):
            with self.subTest(path=path):
                if path == "exists.txt":
                    self.put(path, "x")
                full = os.path.join(self.documents, path)
                directory = path == "new dir"  # a missing name without an extension is a directory URL
                self.assertEqual(self.ok("getUri", self.docs(path=path)), {"uri": file_url(full, directory)})
        self.assertEqual(sorted(os.listdir(self.documents)), ["exists.txt"])
        self.fails("getUri", {}, invalid_input("getUri"), "KV-PLUG-FILE-0005")


class DirectoriesAndItems(FilesystemTestCase):
    def test_mkdir_and_its_errors(self):
        self.assertIsNone(self.ok("mkdir", self.docs(path="d")))
        self.assertTrue(os.path.isdir(os.path.join(self.documents, "d")))
        self.fails("mkdir", self.docs(path="d"),
                   "Directory at '%s' already exists, cannot be overwritten." % file_url(
                       os.path.join(self.documents, "d"), directory=True), "KV-PLUG-FILE-0010")
        self.fails("mkdir", self.docs(path="a/b/c"),
                   "Missing parent directory - possibly recursive=false was passed or parent directory creation "
                   "failed.", "KV-PLUG-FILE-0011")
        self.assertIsNone(self.ok("mkdir", self.docs(path="a/b/c", recursive=True)))
        self.assertTrue(os.path.isdir(os.path.join(self.documents, "a/b/c")))

    def test_rmdir_and_its_errors(self):
        self.put("full/inner.txt", "x")
        os.makedirs(os.path.join(self.documents, "empty"))
        self.assertIsNone(self.ok("rmdir", self.docs(path="empty")))
        self.fails("rmdir", self.docs(path="full"),
                   "Cannot delete directory with children; received recursive=false but directory has contents.",
                   "KV-PLUG-FILE-0012")
        self.assertTrue(os.path.exists(os.path.join(self.documents, "full/inner.txt")))
        self.assertIsNone(self.ok("rmdir", self.docs(path="full", recursive=True)))
        self.assertFalse(os.path.exists(os.path.join(self.documents, "full")))
        self.fails("rmdir", self.docs(path="gone"),
                   "'rmdir' failed because file at '%s' does not exist." % file_url(
                       os.path.join(self.documents, "gone"), directory=True), "KV-PLUG-FILE-0008")

    def test_readdir_lists_item_objects(self):
        os.makedirs(os.path.join(self.documents, "list/sub"))
        path = self.put("list/f.bin", b"12345")
        # Exactly half a millisecond past an even one: rounding to even or down gives another value.
        mtime = set_mtime(path, 1_700_000_000_122_500_000)
        self.assertEqual(self.ok("readdir", self.docs(path="list/sub")), {"files": []})
        files = sorted(self.ok("readdir", self.docs(path="list"))["files"], key=lambda item: item["name"])
        self.assertEqual([(f["name"], f["type"], f["uri"]) for f in files], [
            ("f.bin", "file", file_url(path)),
            ("sub", "directory", file_url(os.path.join(self.documents, "list/sub"), directory=True)),
        ])
        self.assertEqual(files[0]["size"], 5)
        self.assertEqual(files[0]["mtime"], milliseconds(mtime))
        self.fails("readdir", self.docs(path="none"),
                   "'readdir' failed because file at '%s' does not exist." % file_url(
                       os.path.join(self.documents, "none"), directory=True), "KV-PLUG-FILE-0008")

    def test_stat_gives_the_item_object_itself(self):
        path = self.put("s/item.txt", "abc")
        # Less than half a millisecond past a whole one: rounding up gives another value.
        mtime = set_mtime(path, 1_600_000_000_987_400_000)
        item = self.ok("stat", self.docs(path="s/item.txt"))
        self.assertEqual(set(item), {"name", "type", "size", "ctime", "mtime", "uri"})
        self.assertEqual((item["name"], item["type"], item["size"], item["uri"], item["mtime"]),
                         ("item.txt", "file", 3, file_url(path), milliseconds(mtime)))
        self.assertIsInstance(item["ctime"], int)
        self.assertGreaterEqual(item["ctime"], 0)
        # A directory URL ending in "/" names the directory without the slash.
        directory_url = file_url(os.path.join(self.documents, "s"), directory=True)
        for options in (self.docs(path="s"), self.docs(path="s/"), {"path": directory_url}):
            with self.subTest(options=options):
                item = self.ok("stat", options)
                self.assertEqual((item["name"], item["type"], item["uri"]), ("s", "directory", directory_url))
        self.fails("stat", self.docs(path="s/none.txt"),
                   "'stat' failed because file at '%s' does not exist." % file_url(
                       os.path.join(self.documents, "s/none.txt")), "KV-PLUG-FILE-0008")

    def test_delete(self):
        self.put("del/a.txt", "x")
        self.assertIsNone(self.ok("deleteFile", self.docs(path="del/a.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.documents, "del/a.txt")))
        self.fails("deleteFile", self.docs(path="del/a.txt"),
                   "'deleteFile' failed because file at '%s' does not exist." % file_url(
                       os.path.join(self.documents, "del/a.txt")), "KV-PLUG-FILE-0008")
        self.fails("deleteFile", {"directory": "DOCUMENTS"}, invalid_input("deleteFile"), "KV-PLUG-FILE-0005")

    def test_permissions_are_granted(self):
        for method in ("checkPermissions", "requestPermissions"):
            with self.subTest(method=method):
                self.assertEqual(self.ok(method), {"publicStorage": "granted"})


    def test_download_without_url_is_rejected_without_code(self):
        result = self.request("downloadFile", {"path": "d.bin"})
        self.assertEqual((result["success"], result["error"]), (False, {"message": "Must provide a URL"}))


class CopyAndRename(FilesystemTestCase):
    def test_copy_returns_the_destination_and_rename_nothing(self):
        source = self.put("c/src.txt", "payload")
        data = self.ok("copy", self.docs(**{"from": "c/src.txt", "to": "c/copy.txt"}))
        self.assertEqual(data, {"uri": file_url(os.path.join(self.documents, "c/copy.txt"))})
        self.assertEqual(self.contents(source), b"payload")
        self.assertIsNone(self.ok("rename", self.docs(**{"from": "c/src.txt", "to": "c/moved.txt"})))
        self.assertFalse(os.path.exists(source))
        self.assertEqual(self.contents(os.path.join(self.documents, "c/moved.txt")), b"payload")

    def test_destination_directory_follows_the_source_unless_named(self):
        cases = [
            ({"directory": "CACHE"}, self.caches, self.caches),
            ({"directory": "CACHE", "toDirectory": "bogus"}, self.caches, self.caches),
            ({"directory": "CACHE", "toDirectory": ""}, self.caches, self.caches),
            ({"directory": "bogus"}, self.documents, self.documents),
            ({"directory": "CACHE", "toDirectory": "TEMPORARY"}, self.caches, self.temporary),
            ({"directory": "DOCUMENTS", "toDirectory": "CACHE"}, self.documents, self.caches),
        ]
        for index, (directories, source_base, destination_base) in enumerate(cases):
            for method in ("copy", "rename"):
                with self.subTest(method=method, **directories):
                    name = "%s-%d" % (method, index)
                    self.put(name + ".src", name, base=source_base)
                    self.ok(method, dict(directories, **{"from": name + ".src", "to": name + ".dst"}))
                    self.assertEqual(self.contents(os.path.join(destination_base, name + ".dst")), name.encode())
                    self.assertEqual(os.path.exists(os.path.join(source_base, name + ".src")), method == "copy")

    def test_an_existing_destination_file_is_replaced(self):
        self.put("r/a.txt", "new")
        self.put("r/b.txt", "old contents")
        self.ok("copy", self.docs(**{"from": "r/a.txt", "to": "r/b.txt"}))
        self.assertEqual(self.contents(os.path.join(self.documents, "r/b.txt")), b"new")

    def test_errors_name_the_method_and_the_source(self):
        source = file_url(os.path.join(self.documents, "nothing.txt"))
        for method in ("copy", "rename"):
            with self.subTest(method=method):
                self.fails(method, self.docs(**{"from": "nothing.txt", "to": "x.txt"}),
                           "'%s' failed because file at '%s' does not exist." % (method, source), "KV-PLUG-FILE-0008")
                self.fails(method, self.docs(**{"from": "nothing.txt"}), invalid_input(method), "KV-PLUG-FILE-0005")
                self.fails(method, self.docs(to="x.txt"), invalid_input(method), "KV-PLUG-FILE-0005")
                self.fails(method, {"from": "", "to": "/tmp/x"}, "Invalid path: Can't create URL for path ''.",
                           "KV-PLUG-FILE-0006")
                self.fails(method, {"from": os.path.join(self.documents, "x"), "to": ""},
                           "Invalid path: Can't create URL for path ''.", "KV-PLUG-FILE-0006")


class ChunkedReads(FilesystemTestCase):
    def stream(self, options):
        call_id = self.sim.call("Filesystem", "readFileInChunks", options)
        return results(self.sim.flush(), call_id)

    def test_pieces_then_the_end_marker(self):
        self.put("ten.bin", "0123456789")
        self.put("empty.bin", "")
        cases = [
            ({"chunkSize": 4}, ["012345", "6789"]),
            ({"chunkSize": 3}, ["012345", "6789"]),
            ({"chunkSize": 3, "encoding": "utf8"}, ["012", "345", "678", "9"]),
            ({"chunkSize": 0, "encoding": "utf8"}, []),
            ({"chunkSize": 0}, ["012", "345", "678", "9"]),
            ({"chunkSize": -2}, ["012", "345", "678", "9"]),
            ({"chunkSize": -3}, []),
            ({"chunkSize": -7, "encoding": "ascii"}, []),
            ({"chunkSize": 2, "encoding": "ascii", "length": 5}, ["01", "23", "4"]),
            ({"chunkSize": 2, "encoding": "ascii", "offset": 3, "length": 5}, ["34", "56", "7"]),
            ({"chunkSize": 4, "offset": 12}, []),
            ({"chunkSize": 4, "path": "empty.bin"}, []),
        ]
        for extra, pieces in cases:
            with self.subTest(**extra):
                lines = self.stream(self.docs(**dict({"path": "ten.bin"}, **extra)))
                text = "encoding" in extra
                self.assertEqual([l["success"] for l in lines], [True] * (len(pieces) + 1))
                self.assertEqual([l["keepAlive"] for l in lines], [True] * len(pieces) + [False])
                data = [l["data"]["data"] for l in lines]
                self.assertEqual(data[-1], "")
                decoded = data[:-1] if text else [base64.b64decode(d, validate=True).decode() for d in data[:-1]]
                self.assertEqual(decoded, pieces)

    def test_base64_pieces_join_into_the_whole_file(self):
        contents = os.urandom(300_001)
        self.put("big.bin", contents)
        lines = self.stream(self.docs(path="big.bin", chunkSize=65536))
        self.assertEqual(len(lines), 300_001 // 65538 + 1 + 1)
        self.assertTrue(all("=" not in l["data"]["data"] for l in lines[:-2]))
        self.assertEqual("".join(l["data"]["data"] for l in lines), base64.b64encode(contents).decode())

    def test_errors_before_and_after_pieces(self):
        self.fails("readFileInChunks", self.docs(path="ten.bin"), invalid_input("readFileInChunks"),
                   "KV-PLUG-FILE-0005")
        self.fails("readFileInChunks", {"chunkSize": 4}, invalid_input("readFileInChunks"), "KV-PLUG-FILE-0005")
        self.fails("readFileInChunks", self.docs(path="none.bin", chunkSize=4),
                   "'readFileInChunks' failed because file at '%s' does not exist." % file_url(
                       os.path.join(self.documents, "none.bin")), "KV-PLUG-FILE-0008")
        # A chunk size whose Base64 rounding would pass the largest 64-bit integer.
        self.put("ten.bin", "0123456789")
        self.fails("readFileInChunks", self.docs(path="ten.bin", chunkSize=INT64_MAX - 1),
                   invalid_input("readFileInChunks"), "KV-PLUG-FILE-0005")
        self.assertEqual([l["data"]["data"] for l in self.stream(
            self.docs(path="ten.bin", chunkSize=INT64_MAX, encoding="utf8"))], ["0123456789", ""])
        # "é" split between two pieces: the first piece arrives, then the failure.
        self.put("split.txt", "abcdefg\u00e9z".encode())
        first, failure = self.stream(self.docs(path="split.txt", chunkSize=4, encoding="utf8"))
        self.assertEqual((first["data"], first["keepAlive"]), ({"data": "abcd"}, True))
        self.assertFalse(failure["success"])
        self.assertTrue(failure["keepAlive"])
        self.assertEqual(failure["error"], {"message": "'readFileInChunks' failed with: Can't encode data using "
                                                       "encoding .utf8.", "code": "KV-PLUG-FILE-0013"})


class SandboxHolds(FilesystemTestCase):
    """Input meant to get out of the sandbox, or to hold the plugin up, is refused
    before any file is touched."""

    def test_a_nul_byte_in_a_path_is_an_invalid_path(self):
        victim = self.put("victim.txt", "VICTIM")
        escape = "../../../../../etc/hostname\0/../../" + self.documents + "/victim.txt"
        calls = [
            ("readFile", self.docs(path=escape)),
            ("writeFile", self.docs(path=escape, data="eA==")),
            ("appendFile", self.docs(path=escape, data="eA==")),
            ("deleteFile", self.docs(path=escape)),
            ("rmdir", self.docs(path=escape, recursive=True)),
            ("copy", self.docs(**{"from": escape, "to": "copy.txt"})),
            ("rename", self.docs(**{"from": "victim.txt", "to": escape})),
            ("readFile", {"path": victim + "\0/x"}),
        ]
        for method, options in calls:
            with self.subTest(method=method, options=options):
                result = self.request(method, options)
                self.assertFalse(result["success"], result.get("data"))
                self.assertEqual(result["error"]["code"], "KV-PLUG-FILE-0006")
                self.assertIn("it holds a NUL byte", result["error"]["message"])
        # A download is refused before any request goes out (nothing listens on port 9).
        result = self.request("downloadFile", {"url": "http://127.0.0.1:9/x", "path": escape})
        self.assertEqual((result["success"], result["error"]), (False, {"message": "Invalid file path"}))
        self.assertEqual(self.contents(victim), b"VICTIM")
        self.assertEqual(sorted(os.listdir(self.documents)), ["victim.txt"])

    def test_a_directory_that_is_not_text_is_invalid_input(self):
        victim = self.put("victim.txt", "VICTIM")
        for directory in (5, None, ["DOCUMENTS"]):
            with self.subTest(directory=directory):
                self.fails("readFile", {"path": victim, "directory": directory}, invalid_input("readFile"),
                           "KV-PLUG-FILE-0005")
                self.fails("deleteFile", {"path": victim, "directory": directory}, invalid_input("deleteFile"),
                           "KV-PLUG-FILE-0005")
        self.assertEqual(self.contents(victim), b"VICTIM")

    def test_a_path_past_the_system_limits_is_refused_at_once(self):
        for path in ("a/" * 500000, "b" * 256, "c/" * 2100):
            with self.subTest(length=len(path)):
                result = self.request("writeFile", self.docs(path=path, data="eA==", recursive=True))
                self.assertFalse(result["success"])
                self.assertEqual(result["error"]["code"], "KV-PLUG-FILE-0006")
                self.assertIn("longer than the system allows", result["error"]["message"])
        self.assertEqual(os.listdir(self.documents), [])

    def test_a_folder_is_not_copied_into_itself(self):
        self.put("a.txt", "a")
        result = self.request("copy", self.docs(**{"from": "", "to": "copyall"}))
        self.assertFalse(result["success"])
        self.assertEqual(result["error"]["code"], "KV-PLUG-FILE-0013")
        self.assertIn("into itself", result["error"]["message"])
        self.assertEqual(os.listdir(self.documents), ["a.txt"])

    def test_an_offset_far_past_the_end_reads_nothing(self):
        self.put("f.txt", "12345")
        for offset in (5, 6, 4611686018427387904, INT64_MAX):
            with self.subTest(offset=offset):
                self.assertEqual(self.ok("readFile", self.docs(path="f.txt", offset=offset, encoding="utf8")),
                                 {"data": ""})

    def test_a_link_inside_the_sandbox_keeps_working(self):
        self.put("real/f.txt", "inside")
        os.symlink("real", os.path.join(self.documents, "rel"))
        os.symlink(os.path.join(self.documents, "real"), os.path.join(self.documents, "abs"))
        for path in ("rel/f.txt", "abs/f.txt"):
            with self.subTest(path=path):
                self.ok("appendFile", self.docs(path=path, data="+" + path[0], encoding="utf8"))
        self.assertEqual(self.contents(os.path.join(self.documents, "real", "f.txt")), b"inside+r+a")
        for path in ("rel/f.txt", "abs/f.txt"):
            with self.subTest(path=path):
                self.assertEqual(self.ok("readFile", self.docs(path=path, encoding="utf8")), {"data": "inside+r+a"})


class KilledMidWrite(FilesystemTestCase):
    """A simulator killed while it replaces a file leaves the old file whole: the new
    contents go beside it and one rename puts them in place."""

    SIZE = 48 * 1024 * 1024

    def kill_once_the_work_shows(self, target, old):
        """Kills the simulator as soon as the folder of `target` changes in any way (a
        new name beside it, or the target itself no longer as it was)."""
        folder = os.path.dirname(target)
        names = set(os.listdir(folder))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if set(os.listdir(folder)) != names or os.path.getsize(target) != len(old):
                break
        self.sim.process.kill()
        self.sim.close()

    def test_the_old_file_survives_a_kill(self):
        old = b"o" * 4096
        new = b"n" * self.SIZE
        source = self.put("source.bin", new)
        cases = [
            ("writeFile", lambda: self.docs(path="target.bin", data=base64.b64encode(new).decode())),
            ("copy", lambda: self.docs(**{"from": "source.bin", "to": "target.bin"})),
        ]
        for method, options in cases:
            with self.subTest(method=method):
                if self.sim.process.poll() is not None:
                    self.sim = Sim()
                    self.addCleanup(self.sim.__exit__, None, None, None)
                    self.root = self.sim.data_root
                    self.documents = os.path.join(self.root, "Documents")
                    source = self.put("source.bin", new)
                target = self.put("target.bin", old)
                self.sim.call("Filesystem", method, options())
                self.kill_once_the_work_shows(target, old)
                self.assertIn(self.contents(target), (old, new))
        self.assertEqual(self.contents(source), new)


if __name__ == "__main__":
    unittest.main()
