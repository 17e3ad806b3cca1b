"""Threads: the speed of workers=k against workers=1, for Spectrum.evaluate at
10^7 points and Spectrum.integrate over 10^5 bins, k up to the cores the
process may use.  The fast mode: precision="fast" against "exact" on one core,
for the fifteen second-order pairs: evaluate, integrate and sample.

    python bench/workers.py [--build DIR] [--quick]

Prints its two sections of docs/performance.md (bench/run.py writes the page).
DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON whose
modules are measured (default: the installed ones).
"""
import os
import sys

import numpy as np

from timing import ALDP, README_PARAM, SECOND_ORDER, best, run_alone, section, table, verdict

GOAL = 0.8          # speed-up at least GOAL * k
POINTS = 10**7
BINS = 10**5
EVENTS = 10**8
EVALUATE_TERMS = ("ffm0", "ffm1")
FAST_GOAL = 2       # fast at least FAST_GOAL times the exact mode, per core
FAST_POINTS = 10**6
FAST_BINS = 10**3
FAST_EVENTS = 10**6

PROSE = """\
## Threads: workers=

Every call of `kolvex_spectrum` over arrays takes `workers=` (SciPy's
convention: -1 for every core the process may use, {cores} here): the compiled
layer shares the points, in blocks of 4096, or the bins, sixteen at a time, among
that many threads, and the result is the same bits for every count. Speed-up
of `workers=k` over `workers=1`, best of {repeats}, the machine shared with
other work: `evaluate` of Born plus first order with the electron mass (`ffm0
ffm1`) at {points} points spread over (x0, 1), `integrate` of the fifteen
second-order pairs over {bins} equal bins from x0 to 1, and `sample` of
{events} events of `ffm0 ffm1` at `physical_param()` (mu+, P = 1; its chunks
of 2^20 events shared among the threads); the first two at the fingerprint's
fixed vector. The goal is a speed-up of at least {goal} k. The load average of the
machine was {load:.1f} when the measurement began."""

FAST_PROSE = """\
## The fast mode

`Spectrum(..., precision="fast")` evaluates the same terms with the C library's
vector logarithm over blocks of points (the widest instruction set the machine
has, chosen at run time) and the dilogarithms formed from the logarithms each
point holds, within 1e-12 of the exact mode per term ([accuracy.md](accuracy.md)
gives the bound and the figures). On one core (`workers=1`), the fifteen
second-order pairs at `physical_param()`, `aldp` = {aldp}: `evaluate` at
{points} points spread over (x0, 1), `integrate` over {bins} equal bins,
`sample` of {events} events (its envelope built before the timing); best of
{repeats}, the two modes alternated. Goal: the fast mode at least {goal} times
as fast as the exact one."""


def power(n):
    """10^7 for 10**7."""
    e = round(np.log10(n))
    return f"10^{e}" if 10**e == n else str(n)


def counts(cores):
    """1, 2, 4, ... up to the cores, and the cores themselves."""
    ks, k = [], 1
    while k < cores:
        ks.append(k)
        k *= 2
    return ks + [cores]


def measure(ks, quick=False):
    from kolvex_spectrum import _core

    cores = _core.available_workers()
    load = os.getloadavg()[0]
    repeats = 2 if quick else 5
    points = POINTS // 10 if quick else POINTS
    bins = BINS // 10 if quick else BINS
    events = EVENTS // 100 if quick else EVENTS
    param = np.array(README_PARAM, dtype=np.float64)
    x0 = float(param[7])
    x = x0 + (1 - x0) * (np.arange(points, dtype=np.float64) + 0.5) / points
    edges = np.linspace(x0, 1.0, bins + 1)
    born = ks.Spectrum(param, EVALUATE_TERMS)
    second = ks.Spectrum(param, SECOND_ORDER, aldp=ALDP)
    ref_f = born.F(x)
    ref_bins = second.integrate(edges)
    events_of = ks.Spectrum(ks.physical_param(), EVALUATE_TERMS)
    ref_events = events_of.sample(events // 10, charge=+1, rng=1)
    evaluate, integrate, sample = {}, {}, {}
    for k in counts(cores):
        # The same bits at every k, checked on the run's own figures.
        if not (born.F(x, workers=k).tobytes() == ref_f.tobytes()
                and all(a.tobytes() == b.tobytes()
                        for a, b in zip(second.integrate(edges, workers=k), ref_bins))
                and all(a.tobytes() == b.tobytes() for a, b in
                        zip(events_of.sample(events // 10, charge=+1, rng=1, workers=k), ref_events))):
            sys.exit(f"workers={k} changed the values")
        evaluate[k] = best(lambda: born.evaluate(x, workers=k), repeats)
        integrate[k] = best(lambda: second.integrate(edges, workers=k), repeats)
        sample[k] = best(lambda: events_of.sample(events, charge=+1, rng=1, workers=k),
                         1 if quick else 2)
    return {"cores": cores, "repeats": repeats, "points": points, "bins": bins, "events": events,
            "load": load, "evaluate": evaluate, "integrate": integrate, "sample": sample,
            "fast": fast_mode(ks, quick)}


def fast_mode(ks, quick):
    """Seconds of each mode for evaluate, integrate and sample, one core."""
    repeats = 3 if quick else 7
    points = FAST_POINTS // 10 if quick else FAST_POINTS
    bins = FAST_BINS // 10 if quick else FAST_BINS
    events = FAST_EVENTS // 10 if quick else FAST_EVENTS
    param = ks.physical_param()
    x0 = float(param[7])
    x = x0 + (1 - x0) * (np.arange(points, dtype=np.float64) + 0.5) / points
    edges = np.linspace(x0, 1.0, bins + 1)
    modes = {m: ks.Spectrum(param, SECOND_ORDER, aldp=ALDP, precision=m) for m in ("exact", "fast")}
    calls = {
        "evaluate": lambda s: s.evaluate(x),
        "integrate": lambda s: s.integrate(edges),
        "sample": lambda s: s.sample(events, rng=np.random.default_rng(1)),
    }
    for s in modes.values():
        s.sample(1, rng=np.random.default_rng(0))  # the envelope, kept by the spectrum's key
    times = {(c, m): np.inf for c in calls for m in modes}
    for _ in range(repeats):
        for c, call in calls.items():
            for m, s in modes.items():
                times[c, m] = min(times[c, m], best(lambda: call(s), 1))
    return {"repeats": repeats, "points": points, "bins": bins, "events": events, "times": times}


def markdown(r):
    rows = []
    e1, i1, s1 = r["evaluate"][1], r["integrate"][1], r["sample"][1]
    worst = {}
    for k in r["evaluate"]:
        se, si, ss = e1 / r["evaluate"][k], i1 / r["integrate"][k], s1 / r["sample"][k]
        for name, ratio in (("evaluate", se / k), ("integrate", si / k), ("sample", ss / k)):
            worst[name] = min(worst.get(name, ratio), ratio)
        rows.append((k, f"{r['evaluate'][k]:.3f} s", f"{se:.2f}", f"{se / k:.2f}",
                     f"{r['integrate'][k] * 1e3:.1f} ms", f"{si:.2f}", f"{si / k:.2f}",
                     f"{r['sample'][k]:.2f} s", f"{ss:.2f}", f"{ss / k:.2f}"))
    return section(
        PROSE.format(cores=r["cores"], repeats=r["repeats"], points=power(r["points"]),
                     bins=power(r["bins"]), events=power(r["events"]), goal=GOAL, load=r["load"]),
        table(("workers k", "evaluate", "speed-up", "/ k", "integrate", "speed-up", "/ k",
               "sample", "speed-up", "/ k"), rows),
        "- Worst speed-up / k: " + ", ".join(
            f"{name} {ratio:.2f} ({verdict(ratio, GOAL, at_most=False)})"
            for name, ratio in worst.items()) + f" (goal >= {GOAL}). Points and chunks are "
        "independent and equal in cost, so their shortfall from k is the machine's (cores "
        "shared with other work, a memory bandwidth and a clock that fall as more cores run); "
        "the bins are not: a bin at x0, xm or 1 takes tanh-sinh and costs many interior bins, so "
        "the threads that draw them finish last.",
        fast_markdown(r["fast"]))


def fast_markdown(f):
    t = f["times"]
    rows, worst = [], None
    for call, size in (("evaluate", f"{power(f['points'])} points"),
                       ("integrate", f"{power(f['bins'])} bins"),
                       ("sample", f"{power(f['events'])} events")):
        ratio = t[call, "exact"] / t[call, "fast"]
        worst = ratio if worst is None else min(worst, ratio)
        rows.append((f"`{call}`, {size}", f"{t[call, 'exact'] * 1e3:.1f} ms",
                     f"{t[call, 'fast'] * 1e3:.1f} ms", f"{ratio:.2f}",
                     f">= {FAST_GOAL} ({verdict(ratio, FAST_GOAL, at_most=False)})"))
    n = f["points"]
    return section(
        FAST_PROSE.format(aldp=ALDP, points=power(n), bins=power(f["bins"]),
                          events=power(f["events"]), repeats=f["repeats"], goal=FAST_GOAL),
        table(("call", "exact", "fast", "exact / fast", "goal"), rows),
        f"Per point, `evaluate` of the fifteen pairs takes {t['evaluate', 'exact'] / n * 1e9:.0f} "
        f"ns exact and {t['evaluate', 'fast'] / n * 1e9:.0f} ns fast. Both modes run the "
        "terms' formulas across vector lanes, and differ in their logarithms and "
        "polylogarithms alone. `integrate` evaluates the nodes of many bins together in "
        "either, and keeps its own work (the rules, their sums and error estimates) in "
        "both, so its gain is the smaller; `sample` in the fast mode draws the proposals "
        "of a chunk in blocks of 256 "
        "(four uniforms each) and evaluates a block in one call, where the exact mode, whose "
        "events a seed keeps, evaluates one proposal at a time in the order of the random "
        f"stream. The smallest gain is {worst:.2f}.")


def main():
    run_alone(__doc__, "kolvex_spectrum", measure, markdown)


if __name__ == "__main__":
    main()
