"""Filesystem plugin benchmarks through `vekshell sim`, each run once:

  readfile   readFile (Base64) of a 256 MB file through the simulator's bridge
             vs Node's fs.readFileSync(f, 'base64') on the same file; prints the ratio
  stat       stat round trips per second (one call answered before the next is sent)
  chunks     readFileInChunks of 1 GB: pieces per second and the simulator's peak
             RSS growth beyond one chunk

usage: sim_bench.py VEKSHELL [readfile|stat|chunks ...] [--size-mb N] [--chunk-mb N]
Sizes can be lowered for a quick look; the figures above use the defaults. Files live
in a temporary data root that is removed afterwards.
"""

import argparse
import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


def page_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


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
        self.chunk = bytearray(1 << 20)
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
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "xdg-data"),
                   XDG_CACHE_HOME=os.path.join(home, "xdg-cache"), TMPDIR=os.path.join(home, "tmp"))
        env.pop("VEKSHELL_DATA_ROOT", None)
        os.makedirs(env["TMPDIR"], exist_ok=True)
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


def bench_readfile(sim, documents, size_mb):
    path = os.path.join(documents, "read.bin")
    write_random_file(path, size_mb << 20)
    options = {"path": "read.bin", "directory": "DOCUMENTS"}
    # Warm the page cache for both sides; the Base64 text to compare with is made up front.
    with open(path, "rb") as f:
        check = ContentsCheck(base64.b64encode(f.read()))
    start = time.perf_counter()
    sim.send({"type": "call", "id": "read", "plugin": "Filesystem", "method": "readFile", "options": options})
    sim.receive_line(check)
    native = time.perf_counter() - start
    check.verify({"type": "result", "id": "read", "success": True, "keepAlive": False, "data": {"data": ""}})
    del check
    expected_length = (((size_mb << 20) + 2) // 3) * 4
    script = ("const fs=require('fs');const t=process.hrtime.bigint();"
              "const s=fs.readFileSync(process.argv[1],'base64');"
              "const e=process.hrtime.bigint();if(s.length!==%d)process.exit(2);"
              "console.log(Number(e-t)/1e9)") % expected_length
    node = float(subprocess.check_output(["node", "-e", script, path]).decode())
    floor = pipe_floor(path, documents)
    os.remove(path)
    print("readFile Base64 %d MB: simulator %.3f s (call sent to result line received), "
          "node readFileSync base64 %.3f s; node/simulator = %.2fx (goal >= 4x)"
          % (size_mb, native, node, node / native))
    print("  the same result line from cat through the same pipe and reader: %.3f s "
          "(no simulator can answer faster than this)" % floor)


def pipe_floor(path, folder):
    """Seconds to take in the result line for `path` when cat writes it, checked as the
    simulator's is: what the pipe and this reader cost on their own."""
    with open(path, "rb") as f:
        contents = base64.b64encode(f.read())
    line_path = os.path.join(folder, "line.txt")
    with open(line_path, "wb") as f:
        f.write(b'{"data":{"data":"')
        f.write(contents)
        f.write(b'"},"id":"read","keepAlive":false,"success":true,"type":"result"}\n')
    check = ContentsCheck(contents)
    del contents
    start = time.perf_counter()
    cat = subprocess.Popen(["cat", line_path], stdout=subprocess.PIPE)
    LineReader(cat.stdout.fileno()).receive_line(check)
    floor = time.perf_counter() - start
    cat.wait()
    os.remove(line_path)
    check.verify({"type": "result", "id": "read", "success": True, "keepAlive": False, "data": {"data": ""}})
    return floor


def bench_stat(sim, documents, seconds=3.0):
    with open(os.path.join(documents, "stat.txt"), "w") as f:
        f.write("x")
    options = {"path": "stat.txt", "directory": "DOCUMENTS"}
    count = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        sim.send({"type": "call", "id": count, "plugin": "Filesystem", "method": "stat", "options": options})
        if b'"success":true' not in sim.readline():
            raise RuntimeError("stat failed")
        count += 1
    elapsed = time.perf_counter() - start
    print("stat round trips through the simulator: %.0f per second (%d in %.1f s)" % (count / elapsed, count, elapsed))


def bench_chunks(sim, documents, size_mb, chunk_mb):
    path = os.path.join(documents, "chunks.bin")
    write_random_file(path, size_mb << 20)
    chunk = chunk_mb << 20
    pid = sim.process.pid
    rss_before = page_kb(pid, "VmRSS")
    # VmHWM is the peak since start; reset it so that only this read counts.
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
        peak_reset = True
    except OSError:
        peak_reset = False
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
    print("readFileInChunks %d MB in %d MB chunks: %d pieces in %.2f s, %.1f pieces/s, %.0f MB/s; "
          "peak RSS %.1f MB, growth %.1f MB = %.1f MB beyond one chunk (goal <= 16 MB)%s"
          % (size_mb, chunk_mb, pieces, elapsed, pieces / elapsed, size_mb / elapsed, peak / 1024.0,
             growth_mb, growth_mb - chunk_mb, "" if peak_reset else " [peak not reset: counts start-up]"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vekshell")
    parser.add_argument("which", nargs="*", default=["readfile", "stat", "chunks"])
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
                bench_readfile(sim, documents, args.size_mb or 256)
            elif which == "stat":
                bench_stat(sim, documents)
            elif which == "chunks":
                bench_chunks(sim, documents, args.size_mb or 1024, args.chunk_mb)
            else:
                sys.exit("unknown benchmark " + which)
            sim.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
