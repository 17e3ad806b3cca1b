"""Toys with the theory's uncertainties as nuisance parameters: they close, and
what they cost in sigma(rho).

    python tools/nuisance_toys.py [--toys N] [--events M] [--seed S]

The "best" spectrum (aldp = 0), mu+ of polarization P = -1, M decays a toy
(default 10^6) histogrammed with their weights in bins of 0.01 in x and 0.06
in cos(theta) and fitted in the fiducial region 0.36 < x < 0.95, 0.54 <
|cos(theta)| < 0.96 with the extended likelihood over the templates of
"best" and the five templates of `theory_nuisances` as nuisance parameters of
width 1: norm, rho, delta, P xi and the nuisances free, eta fixed at 0.  Each
toy draws the centres of the nuisances' constraints from N(0, 1) (the
constraints' own measurement, as a toy must), from the seed S + toy as well.
It prints the failed fits, per parameter the mean and width of the pulls
with their statistical errors, and sigma(rho) with the nuisances free over
sigma(rho) without, from the Fisher information (the constraints' 1 / width^2
added) at M and at 10^10 decays.
"""
import argparse
import math
import sys

import numpy as np
from iminuit import Minuit

from kolvex_spectrum import Spectrum, physical_param
from kolvex_spectrum.fit import binned_nll, theory_nuisances

POLARIZATION, CHARGE = -1.0, +1
TRUTH = {"rho": 0.75, "delta": 0.75, "p_xi": -1.0}


def setup():
    param = physical_param()
    spectrum = Spectrum(param, "best", aldp=0.0)
    edges = np.concatenate([[param[7]], np.arange(1, 101) / 100])
    cos_edges = np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33), [1.0]])
    templates = spectrum.templates(edges, cos_edges, charge=CHARGE)
    xm = 0.5 * (edges[1:] + edges[:-1])
    cm = np.abs(0.5 * (cos_edges[1:] + cos_edges[:-1]))
    mask = np.outer((xm > 0.36) & (xm < 0.95), (cm > 0.54) & (cm < 0.96))
    nuisances = theory_nuisances(edges, cos_edges, polarization=POLARIZATION, charge=CHARGE)
    return spectrum, templates, mask, nuisances


def inflation(templates, mask, nuisances, events):
    """sigma(rho) with the nuisances free over sigma(rho) without, from the
    Fisher information at `events` decays in the table."""
    tables = templates._tables
    coef = np.array((1.0, 0.75, 0.0, POLARIZATION, POLARIZATION, 0.75 * POLARIZATION))
    shape = coef @ tables
    norm = events / shape.sum()
    keep = mask.ravel()
    mu = norm * shape[keep]
    columns = [shape, norm * tables[1], norm * POLARIZATION * tables[5],
               norm * (tables[3] + tables[4] + 0.75 * tables[5])]
    columns += [norm * t.ravel() for t, _ in nuisances.values()]
    jac = np.array([c[keep] for c in columns])
    info = (jac / mu) @ jac.T
    k = len(nuisances)
    info[-k:, -k:] += np.diag([1 / w**2 for _, w in nuisances.values()])
    with_n = math.sqrt(np.linalg.inv(info)[1, 1])
    without = math.sqrt(np.linalg.inv(info[:-k, :-k])[1, 1])
    return with_n / without, without


def toy(spectrum, templates, mask, nuisances, events, seed):
    """One toy's Minuit after migrad and hesse, and the constraints' centres."""
    centres = np.random.default_rng(seed).normal(0.0, 1.0, len(nuisances))
    drawn = {name: (t, w, float(c)) for (name, (t, w)), c in zip(nuisances.items(), centres)}
    h = spectrum.histogram(events, templates.edges, templates.cos_edges,
                           polarization=POLARIZATION, charge=CHARGE, rng=seed)
    n = np.stack([h.values(), h.variances()], axis=-1)
    cost = binned_nll(templates, n, mask=mask, polarization=POLARIZATION, nuisances=drawn)
    start = dict(norm=float(n[..., 0].sum()), rho=0.75, eta=0.0, delta=0.75, p_xi=POLARIZATION)
    m = Minuit(cost, **start, **{name: 0.0 for name in nuisances})
    m.fixed["eta"] = True
    m.migrad()
    m.hesse()
    return m, dict(zip(nuisances, centres))


def run(toys, events, seed):
    spectrum, templates, mask, nuisances = setup()
    truth = dict(TRUTH, **{name: 0.0 for name in nuisances})
    pulls = {name: [] for name in truth}
    failed = 0
    for k in range(toys):
        m, _ = toy(spectrum, templates, mask, nuisances, events, seed + k)
        if not (m.valid and m.accurate):
            failed += 1
            continue
        for name, value in truth.items():
            pulls[name].append((m.values[name] - value) / m.errors[name])
    return {name: np.array(v) for name, v in pulls.items()}, failed


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--toys", type=int, default=100)
    ap.add_argument("--events", type=float, default=1e6)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args(argv)
    events = int(args.events)
    pulls, failed = run(args.toys, events, args.seed)
    print(f"{args.toys} toys of {events} events, seeds {args.seed} to "
          f"{args.seed + args.toys - 1}: {failed} failed fits")
    print("parameter  mean  +-  width  +-")
    for name, p in pulls.items():
        k = len(p)
        print(f"{name:20s} {p.mean():+.3f} {p.std(ddof=1) / math.sqrt(k):.3f} "
              f"{p.std(ddof=1):.3f} {1 / math.sqrt(2 * k):.3f}")
    _, templates, mask, nuisances = setup()
    for n in (events, 1e10):
        ratio, sigma = inflation(templates, mask, nuisances, n)
        print(f"sigma(rho) at {n:.0e} decays: {sigma:.3e} without the nuisances, "
              f"{ratio:.6f} times that with them free")
    return 0


if __name__ == "__main__":
    sys.exit(main())
