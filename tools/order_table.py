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
are not for the docs), with the same shifts in units of the statistical error
at 10^10 decays (from `fit.fisher`), and a second table: the linear response
of rho, xi and delta to each row's data through a Gaussian resolution of
1e-3 (relative), with the energy scale fixed and free (--scale prints it
alone).  --check fits four rows (one fiducial, three over the
whole range, each with eta fixed and free) again with iminuit on the
expectations themselves, integrated afresh at each point, and says whether
every printed digit agrees.  The order table takes a few seconds, the
energy-scale table a minute.
"""
import argparse
import pathlib
import sys

import numpy as np
from iminuit import Minuit

from kolvex_spectrum import PRESETS, Spectrum, physical_param
from kolvex_spectrum.fit import MichelModel, fisher, shifts
from kolvex_spectrum.response import Gaussian

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "physics.md"
BEGIN = "<!-- order table: written by tools/order_table.py -->"
END = "<!-- end of order table -->"
SCALE_BEGIN = "<!-- scale table: written by tools/order_table.py -->"
SCALE_END = "<!-- end of scale table -->"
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
DECAYS = 1e10  # the statistical errors: 10^10 decays in the table, the region's share fitted
RESOLUTION = 1e-3  # the Gaussian response of the energy-scale columns (relative)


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
            out.append((label, region, fixed, free, errors(x, c, fixed.mask, free.mask)))
    return out


def errors(x, c, mask_fixed, mask_free):
    """The statistical errors of the fitted parameters at 10^10 decays in the
    table, from the Fisher information of "best" over each fit's bins."""
    t = Spectrum(physical_param(), BEST, aldp=0.0).templates(x, c, charge=CHARGE)
    out = {}
    for key, free, mask in (("fixed", FIXED, mask_fixed), ("free", FREE, mask_free)):
        names, cov = fisher(t, DECAYS, mask=mask, free=("norm",) + free,
                            polarization=POLARIZATION)
        out[key] = dict(zip(names, np.sqrt(np.diag(cov))))
    return out


def linear_response(truth, model, x, c, mask, with_scale):
    """The linear response of rho, delta and P xi (eta fixed) to the data of
    `truth` fitted with `model`, both through a Gaussian response of
    RESOLUTION, with the energy scale fixed or free: one Newton step from the
    model's own parameters, (J^T W J)^-1 J^T W (n - mu)."""
    response = Gaussian(RESOLUTION)
    parts = truth if isinstance(truth, list) else [truth]
    n = sum(np.asarray(t.templates(x, c, charge=CHARGE, response=response)(
        polarization=POLARIZATION)) for t in parts).ravel()
    t = model.templates(x, c, charge=CHARGE, response=response)
    m = MichelModel(t, scale=True)
    cw = np.repeat(t._cos_weights, 3, axis=0)
    C, dC = m._fold.series(1.0)
    tables = np.einsum("kx,kc->kxc", np.diff(C, axis=1), cw).reshape(6, -1)
    d_tables = np.einsum("kx,kc->kxc", np.diff(dC, axis=1), cw).reshape(6, -1)
    p = POLARIZATION
    coef = np.array((1.0, 0.75, 0.0, p, p, 0.75 * p))
    mu = coef @ tables
    keep = (mask.ravel() if mask is not None else np.ones(mu.size, bool)) & (mu > 0) & (n > 0)
    norm = n[keep].sum() / mu[keep].sum()
    columns = [mu, norm * tables[1], norm * p * tables[5],
               norm * (tables[3] + tables[4] + 0.75 * tables[5])]
    if with_scale:
        columns.append(norm * (coef @ d_tables))
    jac = np.array([col[keep] for col in columns])
    w = 1.0 / (norm * mu[keep])
    step = np.linalg.solve((jac * w) @ jac.T, (jac * w) @ (n[keep] - norm * mu[keep]))
    return {"rho": step[1], "delta": step[2], "p_xi": step[3]}


def scale_inflation(coarse=False):
    """Per row and region, the linear-response shifts with the scale fixed and
    free."""
    rows, x, c = fits(coarse)
    out = []
    for label, truth, model in rows[2:]:
        for region, mask in regions(x, c).items():
            fixed = linear_response(truth, model, x, c, mask, False)
            free = linear_response(truth, model, x, c, mask, True)
            out.append((label, region, fixed, free))
    return out


def markdown_scale(rows):
    lines = ["| fitted with | region | Δρ, scale fixed → free | Δξ | Δδ |", "|---|---|---|---|---|"]
    for label, region, fixed, free in rows:
        cells = [f"{fixed[k] / (POLARIZATION if k == 'p_xi' else 1):+.2e} → "
                 f"{free[k] / (POLARIZATION if k == 'p_xi' else 1):+.2e}"
                 for k in ("rho", "p_xi", "delta")]
        lines.append(f"| {label} | {region} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def markdown(rows):
    lines = ["| fitted with | region | Δρ | Δξ | Δδ | Δη (η free) | Δρ (η free) | bins left out |",
             "|---|---|---|---|---|---|---|---|"]
    units = ["| fitted with | region | Δρ / σ | Δξ / σ | Δδ / σ | Δη / σ (η free) "
             "| Δρ / σ (η free) |", "|---|---|---|---|---|---|---|"]
    for label, region, fixed, free, sigma in rows:
        # Delta xi: the shift of P xi over P, the relative shift of xi.
        d_xi = fixed["p_xi"] / POLARIZATION
        left = int((~fixed.mask).sum()) if region == "whole range" else "—"
        lines.append(f"| {label} | {region} | {fixed['rho']:+.2e} | {d_xi:+.2e} "
                     f"| {fixed['delta']:+.2e} | {free['eta']:+.2e} | {free['rho']:+.2e} "
                     f"| {left} |")
        f, e = sigma["fixed"], sigma["free"]
        units.append(f"| {label} | {region} | {fixed['rho'] / f['rho']:+.2f} "
                     f"| {d_xi / (f['p_xi'] / abs(POLARIZATION)):+.2f} | {fixed['delta'] / f['delta']:+.2f} "
                     f"| {free['eta'] / e['eta']:+.2f} | {free['rho'] / e['rho']:+.2f} |")
    best = [r for r in rows if r[1] == "fiducial"][0][4], [r for r in rows if r[1] != "fiducial"][0][4]
    note = []
    for region, sigma in zip(("fiducial", "whole range"), best):
        f, e = sigma["fixed"], sigma["free"]
        note.append(f"{region}: σ(ρ) = {f['rho']:.2e}, σ(ξ) = {f['p_xi'] / abs(POLARIZATION):.2e}, "
                    f"σ(δ) = {f['delta']:.2e}; η free σ(η) = {e['eta']:.2e}, "
                    f"σ(ρ) = {e['rho']:.2e}")
    return ("\n".join(lines) + "\n\nThe same shifts in units of the statistical error at "
            "10^10 decays (" + "; ".join(note) + "):\n\n" + "\n".join(units))


def write(table, begin=BEGIN, end=END):
    text = DOC.read_text()
    start, stop = text.index(begin) + len(begin), text.index(end)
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
    ap.add_argument("--scale", action="store_true",
                    help="print the linear response with the energy scale fixed and free, "
                         "write nothing")
    ap.add_argument("--check", action="store_true",
                    help="four rows fitted again with iminuit on the expectations themselves")
    args = ap.parse_args(argv)
    if args.check:
        return 0 if check(args.coarse) else 1
    if args.scale:
        print(markdown_scale(scale_inflation(args.coarse)))
        return 0
    table = markdown(measure(args.coarse))
    print(table)
    if not (args.print or args.coarse):
        scale = markdown_scale(scale_inflation())
        print(scale)
        write(table)
        write(scale, SCALE_BEGIN, SCALE_END)
        print(f"{DOC.relative_to(ROOT)} written", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
