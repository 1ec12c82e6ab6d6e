"""Small calls through `vekshell sim`, each figure min/median/max over runs:

  file getUri / file stat   calls per second when a file of calls is the
                            simulator's standard input and its answers are
                            read from a pipe; the clock runs from the answer
                            of a flush at the top of the file (start-up done)
                            to the last call's result
  sequential getUri / stat  calls per second when each call is sent only after
                            the answer of the one before has been read

Limits measured in the same run: `cat` passing the same file through the same
kind of pipes (lines per second), and the same sequential driver against
`cat`, which echoes each line (round trips per second).

usage: sim_calls.py VEKSHELL [--runs N] [--calls N] [--sequential N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from benchstats import Samples, goal_line, ratio_line, report  # noqa: E402
from privatehome import private_home_environment  # noqa: E402

FILE_GOALS = {"getUri": 100000, "stat": 60000}
SEQUENTIAL_GOAL = 15000
OPTIONS = b'{"path":"notes/a.txt","directory":"DOCUMENTS"}'


def call_line(method, number):
    return b'{"type":"call","id":%d,"plugin":"Filesystem","method":"%s","options":%s}\n' % (
        number, method.encode(), OPTIONS)


class Sandbox:
    """A home and data root of their own, with the file the calls name."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vekshell-simbench-")
        self.data_root = os.path.join(self.home, "data")
        notes = os.path.join(self.data_root, "Documents", "notes")
        os.makedirs(notes)
        with open(os.path.join(notes, "a.txt"), "w") as f:
            f.write("some text\n")
        self.env = private_home_environment(self.home)

    def command(self, vekshell):
        return [vekshell, "sim", "--data-root", self.data_root]

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


def read_until(fd, pending, marker):
    """Reads whole lines until one contains `marker`; returns what came after that line."""
    while True:
        at = pending.find(marker)
        if at >= 0:
            newline = pending.find(b"\n", at)
            if newline >= 0:
                return pending[newline + 1:]
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            raise RuntimeError("the output ended before %r" % marker)
        pending += chunk


def count_results(fd, pending, calls, answer, success):
    """Reads until `calls` lines with `success` have come; an `answer` line without it fails."""
    seen = 0
    while True:
        cut = pending.rfind(b"\n") + 1
        whole, pending = pending[:cut], pending[cut:]
        results = whole.count(answer)
        good = whole.count(success)
        if good != results:
            raise RuntimeError("a call failed: %r" % whole[:400])
        seen += good
        if seen >= calls:
            return
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            raise RuntimeError("the output ended after %d of %d results" % (seen, calls))
        pending += chunk


def run_file(command, env, cwd, path, calls, start_marker, answer, success):
    """Seconds from the start marker to the last of `calls` results."""
    with open(path, "rb") as stdin:
        process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, env=env, cwd=cwd)
    fd = process.stdout.fileno()
    try:
        rest = read_until(fd, b"", start_marker)
        started = time.perf_counter()
        count_results(fd, rest, calls, answer, success)
        elapsed = time.perf_counter() - started
    finally:
        process.stdout.close()
        process.wait(60)
    return elapsed


def run_sequential(command, env, cwd, method, calls, start_marker):
    """Seconds for `calls` calls, each sent after the previous answer was read."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, cwd=cwd,
                               bufsize=0)
    out = process.stdout.fileno()
    into = process.stdin.fileno()
    try:
        os.write(into, b'{"type":"flush","id":"start"}\n')
        pending = read_until(out, b"", start_marker)
        lines = [call_line(method, n) for n in range(calls + 100)]
        # A few calls first: the first ones pay for caches and page faults.
        for n in range(calls + 100):
            if n == 100:
                started = time.perf_counter()
            os.write(into, lines[n])
            while b"\n" not in pending:
                chunk = os.read(out, 65536)
                if not chunk:
                    raise RuntimeError("the output ended")
                pending += chunk
            line, _, pending = pending.partition(b"\n")
            if b'"success":false' in line:
                raise RuntimeError("a call failed: %r" % line)
        elapsed = time.perf_counter() - started
    finally:
        process.stdin.close()
        process.stdout.close()
        process.wait(60)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vekshell")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=100000, help="calls per file")
    parser.add_argument("--sequential", type=int, default=5000, help="calls per sequential run")
    args = parser.parse_args()
    vekshell = os.path.abspath(args.vekshell)

    sandbox = Sandbox()
    try:
        files = {}
        for method in FILE_GOALS:
            path = os.path.join(sandbox.home, method + ".in")
            with open(path, "wb") as f:
                f.write(b'{"type":"flush","id":"start"}\n')
                f.write(b"".join(call_line(method, n) for n in range(args.calls)))
            files[method] = path

        command = sandbox.command(vekshell)
        echo = Samples("cat of the same file", "lines/s", higher_is_better=True)
        from_file = {m: Samples("file " + m, "calls/s", higher_is_better=True) for m in FILE_GOALS}
        sequential = {m: Samples("sequential " + m, "calls/s", higher_is_better=True) for m in FILE_GOALS}
        echo_sequential = Samples("sequential echo through cat", "round trips/s", higher_is_better=True)
        for _ in range(args.runs):
            # cat passes every line through, the flush included: the results
            # counted are the call lines themselves.
            seconds = run_file(["cat"], sandbox.env, sandbox.home, files["getUri"], args.calls, b'"flush"',
                               b'"type":"call"', b'"type":"call"')
            echo.add(args.calls / seconds)
            for method in FILE_GOALS:
                seconds = run_file(command, sandbox.env, sandbox.home, files[method], args.calls,
                                   b'"flushed"', b'"type":"result"', b'"success":true')
                from_file[method].add(args.calls / seconds)
                seconds = run_sequential(command, sandbox.env, sandbox.home, method, args.sequential, b'"flushed"')
                sequential[method].add(args.sequential / seconds)
            seconds = run_sequential(["cat"], sandbox.env, sandbox.home, "getUri", args.sequential, b'"flush"')
            echo_sequential.add(args.sequential / seconds)

        print("%d calls per file, %d per sequential run" % (args.calls, args.sequential))
        for samples in (*from_file.values(), echo, *sequential.values(), echo_sequential):
            print(report(samples))
        for method, goal in FILE_GOALS.items():
            print(goal_line(from_file[method], goal))
            print(ratio_line(from_file[method], echo))
        for samples in sequential.values():
            print(goal_line(samples, SEQUENTIAL_GOAL))
            print(ratio_line(samples, echo_sequential))
    finally:
        sandbox.remove()


if __name__ == "__main__":
    main()
