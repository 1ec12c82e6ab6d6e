"""How the benchmark scripts report a figure: min/median/max over repeated runs,
and, where the figure has a limit measured in the same run, the ratio of the
medians and whether the goal holds.

    from benchstats import Samples, report, ratio_line

    ours = Samples("bridge-answer 64 MiB", "ms")
    for _ in range(5):
        ours.add(measure_once())
    print(report(ours))                      # bridge-answer 64 MiB  min/median/max 101.2/104.0/120.9 ms
    print(ratio_line(ours, limit, goal=0.5)) # ... 0.42x evaluate (goal <= 0.50x): met

A ratio goal is "at most" for times and "at least" for rates (higher=True)."""

import statistics
import time


class Samples:
    def __init__(self, name, unit, higher_is_better=False):
        self.name = name
        self.unit = unit
        self.higher_is_better = higher_is_better
        self.values = []

    def add(self, value):
        self.values.append(float(value))
        return value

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
    return "%-*s  min/median/max %s/%s/%s %s  (%d runs)" % (
        width, samples.name, _number(samples.min), _number(samples.median), _number(samples.max),
        samples.unit, len(samples.values))


def ratio(samples, limit):
    return samples.median / limit.median


def ratio_line(samples, limit, goal=None, width=34):
    """The median of samples against the median of limit; with a goal, says whether it is met."""
    value = ratio(samples, limit)
    text = "%-*s  %.2fx %s" % (width, samples.name, value, limit.name)
    if goal is not None:
        if samples.higher_is_better:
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
