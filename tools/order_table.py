"""What each order is worth: the shifts of the Michel parameters when the
"best" spectrum is fitted with less.

    python tools/order_table.py [--print] [--coarse]

Noise-free expectations of the "best" preset (Standard-Model Michel
parameters, aldp = 0, mu+ of polarization P = -1, so that P xi = -1) are
fitted with iminuit's extended binned likelihood over the templates of each
lower preset and of "best" with one piece left out or changed; the fitted
values less the true ones are the shifts that the missing piece would cause.
Two regions: the fiducial 0.36 < x < 0.95, 0.54 < |cos(theta)| < 0.96, and
the whole range (every bin whose expectation is positive: the bins below
x = 0.01 and a few below 0.02 at the largest |cos(theta)|, where the
second-order density is negative, are left out).  rho,
delta and P xi are free with eta fixed at 0; a second fit frees eta too.

The table is written into docs/physics.md between its markers (--print only
prints it; --coarse takes bins five times wider, a smoke run whose figures
are not for the docs).  It takes a few seconds.
"""
import argparse
import pathlib
import sys

import numpy as np
from iminuit import Minuit

from kolvex_spectrum import PRESETS, Spectrum, physical_param
from kolvex_spectrum.fit import binned_nll

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "physics.md"
BEGIN = "<!-- order table: written by tools/order_table.py -->"
END = "<!-- end of order table -->"
EVENTS = 1e10  # the expectation's scale: the fit's tolerance is far below the shifts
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


def regions(x, c, data):
    xm = 0.5 * (x[1:] + x[:-1])
    cm = np.abs(0.5 * (c[1:] + c[:-1]))
    fiducial = np.outer((xm > 0.36) & (xm < 0.95), (cm > 0.54) & (cm < 0.96))
    return {"fiducial": fiducial, "whole range": data > 0}


def shifts(templates, data, mask, free_eta):
    """The fitted rho, eta, xi, delta less the true ones."""
    m = Minuit(binned_nll(templates, data, mask=mask), norm=EVENTS, rho=0.75, eta=0.0,
               delta=0.75, p_xi=POLARIZATION)
    m.fixed["eta"] = not free_eta
    # Again from where it stopped until the EDM is met: the data are far from
    # the model in the lower presets, and the shifts need many digits.
    for _ in range(6):
        m.migrad()
        if m.valid and m.fmin.edm < 1e-6:
            break
    if not m.valid:
        raise RuntimeError(f"the fit did not converge:\n{m}")
    v = m.values
    return v["rho"] - 0.75, v["eta"], v["p_xi"] / POLARIZATION - 1.0, v["delta"] - 0.75


def measure(coarse=False):
    param = physical_param()
    x, c = edges(param[7], coarse)
    data = EVENTS * Spectrum(param, BEST, aldp=0.0).integrate(x, c, POLARIZATION, CHARGE)
    masks = regions(x, c, data)
    rows = []
    cubed = param.copy()
    cubed[5] += 1  # ffl3 reads L only as (L - 1)^3
    change = EVENTS * (Spectrum(cubed, ["ffl3"]).integrate(x, c, POLARIZATION, CHARGE)
                       - Spectrum(param, ["ffl3"]).integrate(x, c, POLARIZATION, CHARGE))
    fits = [(label, terms, aldp, data) for label, terms, aldp in MODELS]
    fits.append((L_CUBED, BEST, 0.0, data + change))
    for label, terms, aldp, n in fits:
        t = Spectrum(param, terms, aldp=aldp).templates(x, c, charge=CHARGE)
        for region, mask in masks.items():
            fixed = shifts(t, n, mask, free_eta=False)
            free = shifts(t, n, mask, free_eta=True)
            rows.append((label, region, fixed, free))
    return rows


def markdown(rows):
    lines = ["| fitted with | region | Δρ | Δξ | Δδ | Δη (η free) | Δρ (η free) |",
             "|---|---|---|---|---|---|---|"]
    for label, region, fixed, free in rows:
        d_rho, _, d_xi, d_delta = fixed
        lines.append(f"| {label} | {region} | {d_rho:+.2e} | {d_xi:+.2e} | {d_delta:+.2e} "
                     f"| {free[1]:+.2e} | {free[0]:+.2e} |")
    return "\n".join(lines)


def write(table):
    text = DOC.read_text()
    start, stop = text.index(BEGIN) + len(BEGIN), text.index(END)
    DOC.write_text(text[:start] + "\n" + table + "\n" + text[stop:])


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--print", action="store_true", help="print the table, write nothing")
    ap.add_argument("--coarse", action="store_true", help="wider bins: a smoke run")
    args = ap.parse_args(argv)
    table = markdown(measure(args.coarse))
    print(table)
    if not (args.print or args.coarse):
        write(table)
        print(f"{DOC.relative_to(ROOT)} written", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
