"""What each order is worth: the shifts of the Michel parameters when the
"best" spectrum is fitted with less.

    python tools/order_table.py [--print] [--coarse]

Noise-free expectations of the "best" preset (Standard-Model Michel
parameters, aldp = 0, mu+ of polarization P = -1, so that P xi = -1) are
fitted with `kolvex_spectrum.fit.shifts` over the templates of each lower
preset and of "best" with one piece left out or changed: the fitted values
less the true ones are the shifts that the missing piece would cause.  Two
regions: the fiducial 0.36 < x < 0.95, 0.54 < |cos(theta)| < 0.96, and the
whole range (every bin from x0 to 1 whose expectation, the true one and the
model's at the optimum, is positive: `shifts` leaves the others out).  rho,
delta and P xi free with eta fixed at 0; a second fit frees eta too.  Each fit
converges to an EDM of 1e-12 at 10^10 decays.

The table is written into docs/physics.md between its markers (--print only
prints it; --coarse takes bins five times wider, a smoke run whose figures
are not for the docs).  --check fits four rows (one fiducial, three over the
whole range, each with eta fixed and free) again with iminuit on the
expectations themselves, integrated afresh at each point, and says whether
every printed digit agrees.  It takes a few seconds.
"""
import argparse
import pathlib
import sys

import numpy as np
from iminuit import Minuit

from kolvex_spectrum import PRESETS, Spectrum, physical_param
from kolvex_spectrum.fit import shifts

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "physics.md"
BEGIN = "<!-- order table: written by tools/order_table.py -->"
END = "<!-- end of order table -->"
POLARIZATION, CHARGE = -1.0, +1
BEST = PRESETS["best"]
PAIRS = ("fns0", "ffs0", "fns1", "ffs1", "fffi", "f3ns", "f3ss")
THIRD = ("ffl3", "f3ns", "f3ss")


def without(*names):
    return tuple(t for t in BEST if t not in names)


# (label, terms, aldp of the model); the data are "best" at aldp = 0.  The
# last row changes the data instead: ffl3 with L^3 in place of its (L - 1)^3
# (what soft exponentiation would have with fahe), fitted with "best".
MODELS = [
    ("`born`", PRESETS["born"], None),
    ("`first-order`", PRESETS["first-order"], None),
    ("`second-order` (`best` without " + ", ".join(f"`{t}`" for t in THIRD) + ")",
     PRESETS["second-order"], 0.0),
    ("`best` without the pairs (" + " ".join(PAIRS) + ")", without(*PAIRS), 0.0),
    ("`best` without `ffl3`", without("ffl3"), 0.0),
    ("`best` at `aldp` = +1", BEST, 1.0),
    ("`best` at `aldp` = -1", BEST, -1.0),
    ("`best` with `fff1` for `ffm1`", tuple("fff1" if t == "ffm1" else t for t in BEST), 0.0),
]


L_CUBED = "`best` fitted to `best` with L³ for `ffl3`'s (L − 1)³"


def edges(x0, coarse):
    step = 5 if coarse else 1
    x = np.concatenate([[x0], np.arange(step, 101, step) / 100])
    c = np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33 if not coarse else 9), [1.0]])
    return x, c


def regions(x, c):
    xm = 0.5 * (x[1:] + x[:-1])
    cm = np.abs(0.5 * (c[1:] + c[:-1]))
    fiducial = np.outer((xm > 0.36) & (xm < 0.95), (cm > 0.54) & (cm < 0.96))
    return {"fiducial": fiducial, "whole range": None}


FIXED = ("rho", "delta", "p_xi")
FREE = ("rho", "eta", "delta", "p_xi")


def fits(coarse=False):
    """(label, truth, fitted_with) of every row; the edges."""
    param = physical_param()
    x, c = edges(param[7], coarse)
    best = Spectrum(param, BEST, aldp=0.0)
    cubed = param.copy()
    cubed[5] += 1  # ffl3 reads L only as (L - 1)^3
    rows = [(label, best, Spectrum(param, terms, aldp=aldp)) for label, terms, aldp in MODELS]
    rows.append((L_CUBED, [Spectrum(param, without("ffl3"), aldp=0.0),
                           Spectrum(cubed, ["ffl3"])], best))
    return rows, x, c


def measure(coarse=False):
    rows, x, c = fits(coarse)
    out = []
    for label, truth, model in rows:
        for region, mask in regions(x, c).items():
            kw = dict(mask=mask, polarization=POLARIZATION, charge=CHARGE)
            fixed = shifts(truth, model, x, c, free=FIXED, **kw)
            free = shifts(truth, model, x, c, free=FREE, **kw)
            for d in (fixed, free):
                if not d.edm <= 1e-12:
                    raise RuntimeError(f"{label}, {region}: EDM {d.edm:.1e} above 1e-12")
            out.append((label, region, fixed, free))
    return out


def markdown(rows):
    lines = ["| fitted with | region | Δρ | Δξ | Δδ | Δη (η free) | Δρ (η free) | bins left out |",
             "|---|---|---|---|---|---|---|---|"]
    for label, region, fixed, free in rows:
        # Delta xi: the shift of P xi over P, the relative shift of xi.
        d_xi = fixed["p_xi"] / POLARIZATION
        left = int((~fixed.mask).sum()) if region == "whole range" else "—"
        lines.append(f"| {label} | {region} | {fixed['rho']:+.2e} | {d_xi:+.2e} "
                     f"| {fixed['delta']:+.2e} | {free['eta']:+.2e} | {free['rho']:+.2e} "
                     f"| {left} |")
    return "\n".join(lines)


def write(table):
    text = DOC.read_text()
    start, stop = text.index(BEGIN) + len(BEGIN), text.index(END)
    DOC.write_text(text[:start] + "\n" + table + "\n" + text[stop:])


# The rows the independent fit repeats (label index, region); each is fitted
# with eta fixed and free.
CHECKED = ((1, "fiducial"), (1, "whole range"), (3, "whole range"), (7, "whole range"))


def independent(truth, model, x, c, mask, free):
    """The shifts of one row from iminuit on the expectations themselves: the
    model's bins integrated afresh at each point (`Spectrum.integrate` of a
    spectrum rebuilt at the parameters, P xi scaling its whole G), not through
    the templates, `MichelModel` or `shifts`."""
    param = model.param.copy()
    s = -CHARGE
    width = np.diff(c)
    moment = 0.5 * np.diff(c * c)
    parts = truth if isinstance(truth, list) else [truth]
    n = sum(t.integrate(x, c, POLARIZATION, CHARGE) for t in parts)
    scale = 1e10 / np.abs(n).sum()
    n = (scale * n)[mask]

    def expected(norm, rho, eta, delta, p_xi):
        param[:4] = rho, eta, 1.0, delta
        f, g = Spectrum(param, tuple(model.terms), aldp=model.aldp).integrate(x)
        return norm * (np.outer(f, width) + s * p_xi * np.outer(g, moment))[mask]

    def cost(norm, rho, eta, delta, p_xi):
        mu = expected(norm, rho, eta, delta, p_xi)
        if not np.all(mu > 0):
            return np.inf
        r = (mu - n) / n
        # Twice the Poisson deviance, n (r - log(1 + r)) per bin, without the
        # cancellation of n log(n / mu) + mu - n.
        return 2.0 * float(np.sum(n * (r - np.log1p(r))))

    cost.errordef = 1.0
    rho, eta, xi, delta = model.param[:4]
    m = Minuit(cost, norm=scale, rho=rho, eta=eta, delta=delta, p_xi=POLARIZATION * xi)
    m.fixed["eta"] = "eta" not in free
    m.strategy = 2
    m.tol = 1e-6
    for _ in range(10):
        m.migrad()
        if m.valid and m.fmin.edm < 1e-9:
            break
    truth_xi = POLARIZATION * parts[0].param[2]
    return {"rho": m.values["rho"] - parts[0].param[0], "eta": m.values["eta"] - parts[0].param[1],
            "delta": m.values["delta"] - parts[0].param[3], "p_xi": m.values["p_xi"] - truth_xi}


def check(coarse=False):
    """The checked rows from `shifts` and from the independent fit, as printed;
    True where every printed digit agrees."""
    rows, x, c = fits(coarse)
    same = True
    for index, region in CHECKED:
        label, truth, model = rows[index]
        for free in (FIXED, FREE):
            mask = regions(x, c)[region]
            kw = dict(polarization=POLARIZATION, charge=CHARGE, free=free)
            d = shifts(truth, model, x, c, mask=mask, **kw)
            other = independent(truth, model, x, c, d.mask, free)
            a = " ".join(f"{d[k]:+.2e}" for k in free)
            b = " ".join(f"{other[k]:+.2e}" for k in free)
            same &= a == b
            print(f"{label} | {region} | {' '.join(free)}\n  shifts      {a}\n"
                  f"  independent {b}  {'agree' if a == b else 'DIFFER'}")
    return same


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--print", action="store_true", help="print the table, write nothing")
    ap.add_argument("--coarse", action="store_true", help="wider bins: a smoke run")
    ap.add_argument("--check", action="store_true",
                    help="four rows fitted again with iminuit on the expectations themselves")
    args = ap.parse_args(argv)
    if args.check:
        return 0 if check(args.coarse) else 1
    table = markdown(measure(args.coarse))
    print(table)
    if not (args.print or args.coarse):
        write(table)
        print(f"{DOC.relative_to(ROOT)} written", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
