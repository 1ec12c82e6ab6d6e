"""Filesystem plugin benchmarks in the real window (`vekshell run --automation`
driven through WebKitWebDriver; run it under a display, e.g. through
tests/window/xvfb_run.py), timed inside the page, over --runs runs:

  readFile (Base64) of a 64 MB file from the page vs a raw fetch of the same bytes
  from the app's own scheme (goal: within 1.5x); stat round trips per second.

usage: window_bench.py VEKSHELL [--size-mb N] [--runs R] [--json FILE]
With --json, the samples are also written to FILE, for bench/peers to compare with.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "window"))
from webdriver import Shell  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "lib"))
from benchstats import Samples, ratio_line, report  # noqa: E402

READ_SCRIPT = """
const [done] = arguments;
(async () => {
    const t0 = performance.now();
    const r = await VekShell.plugins.Filesystem.readFile({path: 'big.bin', directory: 'DOCUMENTS'});
    const t1 = performance.now();
    const response = await fetch('big.bin');
    const bytes = await response.arrayBuffer();
    const t2 = performance.now();
    done({readFile: (t1 - t0) / 1000, base64Length: r.data.length, fetch: (t2 - t1) / 1000,
          fetched: bytes.byteLength});
})().catch((e) => done({error: String(e && e.message || e)}));
"""

STAT_SCRIPT = """
const [done] = arguments;
(async () => {
    const fs = VekShell.plugins.Filesystem;
    let count = 0;
    const start = performance.now();
    while (performance.now() - start < 1000) {
        await fs.stat({path: 'small.txt', directory: 'DOCUMENTS'});
        count += 1;
    }
    done({count, seconds: (performance.now() - start) / 1000});
})().catch((e) => done({error: String(e && e.message || e)}));
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vekshell")
    parser.add_argument("--size-mb", type=int, default=64)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--json", default=None)
    args = parser.parse_args()
    size = args.size_mb << 20
    web_root = tempfile.mkdtemp(prefix="vekshell-bench-www-")
    try:
        shutil.copytree(os.path.join(HERE, "..", "..", "www"), web_root, dirs_exist_ok=True)
        contents = os.urandom(size)
        with open(os.path.join(web_root, "big.bin"), "wb") as f:
            f.write(contents)
        with Shell.start(binary=os.path.abspath(args.vekshell), web_root=web_root) as shell:
            documents = os.path.join(shell.data_root, "Documents")
            with open(os.path.join(documents, "big.bin"), "wb") as f:
                f.write(contents)
            with open(os.path.join(documents, "small.txt"), "w") as f:
                f.write("x")
            read_ms = Samples("page readFile Base64 %d MB" % args.size_mb, "ms")
            fetch_ms = Samples("raw app-scheme fetch of it", "ms")
            for _ in range(args.runs):
                read = shell.session.execute_async(READ_SCRIPT)
                if "error" in read or read["base64Length"] != (size + 2) // 3 * 4 or read["fetched"] != size:
                    sys.exit("readFile benchmark failed: %r" % read)
                read_ms.add(read["readFile"] * 1000)
                fetch_ms.add(read["fetch"] * 1000)
            stat_rate = Samples("stat round trips from the page", "per s", higher_is_better=True)
            for _ in range(args.runs):
                stat = shell.session.execute_async(STAT_SCRIPT)
                if "error" in stat:
                    sys.exit("stat benchmark failed: %r" % stat)
                stat_rate.add(stat["count"] / stat["seconds"])
            for samples in (read_ms, fetch_ms, stat_rate):
                print(report(samples))
            print(ratio_line(read_ms, fetch_ms, goal=1.5))
            if args.json:
                with open(args.json, "w") as f:
                    json.dump({"readFile": read_ms.values, "roundTrip": [1000.0 / r for r in stat_rate.values]}, f)
    finally:
        shutil.rmtree(web_root, ignore_errors=True)


if __name__ == "__main__":
    main()
