"""The bias of drawing from max(d, 0) instead of d, per preset.

    python tools/positive_only.py

For a framework that carries no weights, kolvex's decay generator can draw
from max(d, 0), d = F + a c G the decay density (a = -charge P), instead of
giving events where d < 0 the weight -1 (kolvex/decay.hpp, Weights).  For
each preset at physical_param() and |P| = 1 this prints the negative
region's share of the rate, N / R with N the integral of max(-d, 0) over
(x, cos theta) and R that of d, where it lies, and the shifts of
the mean x and the mean cos theta (the latter for mu+; for mu- it changes
sign) that the positive-only draw makes.  docs/simulation.md quotes the
table.

Method: per x the integrals over c in closed form (where |a G| > |F| the
density changes sign at c* = -F / (a G), and the negative part is a
triangle), then over x by the trapezoid rule on 2 10^6 points, geometric in
x - x0 from 1e-14 above x0 and linear over the rest; R and the mean x and cos
theta of d from the bin integrals of the spectrum.  Halving the grid moves no
printed digit.
"""

import numpy as np

from kolvex_spectrum import PRESETS, Spectrum, physical_param


def negative_part(F, v):
    """Per x: the integrals over c of max(-(F + v c), 0) and of c times it."""
    n = np.zeros_like(F)
    cn = np.zeros_like(F)
    flips = np.abs(v) > np.abs(F)
    whole = ~flips & (F < 0)
    n[whole] = -2.0 * F[whole]
    cn[whole] = -2.0 * v[whole] / 3.0
    f, g = F[flips], v[flips]
    cs = -f / g
    n[flips] = (np.abs(g) - f) ** 2 / (2.0 * np.abs(g))
    # v > 0: negative below c*; v < 0: above it.
    low = -(f * (cs * cs - 1.0) / 2.0 + g * (cs**3 + 1.0) / 3.0)
    high = -(f * (1.0 - cs * cs) / 2.0 + g * (1.0 - cs**3) / 3.0)
    cn[flips] = np.where(g > 0, low, high)
    return n, cn


def bias(preset, points=2_000_000):
    param = physical_param()
    s = Spectrum(param, preset, aldp=0.0 if "ffsp" in PRESETS[preset] else None)
    x0 = param[7]
    near = x0 + np.geomspace(1e-14, 0.05, points // 2)
    x = np.unique(np.concatenate([near, np.linspace(x0 + 0.05, 1.0, points // 2)]))
    F, G = s.evaluate(x)
    a = -1.0  # mu+ at P = 1
    n, cn = negative_part(F, a * G)
    # The rate, <x> and <cos> of d from the bin integrals (one bin, and x F).
    edges = np.array([x0, 1.0])
    f_total, g_total = (v[0] for v in s.integrate(edges))
    rate = 2.0 * f_total
    mean_x_d = float(np.trapezoid(2.0 * x * F, x)) / rate
    mean_c_d = (2.0 * a * g_total / 3.0) / rate
    negative = float(np.trapezoid(n, x))
    neg_x = float(np.trapezoid(x * n, x))
    neg_c = float(np.trapezoid(cn, x))
    total = rate + negative
    shift_x = (mean_x_d * rate + neg_x) / total - mean_x_d
    shift_c = (mean_c_d * rate + neg_c) / total - mean_c_d
    where = []
    low, high = (n > 0) & (x < 0.5), (n > 0) & (x >= 0.5)
    if low.any():
        where.append(f"x < {x[low].max():.4g}")
    if high.any():
        share = float(np.trapezoid(n[x >= 0.5], x[x >= 0.5])) / rate
        where.append(f"1 - x < {1.0 - x[high].min():.2g} ({share:.1g} of R)")
    return negative / rate, ", ".join(where) or "nowhere", shift_x, shift_c


def main():
    print("| preset | N / R | d < 0 where | shift of <x> | shift of <cos theta> (mu+) |")
    print("|---|---|---|---|---|")
    for preset in PRESETS:
        share, where, sx, sc = bias(preset)
        print(f"| `{preset}` | {share:.3g} | {where} | {sx:+.3g} | {sc:+.3g} |")


if __name__ == "__main__":
    main()
