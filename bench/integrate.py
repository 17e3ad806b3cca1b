"""Bin integrals: Spectrum.integrate against scipy.integrate.quad, how the cost
grows with the number of bins and of terms, and the accuracy of every term
against the reference integrals of the test suite.

    python bench/integrate.py [--build DIR] [--quick]

Prints its section of docs/performance.md (bench/run.py writes the page).
DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON whose
modules are measured (default: the installed ones); with it,
bench/integrate_calls.cpp is compiled against its libkolvex.so and
libkolvex_fast.so and counts the evaluations of 10^3 bins.  Needs scipy.
"""
import argparse
import json
import math
import pathlib
import subprocess
import tempfile

import numpy as np

from timing import (ALDP, README_PARAM, ROOT, SECOND_ORDER, best, compile_cxx, section, table,
                    use_build, verdict)

GOAL = 10
BINS = (1, 10, 100, 1000)
REFERENCE = pathlib.Path(ROOT) / "tests" / "data" / "integrate_reference.json"

PROSE = """\
## Bin integrals

`Spectrum.integrate(edges)` (and with `cos_edges` the x-by-cos(theta) table)
over the compiled core `kolvex/integrate.hpp`. A bin far from x0, ffm1's
threshold xm and 1 costs one 7-point Gauss rule (7 evaluations of all terms
at once); bins near them 15-point Gauss-Kronrod, or tanh-sinh (50 to 120
evaluations) for a bin that touches or nearly touches one.

`bench/integrate.py` integrates the fifteen second-order pairs ({terms}) at
the README's vector, `aldp` = 0.1, over 100 equal bins from x0 to 1, and
compares `scipy.integrate.quad` of the composed F alone (a Python function
adding the fifteen `kolvex` calls), bin by bin, `epsrel` = 1e-10, `epsabs` =
0, told the points where the integrand is not smooth (x = 1/2, `xxp`, ffm1's
threshold xm) and with ffm1's NaN below xm taken as zero. Times are the best
of {repeats} (quad: of {quad_repeats})."""

PROSE_COST = """\
Cost with bins and terms (ms; equal bins from x0 to 1). The cost of a single
bin is mostly the end bins; per term it falls as terms are added, since
`TermSet::evaluate` gives F and G of every term at each node."""

PROSE_CALLS = """\
Evaluations of 10^3 bins (`bench/integrate_calls.cpp`: `kolvex::integrate`
in C++, one thread, the fifteen pairs over 1000 equal bins from x0 to 1, best
of {repeats} calls; the exact mode of {exact_repeats}). A thread takes 16 bins
at a time and evaluates the nodes of all their 7-point Gauss pieces and the
first 15 of their Gauss-Kronrod pieces in one evaluation; a Gauss-Kronrod
split evaluates both halves in one, tanh-sinh the new nodes of each step in
one (the first three steps together), and the tolerance's 32 samples are one
evaluation. The time in the evaluations is summed over them in a run of its
own; the rest is the integrator's (its rules, sums and planning):"""

PROSE_ACCURACY = """\
Accuracy: every term alone, F and G, on the bins of
`tests/data/integrate_reference.json` (two parameter vectors; bins touching
x0, wide and 1e-9 wide, in the interior and 1e-9 wide there, across x = 1/2
and across `xxp`, 1e-6 and 1e-9 wide at 1, and touching 1), against 30-digit
tanh-sinh integrals of the 40-digit transcriptions with the library's own
polylogarithms (`tools/integrate_reference.py`). Worst relative error of a bin
whose integral is not near zero (above 1e-3 of the mean bin), and the largest
error as a fraction of the goal's allowance (1e-10 of the bin, or 1e-13 of
the sum of the bins' magnitudes where that is larger); each row covers F and
G of the term:"""

PROSE_ACCURACY_AFTER = """\
The largest figures come from the bins 1e-9 wide at x0 and at 1, whose
integrals are tiny beside the others. Taken alone such bins keep fewer digits
than 1e-10 where the double formulas do: at x0 = 0.1 the threshold factor
1 - (x0/x)^2 is a difference of nearly equal numbers, so that ffl1 at x0 +
5e-10 is 2e-9 off its exact value and the bin [x0, x0 + 1e-9] 4.5e-9 (at the
physical x0, 1e-10); at 1 the bins 1e-9 wide keep about 1e-10; near 1 the
brackets of ffs0, ffs1, f3ss and fffi are small differences of terms of order
one. Bins starting at ffm1's own threshold xm (which x0 meets when it is set
to 2 r / (1 + r^2)) fare likewise, since the formulas round beta^2 there."""


def quad_bins(kolvex, edges):
    from scipy.integrate import quad
    calls = [(getattr(kolvex, t), t == "ffsp") for t in SECOND_ORDER]
    p = README_PARAM

    def f(x):
        s = 0.0
        for fn, aldp in calls:
            v = fn(x, ALDP, p) if aldp else fn(x, p)
            if v == v:  # ffm1 is NaN below its threshold xm: zero there
                s += v
        return s

    aem = math.sqrt(p[4])
    xm = 2 * aem / (1 + p[4])
    xxp = (1 - 4 * aem + 5 * p[4]) / (1 - 2 * aem) / (1 + p[4])
    out, evals = [], 0
    for a, b in zip(edges[:-1], edges[1:]):
        pts = [c for c in (0.5, xxp, xm) if a < c < b]
        v, _, info = quad(f, a, b, epsabs=0, epsrel=1e-10, limit=200, points=pts or None,
                          full_output=1)[:3]
        out.append(v)
        evals += info["neval"]
    return np.array(out), evals


def accuracy(ks):
    """Per term, the worst relative error of a bin not near zero and the
    largest error over its allowance, F and G over both reference cases."""
    ref = json.loads(REFERENCE.read_text())
    worst = {}
    for case in ref["cases"].values():
        for term, parts in case["terms"].items():
            got = ks.Spectrum(case["param"], (term,), aldp=ref["aldp"]).integrate(case["edges"])
            for value, part in zip(got, ("F", "G")):
                want = np.array([float(v) for v in parts[part]])
                err = np.abs(value - want)
                allowed = np.maximum(1e-10 * np.abs(want), 1e-13 * np.abs(want).sum())
                big = np.abs(want) > 1e-3 * np.abs(want).mean()
                rel = float((err[big] / np.abs(want[big])).max()) if big.any() else 0.0
                w = worst.setdefault(term, [0.0, 0.0])
                w[0], w[1] = max(w[0], rel), max(w[1], float((err / allowed).max()))
    return worst


def native_calls(build, quick):
    """The evaluations of 10^3 bins, from bench/integrate_calls.cpp against
    the build's libraries: per mode, ms, eval_ms, calls, points, single and
    calls_N."""
    repeats = 5 if quick else 40
    with tempfile.TemporaryDirectory() as tmp:
        exe = compile_cxx("integrate_calls.cpp", pathlib.Path(tmp) / "integrate_calls", f"-L{build}",
                          "-lkolvex", "-lkolvex_fast", f"-Wl,-rpath,{build}")
        out = subprocess.run([str(exe), str(repeats)], check=True, capture_output=True,
                             text=True).stdout
    rows = {}
    for line in out.splitlines():
        mode, key, value = line.split()
        rows.setdefault(mode, {})[key] = float(value)
    return {"repeats": repeats, "exact_repeats": max(1, repeats // 4), "modes": rows}


def measure(kolvex, ks, quick=False, build=None):
    repeats = 3 if quick else 15
    quad_repeats = 1 if quick else 3
    s = ks.Spectrum(README_PARAM, SECOND_ORDER, aldp=ALDP)
    edges = np.linspace(README_PARAM[7], 1.0, 101)
    quad_bins(kolvex, edges[:2])  # imports scipy outside the timing
    ours = best(lambda: s.integrate(edges), repeats)
    f_ours, _ = s.integrate(edges)
    theirs = best(lambda: quad_bins(kolvex, edges), quad_repeats)
    f_quad, evals = quad_bins(kolvex, edges)
    cost = {}
    for count in (1, 5, 15):
        sp = ks.Spectrum(README_PARAM, SECOND_ORDER[:count], aldp=ALDP)
        for n in BINS:
            e = np.linspace(README_PARAM[7], 1.0, n + 1)
            cost[count, n] = best(lambda: sp.integrate(e), max(1, repeats // (1 + n // 100)))
    r = {"repeats": repeats, "quad_repeats": quad_repeats, "ours": ours, "quad": theirs,
         "quad_evals": evals, "agree": float((np.abs(f_ours - f_quad) / np.abs(f_quad)).max()),
         "cost": cost, "accuracy": accuracy(ks)}
    if build is not None and (pathlib.Path(build) / "libkolvex_fast.so").exists():
        r["calls"] = native_calls(build, quick)
    return r


def calls_markdown(c):
    rows = []
    for mode in ("fast", "exact"):
        m = c["modes"][mode]
        rows.append((mode, f"{m['ms']:.2f}", f"{m['calls']:.0f}", f"{m['points']:.0f}",
                     f"{m['single']:.0f}", f"{m['eval_ms']:.2f}", f"{m['ms'] - m['eval_ms']:.2f}"))
    return section(PROSE_CALLS.format(repeats=c["repeats"], exact_repeats=c["exact_repeats"]),
                   table(("mode", "ms", "evaluations", "points", "of one point",
                          "ms in evaluations", "ms the rest"), rows))


def markdown(r):
    speedup = r["quad"] / r["ours"]
    speed = table(("method", "ms", "speed-up", "goal"), [
        (f"`scipy.integrate.quad`, F alone ({r['quad_evals']} evaluations)", f"{r['quad'] * 1e3:.1f}",
         1, ""),
        ("`Spectrum.integrate`, F and G", f"{r['ours'] * 1e3:.2f}", f"{speedup:.1f}",
         f">= {GOAL} ({verdict(speedup, GOAL, at_most=False)})"),
    ])
    names = {1: "1 (`ffm0`)", 5: "5 (`ffm0` to `ffl3`)", 15: "15"}
    cost = table(("terms", *(f"{n} bin{'s' * (n > 1)}" for n in BINS)),
                 [(names[c], *(f"{r['cost'][c, n] * 1e3:.2g}" for n in BINS)) for c in (1, 5, 15)])
    acc = table(("term", "relative", "/ allowance"),
                [(f"`{t}`", f"{rel:.1e}", f"{frac:.2g}") for t, (rel, frac) in r["accuracy"].items()])
    worst = max(frac for _, frac in r["accuracy"].values())
    return section(
        PROSE.format(terms=" ".join(SECOND_ORDER), repeats=r["repeats"],
                     quad_repeats=r["quad_repeats"]),
        speed,
        f"The two agree to {r['agree']:.1e} (largest relative difference of a bin's F). "
        f"Goal: 100 bins of the fifteen pairs, F and G, at least {GOAL} times faster than quad "
        f"for F alone: {speedup:.1f} ({verdict(speedup, GOAL, at_most=False)}).",
        PROSE_COST, cost, calls_markdown(r["calls"]) if "calls" in r else "", PROSE_ACCURACY, acc,
        f"Every bin is within its allowance (the largest error is {worst:.2g} of it)."
        if worst <= 1 else f"Some bins exceed their allowance (up to {worst:.2g} of it).",
        PROSE_ACCURACY_AFTER)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=pathlib.Path)
    ap.add_argument("--quick", action="store_true", help="fewer repeats")
    args = ap.parse_args()
    build = args.build.resolve() if args.build else None
    if build:
        use_build(build)
    import kolvex
    import kolvex_spectrum

    print(markdown(measure(kolvex, kolvex_spectrum, args.quick, build)))


if __name__ == "__main__":
    main()
