#!/usr/bin/env python3
"""Runs webview_transfer on a private X server and reports its samples with
benchstats: each figure min/median/max, and the bridge's paths against the raw
paths measured in the same run.

    webview.py PROGRAM [--mb N] [--runs R]

Figures named script-bridge-* are the bridge without its web process
extension (script messages and evaluated answers), for comparison.

Goals: bridge-answer at most 0.5x evaluate, bridge-call at most 1.3x
scheme-post, a getUri round trip at most 1.2x a raw message round trip
(message-round-trip: measured in the bridge's page, two calls at a time in
turns with getUri's, each timed where its message arrives)."""

import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "lib"))
from benchstats import Samples, ratio_line, report  # noqa: E402

GOALS = [
    # (figure, limit it is measured against, at most this many times the limit)
    ("bridge-answer", "evaluate", 0.5),
    ("bridge-call", "scheme-post", 1.3),
    ("bridge-getUri", "message-round-trip", 1.2),
]


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    command = [sys.executable, os.path.join(here, "..", "..", "tests", "window", "xvfb_run.py")] + argv
    process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    samples = {}
    order = []
    for line in process.stdout:
        fields = line.split()
        if len(fields) != 4 or fields[0] != "sample":
            continue
        _, name, unit, value = fields
        if name not in samples:
            # The round trips are timed one call each; the other figures one run each.
            per_call = name.endswith(("-getUri", "round-trip"))
            samples[name] = Samples(name, unit, counted="calls" if per_call else "runs")
            order.append(name)
        samples[name].add(float(value))
    status = process.wait()
    if status != 0:
        print("webview.py: webview_transfer failed (%d)" % status, file=sys.stderr)
        return status
    for name in order:
        print(report(samples[name]))
    print()
    for figure, limit, goal in GOALS:
        if figure in samples and limit in samples:
            print(ratio_line(samples[figure], samples[limit], goal=goal))
        else:
            print("%s: not measured" % figure)
    # Without the extension: the same round trip against its own raw one.
    if "script-bridge-getUri" in samples and "script-bridge-message-round-trip" in samples:
        print(ratio_line(samples["script-bridge-getUri"], samples["script-bridge-message-round-trip"]))
    # The extension's paths against the script-message paths, size by size:
    # where the bridge should switch from one to the other.
    print()
    for name in order:
        if name.startswith("bridge-") and "script-" + name in samples:
            print(ratio_line(samples[name], samples["script-" + name]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
