"""The page side of the bridge in the real window: the API the bridge client
gives the page, its errors, the app scheme, and the refusal of messages that
do not carry the page's secret."""

import base64
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import native  # noqa: E402
from webdriver import Shell, ShellTestCase  # noqa: E402

WWW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "www")


class BridgeApiTest(ShellTestCase):
    def test_vekshell_object_lists_plugins_by_method_table(self):
        shape = self.session.execute("""
            const share = VekShell.plugins.Share;
            return {
                platform: VekShell.platform,
                share: Object.keys(share).sort(),
                kinds: Object.values(share).map((f) => typeof f),
                frozen: Object.isFrozen(VekShell) && Object.isFrozen(VekShell.plugins),
                replaced: (() => { try { window.VekShell = 1; } catch (e) {} return typeof window.VekShell; })(),
            };""")
        self.assertEqual(shape["platform"], "linux")
        self.assertEqual(shape["share"], ["addListener", "canShare", "removeAllListeners", "share"])
        self.assertEqual(set(shape["kinds"]), {"function"})
        self.assertTrue(shape["frozen"])
        self.assertEqual(shape["replaced"], "object")

    def test_demo_button_shows_the_result(self):
        self.session.find("#run-share-canShare").click()
        self.session.wait_for_script(
            "return document.getElementById('out-share-canShare').dataset.state === 'resolved'")
        out = self.session.find("#out-share-canShare")
        self.assertIn('"value": true', out.text)

    def test_rejections_are_errors_with_code_only_when_given(self):
        cases = [
            # (plugin, method, options, message, code)
            ("Share", "share", {"title": "only a title"}, "Must provide at least url, text or files", None),
            ("Share", "nope", {}, '"Share.nope()" is not implemented on linux', "UNIMPLEMENTED"),
            ("Nowhere", "canShare", {}, '"Nowhere" plugin is not implemented on linux', "UNIMPLEMENTED"),
            ("Share", "canShare", "not an object", '"options" must be an object', "INVALID_MESSAGE"),
        ]
        for plugin, method, options, message, code in cases:
            with self.subTest(method=method, plugin=plugin):
                outcome = self.shell.call(plugin, method, options)
                self.assertFalse(outcome["ok"], outcome)
                error = outcome["error"]
                self.assertTrue(error["isError"])
                self.assertEqual(error["message"], message)
                self.assertEqual(error["code"], code)
                self.assertEqual(error["hasCode"], code is not None)

    def test_listener_handles_are_acknowledged_and_removable(self):
        outcome = self.session.execute_async("""
            const done = arguments[0];
            (async () => {
                const handle = await VekShell.plugins.Share.addListener('somethingHappened', () => {});
                const removed = await handle.remove();
                const again = await handle.remove();
                await VekShell.plugins.Share.removeAllListeners();
                let refused = null;
                try { await VekShell.plugins.Share.addListener('x', 'not a function'); }
                catch (e) { refused = e.code; }
                return {keys: Object.keys(handle), removed: removed === undefined, again: again === undefined,
                        refused};
            })().then(done, (e) => done({failed: e.message}));""")
        self.assertEqual(outcome, {"keys": ["remove"], "removed": True, "again": True,
                                   "refused": "INVALID_MESSAGE"})

    def test_a_reloaded_page_gets_a_working_bridge(self):
        self.session.execute("location.reload()")
        self.session.wait_for_script("return !!window.VekShell && document.readyState === 'complete'")
        self.assertEqual(self.shell.call("Share", "canShare")["value"], {"value": True})


class LargeMessages:
    """What must hold on either transport: the web process extension's (the
    default) and script messages with evaluated answers (without it)."""

    def test_large_call_and_large_answer_cross_the_bridge(self):
        # A method name this long makes both the call (POSTed to the app
        # scheme) and its rejection (a large evaluated answer) large.
        outcome = self.session.execute_async("""
            const done = arguments[0];
            const name = 'x'.repeat(400 * 1024);
            Promise.all([
                VekShell.call('Share', name, {}).then(() => 'resolved', (e) => e),
                VekShell.plugins.Share.canShare(),
            ]).then(([error, small]) => done({
                code: error.code,
                length: error.message.length,
                ends: error.message.endsWith('x()" is not implemented on linux'),
                small,
            }));""")
        self.assertEqual(outcome["code"], "UNIMPLEMENTED")
        self.assertTrue(outcome["ends"])
        self.assertGreater(outcome["length"], 400 * 1024)
        self.assertEqual(outcome["small"], {"value": True})

    def test_answers_keep_their_order_around_a_large_one(self):
        order = self.session.execute_async("""
            const done = arguments[0];
            const seen = [];
            const big = 'y'.repeat(300 * 1024);
            const calls = [
                VekShell.plugins.Share.canShare().then(() => seen.push('small-1')),
                VekShell.call('Share', big, {}).catch(() => seen.push('large')),
                VekShell.plugins.Share.canShare().then(() => seen.push('small-2')),
            ];
            Promise.all(calls).then(() => done(seen));""")
        self.assertEqual(order, ["small-1", "large", "small-2"])

    def test_a_plugins_answers_keep_the_order_of_its_calls(self):
        # readFile is answered from the plugin's queue, getUri on the window's
        # thread when that queue is idle: a getUri made just after a readFile
        # must not overtake its answer on the way into the page. The gap
        # between the two calls sweeps across the time the read takes.
        outcome = self.session.execute_async("""
            const done = arguments[0];
            const fs = VekShell.plugins.Filesystem;
            const file = {path: 'order.txt', directory: 'DATA'};
            (async () => {
                await fs.writeFile({...file, data: 'x', encoding: 'utf8'});
                const seen = [];
                const pending = [];
                for (let i = 0; i < 200; ++i) {
                    pending.push(fs.readFile({...file, encoding: 'utf8'}).then(() => seen.push('read')));
                    for (let spin = 0; spin < i * 500; ++spin) {}
                    pending.push(fs.getUri(file).then(() => seen.push('uri')));
                }
                await Promise.all(pending);
                const overtaken = seen.findIndex((what, at) => what !== (at % 2 === 0 ? 'read' : 'uri'));
                return {answers: seen.length, overtaken};
            })().then(done, (e) => done({failed: e.message}));""")
        self.assertEqual(outcome, {"answers": 400, "overtaken": -1})

    def test_long_strings_cross_whole_both_ways(self):
        # Long option and answer strings go beside the messages' JSON on the
        # extension's transport: text that is not ASCII, Base64 and a leading
        # byte order mark must come back as they were sent.
        cases = [
            ("utf8", "\ufeff\u00e9t\u00e9 \U0001f642 " * 40000),
            (None, "QUJD" * 100000),
        ]
        for encoding, data in cases:
            with self.subTest(encoding=encoding):
                options = {"path": "long.txt", "directory": "DATA", "data": data}
                if encoding:
                    options["encoding"] = encoding
                written = self.shell.call("Filesystem", "writeFile", options)
                self.assertTrue(written["ok"], written)
                read = {"path": "long.txt", "directory": "DATA"}
                if encoding:
                    read["encoding"] = encoding
                outcome = self.shell.call("Filesystem", "readFile", read)
                self.assertTrue(outcome["ok"], outcome.get("error"))
                self.assertEqual(len(outcome["value"]["data"]), len(data))
                self.assertEqual(outcome["value"]["data"], data)


    def test_large_file_reads_arrive_whole(self):
        # Base64 reads of 4 MiB or more are written into the answer while the
        # file is read; smaller ones are made first. Each is checked in the
        # page against the text of the bytes, by length and a 32-bit FNV-1a of
        # its characters (the text itself is too large to hand back comfortably).
        contents = bytes((i * 7 + i // 4099) % 256 for i in range(9 * 1024 * 1024 + 1))
        with open(os.path.join(self.shell.data_root, "Library", "large-read.bin"), "wb") as f:
            f.write(contents)

        def fnv(text):
            value = 0x811C9DC5
            for c in text.encode():
                value = ((value ^ c) * 0x01000193) & 0xFFFFFFFF
            return value

        cases = [  # (offset, length); -1 for none
            (-1, -1),
            (1, 6 * 1024 * 1024 + 2),
            (0, 3 * 1024 * 1024 + 1),
            (9 * 1024 * 1024 - 5, -1),
        ]
        for offset, length in cases:
            with self.subTest(offset=offset, length=length):
                start = max(offset, 0)
                end = len(contents) if length < 0 else start + length
                expected = base64.b64encode(contents[start:end]).decode()
                read = {"path": "large-read.bin", "directory": "LIBRARY"}
                if offset >= 0:
                    read["offset"] = offset
                if length >= 0:
                    read["length"] = length
                outcome = self.session.execute_async("""
                    const [read, done] = arguments;
                    VekShell.plugins.Filesystem.readFile(read).then((r) => {
                        let hash = 0x811C9DC5;
                        for (let i = 0; i < r.data.length; ++i) {
                            hash = Math.imul(hash ^ r.data.charCodeAt(i), 0x01000193) >>> 0;
                        }
                        done({length: r.data.length, hash});
                    }, (e) => done({error: e.message}));""", read)
                self.assertEqual(outcome, {"length": len(expected), "hash": fnv(expected)})

    def test_a_read_too_large_for_a_page_string_is_refused_at_once(self):
        # 1.7 GB of file is 2.27 billion characters of Base64, more than a
        # string of the page's engine holds: refused before any of it is made
        # (a sparse file, so nothing is read or written to find that out).
        path = os.path.join(self.shell.data_root, "Library", "huge.bin")
        with open(path, "wb") as f:
            f.truncate(1700 * 1000 * 1000)
        try:
            outcome = self.shell.call("Filesystem", "readFile", {"path": "huge.bin", "directory": "LIBRARY"})
        finally:
            os.unlink(path)
        self.assertFalse(outcome["ok"], outcome)
        self.assertEqual(outcome["error"]["code"], "BRIDGE")
        self.assertIn("too large for the page: 2266666668 characters", outcome["error"]["message"])

    def test_large_answers_in_flight_and_in_turn_keep_their_own_text(self):
        # The memory files of answers are written again once read: answers
        # in flight at once must each keep their own, and one written into a
        # file that held a longer or a shorter answer must come back whole.
        outcome = self.session.execute_async("""
            const done = arguments[0];
            const fs = VekShell.plugins.Filesystem;
            const textOf = (letter, size) =>
                Array.from({length: size / 4}, (_, i) => letter + String(i % 1000).padStart(3, '0')).join('');
            const files = [['a', 400 * 1024], ['b', 100 * 1024], ['c', 800 * 1024]];
            const file = (letter) => ({path: 'turns-' + letter + '.txt', directory: 'DATA', encoding: 'utf8'});
            const check = async (letter, size) =>
                (await fs.readFile(file(letter))).data === textOf(letter, size) ? letter : letter + ' differs';
            (async () => {
                for (const [letter, size] of files) {
                    await fs.writeFile({...file(letter), data: textOf(letter, size)});
                }
                const together = await Promise.all(files.map(([letter, size]) => check(letter, size)));
                const inTurn = [];
                for (const [letter, size] of [...files, ...files]) {
                    inTurn.push(await check(letter, size));
                }
                return {together, inTurn};
            })().then(done, (e) => done({failed: e.message}));""")
        self.assertEqual(outcome, {"together": ["a", "b", "c"], "inTurn": ["a", "b", "c", "a", "b", "c"]})


class ExtensionTransportTest(LargeMessages, ShellTestCase):
    def test_the_extension_carries_the_calls(self):
        # Said when the page's client takes the extension's transport: the
        # module loaded into WebKit's web process and served the app's page.
        self.shell.wait_for_log("bridge: large calls and answers go through the web process extension")


class ScriptMessageTransportTest(LargeMessages, ShellTestCase):
    shell_options = {"env": {"VEKSHELL_NO_WEB_EXTENSION": "1"}}

    def test_without_the_extension_the_log_says_so(self):
        self.shell.wait_for_log("VEKSHELL_NO_WEB_EXTENSION is set; calls and answers go as script messages")


class SecretTest(ShellTestCase):
    def test_messages_without_the_secret_are_refused_and_logged(self):
        forged = [
            ("no secret", "window.webkit.messageHandlers.vekshell.postMessage("
                          "JSON.stringify({id: 'f1', plugin: 'Share', method: 'share', options: {text: 'x'}}))"),
            ("wrong secret", "window.webkit.messageHandlers.vekshell.postMessage("
                             "JSON.stringify({secret: 'guess', id: 'f2', plugin: 'Share', method: 'share',"
                             " options: {text: 'x'}}))"),
            ("not a string", "window.webkit.messageHandlers.vekshell.postMessage({id: 'f3'})"),
        ]
        for reason, script in forged:
            with self.subTest(reason=reason):
                self.session.execute(script)
        self.shell.wait_for_log("refused a script message (no secret)")
        self.shell.wait_for_log("refused a script message (wrong secret)")
        self.shell.wait_for_log("refused a script message that is not a string")
        # Had a forged share been taken, its sheet would be up and this share,
        # which comes after it, would be refused as busy.
        handle = self.shell.start_call("Share", "share", {"text": "real"})
        native.press(native.wait_for_window("Share"), "Escape")
        self.assertEqual(self.shell.result(handle)["error"]["message"], "Share canceled")

    def test_post_without_the_secret_is_forbidden(self):
        status = self.session.execute_async("""
            const done = arguments[0];
            fetch('/.vekshell/call', {method: 'POST', body: JSON.stringify(
                {id: 'p1', plugin: 'Share', method: 'canShare', options: {}})})
                .then((r) => done(r.status), (e) => done('failed: ' + e.message));""")
        self.assertEqual(status, 403)
        self.shell.wait_for_log("refused a POSTed call (no secret)")

    def test_frames_get_no_bridge(self):
        # A frame, even of the app's own origin, gets no injected client and
        # cannot read the top frame's secret.
        seen = self.session.execute_async("""
            const done = arguments[0];
            const frame = document.createElement('iframe');
            frame.src = '/index.html';
            frame.onload = () => {
                const w = frame.contentWindow;
                done({vekshell: typeof w.VekShell, native: typeof w.__vekshellNative,
                      handler: typeof w.webkit.messageHandlers.vekshell});
                frame.remove();
            };
            document.body.append(frame);""")
        self.assertEqual(seen, {"vekshell": "undefined", "native": "undefined", "handler": "object"})

    def test_no_frame_reaches_the_web_process_transport(self):
        # The extension's transport is only ever in the app's top frame, and
        # the client takes it off the window before page scripts run. Frames
        # report what they see by postMessage, the one way out of a frame of
        # another origin.
        probe = ("<script>let parentTransport;"
                 "try { parentTransport = typeof parent.__vekshellTransport; }"
                 " catch (e) { parentTransport = 'blocked'; }"
                 "parent.postMessage({origin: String(window.origin), own: typeof window.__vekshellTransport,"
                 " vekshell: typeof window.VekShell, parentTransport}, '*');</script>")
        frames = [
            # (name, how the frame is made, what it sees of its parent)
            ("another origin", "frame.src = 'data:text/html,' + encodeURIComponent(probe);", "blocked"),
            ("the page's own origin", "frame.srcdoc = probe;", "undefined"),
        ]
        for name, make, parent in frames:
            with self.subTest(frame=name):
                seen = self.session.execute_async("""
                    const [probe, done] = arguments;
                    const frame = document.createElement('iframe');
                    window.addEventListener('message', function heard(event) {
                        if (event.source !== frame.contentWindow) return;
                        window.removeEventListener('message', heard);
                        frame.remove();
                        done({top: typeof window.__vekshellTransport, frame: event.data});
                    });
                    """ + make + """
                    document.body.append(frame);""", probe)
                self.assertEqual(seen["top"], "undefined")
                self.assertEqual(seen["frame"]["own"], "undefined", seen)
                self.assertEqual(seen["frame"]["vekshell"], "undefined", seen)
                self.assertEqual(seen["frame"]["parentTransport"], parent, seen)
        # The top frame still calls through it.
        self.assertEqual(self.shell.call("Share", "canShare")["value"], {"value": True})


class AppSchemeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.outside = tempfile.mkdtemp(prefix="vekshell-outside-")
        with open(os.path.join(cls.outside, "secret.txt"), "w") as f:
            f.write("must not be served")
        cls.root = tempfile.mkdtemp(prefix="vekshell-www-")
        web_root = os.path.join(cls.root, "www")
        shutil.copytree(WWW, web_root)
        os.symlink(cls.outside, os.path.join(web_root, "escape"))
        os.makedirs(os.path.join(web_root, "img"))
        with open(os.path.join(web_root, "img", "dot.svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg"/>')
        cls.shell = Shell.start(web_root=web_root)
        cls.session = cls.shell.session

    @classmethod
    def tearDownClass(cls):
        cls.shell.close()
        shutil.rmtree(cls.root, ignore_errors=True)
        shutil.rmtree(cls.outside, ignore_errors=True)

    def fetch(self, path):
        return self.session.execute_async("""
            const [path, done] = arguments;
            fetch(path).then(async (r) => done({status: r.status, type: r.headers.get('Content-Type'),
                                                 body: r.status === 200 ? (await r.text()).slice(0, 40) : ''}),
                             (e) => done({status: 'failed', type: null, body: e.message}));""", path)

    def test_serves_the_web_root_with_mime_types_and_refuses_the_rest(self):
        cases = [
            ("/app.js", 200, "text/javascript; charset=utf-8"),
            ("/style.css", 200, "text/css; charset=utf-8"),
            ("/img/dot.svg", 200, "image/svg+xml"),
            ("/", 200, "text/html; charset=utf-8"),
            ("/missing.html", 404, None),
            ("/escape/secret.txt", 403, None),
            # The URL parser already takes "%2e%2e" for "..": this asks for /etc/hostname.
            ("/%2e%2e/%2e%2e/etc/hostname", 404, None),
            ("/img/..%2f..%2fapp.js", 403, None),
            ("/.vekshell/other", 404, None),
            ("/.vekshell/call", 405, None),
        ]
        for path, status, mime in cases:
            with self.subTest(path=path):
                got = self.fetch(path)
                self.assertEqual(got["status"], status, got)
                if mime:
                    self.assertEqual(got["type"], mime)
                self.assertNotIn("must not be served", got["body"])
        self.shell.wait_for_log("refused a path outside the web root")


if __name__ == "__main__":
    unittest.main(verbosity=2)
