"""Reads the JSON report of json_text (Google Benchmark, with repetitions) on
standard input and prints each writer and reader as min/median/max over the
repetitions, then the shell's figures against each library's: for the 32 MiB
answer, and for reading a page's call of about 170 bytes."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from benchstats import ratio_line, report  # noqa: E402
from googlebench import samples_of  # noqa: E402

LABELS = {
    "write/ours": "write, ours (one string)",
    "write/ours-pieces": "write, ours (bridge pieces)",
    "write/nlohmann": "write, nlohmann-json",
    "read/ours": "read, ours",
    "read/nlohmann": "read, nlohmann-json",
    "read/simdjson": "read, simdjson (its document)",
    "read/simdjson-copied": "read, simdjson + payload copied out",
}
CALL_LABELS = {
    "call/ours": "read, ours (whole)",
    "call/ours-members": "read, ours (member by member)",
    "call/nlohmann": "read, nlohmann-json",
}


def main():
    def label(name):
        if name in CALL_LABELS:
            return CALL_LABELS[name] + " (a 170-byte call)"
        return LABELS.get(name, name) + " (32 MiB Base64)"

    samples = samples_of(json.load(sys.stdin)["benchmarks"], label)
    names = list(LABELS) + list(CALL_LABELS)
    for name in names:
        if name in samples:
            print(report(samples[name], width=60))
    print()
    for ours, peer in (("write/ours", "write/nlohmann"), ("write/ours-pieces", "write/nlohmann"),
                       ("read/ours", "read/nlohmann"), ("read/ours", "read/simdjson"),
                       ("read/ours", "read/simdjson-copied"), ("call/ours-members", "call/ours"),
                       ("call/ours", "call/nlohmann")):
        if ours in samples and peer in samples:
            print(ratio_line(samples[ours], samples[peer], width=60))
    missing = [name for name in names if name not in samples]
    if missing:
        print("not measured: " + ", ".join(missing))
        sys.exit(1)


if __name__ == "__main__":
    main()
