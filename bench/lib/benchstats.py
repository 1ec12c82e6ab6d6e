"""How the benchmark scripts report a figure: min/median/max over repeated runs,
and, where the figure has a limit measured in the same run, the ratio of the
medians and whether the goal holds.

    from benchstats import Samples, report, ratio_line

    ours = Samples("bridge-answer 64 MiB", "ms")
    for _ in range(5):
        ours.add(measure_once())
    print(report(ours))                      # bridge-answer 64 MiB  min/median/max 101.2/104.0/120.9 ms
    print(ratio_line(ours, limit, goal=0.5)) # ... 0.42x evaluate (goal <= 0.50x): met

A ratio goal is "at most" for times and "at least" for rates (higher=True).

The lines a script prints for scripts/run-benchmarks: every figure with a goal is
one line that holds the word "goal" and then ": met" or ": NOT met" (ratio_line,
goal_line); a figure that could not be measured is one line with
"skipped: <why>" (skipped_line). run-benchmarks collects those lines, and only
those, into its summary; everything else a script prints is for the reader.
A script in another language prints the same shapes."""

import re
import statistics
import time


class Samples:
    def __init__(self, name, unit, higher_is_better=False, counted="runs"):
        """`counted` names what one value is a sample of, in the plural, for the report:
        "runs" of a whole measurement, or e.g. "calls" where each value is one call."""
        self.name = name
        self.unit = unit
        self.higher_is_better = higher_is_better
        self.counted = counted
        self.values = []

    def add(self, value):
        self.values.append(float(value))
        return value

    def repeat(self, runs, measure):
        """Calls measure() `runs` times, adding each value it returns."""
        for _ in range(runs):
            self.add(measure())
        return self

    def time(self, function, *args, scale=1000.0):
        """Runs function once, records its wall time (ms by default), returns its result."""
        started = time.perf_counter()
        result = function(*args)
        self.add((time.perf_counter() - started) * scale)
        return result

    @property
    def min(self):
        return min(self.values)

    @property
    def median(self):
        return statistics.median(self.values)

    @property
    def max(self):
        return max(self.values)


def _number(value):
    if abs(value) >= 1000:
        return "%.0f" % value
    if abs(value) >= 100:
        return "%.1f" % value
    return "%.2f" % value


def report(samples, width=34):
    if not samples.values:
        return "%-*s  not measured" % (width, samples.name)
    return "%-*s  min/median/max %s/%s/%s %s  (%d %s)" % (
        width, samples.name, _number(samples.min), _number(samples.median), _number(samples.max),
        samples.unit, len(samples.values), samples.counted)


def ratio(samples, limit):
    return samples.median / limit.median


def ratio_line(samples, limit, goal=None, width=34, at_least=None):
    """The median of samples against the median of limit; with a goal, says whether it is
    met. The goal is "at most" unless at_least (by default: samples.higher_is_better)."""
    value = ratio(samples, limit)
    text = "%-*s  %.2fx %s" % (width, samples.name, value, limit.name)
    if goal is not None:
        if samples.higher_is_better if at_least is None else at_least:
            met = value >= goal
            text += " (goal >= %.2fx): %s" % (goal, "met" if met else "NOT met")
        else:
            met = value <= goal
            text += " (goal <= %.2fx): %s" % (goal, "met" if met else "NOT met")
    return text


def goal_line(samples, goal, width=34):
    """An absolute goal on the median (at most, or at least for rates)."""
    value = samples.median
    if samples.higher_is_better:
        met = value >= goal
        sign = ">="
    else:
        met = value <= goal
        sign = "<="
    return "%-*s  median %s %s (goal %s %s): %s" % (
        width, samples.name, _number(value), samples.unit, sign, _number(goal), "met" if met else "NOT met")


def skipped_line(name, why, width=34):
    """A figure that this run could not measure, and why."""
    return "%-*s  skipped: %s" % (width, name, why)


# A goal line holds the word "goal" and ends in "met" or "NOT met" (ratio_line,
# goal_line); lines of the older shape "goal ...: met (...)" count too.
_GOAL = re.compile(r"\bgoal\b.*:\s*(met|NOT met)\b")
_SKIPPED = re.compile(r"\bskipped: .")


def summary(lines):
    """The goal and skipped lines among `lines`, grouped, and one count line."""
    found = {"met": [], "NOT met": [], "skipped": []}
    for line in lines:
        line = line.rstrip("\n")
        goal = _GOAL.search(line)
        if goal:
            found[goal.group(1)].append(line)
        elif _SKIPPED.search(line):
            found["skipped"].append(line)
    out = []
    for kind in ("NOT met", "met", "skipped"):
        if found[kind]:
            out.append("%s:" % kind)
            out.extend("  " + " ".join(line.split()) for line in found[kind])
    out.append("goals: %d met, %d not met; %d figures skipped"
               % (len(found["met"]), len(found["NOT met"]), len(found["skipped"])))
    return out


if __name__ == "__main__":
    # benchstats.py LOG...: the summary of the logs of a benchmark run.
    import sys
    collected = []
    for path in sys.argv[1:]:
        with open(path, errors="replace") as f:
            collected.extend(f)
    print("\n".join(summary(collected)))
