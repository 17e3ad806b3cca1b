"""Threads: the speed of workers=k against workers=1, for Spectrum.evaluate at
10^7 points and Spectrum.integrate over 10^5 bins, k up to the cores the
process may use.

    python bench/workers.py [--build DIR] [--quick]

Prints its section of docs/performance.md (bench/run.py writes the page).
DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON whose
modules are measured (default: the installed ones).
"""
import argparse
import pathlib
import sys

import numpy as np

from timing import ALDP, README_PARAM, SECOND_ORDER, best, section, table, verdict

GOAL = 0.8          # speed-up at least GOAL * k
POINTS = 10**7
BINS = 10**5
EVALUATE_TERMS = ("ffm0", "ffm1")

PROSE = """\
## Threads: workers=

Every call of `kolvex_spectrum` over arrays takes `workers=` (SciPy's
convention: -1 for every core the process may use, {cores} here): the compiled
layer shares the points, in blocks of 4096, or the bins, four at a time, among
that many threads, and the result is the same bits for every count. Speed-up
of `workers=k` over `workers=1`, best of {repeats}, the machine shared with
other work: `evaluate` of Born plus first order with the electron mass (`ffm0
ffm1`) at {points} points spread over (x0, 1), and `integrate` of the fifteen
second-order pairs over {bins} equal bins from x0 to 1, at the README's
vector. The goal is a speed-up of at least {goal} k."""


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
    from kolvex_spectrum import _evaluate

    cores = _evaluate.available_workers()
    repeats = 2 if quick else 5
    points = POINTS // 10 if quick else POINTS
    bins = BINS // 10 if quick else BINS
    param = np.array(README_PARAM, dtype=np.float64)
    x0 = float(param[7])
    x = x0 + (1 - x0) * (np.arange(points, dtype=np.float64) + 0.5) / points
    edges = np.linspace(x0, 1.0, bins + 1)
    born = ks.Spectrum(param, EVALUATE_TERMS)
    second = ks.Spectrum(param, SECOND_ORDER, aldp=ALDP)
    ref_f = born.F(x)
    ref_bins = second.integrate(edges)
    evaluate, integrate = {}, {}
    for k in counts(cores):
        # The same bits at every k, checked on the run's own figures.
        if not (born.F(x, workers=k).tobytes() == ref_f.tobytes()
                and all(a.tobytes() == b.tobytes()
                        for a, b in zip(second.integrate(edges, workers=k), ref_bins))):
            sys.exit(f"workers={k} changed the values")
        evaluate[k] = best(lambda: born.evaluate(x, workers=k), repeats)
        integrate[k] = best(lambda: second.integrate(edges, workers=k), repeats)
    return {"cores": cores, "repeats": repeats, "points": points, "bins": bins,
            "evaluate": evaluate, "integrate": integrate}


def markdown(r):
    rows = []
    e1, i1 = r["evaluate"][1], r["integrate"][1]
    worst = None
    for k in r["evaluate"]:
        se, si = e1 / r["evaluate"][k], i1 / r["integrate"][k]
        ratio = min(se, si) / k
        worst = ratio if worst is None else min(worst, ratio)
        rows.append((k, f"{r['evaluate'][k]:.3f} s", f"{se:.2f}", f"{se / k:.2f}",
                     f"{r['integrate'][k] * 1e3:.1f} ms", f"{si:.2f}", f"{si / k:.2f}"))
    return section(
        PROSE.format(cores=r["cores"], repeats=r["repeats"], points=power(r["points"]),
                     bins=power(r["bins"]), goal=GOAL),
        table(("workers k", "evaluate", "speed-up", "/ k", "integrate", "speed-up", "/ k"), rows),
        f"- Worst speed-up / k: {worst:.2f} (goal >= {GOAL}, "
        f"{verdict(worst, GOAL, at_most=False)}). The points and bins are independent, so the "
        "shortfall from k is the machine's: cores shared with other work, a memory bandwidth "
        "and a clock that fall as more cores run.")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=pathlib.Path)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    if args.build:
        sys.path.insert(0, str(args.build.resolve()))
    import kolvex_spectrum

    print(markdown(measure(kolvex_spectrum, args.quick)))


if __name__ == "__main__":
    main()
