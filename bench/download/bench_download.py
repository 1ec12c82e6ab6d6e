"""downloadFile of a large body from the suite's loopback server, through `vekshell sim`,
against `curl -o` of the same URL into the same folder, in one run.

    python3 bench_download.py BUILD_DIR [SIZE_BYTES]     (default 1 GiB)

Prints the time and throughput of each, their ratio (goal: downloadFile >= 0.9x curl)
and the number of "progress" events per second with progress on."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "system"))

from simdriver import Sim  # noqa: E402

GOAL = 0.9
ROUNDS = int(os.environ.get("VEK_BENCH_ROUNDS", "3"))


def start_server():
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "..", "tests", "system", "httpserver.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(server.stdout.readline())
    return server, port


def timed_curl(url, target):
    started = time.monotonic()
    subprocess.run(["curl", "-s", "-f", "-o", target, url], check=True)
    return time.monotonic() - started


def timed_download(sim, url, path, progress):
    if progress:
        sim.request("Filesystem", "addListener", {"eventName": "progress"})
    sim.flush()
    started = time.monotonic()
    call_id = sim.call("Filesystem", "downloadFile", {"url": url, "path": path, "progress": progress})
    events = 0
    while True:
        line = sim._next_line(600)
        if line.get("type") == "event" and line.get("event") == "progress":
            events += 1
        if line.get("type") == "result" and line.get("id") == call_id:
            elapsed = time.monotonic() - started
            if not line["success"]:
                raise SystemExit("downloadFile failed: %r" % line["error"])
            return elapsed, events


def main(argv):
    build = os.path.abspath(argv[0] if argv else os.path.join(HERE, "..", "..", "build", "release"))
    size = int(argv[1]) if len(argv) > 1 else 1 << 30
    os.environ["VEKSHELL"] = os.path.join(build, "App", "vekshell")
    server, port = start_server()
    url = "http://127.0.0.1:%d/size/%d" % (port, size)
    try:
        with Sim(timeout=600) as sim:
            documents = os.path.join(sim.data_root, "Documents")
            sim.flush()
            rows = []
            # Dirty pages of one run would slow the next: each starts after a sync, and the
            # order rotates so that none always comes first.
            runs = {
                "curl": lambda: (timed_curl(url, os.path.join(documents, "out.bin")), 0),
                "plain": lambda: timed_download(sim, url, "out.bin", False),
                "progress": lambda: timed_download(sim, url, "out.bin", True),
            }
            names = list(runs)
            best = {}
            for round_ in range(ROUNDS):
                for name in names[round_ % 3:] + names[:round_ % 3]:
                    os.sync()
                    elapsed, events = runs[name]()
                    assert os.path.getsize(os.path.join(documents, "out.bin")) == size
                    os.unlink(os.path.join(documents, "out.bin"))
                    if name not in best or elapsed < best[name][0]:
                        best[name] = (elapsed, events)
        curl_time, plain_time = best["curl"][0], best["plain"][0]
        progress_time, events = best["progress"]
        mb = size / 1e6
        print("download of %d MB from 127.0.0.1 (best of %d rounds)" % (mb, ROUNDS))
        print("  curl -o                     %7.3f s  %8.1f MB/s" % (curl_time, mb / curl_time))
        print("  downloadFile                %7.3f s  %8.1f MB/s  %.2fx curl" %
              (plain_time, mb / plain_time, curl_time / plain_time))
        print("  downloadFile, progress on   %7.3f s  %8.1f MB/s  %.2fx curl, %d progress events (%.1f/s)" %
              (progress_time, mb / progress_time, curl_time / progress_time, events, events / progress_time))
        ratio = curl_time / max(plain_time, progress_time)
        print("  goal >= %.1fx curl: %s (%.2fx)" % (GOAL, "met" if ratio >= GOAL else "NOT met", ratio))
    finally:
        server.stdin.close()
        server.wait()


if __name__ == "__main__":
    main(sys.argv[1:])
