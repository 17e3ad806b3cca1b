"""The fused evaluation: kolvex::TermSet against the entry points in C++, and
Spectrum.evaluate against the ufuncs in Python.

    python bench/fused.py [--build DIR] [--quick]

Prints its section of docs/performance.md (bench/run.py writes the page).
DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON (default:
build-bench, as bench/run.py builds it): bench/fused.cpp is compiled against
its libkolvex.so twice, once timing and once counting the calls of log by
interposing it, and its Python modules are the ones measured.
"""
import argparse
import math
import pathlib
import subprocess
import tempfile

import numpy as np

from timing import (ALDP, README_PARAM, ROOT, SECOND_ORDER, best, compile_cxx, section, table,
                    ufunc_sums, use_build, verdict)

# Polylogarithm evaluations per point of each function alone (the fused
# evaluation passes logarithms in, it sums the same series): spence of 1 - x
# or x, trilog and s12 of 1 - x (these two also call ddilog where
# 1 - x >= 0.5), the two spence of ffm1 and ggm1.
POLYLOGS = {"fff1": 1, "ggg1": 1, "ffm1": 2, "ggm1": 2, "ffl2": 1, "ggl2": 1,
            "fnl2": 3, "gnl2": 3, "ffl3": 3, "ggl3": 3, "fns1": 1, "gns1": 1,
            "ffs1": 1, "ggs1": 1, "fffi": 3, "gggi": 3, "f3ns": 1, "g3ns": 1,
            "f3ss": 1, "g3ss": 1, "ffvp": 3, "ggvp": 3}
# The fused fifteen pairs evaluate spence, trilog and s12 of 1 - x once for
# all, and ffm1's pair its two dilogarithms once for F and G.
SET15_FUSED_POLYLOGS = 5
LOG_HEAVY = ["fnl2", "gnl2", "ffl3", "ggl3", "fffi", "gggi", "ffvp", "ggvp"]
GOAL_SET, GOAL_BOUND, GOAL_PAIR = 0.4, 1.3, 1.25
PY_POINTS = 10**5

PROSE = """\
## Fused evaluation: many terms at one point

`kolvex::TermSet` (kolvex/terms.hpp) evaluates a set of terms at one x, F
and G of each. It forms what the terms share once per point: ln x, ln(1 - x),
ln((1 - x) / x), spence(x), spence(1 - x), trilog(1 - x) and s12(1 - x) (the
two taking their logarithms once for both), and the threshold factors; then
each term's F and G from one shared bracket. The polylogarithms take the
logarithms their caller holds (the same doubles, so the same bits), and a
single entry point asks for exactly what its formula reads. Every value is
the entry point's, bit for bit (tests/functions/test_fused.py; the 41 functions hold
their fingerprint). `Spectrum.evaluate`, `Spectrum.terms`, the bin integrals
and the sampler all evaluate through it.

`bench/fused.py` compiles `bench/fused.cpp` against the build's
`libkolvex.so` and times, on the same 10^5 points uniform in (x0, 1) (rho =
0.75, eta = 0, xi = 1, delta = 0.75, aem2 = 2.3390e-5, L = 10.6, coupling
0.00116, x0 = 0.00967; aldp = 0.1), each entry point (a C++ loop writing one
array, as a ufunc does), the transcendental calls of each function alone and
`TermSet`; a second build of the same program counts the calls of `log` by
interposing it. Each figure is the best of {repeats} sweeps, in ns per point.
In Python it times `Spectrum.evaluate(x)` of the fifteen pairs at
{py_points} points against the 30 ufunc calls of their functions, added up
(the best of {py_repeats}, the two alternated)."""

PROSE_FUNCTIONS = """\
Per function: calls of `log` and polylogarithm evaluations per point, ns per
point, and for the eight log-heavy functions the time against their lower
bound, the cost of their transcendental calls alone (the logarithms of the
point, spence, trilog and s12 given those logarithms, the threshold square
root). Goal: the eight within {goal} of their bound."""

PROSE_FUNCTIONS_AFTER = """\
For `ffm1` and `ggm1`, which form their own six logarithms and two
dilogarithms of mass-dependent arguments, the bound column is not
meaningful; trilog and s12 each also call ddilog where 1 - x >= 0.5. The
eight log-heavy functions run at {lo:.2f} to {hi:.2f} times their bound
(goal <= {goal}: {verdict})."""

PROSE_PAIRS = """\
F and G of one term fused (`TermSet{{t}}`), against the costlier of its two
functions alone. Goal: at most {goal}."""

PROSE_PAIRS_AFTER = """\
{met} of the eighteen pairs are within the goal{missed}. `ffs0`'s two brackets
share the logarithm and the threshold factor, but each holds its own division
by x (2/3 / x and 2/9 / x, formed as written for the bits), so the pair needs
four divisions and square roots per point against three, and the divider
bounds it at about 4/3; the pairs of a few ns (`fff0`, `ffm0`, `ffl1`) move
most from run to run."""

PROSE_SET = """\
The fifteen pairs of the second-order spectrum ({terms}), fused against
their 30 entry points, in C++ and through Python:"""

PROSE_SET_AFTER = """\
Goal: the fused fifteen pairs in at most {goal} of the time of the 30
separate evaluations: {cxx:.2f} in C++ ({cxx_v}), {py:.2f} for
`Spectrum.evaluate` ({py_v}). The fused spectrum takes {logs:.0f} logarithms per
point (7 of them ffm1's own) against {logs_sep:.0f}, and {fused_poly}
polylogarithm evaluations against {sep_poly}."""


def read(text):
    rows = {}
    for line in text.splitlines():
        kind, *name, value = line.split()  # "set15 NS" has no name
        rows[(kind, name[0] if name else "")] = float(value)
    return rows


def run_cxx(build, quick):
    lib = build / "libkolvex.so"
    repeats = 3 if quick else 9
    with tempfile.TemporaryDirectory() as tmp:
        outputs = []
        for variant, flags in (("fused", ()), ("count", ("-DKOLVEX_COUNT_LOGS",))):
            exe = compile_cxx("fused.cpp", pathlib.Path(tmp) / variant, *flags, f"-L{lib.parent}",
                              "-lkolvex", f"-Wl,-rpath,{lib.parent}", "-ldl")
            outputs.append(subprocess.run([str(exe), str(repeats)], check=True, capture_output=True,
                                          text=True).stdout)
    return repeats, read(outputs[0]), read(outputs[1])


def run_python(ks, ku, quick):
    from kolvex_spectrum._catalogue import FUNCTIONS

    twin = {f.name: f.twin for f in FUNCTIONS}
    x0 = README_PARAM[7]
    x = x0 + (1 - x0) * np.random.default_rng(0).random(PY_POINTS)
    p = np.array(README_PARAM, dtype=np.float64)
    s = ks.Spectrum(p, SECOND_ORDER, aldp=ALDP)
    repeats = 3 if quick else 7
    t_fused = t_sep = math.inf
    for _ in range(repeats):
        t_fused = min(t_fused, best(lambda: s.evaluate(x), 1))
        t_sep = min(t_sep, best(lambda: ufunc_sums(ku, twin, SECOND_ORDER, p, x), 1))
    return repeats, t_fused / PY_POINTS * 1e9, t_sep / PY_POINTS * 1e9


def measure(build, ks, ku, quick=False):
    repeats, t, c = run_cxx(build, quick)
    py_repeats, py_fused, py_sep = run_python(ks, ku, quick)
    return {"repeats": repeats, "times": t, "logs": c, "py_repeats": py_repeats,
            "py_fused": py_fused, "py_separate": py_sep}


def markdown(r):
    t, c = r["times"], r["logs"]
    names = [n for (k, n) in t if k == "entry"]
    twin = {names[i]: names[i ^ 1] for i in range(len(names))}
    rows, heavy = [], []
    for n in names:
        a, bound = t[("entry", n)], t[("bound", n)]
        if n in LOG_HEAVY:
            heavy.append(a / bound)
        rows.append((n, f"{c[('logs', n)]:.2f}", POLYLOGS.get(n, 0), f"{a:.1f}", f"{bound:.1f}",
                     f"{a / bound:.2f}" if n in LOG_HEAVY else ""))
    functions = table(("function", "log calls", "polylogarithms", "ns", "lower bound ns",
                       "/ bound"), rows)
    pair_rows, pair_ratios = [], {}
    for n in names[::2]:
        p, f, g = t[("pair", n)], t[("entry", n)], t[("entry", twin[n])]
        pair_ratios[n] = p / max(f, g)
        pair_rows.append((n, f"{p:.1f}", f"{c[('logs', 'pair:' + n)]:.2f}", POLYLOGS.get(n, 0),
                          f"{f:.1f}", f"{g:.1f}", f"{pair_ratios[n]:.2f}"))
    pairs = table(("term", "F and G fused, ns", "log calls", "polylogarithms", "F alone, ns",
                   "G alone, ns", "fused / costlier alone"), pair_rows)
    missed = [n for n, v in pair_ratios.items() if v > GOAL_PAIR]
    fused = t[("set15", "")]
    separate = sum(t[("entry", n)] + t[("entry", twin[n])] for n in SECOND_ORDER)
    logs_sep = sum(c[("logs", n)] + c[("logs", twin[n])] for n in SECOND_ORDER)
    poly_sep = sum(POLYLOGS.get(n, 0) + POLYLOGS.get(twin[n], 0) for n in SECOND_ORDER)
    ratio_cxx = fused / separate
    ratio_py = r["py_fused"] / r["py_separate"]
    spectrum = table(("fifteen pairs", "ns per point", "log calls", "polylogarithms", "fused / separate",
                      "goal"), [
        ("C++: 30 entry points", f"{separate:.0f}", f"{logs_sep:.2f}", poly_sep, "", ""),
        ("C++: `TermSet`, fused", f"{fused:.0f}", f"{c[('logs', 'set15')]:.2f}", SET15_FUSED_POLYLOGS,
         f"{ratio_cxx:.2f}", f"<= {GOAL_SET} ({verdict(ratio_cxx, GOAL_SET)})"),
        ("Python: 30 ufunc calls, added", f"{r['py_separate']:.0f}", "", "", "", ""),
        ("Python: `Spectrum.evaluate`", f"{r['py_fused']:.0f}", "", "", f"{ratio_py:.2f}",
         f"<= {GOAL_SET} ({verdict(ratio_py, GOAL_SET)})"),
    ])
    return section(
        PROSE.format(repeats=r["repeats"], py_points="10^5" if PY_POINTS == 10**5 else PY_POINTS,
                     py_repeats=r["py_repeats"]),
        PROSE_FUNCTIONS.format(goal=GOAL_BOUND), functions,
        PROSE_FUNCTIONS_AFTER.format(lo=min(heavy), hi=max(heavy), goal=GOAL_BOUND,
                                     verdict=verdict(max(heavy), GOAL_BOUND)),
        PROSE_PAIRS.format(goal=GOAL_PAIR), pairs,
        PROSE_PAIRS_AFTER.format(
            met=NUMBERS.get(18 - len(missed), str(18 - len(missed))).capitalize(),
            missed="" if not missed else " (missed: " + ", ".join(
                f"`{n}` {pair_ratios[n]:.2f}" for n in missed) + ")"),
        PROSE_SET.format(terms=" ".join(SECOND_ORDER)), spectrum,
        PROSE_SET_AFTER.format(goal=GOAL_SET, cxx=ratio_cxx, cxx_v=verdict(ratio_cxx, GOAL_SET),
                               py=ratio_py, py_v=verdict(ratio_py, GOAL_SET),
                               logs=c[("logs", "set15")], logs_sep=logs_sep,
                               fused_poly=SET15_FUSED_POLYLOGS, sep_poly=poly_sep))


NUMBERS = {18: "all", 17: "seventeen", 16: "sixteen", 15: "fifteen", 14: "fourteen",
           13: "thirteen", 12: "twelve"}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(pathlib.Path(ROOT) / "build-bench"), type=pathlib.Path)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    build = args.build.resolve()
    use_build(build)
    import kolvex_spectrum
    import kolvex_ufuncs

    print(markdown(measure(build, kolvex_spectrum, kolvex_ufuncs, args.quick)))


if __name__ == "__main__":
    main()
