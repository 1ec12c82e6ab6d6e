"""The peer shell pywebview (a JavaScript-to-Python bridge on the same WebKitGTK) on
the operations bench/webview and bench/filesystem time in VEK Shell's window:

  readFile     the page asks native code for a file's Base64 text and holds it
               (a js_api method returning it)
  evaluate     native code hands the page a large string (evaluate_js of a literal)
  round trip   a small call from the page answered by native code, one after another
  upload       page -> native payloads of growing size, to find what still arrives

Every step has a timeout: the peer's page -> native path carries a call in a
short string and polls for it, so large payloads never arrive and each call waits
for the next poll. A step that times out is reported as such, not waited for.

usage: pywebview_bench.py [--mb N] [--runs R] [--timeout S] [--ours FILE]
With --ours (the samples bench/filesystem/window_bench.py --json wrote for VEK Shell
on the same sizes), each figure is also given as a ratio of the peer's to ours.
Run it on a display (peers.sh uses a private Xvfb) with HOME pointing at a
temporary folder.
"""

import argparse
import base64
import json
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from benchstats import Samples, ratio_line, report, skipped_line  # noqa: E402

import webview  # noqa: E402

PAGE = """<!DOCTYPE html><meta charset="utf-8"><title>peer</title><script>
'use strict';
const api = () => window.pywebview.api;
// Each step reports through done(); a failure is reported as {error}.
const step = (body) => body().then((r) => api().done(JSON.stringify(r)),
                                   (e) => api().done(JSON.stringify({error: String(e && e.message || e)})));
window.readFile = (name) => step(async () => {
    const t0 = performance.now();
    const text = await api().readFile(name);
    return {ms: performance.now() - t0, length: text.length};
});
window.roundTrips = (count) => step(async () => {
    const t0 = performance.now();
    for (let i = 0; i < count; ++i) {
        if (await api().echo(i) !== i) throw new Error('echo answered wrongly');
    }
    return {ms: performance.now() - t0, count};
});
window.upload = (length) => step(async () => {
    const t0 = performance.now();
    const got = await api().upload('x'.repeat(length));
    return {ms: performance.now() - t0, length: got};
});
window.addEventListener('pywebviewready', () => api().done(JSON.stringify({ready: true})));
</script>"""


class Api:
    """What the page may call. `done` is how the page reports a step's outcome."""

    def __init__(self, folder):
        self._folder = folder
        self._outcome = None
        self._arrived = threading.Event()

    def readFile(self, name):
        with open(os.path.join(self._folder, os.path.basename(name)), "rb") as f:
            return base64.b64encode(f.read()).decode("ascii")

    def echo(self, value):
        return value

    def upload(self, text):
        return len(text)

    def done(self, outcome):
        self._outcome = json.loads(outcome)
        self._arrived.set()

    def wait(self, timeout):
        """The next outcome the page reports, or None when none comes within `timeout` s."""
        arrived = self._arrived.wait(timeout)
        self._arrived.clear()
        return self._outcome if arrived else None


class Steps:
    def __init__(self, window, api, timeout):
        self.window = window
        self.api = api
        self.timeout = timeout

    def run(self, script):
        """Starts `script` in the page and waits for its outcome, at most the timeout."""
        threading.Thread(target=self.window.evaluate_js, args=(script,), daemon=True).start()
        outcome = self.api.wait(self.timeout)
        if outcome is not None and "error" in outcome:
            raise RuntimeError(outcome["error"])
        return outcome


def compare(peer, ours, name):
    """The peer's median against ours, when ours was measured."""
    if peer.values and ours and ours.get(name):
        mine = Samples("VEK Shell", peer.unit)
        for value in ours[name]:
            mine.add(value)
        print(ratio_line(peer, mine))


def measure(window, api, args, folder):
    ours = None
    if args.ours:
        with open(args.ours) as f:
            ours = json.load(f)
    steps = Steps(window, api, args.timeout)
    if api.wait(args.timeout) is None:
        print(skipped_line("peer", "the page never said it was ready (%.0f s)" % args.timeout))
        return
    size = args.mb << 20
    with open(os.path.join(folder, "big.bin"), "wb") as f:
        f.write(os.urandom(size))
    expected = (size + 2) // 3 * 4

    read = Samples("peer readFile Base64 %d MiB" % args.mb, "ms")
    for _ in range(args.runs):
        outcome = steps.run("readFile('big.bin')")
        if outcome is None:
            print(skipped_line(read.name, "no answer within %.0f s" % args.timeout))
            break
        if outcome["length"] != expected:
            raise RuntimeError("readFile: %d characters instead of %d" % (outcome["length"], expected))
        read.add(outcome["ms"])
    if read.values:
        print(report(read))
    compare(read, ours, "readFile")

    # The string exists before the clock starts, as the answer's text does in bench/webview.
    literal = "A" * expected
    evaluate = Samples("peer evaluate_js %d MiB string" % args.mb, "ms")
    for _ in range(args.runs):
        script = "'%s'.length" % literal
        started = time.perf_counter()
        length = window.evaluate_js(script)
        evaluate.add((time.perf_counter() - started) * 1000.0)
        if length != expected:
            raise RuntimeError("evaluate_js answered %r" % (length,))
    print(report(evaluate))

    count = 20
    trips = Samples("peer small round trip", "ms")
    for _ in range(args.runs):
        outcome = steps.run("roundTrips(%d)" % count)
        if outcome is None:
            print(skipped_line(trips.name, "%d round trips took over %.0f s" % (count, args.timeout)))
            break
        trips.add(outcome["ms"] / count)
    if trips.values:
        print(report(trips) + "  (one call after another, measured in the page)")
    compare(trips, ours, "roundTrip")

    # page -> native: growing payloads until one does not arrive in time.
    largest = 0
    for length in (100, 500, 900, 1000, 2000, 10000, 100000, 1 << 20, args.mb << 20):
        outcome = steps.run("upload(%d)" % length)
        if outcome is None or outcome["length"] != length:
            print("peer page->native %d characters: no answer within %.0f s; the largest that arrived: %d"
                  % (length, args.timeout, largest))
            break
        largest = length
        print("peer page->native %d characters: %.1f ms" % (length, outcome["ms"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=int, default=48)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--ours", default=None)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="vekshell-peer-")
    api = Api(folder)
    window = webview.create_window("peer", html=PAGE, js_api=api)
    failure = []

    def body():
        try:
            measure(window, api, args, folder)
        except Exception as error:  # reported after the window has gone
            failure.append(error)
        finally:
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            os.rmdir(folder)
            window.destroy()

    webview.start(body, gui="gtk")
    if failure:
        sys.exit("pywebview benchmark failed: %s" % failure[0])


if __name__ == "__main__":
    main()
