"""Bin integrals: Spectrum.integrate against scipy.integrate.quad, and how the
cost grows with the number of bins and of terms.

    python bench/integrate.py [--quick]

Needs kolvex installed (pip install .) and scipy.  The spectrum is the fifteen
second-order pairs at the README's parameter vector, aldp = 0.1; the bins are
equal in x from x0 to 1.  quad integrates the composed F alone (a Python
function adding the fifteen kolvex calls), bin by bin, with epsrel = 1e-10 and
epsabs = 0, given the points where the integrand is not smooth (x = 1/2, the
threshold xxp of ffsp, the threshold xm of ffm1), with ffm1 taken as zero
where it is NaN (below xm, which x0 lies just under).  Times are the best of
several repeats.
"""
import argparse
import math
import sys

import numpy as np

import kolvex
import kolvex_spectrum
from timing import best

PARAM = [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0, 0, 0]
ALDP = 0.1
TERMS = ("ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1", "fffi",
         "f3ns", "f3ss", "ffsp", "ffvp", "fahe")


def quad_bins(edges):
    from scipy.integrate import quad
    calls = [(getattr(kolvex, t), t == "ffsp") for t in TERMS]
    p = PARAM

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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="fewer repeats")
    args = ap.parse_args()
    repeats = 3 if args.quick else 15

    s = kolvex_spectrum.Spectrum(PARAM, TERMS, aldp=ALDP)
    edges = np.linspace(PARAM[7], 1.0, 101)
    quad_bins(edges[:2])  # imports scipy outside the timing
    ours = best(lambda: s.integrate(edges), repeats)
    f_ours, _ = s.integrate(edges)
    theirs = best(lambda: quad_bins(edges), max(1, repeats // 5))
    f_quad, evals = quad_bins(edges)
    rel = np.abs(f_ours - f_quad) / np.abs(f_quad)
    print("## 100 bins, fifteen second-order pairs\n")
    print("| method | ms | speed-up |")
    print("|---|---|---|")
    print(f"| scipy.integrate.quad, F alone ({evals} evaluations) | {theirs * 1e3:.1f} | 1 |")
    print(f"| Spectrum.integrate, F and G | {ours * 1e3:.2f} | {theirs / ours:.1f} |")
    print(f"\nlargest relative difference of F between the two: {rel.max():.1e}\n")

    print("## cost by bins and terms (ms)\n")
    sets = [("1 term (ffm0)", TERMS[:1]), ("5 terms", TERMS[:5]), ("15 terms", TERMS)]
    bins = [1, 10, 100, 1000]
    print("| terms | " + " | ".join(f"{n} bins" for n in bins) + " |")
    print("|---|" + "---|" * len(bins))
    for label, terms in sets:
        sp = kolvex_spectrum.Spectrum(PARAM, terms, aldp=ALDP)
        row = []
        for n in bins:
            e = np.linspace(PARAM[7], 1.0, n + 1)
            row.append(best(lambda: sp.integrate(e), max(1, repeats // (1 + n // 100))) * 1e3)
        print(f"| {label} | " + " | ".join(f"{t:.3g}" for t in row) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
