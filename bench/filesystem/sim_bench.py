"""Filesystem plugin benchmarks through `vekshell sim`, figures over --runs runs:

  readfile   readFile (Base64) of a 256 MB file through the simulator's bridge, against
             cat writing the same result line through the same pipe and reader (the
             floor; goal: within 1.5x) and Node's fs.readFileSync(f, 'base64')
  readfile-memory
             the simulator's peak RSS over a readFile of 1 GiB, against the size of its
             Base64 text (goal: at most 1.1x); run once
  stat       stat round trips per second (one call answered before the next is sent)
  chunks     readFileInChunks of 1 GB: pieces per second and the simulator's peak
             RSS growth beyond one chunk; run once

usage: sim_bench.py VEKSHELL [readfile|readfile-memory|stat|chunks ...] [--size-mb N]
                    [--chunk-mb N] [--runs R]
Sizes can be lowered for a quick look; the figures above use the defaults. Files live
in a temporary data root that is removed afterwards.
"""

import argparse
import base64
import fcntl
import hashlib
import json
import mmap
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from benchstats import Samples, goal_line, ratio_line, report  # noqa: E402
from privatehome import private_home_environment  # noqa: E402


def page_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak(pid):
    """Resets VmHWM, the peak since start, so that only what follows counts; False
    when the system does not let it."""
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


class LineReader:
    """Lines from a pipe, read straight from it in large reads: a result of hundreds of
    megabytes through a buffered reader's readline costs more than the writer takes
    to write it."""

    def __init__(self, fd):
        self.fd = fd
        # A larger pipe means fewer switches between writer and reader.
        try:
            fcntl.fcntl(self.fd, fcntl.F_SETPIPE_SZ, 1 << 20)
        except (AttributeError, OSError):
            pass
        # The buffer starts on a page boundary. Copying out of the pipe, the kernel
        # runs at a half to a third of its speed when the buffer lies 1-31 bytes past a
        # page boundary (the copy's loads and stores alias within 4 KiB), which is where
        # malloc puts a fresh 1 MiB buffer (16 bytes in); one from a grown heap lies
        # elsewhere. The floor's reader and the simulator's reader used to differ just so.
        self.chunk = mmap.mmap(-1, 1 << 20)
        self.pending = b""  # read but not yet taken, from self.at on
        self.at = 0

    def _fill(self):
        self.pending = os.read(self.fd, 1 << 20)
        self.at = 0
        if not self.pending:
            raise RuntimeError("the writer ended its output")

    def readline(self):
        """One whole line, newline included."""
        parts = []
        while True:
            newline = self.pending.find(b"\n", self.at)
            if newline >= 0:
                parts.append(self.pending[self.at:newline + 1])
                self.at = newline + 1
                return b"".join(parts)
            parts.append(self.pending[self.at:])
            self._fill()

    def receive_line(self, take):
        """Hands one line, newline included, to `take` piece by piece as it comes, so that
        a long line is checked on the way in rather than held: holding hundreds of
        megabytes costs the reader more memory traffic than the writer spends."""
        newline = self.pending.find(b"\n", self.at)
        if newline >= 0:
            take(memoryview(self.pending)[self.at:newline + 1])
            self.at = newline + 1
            return
        take(memoryview(self.pending)[self.at:])
        self.pending, self.at = b"", 0
        with memoryview(self.chunk) as view:
            while True:
                n = os.readv(self.fd, [view])
                if n == 0:
                    raise RuntimeError("the writer ended its output")
                newline = self.chunk.find(b"\n", 0, n)
                if newline >= 0:
                    take(view[:newline + 1])
                    self.pending = bytes(view[newline + 1:n])
                    return
                take(view[:n])


class Simulator(LineReader):
    """A bare driver: raw lines, parsed only where the benchmark needs to."""

    def __init__(self, binary, data_root, home):
        env = private_home_environment(home)
        self.process = subprocess.Popen([binary, "sim", "--data-root", data_root], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, cwd=home, env=env)
        super().__init__(self.process.stdout.fileno())
        self.flush_round()

    def send(self, obj):
        self.process.stdin.write((json.dumps(obj) + "\n").encode())
        self.process.stdin.flush()

    def flush_round(self):
        self.send({"type": "flush", "id": "f"})
        while b'"flushed"' not in self.readline():
            pass

    def close(self):
        self.process.stdin.close()
        self.process.wait(60)


def write_random_file(path, size):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            f.write(block)
        f.write(block[: size & ((1 << 20) - 1)])


class ContentsCheck:
    """Compares a result line, as it comes in, with the string `contents` it should carry
    in `"data":"…"`: every byte of the string is compared; the text before and after it is
    kept and read as JSON at the end."""

    opening = b'"data":"'

    def __init__(self, contents):
        self.contents = contents
        self.head = bytearray()  # up to the opening quote of the string
        self.at = None  # how much of the string has come; None before it starts
        self.same = True
        self.tail = bytearray()  # from the closing quote on

    def __call__(self, view):
        if self.at is None:
            self.head += view
            start = self.head.find(self.opening)
            if start < 0:
                return
            start += len(self.opening)
            view = memoryview(bytes(self.head[start:]))
            del self.head[start:]
            self.at = 0
        if self.at < len(self.contents):
            n = min(len(view), len(self.contents) - self.at)
            self.same = self.same and self.contents.startswith(view[:n], self.at)
            self.at += n
            view = view[n:]
        self.tail += view

    def verify(self, expected):
        if self.at is None:
            raise RuntimeError("no contents in the line: %r" % bytes(self.head[:300]))
        if not self.same or self.at != len(self.contents) or not self.tail.startswith(b'"'):
            raise RuntimeError("the contents that came are not the file's")
        line = json.loads(bytes(self.head + self.tail))
        if line != expected:
            raise RuntimeError("unexpected result line %r" % bytes(self.head + self.tail)[:300])


def read_through(sim, take):
    """Sends readFile of read.bin and hands its result line to `take`; seconds from the
    call sent to the line's end received."""
    options = {"path": "read.bin", "directory": "DOCUMENTS"}
    start = time.perf_counter()
    sim.send({"type": "call", "id": "read", "plugin": "Filesystem", "method": "readFile", "options": options})
    sim.receive_line(take)
    return time.perf_counter() - start


RESULT = {"type": "result", "id": "read", "success": True, "keepAlive": False, "data": {"data": ""}}


def bench_readfile(sim, documents, size_mb, runs):
    path = os.path.join(documents, "read.bin")
    write_random_file(path, size_mb << 20)
    # The page cache is warm for every side; the text to compare with is made up front,
    # and so is the same result line for cat, the floor: what the pipe and this reader
    # cost on their own, which no simulator can beat.
    with open(path, "rb") as f:
        contents = base64.b64encode(f.read())
    line_path = os.path.join(documents, "line.txt")
    with open(line_path, "wb") as f:
        f.write(b'{"data":{"data":"')
        f.write(contents)
        f.write(b'"},"id":"read","keepAlive":false,"success":true,"type":"result"}\n')
    ours = Samples("readFile Base64 %d MB simulator" % size_mb, "ms")
    floor = Samples("cat of its result line", "ms")
    for _ in range(runs):
        check = ContentsCheck(contents)
        ours.add(read_through(sim, check) * 1000)
        check.verify(RESULT)
        check = ContentsCheck(contents)
        floor.add(pipe_floor(line_path, check) * 1000)
        check.verify(RESULT)
    del check, contents
    os.remove(line_path)
    node = Samples("node readFileSync base64", "ms")
    expected_length = (((size_mb << 20) + 2) // 3) * 4
    script = ("const fs=require('fs');const t=process.hrtime.bigint();"
              "const s=fs.readFileSync(process.argv[1],'base64');"
              "const e=process.hrtime.bigint();if(s.length!==%d)process.exit(2);"
              "console.log(Number(e-t)/1e9)") % expected_length
    for _ in range(runs):
        node.add(float(subprocess.check_output(["node", "-e", script, path]).decode()) * 1000)
    os.remove(path)
    for samples in (ours, floor, node):
        print(report(samples))
    print(ratio_line(ours, floor, goal=1.5))
    # node's time over ours: at least 4x is the goal.
    print(ratio_line(node, ours, goal=4.0, at_least=True))


def pipe_floor(line_path, take):
    """Seconds to take in the line in `line_path` when cat writes it, read and handed to
    `take` as the simulator's is."""
    start = time.perf_counter()
    cat = subprocess.Popen(["cat", line_path], stdout=subprocess.PIPE)
    LineReader(cat.stdout.fileno()).receive_line(take)
    seconds = time.perf_counter() - start
    cat.wait()
    return seconds


class DigestCheck:
    """The SHA-256 and length of the string a result line carries in `"data":"…"`, taken
    as it comes, so that a line of gigabytes is checked without being held."""

    def __init__(self):
        self.inner = ContentsCheck(b"")
        self.digest = hashlib.sha256()
        self.length = 0
        self.closed = False

    def __call__(self, view):
        if self.inner.at is None:
            self.inner(view)
            if self.inner.at is None:
                return
            view, self.inner.tail = memoryview(bytes(self.inner.tail)), bytearray()
        if not self.closed:
            end = bytes(view[:1 << 30]).find(b'"') if len(view) else -1
            if end < 0:
                self.digest.update(view)
                self.length += len(view)
                return
            self.digest.update(view[:end])
            self.length += end
            self.closed = True
            view = view[end:]
        self.inner.tail += view


def base64_digest(path):
    """SHA-256 and length of the file's Base64 text, encoded in pieces of whole groups."""
    digest = hashlib.sha256()
    length = 0
    with open(path, "rb") as f:
        while True:
            piece = f.read(3 << 20)
            if not piece:
                return digest.hexdigest(), length
            text = base64.b64encode(piece)
            digest.update(text)
            length += len(text)


def bench_readfile_memory(sim, documents, size_mb):
    """Peak RSS of the simulator over a readFile of `size_mb`, against its Base64 text."""
    path = os.path.join(documents, "read.bin")
    write_random_file(path, size_mb << 20)
    digest, length = base64_digest(path)
    pid = sim.process.pid
    reset_peak(pid)
    check = DigestCheck()
    read_through(sim, check)
    peak = page_kb(pid, "VmHWM") * 1024.0
    os.remove(path)
    if check.digest.hexdigest() != digest or check.length != length:
        raise RuntimeError("the contents that came are not the file's")
    rss = Samples("readFile %d MB peak RSS" % size_mb, "MB")
    rss.add(peak / (1 << 20))
    text = Samples("its Base64 text", "MB")
    text.add(length / float(1 << 20))
    print(report(rss))
    print(ratio_line(rss, text, goal=1.1))


def bench_stat(sim, documents, runs, seconds=1.0):
    with open(os.path.join(documents, "stat.txt"), "w") as f:
        f.write("x")
    options = {"path": "stat.txt", "directory": "DOCUMENTS"}
    rate = Samples("stat round trips through the simulator", "per s", higher_is_better=True)
    count = 0
    for _ in range(runs):
        done = 0
        start = time.perf_counter()
        while time.perf_counter() - start < seconds:
            sim.send({"type": "call", "id": count, "plugin": "Filesystem", "method": "stat", "options": options})
            if b'"success":true' not in sim.readline():
                raise RuntimeError("stat failed")
            count += 1
            done += 1
        rate.add(done / (time.perf_counter() - start))
    print(report(rate) + "  (one call answered before the next is sent)")


def bench_chunks(sim, documents, size_mb, chunk_mb):
    path = os.path.join(documents, "chunks.bin")
    write_random_file(path, size_mb << 20)
    chunk = chunk_mb << 20
    pid = sim.process.pid
    rss_before = page_kb(pid, "VmRSS")
    peak_reset = reset_peak(pid)
    options = {"path": "chunks.bin", "directory": "DOCUMENTS", "chunkSize": chunk}
    start = time.perf_counter()
    sim.send({"type": "call", "id": "chunks", "plugin": "Filesystem", "method": "readFileInChunks",
              "options": options})
    pieces = 0
    while True:
        line = sim.readline()
        if b'"success":false' in line:
            raise RuntimeError("readFileInChunks failed: %r" % line[:300])
        if b'"keepAlive":false' in line:
            break
        pieces += 1
    elapsed = time.perf_counter() - start
    peak = page_kb(pid, "VmHWM")
    os.remove(path)
    growth_mb = (peak - rss_before) / 1024.0
    print("readFileInChunks %d MB in %d MB chunks: %d pieces in %.2f s, %.1f pieces/s, %.0f MB/s; peak RSS %.1f MB%s"
          % (size_mb, chunk_mb, pieces, elapsed, pieces / elapsed, size_mb / elapsed, peak / 1024.0,
             "" if peak_reset else " [peak not reset: counts start-up]"))
    beyond = Samples("readFileInChunks RSS beyond one chunk", "MB")
    beyond.add(growth_mb - chunk_mb)
    print(goal_line(beyond, 16))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vekshell")
    parser.add_argument("which", nargs="*", default=["readfile", "readfile-memory", "stat", "chunks"])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size-mb", type=int, default=None)
    parser.add_argument("--chunk-mb", type=int, default=1)
    args = parser.parse_args()
    args.vekshell = os.path.abspath(args.vekshell)
    home = tempfile.mkdtemp(prefix="vekshell-bench-")
    try:
        data_root = os.path.join(home, "data")
        for which in args.which:
            sim = Simulator(args.vekshell, data_root, home)
            documents = os.path.join(data_root, "Documents")
            if which == "readfile":
                bench_readfile(sim, documents, args.size_mb or 256, args.runs)
            elif which == "readfile-memory":
                bench_readfile_memory(sim, documents, args.size_mb or 1024)
            elif which == "stat":
                bench_stat(sim, documents, args.runs)
            elif which == "chunks":
                bench_chunks(sim, documents, args.size_mb or 1024, args.chunk_mb)
            else:
                sys.exit("unknown benchmark " + which)
            sim.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
