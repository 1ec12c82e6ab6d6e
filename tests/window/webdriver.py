"""A small WebDriver client for driving `vekshell run --automation`.

Plain HTTP and JSON to WebKitWebDriver on a loopback port; nothing beyond the
Python standard library. Reusable by every window test.

    from webdriver import Shell

    with Shell.start(extra_args=[...], env={...}) as shell:   # WebKitWebDriver + vekshell
        session = shell.session
        session.wait_for_script("return !!window.VekShell")
        outcome = shell.call("Share", "canShare", {})           # {"ok": True, "value": {...}}
        session.find("#run-share-canShare").click()
        text = session.find("#out-share-canShare").text
        print(shell.log())                                      # vekshell's stderr so far

Shell.start(binary=None, extra_args=(), env=None, web_root=None, timeout=60)
    Makes a temporary folder (shell.tmp) with a private HOME, XDG folders and
    the data root (shell.data_root), starts WebKitWebDriver on a free loopback
    port and opens a session whose browser is
    `vekshell run --automation --data-root <data root> [--web-root DIR] extra_args...`.
    The binary is $VEKSHELL_BINARY unless given. `env` adds to the environment
    of WebKitWebDriver, which vekshell inherits (PATH for stub programs, ...).
    Leaving the `with` block ends the session, the driver and the shell.

private_environment(home, env=None) -> dict
    The environment a shell runs with in these tests: HOME and the XDG folders
    below `home`, the WebKit settings for Xvfb, plus `env`.

Shell methods:
    call(plugin, method, options=None, timeout=30)
        Calls VekShell.plugins[plugin][method](options) (or VekShell.call for a
        method the page does not list) in the page and waits for it to settle:
        {"ok": True, "value": result} or
        {"ok": False, "error": {"message", "code" (None when absent), "data", "isError"}}.
    start_call(plugin, method, options=None) -> handle
        Starts a call without waiting (for calls that wait on a native dialog);
        result(handle, timeout=30) waits for its outcome as above.
    log() -> str                 vekshell's standard error so far.
    wait_for_log(text, timeout)  waits until `text` appears in the log.

Session (shell.session) methods:
    execute(script, *args)              runs `script` as a function body, returns its value
    execute_async(script, *args)        the last argument is the callback to call with the value
    wait_for_script(script, timeout=20) repeats `execute` until it returns a truthy value
    find(css) -> Element; find_all(css) -> [Element]
    navigate(url); url; title; screenshot(path)
Element methods: click(), text, attribute(name), property(name), send_keys(text), clear()

Errors from the driver raise WebDriverError with its "error" and "message".
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
HERE = os.path.dirname(os.path.abspath(__file__))


class WebDriverError(Exception):
    def __init__(self, error, message, status=None):
        super().__init__("%s: %s" % (error, message))
        self.error = error
        self.message = message
        self.status = status


def stop_process(process, grace=10):
    """Ends process: terminated, then killed if it has not exited within grace seconds."""
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def private_environment(home, env=None):
    """The environment of a shell run whose home and XDG folders are below
    `home`, plus `env`: what every window test runs vekshell with."""
    environment = dict(os.environ)
    # Nothing of a run may land in the real home folder.
    environment.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
        "GTK_A11Y": environment.get("GTK_A11Y", "none"),
        "NO_AT_BRIDGE": "1",
    })
    environment.update(env or {})
    # Leak reports from a window process name GTK's, WebKit's and fontconfig's
    # caches; every other sanitizer report counts (see Shell.close()).
    environment.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    # JavaScriptCore's own shared pointers trip UBSan's vptr check when WebKit frees
    # an idle context; the suppression file says why.
    environment.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:suppressions=" + os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "sanitizers", "ubsan.supp"))
    return environment


class Driver:
    """A WebKitWebDriver process listening on a loopback port."""

    def __init__(self, env, log_path, executable="WebKitWebDriver"):
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.log_file = open(log_path, "ab")
        self.process = subprocess.Popen(
            [executable, "--port=%d" % self.port, "--host=local"],
            stdout=self.log_file, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + 20
        while True:
            try:
                self.request("GET", "/status")
                return
            except (urllib.error.URLError, ConnectionError, OSError):
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.1)

    def request(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                payload = json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as failure:
            try:
                payload = json.loads(failure.read() or b"{}")
            except ValueError:
                raise WebDriverError("http error", str(failure), failure.code)
            value = payload.get("value", {}) or {}
            raise WebDriverError(value.get("error", "unknown error"), value.get("message", ""), failure.code)
        return payload.get("value")

    def close(self):
        if self.process.poll() is None:
            stop_process(self.process)
        self.log_file.close()


class Element:
    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def _path(self, suffix=""):
        return "/element/%s%s" % (self.id, suffix)

    def click(self):
        self.session.command("POST", self._path("/click"), {})

    def clear(self):
        self.session.command("POST", self._path("/clear"), {})

    def send_keys(self, text):
        self.session.command("POST", self._path("/value"), {"text": text})

    @property
    def text(self):
        return self.session.command("GET", self._path("/text"))

    def attribute(self, name):
        return self.session.command("GET", self._path("/attribute/%s" % name))

    def property(self, name):
        return self.session.command("GET", self._path("/property/%s" % name))


class Session:
    def __init__(self, driver, capabilities):
        self.driver = driver
        value = driver.request("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        self.id = value["sessionId"]
        self.capabilities = value.get("capabilities", {})
        self.command("POST", "/timeouts", {"script": 120000})

    def command(self, method, path, body=None, timeout=120):
        return self.driver.request(method, "/session/%s%s" % (self.id, path), body, timeout)

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait_for_script(self, script, timeout=20, *args):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.execute(script, *args)
                if last:
                    return last
            except WebDriverError as failure:
                last = failure
            time.sleep(0.1)
        raise TimeoutError("script stayed falsy: %s (last: %r)" % (script, last))

    def _element(self, value):
        return Element(self, value[ELEMENT_KEY])

    def find(self, css):
        return self._element(self.command("POST", "/element", {"using": "css selector", "value": css}))

    def find_all(self, css):
        found = self.command("POST", "/elements", {"using": "css selector", "value": css})
        return [self._element(v) for v in found]

    def navigate(self, url):
        self.command("POST", "/url", {"url": url})

    @property
    def url(self):
        return self.command("GET", "/url")

    @property
    def title(self):
        return self.command("GET", "/title")

    def screenshot(self, path):
        import base64
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.command("GET", "/screenshot")))

    def quit(self):
        try:
            self.command("DELETE", "", timeout=30)
        except (WebDriverError, OSError):
            pass


_CALL_SCRIPT = """
const [plugin, method, options, done] = arguments;
const api = window.VekShell.plugins[plugin];
const promise = api && typeof api[method] === 'function'
    ? api[method](options)
    : window.VekShell.call(plugin, method, options);
promise.then(
    (value) => done({ok: true, value: value === undefined ? null : value, undefinedValue: value === undefined}),
    (error) => done({ok: false, error: {message: error.message, code: error.code === undefined ? null : error.code,
                                        hasCode: 'code' in error, data: error.data === undefined ? null : error.data,
                                        isError: error instanceof Error}}));
"""

_START_SCRIPT = """
const [plugin, method, options] = arguments;
window.__windowTestCalls = window.__windowTestCalls || [];
const handle = window.__windowTestCalls.length;
const entry = {settled: false};
window.__windowTestCalls.push(entry);
const api = window.VekShell.plugins[plugin];
const promise = api && typeof api[method] === 'function'
    ? api[method](options)
    : window.VekShell.call(plugin, method, options);
promise.then(
    (value) => Object.assign(entry, {settled: true, outcome: {ok: true, value: value === undefined ? null : value}}),
    (error) => Object.assign(entry, {settled: true, outcome: {ok: false, error: {
        message: error.message, code: error.code === undefined ? null : error.code, hasCode: 'code' in error,
        data: error.data === undefined ? null : error.data, isError: error instanceof Error}}}));
return handle;
"""


class Shell:
    """vekshell under WebKitWebDriver, with a private temporary home."""

    def __init__(self, binary=None, extra_args=(), env=None, web_root=None, timeout=60):
        self.binary = binary or os.environ.get("VEKSHELL_BINARY")
        if not self.binary:
            raise RuntimeError("set VEKSHELL_BINARY to the vekshell program")
        self.tmp = tempfile.mkdtemp(prefix="vekshell-window-")
        self.home = os.path.join(self.tmp, "home")
        self.data_root = os.path.join(self.tmp, "data")
        for folder in (self.home, self.data_root):
            os.makedirs(folder)
        self.log_path = os.path.join(self.tmp, "driver.log")
        self.env = private_environment(self.home, env)
        environment = self.env
        args = ["run", "--automation", "--data-root", self.data_root]
        if web_root:
            args += ["--web-root", web_root]
        args += list(extra_args)
        self.driver = Driver(environment, self.log_path)
        try:
            self.session = Session(self.driver, {
                "webkitgtk:browserOptions": {"binary": os.path.abspath(self.binary), "args": args},
            })
            self.session.wait_for_script(
                "return !!window.VekShell && document.readyState === 'complete'", timeout)
        except BaseException:
            self.close()
            raise

    @classmethod
    def start(cls, **kwargs):
        return cls(**kwargs)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def call(self, plugin, method, options=None, timeout=30):
        return self.session.execute_async(_CALL_SCRIPT, plugin, method, {} if options is None else options)

    def start_call(self, plugin, method, options=None):
        return self.session.execute(_START_SCRIPT, plugin, method, {} if options is None else options)

    def result(self, handle, timeout=30):
        return self.session.wait_for_script(
            "const e = window.__windowTestCalls[arguments[0]]; return e.settled ? e.outcome : null;", timeout, handle)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_log(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return
            time.sleep(0.1)
        raise TimeoutError("%r not in the log:\n%s" % (text, self.log()))

    def close(self):
        session = getattr(self, "session", None)
        if session is not None:
            session.quit()
            self.session = None
        driver = getattr(self, "driver", None)
        if driver is not None:
            driver.close()
            self.driver = None
        # The shell's standard error goes to the driver's log: a sanitizer
        # report there fails the tests that ran it, even when every answer was right.
        log = self.log() if os.path.exists(self.log_path) else ""
        if os.environ.get("VEKSHELL_WINDOW_KEEP"):
            print("kept", self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)
        reports = [line for line in log.splitlines() if "Sanitizer" in line or "runtime error:" in line]
        if reports:
            raise RuntimeError("vekshell reported sanitizer errors:\n" + log[-6000:])


class ShellTestCase(unittest.TestCase):
    """Tests that share one shell, started for the class with Shell.start(**shell_options)."""

    shell_options = {}

    @classmethod
    def setUpClass(cls):
        cls.shell = Shell.start(**cls.shell_options)
        cls.session = cls.shell.session

    @classmethod
    def tearDownClass(cls):
        cls.shell.close()
