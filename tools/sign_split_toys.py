"""Toys where the density is negative: the sign-split likelihood closes.

    python tools/sign_split_toys.py [--toys N] [--events M] [--seed S] [--coupling K]

The first-order spectrum (`ffm0 ffm1`) at K times the coupling (default 40),
mu+ of polarization P = -1, whose density is negative over 17 % of its
events (x above 0.77 to 0.89, by cos(theta)): each toy draws M events
(default 10^6) with the seed S + toy, histograms them with their weights over
the whole range (x bins of 0.01 from x0, cos(theta) bins of 0.06 inside
|cos(theta)| < 0.96) and fits them with `binned_nll(..., split=True)`: norm,
rho, delta and P xi free, eta fixed at 0, from the templates' own
parameters.  It prints the failed fits and, per parameter, the mean and width
of the pulls (fitted - true) / error with their statistical errors (the norm
has none: a toy's number of events is fixed, not Poisson).
"""
import argparse
import math
import sys

import numpy as np
from iminuit import Minuit

from kolvex_spectrum import Spectrum, physical_param
from kolvex_spectrum.fit import binned_nll

POLARIZATION, CHARGE = -1.0, +1
TRUTH = {"rho": 0.75, "delta": 0.75, "p_xi": -1.0}


def setup(coupling=40.0):
    """The spectrum, its templates over the whole range and the norm per event."""
    param = physical_param()
    param[6] *= coupling
    spectrum = Spectrum(param, "first-order")
    edges = np.concatenate([[param[7]], np.arange(1, 101) / 100])
    cos_edges = np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33), [1.0]])
    templates = spectrum.templates(edges, cos_edges, charge=CHARGE)
    # The events are distributed as |density|: norm = events / its integral.
    split = binned_nll(templates, np.zeros(templates._shape + (2,)), polarization=POLARIZATION,
                       split=True)
    plus, minus = split.expectations((1.0, 0.75, 0.0, 0.75, POLARIZATION))
    return spectrum, templates, 1.0 / float(plus.sum() + minus.sum())


def toy(spectrum, templates, per_event, events, seed):
    """One toy's Minuit after migrad and hesse, and its cost."""
    h = spectrum.histogram(events, templates.edges, templates.cos_edges,
                           polarization=POLARIZATION, charge=CHARGE, rng=seed)
    n = np.stack([h.values(), h.variances()], axis=-1)
    cost = binned_nll(templates, n, polarization=POLARIZATION, split=True)
    # From the templates' own parameters, where every part holding events
    # expects some: the likelihood is 0 (the cost +inf) where the boundary has
    # moved past an event of the other sign.
    m = Minuit(cost, norm=float(n[..., 1].sum()) * per_event, rho=0.75, eta=0.0, delta=0.75,
               p_xi=POLARIZATION)
    m.fixed["eta"] = True
    m.migrad()
    m.hesse()
    return m, cost


def run(toys, events, seed, coupling=40.0):
    """The pulls of each parameter over the toys, and the number of failed fits."""
    spectrum, templates, per_event = setup(coupling)
    truth = TRUTH
    pulls = {name: [] for name in truth}
    failed = moved = 0
    for k in range(toys):
        m, cost = toy(spectrum, templates, per_event, events, seed + k)
        if not (m.valid and m.accurate):
            failed += 1
            continue
        moved += cost.frozen_rows_changing(m.values) > 0
        for name, value in truth.items():
            pulls[name].append((m.values[name] - value) / m.errors[name])
    return {name: np.array(v) for name, v in pulls.items()}, failed, moved


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--toys", type=int, default=100)
    ap.add_argument("--events", type=float, default=1e6)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--coupling", type=float, default=40.0)
    args = ap.parse_args(argv)
    events = int(args.events)
    pulls, failed, moved = run(args.toys, events, args.seed, args.coupling)
    print(f"{args.toys} toys of {events} events, {args.coupling:g} x the coupling, "
          f"seeds {args.seed} to {args.seed + args.toys - 1}: {failed} failed fits, "
          f"{moved} whose fitted density changes sign in a row kept in one part")
    print("parameter  mean  +-  width  +-")
    for name, p in pulls.items():
        k = len(p)
        print(f"{name:8s} {p.mean():+.3f} {p.std(ddof=1) / math.sqrt(k):.3f} "
              f"{p.std(ddof=1):.3f} {1 / math.sqrt(2 * k):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
