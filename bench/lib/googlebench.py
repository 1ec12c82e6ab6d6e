"""Runs a Google Benchmark program a few times over and prints each of its benchmarks
as benchstats does: min/median/max of the real time per iteration over the repetitions.
The program's own output (its console table shows the aggregates only, and anything a
program prints besides) comes first; the repetitions are read from a JSON file.

usage: googlebench.py PROGRAM [--repetitions N] [PROGRAM ARGUMENTS...]

samples_of() reads such a JSON report into Samples, for scripts that print figures
of their own (bench/json/report.py)."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchstats import Samples, report  # noqa: E402


def samples_of(runs, label=lambda name: name):
    """{benchmark name: Samples of its real times per iteration}, in the order the
    benchmarks ran, from the "benchmarks" list of a Google Benchmark JSON report:
    one value a repetition (aggregates and failed runs left out), in the
    benchmark's own time unit; label(name) names each figure."""
    figures = {}
    for run in runs:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        name = run["run_name"]
        if name not in figures:
            figures[name] = Samples(label(name), run["time_unit"])
        figures[name].add(run["real_time"])
    return figures


def main(argv):
    if not argv:
        sys.exit(__doc__)
    program, rest = argv[0], argv[1:]
    repetitions = 5
    if rest[:1] == ["--repetitions"]:
        repetitions, rest = int(rest[1]), rest[2:]
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, "--benchmark_repetitions=%d" % repetitions, "--benchmark_display_aggregates_only=true",
                        "--benchmark_out=" + out.name, "--benchmark_out_format=json"] + rest, check=True)
        runs = json.load(out)["benchmarks"]
    sys.stdout.flush()
    figures = samples_of(runs)
    width = max([34] + [len(name) for name in figures])
    for samples in figures.values():
        print(report(samples, width))


if __name__ == "__main__":
    main(sys.argv[1:])
