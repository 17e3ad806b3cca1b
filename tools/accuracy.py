"""Write docs/accuracy.md: the measured accuracy of all 41 functions.

    PYTHONPATH=build python tools/accuracy.py [--out docs/accuracy.md] [--plot docs/accuracy_polylog.png]

Polylogarithms: peak and rms error against 50-digit mpmath over the domains
of tools/polylog_accuracy.py (those of the functions' header comments).

Spectrum functions: for the physical parameter vector, the peak relative
difference between kolvex's double result and the same formula evaluated in
40 digits (tests/spectrum_mp.py) over (param(8), 1).  The 40-digit formula is
handed the library's own double polylogarithm values, so the difference is
the rounding of the spectrum formula alone; a second column hands it the true
Li2, Li3 and S1,2 instead, which adds the polylogarithms' own error.  The
regions where a formula is a small difference of large terms are shown apart.

With matplotlib installed, the error of the five polylogarithms against x is
also plotted.  The whole run takes a little over a minute.
"""
import argparse
import functools
import math
import os
import sys

import numpy as np
from mpmath import mp, mpf

import kolvex

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# polylog_accuracy beside this script; spectrum_mp, and the reference store
# it reads, with the tests.
sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)), os.path.join(ROOT, "tests")]
# The catalogue's Python copy; from the source tree where kolvex_spectrum is not installed.
sys.path.append(ROOT)
import polylog_accuracy  # noqa: E402
import spectrum_mp  # noqa: E402
from kolvex_spectrum._catalogue import FUNCTIONS  # noqa: E402

SPECTRUM = [f for f in FUNCTIONS if f.family != "polylog"]
PHYS = list(spectrum_mp.P_PHYS)
X0 = PHYS[7]

# The range where the threshold factor 1 - (x0/x)^2 (and, in the two functions
# with the electron mass, 1 - 4 aem2 / z^2) cancels.
EDGE = (X0, 1.01 * X0)
# Where the formulas are small differences of large terms.
SMALL_X = ("x < 0.1", lambda x: x < 0.1)
NEAR_ONE = ("x > 0.9", lambda x: x > 0.9)
CANCELLING = {
    "gnl2": (SMALL_X, "its terms in (8/3)/x nearly cancel"),
    "ffs0": (NEAR_ONE, "the bracket vanishes at x = 1"),
    "ggs0": (NEAR_ONE, "the bracket vanishes at x = 1"),
    "ffs1": (NEAR_ONE, "the bracket vanishes at x = 1"),
    "ggs1": (NEAR_ONE, "the bracket vanishes at x = 1"),
    "fffi": (NEAR_ONE, "the bracket vanishes at x = 1"),
    "gggi": (NEAR_ONE, "the bracket vanishes at x = 1"),
    "f3ss": (NEAR_ONE, "the bracket vanishes at x = 1"),
    "fahe": (SMALL_X, "exp(arg) - 1 - arg - ... is tiny where arg is"),
    "gahe": (SMALL_X, "exp(arg) - 1 - arg - ... is tiny where arg is"),
}
ROOT_WINDOW = 0.05  # half-width of the window around a zero r, relative to r


def grid():
    """Doubles of (x0, 1): uniform, plus geometric towards both ends."""
    uniform = np.linspace(X0, 1.0, 1502)[1:-1]
    to_one = 1.0 - np.logspace(-1, -12, 111)
    to_x0 = X0 * (1.0 + np.logspace(-2, -12, 101))
    xs = sorted({float(x) for x in np.concatenate((uniform, to_one, to_x0)) if X0 < x < 1.0})
    return xs


class Cached:
    """A polylogarithm provider that remembers its values."""

    def __init__(self, pl):
        self.spence = functools.lru_cache(maxsize=None)(pl.spence)
        self.trilog = functools.lru_cache(maxsize=None)(pl.trilog)
        self.s12 = functools.lru_cache(maxsize=None)(pl.s12)


def kolvex_value(f, x):
    if "aldp" in f.args:
        return getattr(kolvex, f.name)(x, 0.0, PHYS)
    return getattr(kolvex, f.name)(x, PHYS)


def rel_diff(d, m):
    if math.isnan(d) and mp.isnan(m):
        return 0.0
    if m == 0:
        return 0.0 if d == 0 else math.inf
    return float(abs(mpf(d) - m) / abs(m))


def zeros(xs, ms):
    """Midpoints of the sign changes of ms along xs."""
    out = []
    for (xa, ma), (xb, mb) in zip(zip(xs, ms), zip(xs[1:], ms[1:])):
        if not (mp.isnan(ma) or mp.isnan(mb)) and ma * mb < 0:
            out.append(0.5 * (xa + xb))
    return out


def measure_function(f, xs, double_pl, true_pl):
    name = f.name
    region_label, in_region = CANCELLING.get(name, ((None, None), None))[0]
    ms = [spectrum_mp.evaluate(name, x, PHYS, double_pl) for x in xs]
    ts = [spectrum_mp.evaluate(name, x, PHYS, true_pl) for x in xs]
    ds = [kolvex_value(f, x) for x in xs]
    roots = zeros(xs, ms)
    scale = max(abs(m) for m in ms if not mp.isnan(m))
    res = {"edge": (0.0, None), "main": (0.0, None), "region": (0.0, None),
           "region_scaled": 0.0, "near_zero": 0.0, "true": (0.0, None), "nan": [],
           "roots": [], "region_label": region_label}

    def bump(key, err, x):
        if err > res[key][0]:
            res[key] = (err, x)

    if in_region is not None:
        roots = [r for r in roots if not in_region(r)]
    res["roots"] = roots
    for x, d, m, t in zip(xs, ds, ms, ts):
        if mp.isnan(m) or math.isnan(d):
            if not (mp.isnan(m) and math.isnan(d)):
                raise SystemExit(f"{name}({x!r}): kolvex {d!r}, formula {m}")
            res["nan"].append(x)
            continue
        scaled = float(abs(mpf(d) - m) / scale)
        err = rel_diff(d, m)
        if any(abs(x - r) < ROOT_WINDOW * r for r in roots):
            res["near_zero"] = max(res["near_zero"], scaled)
        elif x < EDGE[1]:
            bump("edge", err, x)
        elif in_region is not None and in_region(x):
            # the zeros of a cancelling bracket belong to its region
            bump("region", err, x)
            res["region_scaled"] = max(res["region_scaled"], scaled)
        else:
            bump("main", err, x)
            bump("true", rel_diff(d, t), x)
    return res


def fmt(err_at):
    err, x = err_at
    if x is None:
        return "-"
    where = f"1 - {1 - x:.0e}" if x > 0.9999 else f"{x:.4g}"
    return f"{err:.1e} ({where})"


def spectrum_section(xs):
    double_pl = Cached(spectrum_mp.DoublePolylogs(kolvex))
    true_pl = Cached(spectrum_mp.TruePolylogs())
    lines = [
        "| function | threshold edge x0 < x < 1.01 x0 | rest of the range | "
        "against true polylogarithms | region of cancellation | there |",
        "|---|---|---|---|---|---|",
    ]
    notes = []
    results = {}
    for f in SPECTRUM:
        name = f.name
        r = measure_function(f, xs, double_pl, true_pl)
        results[name] = r
        label = r["region_label"]
        region = f"{label}: {CANCELLING[name][1]}" if label else "-"
        there = (f"{fmt(r['region'])}; {r['region_scaled']:.1e} of max abs"
                 if label else "-")
        lines.append(f"| `{name}` | {fmt(r['edge'])} | {fmt(r['main'])} | {fmt(r['true'])} | "
                     f"{region} | {there} |")
        if r["roots"]:
            zs = ", ".join(f"{z:.6g}" for z in r["roots"])
            notes.append(f"- `{name}` changes sign at x = {zs}; within {ROOT_WINDOW:.0%} of "
                         f"it the difference is at most {r['near_zero']:.1e} of the function's "
                         "largest magnitude on the range.")
        if r["nan"]:
            notes.append(f"- `{name}` is NaN for {len(r['nan'])} points of the grid, "
                         f"x <= {max(r['nan']):.7g}, in the double result and in the formula "
                         "alike: there 1 - 4 aem2 / z^2 <= 0, beta is 0 and the formula divides "
                         "by it.")
    return lines, notes, results


def polylog_section(n):
    fns = polylog_accuracy.module_functions()
    rng = np.random.default_rng(20240601)
    domains = list(polylog_accuracy.DOMAINS)
    if not any(d[0] == "fspens" for d in domains):
        # fspens on the interval where spence uses it
        domains.append(("fspens", polylog_accuracy.li2, "1e-300 <= x <= 0.5",
                        1e-300, 0.5, "log", "rel"))
    lines = ["| function | domain | error | peak | rms |", "|---|---|---|---|---|"]
    for name, ref, label, lo, hi, spread, kind in domains:
        peak, rms = polylog_accuracy.measure(
            fns[name], ref, polylog_accuracy.points(lo, hi, spread, n, rng), kind)
        kind_word = "relative" if kind == "rel" else "absolute"
        lines.append(f"| `{name}` | {label} | {kind_word} | {peak:.2g} | {rms:.2g} |")
    return lines


def plot_polylogs(path):
    try:
        import matplotlib
    except ImportError:
        return False
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    li2, li3, s12 = polylog_accuracy.li2, polylog_accuracy.li3, polylog_accuracy.s12
    pos = np.logspace(-8, 3, 1200)
    unit = np.linspace(1e-4, 1 - 1e-4, 1200)
    panels = [
        ("ddilog", li2, np.concatenate((-pos[::-1], pos))),
        ("spence", li2, np.concatenate((-pos[::-1], pos))),
        ("fspens", li2, np.linspace(1e-4, 0.5, 1200)),
        ("trilog", li3, unit),
        ("s12", s12, unit),
    ]
    fig, axes = plt.subplots(len(panels), 1, figsize=(8, 12), constrained_layout=True)
    for ax, (name, ref, xs) in zip(axes, panels):
        fn = getattr(kolvex, name)
        errs = []
        for x in xs:
            true = ref(float(x))
            err = abs(mpf(fn(float(x))) - true)
            errs.append(max(float(err / abs(true)) if true != 0 else float(err), 1e-19))
        if xs[0] < 0:
            half = len(xs) // 2
            ax.loglog(-xs[:half], errs[:half], ".", ms=2, label="x < 0 (against |x|)")
            ax.loglog(xs[half:], errs[half:], ".", ms=2, label="x > 0")
            ax.legend(loc="upper left", fontsize=8)
        else:
            ax.semilogy(xs, errs, ".", ms=2)
        ax.set_title(f"{name}: relative error against mpmath")
        ax.set_ylim(1e-19, 1e-7)
        ax.grid(True, which="major", alpha=0.3)
    axes[-1].set_xlabel("x")
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "accuracy.md"))
    ap.add_argument("--plot", default=os.path.join(ROOT, "docs", "accuracy_polylog.png"))
    ap.add_argument("-n", type=int, default=2000, help="points per polylogarithm domain")
    args = ap.parse_args()
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)

    refs = spectrum_mp.check_references(spectrum_mp.DoublePolylogs(kolvex))
    worst_ref = max(r[4] for r in refs)
    xs = grid()
    spectrum_lines, notes, _ = spectrum_section(xs)
    polylog_lines = polylog_section(args.n)
    plotted = plot_polylogs(args.plot)

    p = ", ".join(repr(v) for v in PHYS)
    doc = [
        "# Measured accuracy",
        "",
        "Produced by `tools/accuracy.py` (run it with the built module on `PYTHONPATH`); "
        "do not edit by hand.",
        "",
        "## Polylogarithms",
        "",
        f"Error against 50-digit mpmath (Re Li2, Li3, S1,2) at {args.n} points per domain "
        "and sign, spread log-uniformly or uniformly, the domain's ends included. The error is "
        "absolute where the function is small or crosses zero, relative elsewhere.",
        "",
        *polylog_lines,
        "",
        "`trilog` below 0.5 and `s12` from 0.5 on sum a series whose coefficients are held in "
        "single precision, which limits them to about 1e-9; both therefore jump at x = 0.5.",
    ]
    if plotted:
        doc += ["", f"![polylogarithm error against x]({os.path.basename(args.plot)})"]
    doc += [
        "",
        "## Spectrum functions",
        "",
        f"Parameter vector ({p}): rho = 3/4, eta = 0, xi = 1, delta = 3/4, the squared "
        "electron-to-muon mass ratio, L = 10.6, the coupling factor 0.00116 and x0 = 0.00967; "
        "`aldp` = 0 for `ffsp` and `ggsp`. The vector is fixed, not built by "
        "`physical_param()`: these figures measure the functions' rounding at given inputs, and "
        "fixed inputs keep them comparable from one run of this page to the next (and with "
        "the tests, which use the same vector). Its x0 lies below the threshold of `ffm1` and "
        "`ggm1` (0.0096724 for this aem2), which is why those two are NaN at the first points "
        "of the grid (see the notes); a spectrum for use is built with `physical_param()`.",
        "",
        f"Each function is evaluated at {len(xs)} doubles of (x0, 1): 1500 spaced evenly, 111 "
        "approaching 1 geometrically down to 1 - 1e-12 and 101 approaching x0 down to "
        "x0 (1 + 1e-12). The figure is the peak relative difference |double - exact| / |exact| "
        "(with the x where it occurs) between kolvex's double result and the same formula "
        "evaluated in 40-digit arithmetic from the same double inputs, with the same stored "
        "constants and the same double polylogarithm values at the same double arguments: the "
        "rounding of the implementation alone. The column *against true polylogarithms* "
        "evaluates the formula with the exact Li2, Li3 and S1,2 instead (rest of the range "
        "only), so it adds the polylogarithms' own error. Points within "
        f"{ROOT_WINDOW:.0%} of a zero r of a function (|x - r| < {ROOT_WINDOW} r) are left out "
        "of the relative figures (see the notes).",
        "",
        "In a region of cancellation the relative difference grows without bound where the "
        "result becomes small against its terms; there the last column also gives the peak "
        "difference as a fraction of the function's largest magnitude on the range (*max "
        "abs*). The brackets that vanish at x = 1 fall, within about 1e-7 of 1, below the "
        "rounding of their own stored constants, and their relative difference there is of "
        "order one.",
        "",
        "Near x0 the threshold factor 1 - (x0/x)^2 is a difference of nearly equal numbers, "
        "so the relative difference there grows like 1e-16 / (1 - (x0/x)^2) as x approaches "
        "x0; the *threshold edge* column shows it apart.",
        "",
        *spectrum_lines,
        "",
        *notes,
        "",
        f"The 40-digit formulas, given the library's polylogarithm values, reproduce all "
        f"{len(refs)} quoted reference values of the functions within their quoted "
        f"precision (the largest deviation is {worst_ref:.2g} of the tolerance).",
        "",
    ]
    with open(args.out, "w") as f:
        f.write("\n".join(doc))
    print(f"wrote {args.out}" + (f" and {args.plot}" if plotted else ""))


if __name__ == "__main__":
    main()
