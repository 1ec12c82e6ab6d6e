"""Drives `vekshell sim` for system tests (protocol: docs/simulator.md).

    from simdriver import Sim, results, platform

    with Sim(idiom="pad") as sim:           # a fresh simulator on a temporary data root
        call_id = sim.call("Share", "share", {"text": "hi"})
        out = sim.flush()                   # every line up to the matching "flushed"
        [sheet] = platform(out, "share.presented")
        sim.user("share.finish", activityType="copy", completed=True)
        [result] = results(sim.flush(), call_id)

Sim(*extra_args, idiom=None, config=None, env=None, timeout=10)
    Starts `$VEKSHELL sim --data-root <temp dir> [--idiom I] [--config F] extra_args...`
    with HOME and the XDG directories inside the temporary folder too, so nothing
    touches the real home folder. `sim.data_root` is that folder (removed on close).
    VEKSHELL names the binary (default: build/dev/App/vekshell of the checkout).
sim.send(obj) / sim.send_raw(text)   one input line (an object, or raw text)
sim.call(plugin, method, options=None, id=None) -> id     a "call" line; ids count up
sim.user(action, **fields)           a "user" line
sim.flush(timeout=None) -> [line]    sends "flush" and returns the output lines that
                                     came before its "flushed" answer and after the
                                     previous flush; every line is a parsed dict
sim.request(plugin, method, options=None) -> line   call + flush; the call's one result
sim.close(timeout=None) -> (status, [line])         ends the input, waits for the exit
sim.stderr()                         what the simulator wrote to standard error
results(lines, id) / platform(lines, what) / of_type(lines, type)   filters
"""

import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, "..", "..", "bench", "lib"))
from privatehome import private_home_environment  # noqa: E402

DEFAULT_BINARY = os.path.join(_HERE, "..", "..", "build", "dev", "App", "vekshell")


class SimError(AssertionError):
    pass


def results(lines, call_id):
    return [l for l in lines if l.get("type") == "result" and l.get("id") == call_id]


def platform(lines, what):
    return [l for l in lines if l.get("type") == "platform" and l.get("what") == what]


def of_type(lines, line_type):
    return [l for l in lines if l.get("type") == line_type]


class Sim:
    def __init__(self, *extra_args, idiom=None, config=None, env=None, timeout=10):
        self.timeout = timeout
        # Whether a test has taken the exit status from close() (and judged it).
        self._status_taken = False
        self.binary = os.environ.get("VEKSHELL", DEFAULT_BINARY)
        self._home = tempfile.mkdtemp(prefix="vekshell-sim-")
        self.data_root = os.path.join(self._home, "data")
        args = [self.binary, "sim", "--data-root", self.data_root]
        if idiom:
            args += ["--idiom", idiom]
        if config:
            args += ["--config", config]
        args += list(extra_args)
        environment = private_home_environment(self._home)
        environment.update(env or {})
        self._stderr = open(os.path.join(self._home, "stderr.txt"), "w+b")
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr,
                                        env=environment, cwd=self._home)
        self.lines = []  # every output line so far, parsed
        self._queue = queue.Queue()
        self._next_id = 1
        self._next_flush = 1
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    # --- input -------------------------------------------------------------

    def send_raw(self, text):
        self.process.stdin.write(text.encode() + b"\n")
        self.process.stdin.flush()

    def send(self, obj):
        self.send_raw(json.dumps(obj))

    def call(self, plugin, method, options=None, id=None):
        if id is None:
            id = self._next_id
            self._next_id += 1
        line = {"type": "call", "id": id, "plugin": plugin, "method": method}
        if options is not None:
            line["options"] = options
        self.send(line)
        return id

    def user(self, action, **fields):
        self.send(dict({"type": "user", "action": action}, **fields))

    def flush(self, timeout=None):
        flush_id = "flush-%d" % self._next_flush
        self._next_flush += 1
        self.send({"type": "flush", "id": flush_id})
        out = []
        while True:
            line = self._next_line(timeout)
            if line.get("type") == "flushed" and line.get("id") == flush_id:
                return out
            out.append(line)

    def request(self, plugin, method, options=None):
        call_id = self.call(plugin, method, options)
        found = results(self.flush(), call_id)
        if len(found) != 1:
            raise SimError("expected one result for call %r, got %r" % (call_id, found))
        return found[0]

    def close(self, timeout=None):
        """Ends the input; returns the exit status and the lines written after the last flush."""
        if not self.process.stdin.closed:
            self.process.stdin.close()
        try:
            status = self.process.wait(timeout or self.timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise SimError("the simulator did not exit at the end of its input")
        self._reader.join(timeout or self.timeout)
        self._status_taken = True
        rest = []
        while True:
            try:
                line = self._queue.get_nowait()
            except queue.Empty:
                break
            if line is not None:
                rest.append(line)
        return status, rest

    def stderr(self):
        self._stderr.flush()
        self._stderr.seek(0)
        return self._stderr.read().decode(errors="replace")

    # --- plumbing ----------------------------------------------------------

    def _read(self):
        for raw in self.process.stdout:
            try:
                line = json.loads(raw)
            except ValueError:
                line = {"type": "<unparsable>", "raw": raw.decode(errors="replace")}
            self.lines.append(line)
            self._queue.put(line)
        self._queue.put(None)

    def _next_line(self, timeout):
        try:
            line = self._queue.get(timeout=timeout or self.timeout)
        except queue.Empty:
            raise SimError("no output line in time; stderr:\n" + self.stderr())
        if line is None:
            raise SimError("the simulator ended its output; stderr:\n" + self.stderr())
        if line.get("type") == "<unparsable>":
            raise SimError("output line is not JSON: %r" % line["raw"])
        return line

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *exc):
        # A simulator that crashes, hangs or trips a sanitizer on its way out
        # fails the test that ran it, unless that test already failed; a test
        # that took the exit status from close() judges the status itself.
        problem = None
        try:
            judged_by_test = self._status_taken
            status, _ = self.close()
            stderr = self.stderr()
            if status != 0 and not judged_by_test:
                problem = "the simulator exited with status %d" % status
            elif "Sanitizer" in stderr or "runtime error:" in stderr:
                problem = "the simulator reported a sanitizer error"
            if problem:
                problem += "; stderr:\n" + stderr
        except SimError as error:
            problem = str(error)
        finally:
            self._reader.join(self.timeout)
            self.process.stdout.close()
            self._stderr.close()
            shutil.rmtree(self._home, ignore_errors=True)
        if problem and exc_type is None:
            raise SimError(problem)
        return False
