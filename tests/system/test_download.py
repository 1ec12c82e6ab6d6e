"""Filesystem.downloadFile through the simulator, against the suite's own HTTP
server on 127.0.0.1: where files land, replacement, the mode of a stored file, HTTP and
transport errors and the causes they name, missing options, URL encoding, timeouts,
progress events, cookies, paths that try to leave their directory, and the body files
an interrupted download leaves behind."""

import fcntl
import json
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from httpserver import TestServer, free_port, pattern_bytes
from simdriver import Sim, of_type, platform, results


def file_url(path):
    return "file://" + urllib.parse.quote(path, safe="/:@!$&'()*+,;=")


class DownloadTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.sim = Sim(timeout=20)
        self.addCleanup(self.sim.__exit__, None, None, None)
        self.root = self.sim.data_root
        self.documents = os.path.join(self.root, "Documents")
        self.server.requests.clear()

    def url(self, path):
        return self.server.url(path)

    def download(self, options, timeout=20):
        """Starts a download and collects output up to its result: (result, lines)."""
        call_id = self.sim.call("Filesystem", "downloadFile", options)
        lines = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines += self.sim.flush()
            found = results(lines, call_id)
            if found:
                self.assertEqual(len(found), 1)
                return found[0], lines
            time.sleep(0.02)
        self.fail("no result for downloadFile %r" % (options,))

    def ok(self, options):
        result, lines = self.download(options)
        self.assertTrue(result["success"], result.get("error"))
        self.assertFalse(result["keepAlive"])
        return result["data"], lines

    def fails(self, options, message, code=None):
        result, lines = self.download(options)
        self.assertFalse(result["success"], result.get("data"))
        expected = {"message": message}
        if code is not None:
            expected["code"] = code
        self.assertEqual(result["error"], expected)
        return lines

    def put(self, relative, contents):
        path = os.path.join(self.documents, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(contents)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def logs(self, lines):
        return [l["text"] for l in of_type(lines, "log")]

    def listen(self):
        self.assertTrue(self.sim.request("Filesystem", "addListener", {"eventName": "progress"})["success"])


class Waiting(DownloadTestCase):
    """A download runs on a transfer thread of its own; a flush and the end of the
    input still wait for it."""

    slow = "/drip/4000?pieces=4&interval=0.15"

    def test_one_flush_is_answered_after_a_running_download(self):
        call_id = self.sim.call("Filesystem", "downloadFile", {"url": self.url(self.slow), "path": "slow.bin"})
        out = self.sim.flush()
        [result] = results(out, call_id)
        self.assertTrue(result["success"], result.get("error"))
        self.assertEqual(self.read(os.path.join(self.documents, "slow.bin")), pattern_bytes(4000))

    def test_the_end_of_input_lets_a_running_download_finish(self):
        call_id = self.sim.call("Filesystem", "downloadFile", {"url": self.url(self.slow), "path": "late.bin"})
        status, rest = self.sim.close()
        self.assertEqual(status, 0)
        [result] = results(rest, call_id)
        self.assertTrue(result["success"], result.get("error"))
        self.assertEqual(self.logs(rest)[-1], "Downloaded file successfully! " +
                         file_url(os.path.join(self.documents, "late.bin")))


class Placement(DownloadTestCase):
    def test_each_directory_with_nested_folders(self):
        cases = [
            ("CACHE", os.path.join(self.root, "Library", "Caches")),
            ("LIBRARY", os.path.join(self.root, "Library")),
            ("DOCUMENTS", self.documents),
            (None, self.documents),
            ("DATA", self.documents),
            ("LIBRARY_NO_CLOUD", self.documents),
            ("EXTERNAL", self.documents),
        ]
        for n, (directory, base) in enumerate(cases):
            with self.subTest(directory=directory):
                relative = "d%d/deeper/file.bin" % n
                options = {"url": self.url("/size/65537"), "path": relative}
                if directory is not None:
                    options["directory"] = directory
                data, lines = self.ok(options)
                stored = os.path.join(base, relative)
                self.assertEqual(data, {"path": file_url(stored)})
                self.assertEqual(self.read(stored), pattern_bytes(65537))
                self.assertEqual(self.logs(lines), [
                    "Attempting to write to file destination: " + file_url(stored),
                    "Downloaded file successfully! " + file_url(stored),
                ])
                [request] = platform(lines, "http.request")
                self.assertEqual(request, {"type": "platform", "what": "http.request", "url": self.url("/size/65537"),
                                           "method": "GET", "timeout": 600, "headers": {}})

    def test_existing_file_is_replaced(self):
        path = self.put("report.pdf", b"old contents")
        data, lines = self.ok({"url": self.url("/size/10"), "path": "report.pdf"})
        self.assertEqual(self.read(path), pattern_bytes(10))
        self.assertEqual(self.logs(lines)[1], "File already exists. Attempting to remove file before writing.")
        self.assertEqual(sorted(os.listdir(self.documents)), ["report.pdf"])

    def test_failures_store_nothing_and_keep_the_existing_file(self):
        refused = "http://127.0.0.1:%d/file" % free_port()
        cases = [
            (self.url("/status/404"), "Error downloading file: " + self.url("/status/404"),
             "Error downloading file: " + self.url("/status/404") + " <HTTPURLResponse"),
            (self.url("/status/503"), "Error downloading file: " + self.url("/status/503"), "Error downloading file: "),
            (refused, "Could not connect to the server.", "Error on download file nil nil vek.URLError -1004"),
        ]
        for progress in (False, True):
            for url, message, log in cases:
                with self.subTest(url=url, progress=progress):
                    kept = self.put("kept.txt", b"keep me")
                    lines = self.fails({"url": url, "path": "kept.txt", "progress": progress}, message, "DOWNLOAD")
                    self.assertEqual(self.read(kept), b"keep me")
                    [line] = self.logs(lines)
                    self.assertTrue(line.startswith(log), line)
                    self.fails({"url": url, "path": "new/file.txt", "progress": progress}, message, "DOWNLOAD")
                    self.assertFalse(os.path.exists(os.path.join(self.documents, "new")))

    def test_escaping_paths_are_refused_before_any_request(self):
        self.sim.flush()  # the sandbox directories exist once the shell has started
        os.symlink("/tmp", os.path.join(self.documents, "out"))
        for path in ["../escape.txt", "a/../../escape.txt", "out/escape.txt", "", "."]:
            with self.subTest(path=path):
                lines = self.fails({"url": self.url("/size/1"), "path": path}, "Invalid file path")
                self.assertEqual(platform(lines, "http.request"), [])
        self.assertEqual(self.server.requests, [])
        self.assertFalse(os.path.exists(os.path.join(self.root, "escape.txt")))
        self.assertFalse(os.path.exists("/tmp/escape.txt"))
        # "/" at the front stays below the directory, as for every file method.
        self.ok({"url": self.url("/size/1"), "path": "/inside/a.bin"})
        self.assertTrue(os.path.exists(os.path.join(self.documents, "inside", "a.bin")))


class Mode(DownloadTestCase):
    def setUp(self):
        # Inherited by the simulator that setUp starts.
        self.saved_umask = os.umask(0o027)
        self.addCleanup(os.umask, self.saved_umask)
        super().setUp()

    def test_a_downloaded_file_gets_the_mode_of_any_new_file(self):
        self.assertTrue(self.sim.request("Filesystem", "writeFile",
                                         {"path": "written.txt", "directory": "DOCUMENTS", "data": "x",
                                          "encoding": "utf8"})["success"])
        written = stat.S_IMODE(os.stat(os.path.join(self.documents, "written.txt")).st_mode)
        self.assertEqual(written, 0o640)
        for progress in (False, True):
            with self.subTest(progress=progress):
                name = "downloaded-%s.bin" % progress
                self.ok({"url": self.url("/size/100"), "path": name, "progress": progress})
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.documents, name)).st_mode), written)


class Causes(DownloadTestCase):
    def test_failures_name_their_cause(self):
        for route, cause in [("/nothttp", "not HTTP"), ("/redirect?to=/nothttp", "not HTTP"),
                             ("/bigheader/2097152", "header is too large")]:
            with self.subTest(route=route):
                result, lines = self.download({"url": self.url(route), "path": "x.bin"})
                self.assertFalse(result["success"])
                self.assertEqual(result["error"]["code"], "DOWNLOAD")
                self.assertIn(cause, result["error"]["message"])
                self.assertFalse(os.path.exists(os.path.join(self.documents, "x.bin")))
        # A redirect to another scheme is still that.
        self.fails({"url": self.url("/redirect?to=file:///etc/passwd"), "path": "x.bin"},
                   "The URL's scheme is not supported; only http and https are.", "DOWNLOAD")


class FullDisk(unittest.TestCase):
    """The temporary folder on a file system of its own, too small for the body: the
    simulator runs in a private mount namespace with a small tmpfs there."""

    def setUp(self):
        if shutil.which("unshare") is None or subprocess.call(
                ["unshare", "--mount", "--map-root-user", "true"], stderr=subprocess.DEVNULL) != 0:
            self.skipTest("no private mount namespace here for a small file system")
        self.server = TestServer().start()
        self.addCleanup(self.server.stop)
        folder = tempfile.mkdtemp(prefix="vekshell-fulldisk-")
        self.addCleanup(shutil.rmtree, folder, True)
        wrapper = os.path.join(folder, "vekshell")
        real = os.environ.get("VEKSHELL", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                        "..", "..", "build", "dev", "App", "vekshell"))
        with open(wrapper, "w") as f:
            # Arguments: sim --data-root ROOT ...
            f.write('#!/bin/sh\nexec unshare --mount --map-root-user --propagation private sh -c '
                    '\'mkdir -p "$3/tmp" && mount -t tmpfs -o size=256k,mode=0700 tmpfs "$3/tmp" && exec "$0" "$@"\' '
                    '"%s" "$@"\n' % os.path.abspath(real))
        os.chmod(wrapper, 0o755)
        saved = os.environ.get("VEKSHELL")
        os.environ["VEKSHELL"] = wrapper
        try:
            self.sim = Sim(timeout=20)
        finally:
            if saved is None:
                del os.environ["VEKSHELL"]
            else:
                os.environ["VEKSHELL"] = saved
        self.addCleanup(self.sim.__exit__, None, None, None)

    def test_a_full_disk_is_named(self):
        for progress in (False, True):
            with self.subTest(progress=progress):
                call_id = self.sim.call("Filesystem", "downloadFile",
                                        {"url": self.server.url("/size/1048576"), "path": "big.bin",
                                         "progress": progress})
                [result] = results(self.sim.flush(), call_id)
                self.assertFalse(result["success"])
                self.assertEqual(result["error"]["code"], "DOWNLOAD")
                self.assertIn("No space left on device", result["error"]["message"])
                self.assertEqual(os.listdir(os.path.join(self.sim.data_root, "tmp")), [])


class AbandonedBodies(DownloadTestCase):
    def tmp(self, *names):
        return os.path.join(self.root, "tmp", *names)

    def test_the_next_start_removes_what_a_killed_download_left(self):
        self.listen()
        self.sim.call("Filesystem", "downloadFile",
                      {"url": self.url("/drip/4000?pieces=40&interval=0.5"), "path": "slow.bin", "progress": True})
        deadline = time.monotonic() + 20
        left = []
        while not left and time.monotonic() < deadline:
            left = [n for n in os.listdir(self.tmp()) if n.startswith("vekdownload-")]
            time.sleep(0.05)
        self.assertTrue(left, "the running download has no body file")
        self.sim.process.kill()
        self.sim.close()
        self.assertTrue(os.path.exists(self.tmp(left[0])))

        # What another process holds (a live download of another shell) and other names stay.
        held = self.tmp("vekdownload-Held00")
        with open(held, "w") as f:
            f.write("partial")
        other = self.tmp("vekdownload-notours.txt")
        with open(other, "w") as f:
            f.write("not a body file")
        with open(held) as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            with Sim("--data-root", self.root, timeout=20) as again:
                again.flush()
                self.assertFalse(os.path.exists(self.tmp(left[0])))
                self.assertTrue(os.path.exists(held))
                self.assertTrue(os.path.exists(other))


class Request(DownloadTestCase):
    def test_missing_options(self):
        for options, message in [
            ({"path": "a.txt"}, "Must provide a URL"),
            ({"url": self.url("/size/1")}, "Invalid file path"),
            ({}, "Must provide a URL"),
        ]:
            with self.subTest(options=options):
                lines = self.fails(options, message)
                self.assertEqual(platform(lines, "http.request"), [])
        self.assertEqual(self.server.requests, [])

    def test_url_encoding(self):
        cases = [
            ("/echo/a b.txt", "/echo/a%20b.txt"),
            ("/echo/a%20b.txt", "/echo/a%20b.txt"),
            ("/echo/caf\u00e9", "/echo/caf%C3%A9"),
        ]
        for given, sent in cases:
            with self.subTest(given=given):
                data, lines = self.ok({"url": self.url(given), "path": "echo.json"})
                [request] = platform(lines, "http.request")
                self.assertEqual(request["url"], self.url(sent))
                echo = json.loads(self.read(os.path.join(self.documents, "echo.json")))
                self.assertEqual(echo["target"], sent)

    def test_method_headers_params_and_body(self):
        cases = [
            ({}, "GET", ""),
            ({"method": "POST", "data": "raw text"}, "POST", "raw text"),
            ({"method": "PUT", "data": {"a": [1, "two"]}}, "PUT", '{"a":[1,"two"]}'),
        ]
        for extra, method, body in cases:
            with self.subTest(method=method):
                options = dict({"url": self.url("/echo"), "path": "echo.json", "headers": {"X-Token": "t"},
                                "params": {"q": "a b&c", "n": 2}}, **extra)
                data, lines = self.ok(options)
                echo = json.loads(self.read(os.path.join(self.documents, "echo.json")))
                self.assertEqual(echo["method"], method)
                self.assertEqual(echo["target"], "/echo?n=2&q=a%20b%26c")
                self.assertEqual(echo["headers"]["X-Token"], "t")
                self.assertEqual(echo["body"], body)
                [request] = platform(lines, "http.request")
                self.assertEqual(request["method"], method)
                self.assertEqual(request["headers"], {"X-Token": "t"})

    def test_timeouts(self):
        for timeouts, seconds in [({}, 600), ({"connectTimeout": 5000, "readTimeout": 20000}, 5),
                                  ({"readTimeout": 20000}, 20)]:
            with self.subTest(timeouts=timeouts):
                data, lines = self.ok(dict({"url": self.url("/size/1"), "path": "t.bin"}, **timeouts))
                [request] = platform(lines, "http.request")
                self.assertEqual(request["timeout"], seconds)
        started = time.monotonic()
        self.fails({"url": self.url("/slow?delay=8"), "path": "late.txt", "readTimeout": 1000},
                   "The request timed out.", "DOWNLOAD")
        self.assertLess(time.monotonic() - started, 6)
        self.assertFalse(os.path.exists(os.path.join(self.documents, "late.txt")))

    def test_cookies_are_kept_and_sent_back(self):
        cookie = urllib.parse.quote("session=abc; Path=/; HttpOnly")
        self.ok({"url": self.url("/setcookie?cookie=" + cookie), "path": "c.txt"})
        jar = os.path.join(self.root, "Library", "Cookies", "cookies.json")
        self.assertEqual(stat.S_IMODE(os.stat(jar).st_mode), 0o600)
        data, lines = self.ok({"url": self.url("/echo"), "path": "echo.json"})
        # The cookie engine adds the Cookie field as the request goes out: the report
        # shows the call's own fields.
        [request] = platform(lines, "http.request")
        self.assertEqual(request["headers"], {})
        echo = json.loads(self.read(os.path.join(self.documents, "echo.json")))
        self.assertEqual(echo["headers"]["Cookie"], "session=abc")
        # Another site does not get them.
        other = self.server.url("/echo").replace("127.0.0.1", "localhost")
        data, lines = self.ok({"url": other, "path": "echo.json"})
        self.assertEqual(platform(lines, "http.request")[0]["headers"], {})


class Cookies(DownloadTestCase):
    def setcookie(self, fields, then=None):
        # In hexadecimal: the URL's normalization would make bytes that are not UTF-8
        # into text that is.
        query = [("hex", f.encode("latin-1").hex()) for f in fields] + ([("to", then)] if then else [])
        return self.url("/setcookie?" + urllib.parse.urlencode(query))

    def jar(self):
        path = os.path.join(self.root, "Library", "Cookies", "cookies.json")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [(c["name"], c["value"]) for c in json.load(f)["cookies"]]

    def sent(self):
        self.ok({"url": self.url("/echo"), "path": "echo.json"})
        echo = json.loads(self.read(os.path.join(self.documents, "echo.json")))
        return echo["headers"].get("Cookie")

    def test_fields_that_set_nothing(self):
        self.ok({"url": self.setcookie(["kept=1"]), "path": "c.txt"})
        cases = [
            "__Host-d=1; Path=/; Domain=127.0.0.1",
            "__Secure-s=1",
            "big=" + "x" * 5000,
            "kept=a\x01b",
            "kept=a\rb",
            "kept=\xff\xfe",
            "kept=1; Path=/\xc3",
        ]
        for field in cases:
            with self.subTest(field=field):
                self.ok({"url": self.setcookie([field]), "path": "c.txt"})
                self.assertEqual(self.jar(), [("kept", "1")])
        self.assertEqual(self.sent(), "kept=1")

    def test_a_response_outside_200_299_keeps_none(self):
        url = self.setcookie(["redirected=1"], then="/status/404")
        self.fails({"url": url, "path": "c.txt"}, "Error downloading file: " + url, "DOWNLOAD")
        self.assertEqual(self.jar(), [])

    def test_a_redirects_cookie_goes_to_the_next_request_and_is_kept(self):
        self.ok({"url": self.setcookie(["hop=1"], then="/echo"), "path": "echo.json"})
        echo = json.loads(self.read(os.path.join(self.documents, "echo.json")))
        self.assertEqual(echo["headers"].get("Cookie"), "hop=1")
        self.assertEqual(self.jar(), [("hop", "1")])

    def test_a_cookie_field_of_the_call_replaces_the_jars(self):
        self.ok({"url": self.setcookie(["jar=1"]), "path": "c.txt"})
        self.ok({"url": self.url("/echo"), "path": "echo.json", "headers": {"Cookie": "own=2"}})
        echo = json.loads(self.read(os.path.join(self.documents, "echo.json")))
        self.assertEqual(echo["headers"].get("Cookie"), "own=2")

    def test_session_cookies_belong_to_their_process(self):
        self.ok({"url": self.setcookie(["session=1", "lasting=2; Max-Age=3600"]), "path": "c.txt"})
        self.assertEqual(self.sent(), "session=1; lasting=2")
        # Another simulator with this jar sends only the lasting cookie, and leaves the
        # running one's session cookie in the file when it writes it.
        first = self.jar()
        other = Sim(timeout=20)
        self.addCleanup(other.__exit__, None, None, None)
        folder = os.path.join(other.data_root, "Library", "Cookies")
        os.makedirs(folder, mode=0o700)
        shutil.copy(os.path.join(self.root, "Library", "Cookies", "cookies.json"), folder)
        self.sim, self.root, self.documents = other, other.data_root, os.path.join(other.data_root, "Documents")
        self.assertEqual(self.sent(), "lasting=2")
        self.ok({"url": self.setcookie(["theirs=3"]), "path": "c.txt"})
        self.assertEqual(sorted(self.jar()), sorted(first + [("theirs", "3")]))


class Progress(DownloadTestCase):
    def progress_events(self, lines):
        return [l for l in lines if l.get("type") == "event" and l.get("event") == "progress"]

    def test_known_size_is_throttled(self):
        self.listen()
        # Many small pieces: unthrottled, they would far exceed one event per 100 ms.
        given = self.url("/drip/8000?pieces=100&interval=0.005")
        started = time.monotonic()
        data, lines = self.ok({"url": given, "path": "p.bin", "progress": True})
        elapsed = time.monotonic() - started
        events = self.progress_events(lines)
        self.assertTrue(events)
        # One per started 100 ms, and the last count, which is never held back.
        self.assertLessEqual(len(events), 2 + elapsed / 0.1)
        for event in events:
            self.assertEqual(event["plugin"], "Filesystem")
            self.assertFalse(event["retained"])
            self.assertEqual(set(event["data"]), {"url", "bytes", "contentLength"})
            self.assertEqual(event["data"]["url"], given)
            self.assertEqual(event["data"]["contentLength"], 8000)
        counts = [e["data"]["bytes"] for e in events]
        self.assertEqual(counts, sorted(set(counts)))
        self.assertEqual(counts[-1], 8000)

    def test_the_last_event_before_the_result_reports_every_byte(self):
        self.listen()
        # Arrives far faster than one event per 100 ms; more than the writer's buffers
        # hold, and no multiple of one.
        size = 20 * 1024 * 1024 + 3
        call_id = self.sim.call("Filesystem", "downloadFile",
                                {"url": self.url("/size/%d" % size), "path": "fast.bin", "progress": True})
        lines = self.sim.flush()
        [result] = results(lines, call_id)
        self.assertTrue(result["success"], result.get("error"))
        before = lines[:lines.index(result)]
        events = self.progress_events(before)
        self.assertTrue(events)
        self.assertEqual(events[-1]["data"]["bytes"], size)
        self.assertEqual(self.progress_events(lines[lines.index(result):]), [])
        self.assertTrue(self.read(os.path.join(self.documents, "fast.bin")) == pattern_bytes(size),
                        "the stored body differs from what was sent")

    def test_a_failed_response_sends_no_progress(self):
        self.listen()
        for route in ["/status/404", "/redirect?to=/status/500"]:
            with self.subTest(route=route):
                result, lines = self.download({"url": self.url(route), "path": "e.bin", "progress": True})
                self.assertFalse(result["success"])
                self.assertEqual(self.progress_events(lines), [])

    def test_unknown_size_reports_every_piece(self):
        self.listen()
        # 10 pieces over 0.5 s: a 100 ms throttle would let at most 6 through; a
        # few pieces may still merge into one read on a busy machine.
        data, lines = self.ok({"url": self.url("/drip/4000?pieces=10&interval=0.05&length=0"), "path": "p.bin",
                               "progress": True})
        events = self.progress_events(lines)
        self.assertGreaterEqual(len(events), 7)
        self.assertTrue(all(e["data"]["contentLength"] == 0 for e in events))
        self.assertEqual(events[-1]["data"]["bytes"], 4000)

    def test_events_name_the_url_as_given(self):
        self.listen()
        given = self.url("/echo/a b")
        data, lines = self.ok({"url": given, "path": "x.json", "progress": True})
        self.assertEqual(platform(lines, "http.request")[0]["url"], self.url("/echo/a%20b"))
        events = self.progress_events(lines)
        self.assertTrue(events)
        for event in events:
            self.assertEqual(event["data"]["url"], given)

    def test_no_events_without_progress(self):
        self.listen()
        data, lines = self.ok({"url": self.url("/drip/4000?pieces=4&interval=0.02"), "path": "p.bin"})
        self.assertEqual(self.progress_events(lines), [])


if __name__ == "__main__":
    unittest.main()
