"""downloadFile of a large body from the suite's loopback server, through `vekshell sim`,
against `curl -o` of the same URL into the same folder, in one run.

    python3 bench_download.py BUILD_DIR [SIZE_BYTES]     (default 1 GiB)

Each round times, in an order that rotates, each run after a sync and a pause
(VEK_BENCH_PAUSE seconds, default 3): curl to /dev/null (what the server and the
loopback can deliver at all, the limit), `curl -o` into the data root's Documents,
downloadFile without progress and downloadFile with progress (counting its "progress"
events). Reports min/median/max of each over VEK_BENCH_ROUNDS rounds (default 5), the
throughput of the medians against curl -o (goal: downloadFile at least 2x curl -o, with
and without progress) and against the /dev/null limit, and the progress events per
second."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "system"))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))

from benchstats import Samples, ratio_line, report  # noqa: E402
from simdriver import Sim  # noqa: E402

GOAL = 2.0  # downloadFile's throughput over curl -o's, at least
ROUNDS = int(os.environ.get("VEK_BENCH_ROUNDS", "5"))
# Seconds each run waits after its sync. Memory freed by the run before is still quick
# to take again for a moment; on a virtual machine that gives freed memory back to its
# host, memory taken after a pause costs a fault in the host for each block. The pause
# gives every run the same start, the one of a download after the app has been idle.
PAUSE = float(os.environ.get("VEK_BENCH_PAUSE", "3"))


def start_server():
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "..", "tests", "system", "httpserver.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(server.stdout.readline())
    return server, port


def timed_curl(url, target):
    started = time.monotonic()
    subprocess.run(["curl", "-s", "-f", "-o", target, url], check=True)
    return time.monotonic() - started, 0


def timed_download(sim, url, path, progress):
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


def rate(samples, megabytes, name):
    """The throughput (MB/s) of each run of `samples`, a time in seconds."""
    rates = Samples(name, "MB/s", higher_is_better=True)
    for seconds in samples.values:
        rates.add(megabytes / seconds)
    return rates


def main(argv):
    build = os.path.abspath(argv[0] if argv else os.path.join(HERE, "..", "..", "build", "release"))
    size = int(argv[1]) if len(argv) > 1 else 1 << 30
    os.environ["VEKSHELL"] = os.path.join(build, "App", "vekshell")
    server, port = start_server()
    url = "http://127.0.0.1:%d/size/%d" % (port, size)
    names = {
        "null": "loopback to /dev/null (curl)",
        "curl": "curl -o",
        "plain": "downloadFile",
        "progress": "downloadFile, progress on",
    }
    times = {key: Samples(name, "s") for key, name in names.items()}
    event_rate = Samples("progress events per second", "/s", higher_is_better=True)
    try:
        with Sim(timeout=600) as sim:
            documents = os.path.join(sim.data_root, "Documents")
            target = os.path.join(documents, "out.bin")
            sim.request("Filesystem", "addListener", {"eventName": "progress"})
            sim.flush()
            runs = {
                "null": lambda: timed_curl(url, "/dev/null"),
                "curl": lambda: timed_curl(url, target),
                "plain": lambda: timed_download(sim, url, "out.bin", False),
                "progress": lambda: timed_download(sim, url, "out.bin", True),
            }
            order = list(runs)
            for round_ in range(ROUNDS):
                shift = round_ % len(order)
                for key in order[shift:] + order[:shift]:
                    # Dirty pages of one run would slow the next: each starts after a sync.
                    os.sync()
                    time.sleep(PAUSE)
                    elapsed, events = runs[key]()
                    times[key].add(elapsed)
                    if key != "null":
                        assert os.path.getsize(target) == size
                        os.unlink(target)
                    if key == "progress":
                        event_rate.add(events / elapsed)
    finally:
        server.stdin.close()
        server.wait()

    megabytes = size / 1e6
    rates = {key: rate(samples, megabytes, samples.name + " MB/s") for key, samples in times.items()}
    print("download of %d bytes (%.0f MB) from 127.0.0.1, %d rounds, each run after a sync and %g s"
          % (size, megabytes, ROUNDS, PAUSE))
    for key in names:
        print(report(times[key], width=44))
    for key in names:
        print(report(rates[key], width=44))
    print(report(event_rate, width=44))
    for key in ("plain", "progress"):
        print(ratio_line(rates[key], rates["curl"], goal=GOAL, width=44))
    for key in ("plain", "progress", "curl"):
        print(ratio_line(rates[key], rates["null"], width=44))


if __name__ == "__main__":
    main(sys.argv[1:])
