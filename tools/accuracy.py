"""The measured accuracy of the 41 functions: one measurement, from which the
page docs/accuracy.md and the accuracy tables in the formula headers
(include/kolvex/polylog/*.hpp, include/kolvex/spectrum/*.hpp) are written.

    python -m tools.accuracy                  measure, print the page
    python -m tools.accuracy --write          measure, rewrite the page, the header
                                              tables and (with matplotlib) the plot
    python -m tools.accuracy --check          measure, fail if a committed figure is
                                              off by more than TOLERANCE
    python -m tools.accuracy --quick --check  a subset of the points (seconds): fail
                                              if the header tables differ from the
                                              page, or a figure measured exceeds the
                                              committed one by more than TOLERANCE

Run from the repository root with kolvex installed.  The full measurement
takes a little over a minute; every point is fixed (grids, and pseudo-random
points from fixed seeds), so the committed figures are reproducible.  The
quick points are a subset of the full ones, so a quick peak can only stay at
or below the committed peak.

Polylogarithms: peak and rms error against 40-digit mpmath (Re Li2, Li3,
S1,2) on the domains of the functions' branches.  Spectrum functions: the
peak relative difference between kolvex's double result and the same formula
evaluated in 40 digits (reference/spectrum_mp.py) on a grid of (x0, 1) at the
physical parameter vector; the page says how.  The fast mode: per term, its
difference from the exact mode over two parameter vectors.
"""
import argparse
import functools
import math
import pathlib
import re
import sys
from typing import NamedTuple

import numpy as np
from mpmath import mp, mpf

import kolvex
from reference import spectrum_mp
from tools.generate import read_catalogue

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "accuracy.md"
PLOT = ROOT / "docs" / "accuracy_polylog.png"
HEADERS = ROOT / "include" / "kolvex"
BEGIN = "// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):"
END = "// (end of the accuracy table)"

# A committed figure passes --check when the measured one is within this
# fraction of it: the figures are printed to two digits, and the bits of the
# functions are fixed, so only another mpmath could move them at all.
TOLERANCE = 0.1

CATALOGUE = read_catalogue()
SPECTRUM = [f for f in CATALOGUE if f["family"] != "polylog"]
PHYS = list(spectrum_mp.P_PHYS)
X0 = PHYS[7]

# ---- polylogarithms -------------------------------------------------------

POINTS = 2000        # per domain and sign
QUICK_POINTS = 40    # the first of them, both ends included
SEED = 20240601
TRUE = spectrum_mp.TruePolylogs()
REFERENCE = {"ddilog": TRUE.spence, "spence": TRUE.spence, "fspens": TRUE.spence,
             "trilog": TRUE.trilog, "s12": TRUE.s12}
REFERENCE_NAME = {"ddilog": "Re Li2", "spence": "Re Li2", "fspens": "Re Li2",
                  "trilog": "Li3", "s12": "S1,2"}


class Domain(NamedTuple):
    """A branch of a polylogarithm: points uniform in x ("lin") or in ln|x|
    ("log"), of both signs with "+-"; the error is absolute where the function
    is small or crosses zero (Re Li2 at x = 12.5952), relative elsewhere."""
    name: str
    label: str
    lo: float
    hi: float
    spread: str
    kind: str


DOMAINS = [
    Domain("ddilog", "1e-16 <= |x| <= 1e-4", 1e-16, 1e-4, "log+-", "abs"),
    Domain("ddilog", "1e-4 < |x| < 0.1", 1e-4, 0.1, "log+-", "abs"),
    Domain("ddilog", "0.1 <= |x| <= 2", 0.1, 2.0, "lin+-", "rel"),
    Domain("ddilog", "2 < |x| < 100", 2.0, 100.0, "log+-", "abs"),
    Domain("ddilog", "100 <= |x| <= 1e300", 100.0, 1e300, "log+-", "rel"),
    Domain("spence", "1e-300 <= |x| <= 0.5", 1e-300, 0.5, "log+-", "rel"),
    Domain("spence", "0.5 < x <= 1", 0.5, 1.0, "lin", "rel"),
    Domain("spence", "1 < x <= 2", 1.0, 2.0, "lin", "rel"),
    Domain("spence", "2 < x <= 8", 2.0, 8.0, "lin", "rel"),
    Domain("spence", "8 < x < 20 (zero 12.5952)", 8.0, 20.0, "lin", "abs"),
    Domain("spence", "20 <= x < 100", 20.0, 100.0, "log", "rel"),
    Domain("spence", "100 <= x <= 1e300", 100.0, 1e300, "log", "rel"),
    Domain("spence", "-1 <= x <= -0.5", -1.0, -0.5, "lin", "rel"),
    Domain("spence", "-1.34e154 <= x <= -1", -1.0, -1.34e154, "log", "rel"),
    Domain("spence", "-1e300 <= x <= -1.35e154", -1.35e154, -1e300, "log", "rel"),
    Domain("fspens", "1e-300 <= x <= 0.5", 1e-300, 0.5, "log", "rel"),
    Domain("trilog", "1e-6 <= x < 0.5", 1e-6, 0.49999999999999994, "log", "rel"),
    Domain("trilog", "0.5 <= x < 1", 0.5, 0.9999999999999999, "lin", "rel"),
    Domain("s12", "0.001 <= x < 0.05", 1e-3, 0.05, "log", "rel"),
    Domain("s12", "0.05 <= x < 0.5", 0.05, 0.49999999999999994, "lin", "rel"),
    Domain("s12", "0.5 <= x < 1", 0.5, 0.9999999999999999, "lin", "abs"),
]


def logspace(start, stop, num):
    """numpy's logspace, one point at a time through the C library's pow:
    numpy's own vectorized exp and pow differ in their last bits between
    instruction sets, and the points must be the same on every machine."""
    return np.array([math.pow(10.0, e) for e in np.linspace(start, stop, num)])


def domain_points(index, domain, n):
    """The first n >= 2 points of the domain (both ends first, then points
    drawn from a seed of its own, so that fewer points are a subset of more)
    and, for "+-", their negatives."""
    r = np.concatenate(([0.0, 1.0], np.random.default_rng([SEED, index]).random(POINTS - 2)))[:n]
    if domain.spread.startswith("log"):
        a, b = math.log(abs(domain.lo)), math.log(abs(domain.hi))
        xs = math.copysign(1.0, domain.lo) * np.array([math.exp(a + t * (b - a)) for t in r])
        xs[:2] = domain.lo, domain.hi
    else:
        xs = domain.lo + r * (domain.hi - domain.lo)
    if domain.spread.endswith("+-"):
        xs = np.concatenate((xs, -xs))
    return [float(x) for x in xs]


def polylog_rows(n):
    """(name, domain, error kind, peak, rms) of every domain, formatted."""
    rows = []
    for index, d in enumerate(DOMAINS):
        fn, ref = getattr(kolvex, d.name), REFERENCE[d.name]
        errs = []
        for x in domain_points(index, d, n):
            true = ref(x)
            err = abs(mpf(fn(x)) - true)
            errs.append(float(err / abs(true) if d.kind == "rel" else err))
        errs = np.array(errs)
        rows.append((d.name, d.label, "relative" if d.kind == "rel" else "absolute",
                     f"{errs.max():.1e}", f"{math.sqrt(np.mean(errs ** 2)):.1e}"))
    return rows


# ---- spectrum functions ---------------------------------------------------

QUICK_STEP = 40      # every 40th point of the grid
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
    to_one = 1.0 - logspace(-1, -12, 111)
    to_x0 = X0 * (1.0 + logspace(-2, -12, 101))
    return sorted({float(x) for x in np.concatenate((uniform, to_one, to_x0)) if X0 < x < 1.0})


class Cached:
    """A polylogarithm provider that remembers its values."""

    def __init__(self, pl):
        self.spence = functools.lru_cache(maxsize=None)(pl.spence)
        self.trilog = functools.lru_cache(maxsize=None)(pl.trilog)
        self.s12 = functools.lru_cache(maxsize=None)(pl.s12)


def double_value(f, x):
    if "aldp" in f["args"]:
        return getattr(kolvex, f["name"])(x, 0.0, PHYS)
    return getattr(kolvex, f["name"])(x, PHYS)


def rel_diff(d, m):
    if m == 0:
        return 0.0 if d == 0 else math.inf
    return float(abs(mpf(d) - m) / abs(m))


def zeros(xs, ds):
    """Midpoints of the sign changes of the double results ds along xs."""
    return [0.5 * (xa + xb) for xa, xb, da, db in zip(xs, xs[1:], ds, ds[1:]) if da * db < 0]


def measure_function(f, full, xs, double_pl, true_pl):
    """The peak differences of f over the points xs, a subset of the grid
    full; its zeros and its largest magnitude come from the doubles on full."""
    name = f["name"]
    region_label, in_region = CANCELLING.get(name, ((None, None), None))[0]
    on_full = [double_value(f, x) for x in full]
    roots = [r for r in zeros(full, on_full) if in_region is None or not in_region(r)]
    scale = max(abs(d) for d in on_full if not math.isnan(d))
    res = {"edge": (0.0, None), "main": (0.0, None), "region": (0.0, None), "true": (0.0, None),
           "region_scaled": 0.0, "near_zero": 0.0, "nan": [], "roots": roots,
           "region_label": region_label}

    def bump(key, err, x):
        if err > res[key][0]:
            res[key] = (err, x)

    for x in xs:
        d = double_value(f, x)
        m = spectrum_mp.evaluate(name, x, PHYS, double_pl)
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
            bump("true", rel_diff(d, spectrum_mp.evaluate(name, x, PHYS, true_pl)), x)
    return res


def fmt(err_at):
    err, x = err_at
    if x is None:
        return "-"
    where = f"1 - {1 - x:.0e}" if x > 0.9999 else f"{x:.4g}"
    return f"{err:.1e} ({where})"


def spectrum_rows(step):
    """The table rows (name, edge, rest, true, region, there), formatted, and
    the notes on zeros and NaNs."""
    full = grid()
    xs = full[::step]
    double_pl = Cached(spectrum_mp.DoublePolylogs(kolvex))
    true_pl = Cached(spectrum_mp.TruePolylogs())
    rows, notes = [], []
    for f in SPECTRUM:
        name = f["name"]
        r = measure_function(f, full, xs, double_pl, true_pl)
        label = r["region_label"]
        region = f"{label}: {CANCELLING[name][1]}" if label else "-"
        there = f"{fmt(r['region'])}; {r['region_scaled']:.1e} of max abs" if label else "-"
        rows.append((name, fmt(r["edge"]), fmt(r["main"]), fmt(r["true"]), region, there))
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
    return rows, notes


# ---- the page --------------------------------------------------------------

def row(*cells):
    """A Markdown table row; a | within a cell (such as |x|) is escaped, else
    it would end the cell."""
    return "| " + " | ".join(c.replace("|", r"\|") for c in cells) + " |"


def unescaped(cells):
    return tuple(c.replace(r"\|", "|") for c in cells)


def page(polylogs, spectrum, notes, n_grid, fast):
    p = ", ".join(repr(v) for v in PHYS)
    return "\n".join([
        "# Measured accuracy",
        "",
        "Written by `python -m tools.accuracy --write` from one measurement, with the "
        "accuracy tables of the formula headers; do not edit by hand "
        "(`python -m tools.accuracy --check` holds both to a new measurement).",
        "",
        "## Polylogarithms",
        "",
        f"Error against 40-digit mpmath (Re Li2, Li3, S1,2) at {POINTS} points per domain "
        "and sign, spread log-uniformly or uniformly, the domain's ends included. The error is "
        "absolute where the function is small or crosses zero, relative elsewhere.",
        "",
        "| function | domain | error | peak | rms |",
        "|---|---|---|---|---|",
        *(row(f"`{name}`", label, kind, peak, rms)
          for name, label, kind, peak, rms in polylogs),
        "",
        "`trilog` below 0.5 and `s12` from 0.5 on sum a series whose coefficients are held in "
        "single precision, which limits them to about 1e-9; both therefore jump at x = 0.5.",
        "",
        f"![polylogarithm error against x]({PLOT.name})",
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
        f"Each function is evaluated at {n_grid} doubles of (x0, 1): 1500 spaced evenly, 111 "
        "approaching 1 geometrically down to 1 - 1e-12 and 101 approaching x0 down to "
        "x0 (1 + 1e-12). The figure is the peak relative difference |double - exact| / |exact| "
        "(with the x where it occurs) between kolvex's double result and the same formula "
        "evaluated in 40-digit arithmetic from the same double inputs, with the same stored "
        "constants and the same double polylogarithm values at the same double arguments: the "
        "rounding of the implementation alone. The column *against true polylogarithms* "
        "evaluates the formula with the exact Li2, Li3 and S1,2 instead (rest of the range "
        "only), so it adds the polylogarithms' own error. Points within "
        f"{ROOT_WINDOW:.0%} of a zero r of a function (|x - r| < {ROOT_WINDOW} r, the zeros "
        "found as sign changes of the double result along the grid) are left out of the "
        "relative figures (see the notes).",
        "",
        "In a region of cancellation the relative difference grows without bound where the "
        "result becomes small against its terms; there the last column also gives the peak "
        "difference as a fraction of the largest magnitude of the double result on the grid "
        "(*max abs*). The brackets that vanish at x = 1 fall, within about 1e-7 of 1, below "
        "the rounding of their own stored constants, and their relative difference there is "
        "of order one.",
        "",
        "Near x0 the threshold factor 1 - (x0/x)^2 is a difference of nearly equal numbers, "
        "so the relative difference there grows like 1e-16 / (1 - (x0/x)^2) as x approaches "
        "x0; the *threshold edge* column shows it apart.",
        "",
        "| function | threshold edge x0 < x < 1.01 x0 | rest of the range | "
        "against true polylogarithms | region of cancellation | there |",
        "|---|---|---|---|---|---|",
        *(row(f"`{r[0]}`", *r[1:]) for r in spectrum),
        "",
        *notes,
        "",
        "The 40-digit formulas are held against the quoted reference values of "
        "`tests/reference.txt` by `tests/functions/test_reference.py`.",
        "",
        *fast_page(*fast),
    ])


# precision="fast" against the exact evaluation: relative where a term is at
# least FAST_LARGE of its largest magnitude on the grid, else as a fraction of it.
FAST_LARGE = 1e-2
FAST_PARAMS = {
    "physical_param(): the Standard Model at the measured masses": None,
    "heavy electron (rho = 0.7, eta = 0.1, xi = -0.9, delta = 0.8, m_e / m_mu = 0.05, alpha = 0.05)":
        dict(rho=0.7, eta=0.1, xi=-0.9, delta=0.8, m_e=0.05, m_mu=1.0, alpha=0.05),
}


def fast_grid(x0):
    even = np.linspace(x0, 1, 20001)[1:-1]
    ends = logspace(-12, -2, 200)
    return np.unique(np.concatenate([even, x0 * (1 + ends), 1 - ends]))


def fast_worst(param):
    """Per term, (2, 2): the worst relative difference of the fast mode from
    the exact one where the term is not small, and the worst difference as a
    fraction of the term's largest magnitude, for F and G, at `param`."""
    import kolvex_spectrum as ks

    x0 = float(param[7])
    x = fast_grid(x0)
    worst = {}
    for name in ks.TERMS:
        aldp = 0.3 if name == "ffsp" else None
        a = ks.Spectrum(param, name, aldp=aldp).terms(x)[:, 0]
        b = ks.Spectrum(param, name, aldp=aldp, precision="fast").terms(x)[:, 0]
        ok = ~np.isnan(a)
        if name == "ffm1":
            ok[:, 1] &= x > x0 * (1 + 1e-6)  # ggm1's threshold noise
        size = np.nanmax(np.abs(a), axis=0)
        # Equal values differ by 0 (an infinity of both modes included).
        diff = np.abs(np.subtract(b, a, out=np.zeros_like(a), where=ok & (a != b)))
        # A term that is 0 all over (ffsp where x0 is large) has no figure.
        large = ok & (np.abs(a) >= FAST_LARGE * size) & (np.abs(a) > 0)
        rel = np.where(large, diff / np.where(large, np.abs(a), 1.0), 0.0).max(axis=0)
        frac = np.divide(diff, size, out=np.zeros_like(diff), where=size > 0).max(axis=0)
        worst[name] = np.stack([rel, frac])
    return worst


def fast_section():
    """The table of the fast mode over both parameter vectors, its two worst
    figures, and the sweep over the mass ratio and alpha."""
    import kolvex_spectrum as ks

    worst = {}
    for michel in FAST_PARAMS.values():
        for name, w in fast_worst(ks.physical_param(**(michel or {}))).items():
            worst[name] = np.maximum(worst.get(name, np.zeros((2, 2))), w)
    lines = ["| term | F relative | F / max abs | G relative | G / max abs |",
             "|---|---|---|---|---|"]
    for name, w in worst.items():
        cells = [f"{v:.1e}" if v else "0" for v in (w[0, 0], w[1, 0], w[0, 1], w[1, 1])]
        lines.append(row(f"`{name}`", *cells))
    top = max(float(w[0].max()) for w in worst.values())
    top_abs = max(float(w[1].max()) for w in worst.values())
    return lines, top, top_abs, fast_sweep()


# The sweep of the fast mode's bound: m_e / m_mu (m_mu = 1) at the physical
# alpha, and alpha at both ends of the range in the mass ratio; the other
# arguments of physical_param at their defaults.  The bound is stated for
# ratios up to FAST_R_END, and the ratios above it show how it fails.
FAST_R_END = 0.5
FAST_SWEEP = ([(r, None) for r in (1e-20, 1e-10, 1e-4, 0.1, 0.3, FAST_R_END, 0.55, 0.9, 0.999)]
              + [(r, a) for r in (1e-20, FAST_R_END) for a in (1e-30, 1.0)])


def fast_sweep():
    """Rows of the sweep: the ratio, alpha, and the worst figures of any term
    with the term and function that gives each."""
    import kolvex_spectrum as ks
    from kolvex_spectrum._catalogue import FUNCTIONS

    twin = {f.name: f.twin for f in FUNCTIONS}
    rows = ["| m_e / m_mu | alpha | worst relative | worst / max abs |", "|---|---|---|---|"]
    for r, alpha in FAST_SWEEP:
        masses = dict(m_e=r, m_mu=1.0, **({} if alpha is None else {"alpha": alpha}))
        worst = fast_worst(ks.physical_param(**masses))
        cells = []
        for k in (0, 1):
            name, fg = max(((n, i) for n in worst for i in (0, 1)),
                           key=lambda t: worst[t[0]][k, t[1]])
            function = name if fg == 0 else twin[name]
            cells.append(f"{worst[name][k, fg]:.1e} (`{function}`)")
        shown = "physical" if alpha is None else f"{alpha:g}"
        rows.append(row(f"{r:g}", shown, *cells))
    return rows


def fast_page(lines, top, top_abs, sweep):
    """The page's section on the fast mode."""
    return [
        "## The fast mode",
        "",
        "`Spectrum(..., precision=\"fast\")` (include/kolvex/fast.hpp) evaluates the same "
        "terms with the C library's vector logarithm over blocks of points and the "
        "dilogarithms formed from the logarithms each point holds; trilog and s12 sum the same "
        "series with the same tables as the exact functions, so the figures below measure the "
        "fast path alone, against the exact mode (not against the true values: the exact "
        "mode's own error is above). Bound, per term and for F and G alike: at most "
        f"1e-12 relative wherever the term is at least {FAST_LARGE:g} of its largest "
        "magnitude on the range, and at most 1e-13 of that magnitude everywhere (below it the "
        "term crosses zero or its formula cancels, and the relative difference grows as the "
        "exact mode's own rounding does); `tests/physics/test_fast.py` holds it. Measured over both "
        "parameter vectors below, each at 20,399 doubles of (x0, 1) (evenly spaced, and "
        "approaching x0 and 1 geometrically to 1e-12), each term alone:",
        "",
        *[f"- {label}" for label in FAST_PARAMS],
        "",
        *lines,
        "",
        f"The worst relative difference of any term is {top:.1e}, the worst as a "
        f"fraction of a term's largest magnitude {top_abs:.1e}. `ggm1` within 1e-6 of "
        "its threshold is left out: there its 1 / beta terms cancel and either mode gives "
        "the noise of its rounding (docs/physics.md). `fahe` and `gahe` take ln(1 - x) from "
        "the scalar logarithm, as the exact mode does, because their remainder exp(arg) - "
        "1 - arg - ... cancels over most of the range: they are the exact mode's bits. The "
        "vector logarithm differs between instruction sets in its last bits, so the fast "
        "mode's values may differ between machines within the bound; on one machine they "
        "are the same for every workers=.",
        "",
        "The bound holds for electron-to-muon mass ratios from 1e-20 to "
        f"{FAST_R_END:g} and for every alpha: the coupling is a factor of each term in both "
        "modes, so that alpha moves no figure (measured from 1e-30 to 1). Above a ratio of "
        f"{FAST_R_END:g} it does not hold: as the electron's mass approaches the muon's the "
        "range (x0, 1) closes and the bracket of `f3ss` cancels ever more, so that the two "
        "modes' roundings part as the table's last rows show. The sweep, on the same "
        "grid, each term alone, the other arguments of physical_param at their defaults "
        "(`tests/physics/test_fast.py` holds the bound at both ends of the range):",
        "",
        *sweep,
        "",
    ]




# A cell is a run of characters other than |, or of escaped ones (\|).
CELL = r"((?:[^|\\]|\\.)+?)"
POLYLOG_ROW = re.compile(rf"^\| `(\w+)` \| {CELL} \| (relative|absolute) \| (\S+) \| (\S+) \|$")
SPECTRUM_ROW = re.compile(rf"^\| `(\w+)` \| {CELL} \| {CELL} \| {CELL} \| {CELL} \| {CELL} \|$")


def read_page(text):
    """The polylogarithm and spectrum rows of a page, as written."""
    polylogs, spectrum = [], []
    for line in text.splitlines():
        m = POLYLOG_ROW.match(line)
        if m:
            polylogs.append(unescaped(m.groups()))
            continue
        m = SPECTRUM_ROW.match(line)
        if m:
            spectrum.append(unescaped(m.groups()))
    return polylogs, spectrum


# ---- the header tables ----------------------------------------------------

def header_of(name):
    """The header that defines the function name."""
    family = next(f["family"] for f in CATALOGUE if f["name"] == name)
    if family != "polylog":
        return HEADERS / "spectrum" / f"{family}.hpp"
    return next(p for p in sorted((HEADERS / "polylog").glob("*.hpp"))
                if re.search(rf"^inline double {name}\(double", p.read_text(), re.M))


def columns(rows):
    """rows of strings as aligned comment lines."""
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    return ["//   " + "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows]


def header_tables(polylogs, spectrum):
    """{header: the lines of its accuracy table}, from the rows of the page."""
    by_header = {}
    for row in polylogs:
        by_header.setdefault(header_of(row[0]), []).append(row)
    tables = {}
    for path, rows in by_header.items():
        refs = " and ".join(dict.fromkeys(REFERENCE_NAME[r[0]] for r in rows))
        tables[path] = [
            f"// against 40-digit {refs} at {POINTS} points per domain (and per sign where",
            "// |x| is given):",
            "//",
            *columns([("function", "domain", "error", "peak", "rms")]
                     + [(name, label, kind, peak, rms) for name, label, kind, peak, rms in rows]),
        ]
    by_header = {}
    for row in spectrum:
        by_header.setdefault(header_of(row[0]), []).append(row)
    for path, rows in by_header.items():
        lines = [("function", "x0 < x < 1.01 x0", "rest of (x0, 1)", "true polylogs")]
        regions = []
        for name, edge, rest, true, region, there in rows:
            lines.append((name, edge, rest, true))
            if region != "-":
                regions.append(f"//   {name}, {region.split(':')[0]}: {there.split('; ')[1]}")
        tables[path] = [
            "// peak relative difference from the same formula in 40 digits (at x), at the",
            "// physical parameters; true polylogs: with the exact polylogarithms instead.",
            "//",
            *columns(lines),
            *(["// In the region of cancellation, peak difference over the largest magnitude:",
               *regions] if regions else []),
        ]
    return tables


def with_table(text, lines, path):
    """text with the lines between BEGIN and END replaced."""
    begin, end = text.find(BEGIN), text.find(END)
    if begin < 0 or end < begin:
        raise SystemExit(f"{path}: no accuracy table ({BEGIN!r} ... {END!r})")
    return text[:begin + len(BEGIN)] + "\n" + "\n".join(lines) + "\n" + text[end:]


# ---- checking --------------------------------------------------------------

NUMBER = re.compile(r"[-+]?\d+(?:\.\d+)?(?:e[-+]?\d+)?")


def differences(committed, measured, what):
    """The lines of committed and measured text that differ in their words, or
    in a number by more than TOLERANCE."""
    out = []
    a, b = committed.splitlines(), measured.splitlines()
    if len(a) != len(b):
        return [f"{what}: {len(a)} lines committed, {len(b)} measured"]
    for la, lb in zip(a, b):
        na, nb = NUMBER.findall(la), NUMBER.findall(lb)
        same = (NUMBER.sub("#", la) == NUMBER.sub("#", lb) and len(na) == len(nb) and all(
            abs(float(u) - float(v)) <= TOLERANCE * max(abs(float(u)), abs(float(v)))
            for u, v in zip(na, nb)))
        if not same:
            out.append(f"{what}:\n  committed {la}\n  measured  {lb}")
    return out


def peak_of(cell):
    return float(cell.split()[0]) if cell != "-" else 0.0


def exceeded(committed, measured):
    """The measured peaks of a quick run above their committed figures."""
    (c_poly, c_spec), (m_poly, m_spec) = committed, measured
    if len(c_poly) != len(m_poly) or len(c_spec) != len(m_spec):
        return [f"the page has {len(c_poly)} + {len(c_spec)} rows, the measurement "
                f"{len(m_poly)} + {len(m_spec)}"]
    out = []
    for c, m in zip(c_poly, m_poly):
        if float(m[3]) > (1 + TOLERANCE) * float(c[3]):
            out.append(f"{m[0]} on {m[1]}: peak {m[3]}, committed {c[3]}")
    for c, m in zip(c_spec, m_spec):
        for i, column in enumerate(("threshold edge", "rest", "true polylogs"), 1):
            if peak_of(m[i]) > (1 + TOLERANCE) * peak_of(c[i]):
                out.append(f"{m[0]}, {column}: {m[i]}, committed {c[i]}")
    return out


# ---- the plot --------------------------------------------------------------

def plot_polylogs(path):
    try:
        import matplotlib
    except ImportError:
        return False
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    pos = logspace(-8, 3, 1200)
    unit = np.linspace(1e-4, 1 - 1e-4, 1200)
    panels = [
        ("ddilog", np.concatenate((-pos[::-1], pos))),
        ("spence", np.concatenate((-pos[::-1], pos))),
        ("fspens", np.linspace(1e-4, 0.5, 1200)),
        ("trilog", unit),
        ("s12", unit),
    ]
    fig, axes = plt.subplots(len(panels), 1, figsize=(8, 12), constrained_layout=True)
    for ax, (name, xs) in zip(axes, panels):
        fn, ref = getattr(kolvex, name), REFERENCE[name]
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


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    what = ap.add_mutually_exclusive_group()
    what.add_argument("--write", action="store_true",
                      help="rewrite docs/accuracy.md, the header tables and the plot")
    what.add_argument("--check", action="store_true",
                      help="fail if the committed figures differ from the measured ones")
    ap.add_argument("--quick", action="store_true",
                    help="measure a subset of the points (with --check: no figure above "
                         "the committed one, and the header tables as the page gives them)")
    ap.add_argument("--root", type=pathlib.Path, default=ROOT,
                    help="the tree whose page and headers are written or checked "
                         "(default: this checkout)")
    args = ap.parse_args(argv)
    if args.quick and args.write:
        ap.error("--write needs the full measurement")
    here = args.root.resolve()

    def moved(path):
        return here / path.relative_to(ROOT)

    polylogs = polylog_rows(QUICK_POINTS if args.quick else POINTS)
    spectrum, notes = spectrum_rows(QUICK_STEP if args.quick else 1)
    text = page(polylogs, spectrum, notes, len(grid()), fast_section())
    tables = header_tables(polylogs, spectrum)

    if args.write:
        moved(PAGE).write_text(text)
        for path, lines in tables.items():
            target = moved(path)
            target.write_text(with_table(target.read_text(), lines, target))
        plotted = plot_polylogs(moved(PLOT))
        print(f"wrote {PAGE.relative_to(ROOT)}, {len(tables)} header tables"
              + (f" and {PLOT.relative_to(ROOT)}" if plotted else " (no matplotlib: no plot)"))
        return 0
    if not args.check:
        print(text)
        return 0

    committed_text = moved(PAGE).read_text()
    committed = read_page(committed_text)
    problems = []
    # The headers as the committed page gives them: the two agree.
    for path, lines in header_tables(*committed).items():
        target = moved(path)
        if target.read_text() != with_table(target.read_text(), lines, target):
            problems.append(f"{path.relative_to(ROOT)}: its accuracy table differs from "
                            f"{PAGE.relative_to(ROOT)}")
    if args.quick:
        problems += exceeded(committed, (polylogs, spectrum))
    else:
        problems += differences(committed_text, text, str(PAGE.relative_to(ROOT)))
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print("run python -m tools.accuracy --write", file=sys.stderr)
        return 1
    print(f"{PAGE.relative_to(ROOT)} and {len(tables)} header tables agree with the "
          + ("quick" if args.quick else "full") + " measurement")
    return 0


if __name__ == "__main__":
    sys.exit(main())
