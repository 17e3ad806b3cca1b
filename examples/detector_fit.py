"""Fit of the Michel parameters and the momentum scale at detector level.

Decay positrons of polarized mu+ are drawn from the spectrum with its
radiative corrections; their momenta are smeared with a Gaussian resolution
and miscalibrated by a scale, as a spectrometer measures them; they are
histogrammed in the measured momentum and cos(theta) and fitted, in a
fiducial region (an acceptance in |cos(theta)| and a momentum window), with
iminuit's extended binned likelihood over templates in momentum with the
resolution folded in exactly and the scale a free parameter: rho, delta,
P xi, the scale and the normalisation free, eta fixed.

    python -m pip install ".[fit]" && python examples/detector_fit.py
    python examples/detector_fit.py --toys 500 --events 1e6     # pulls of 500 toys

One toy prints the fitted values and their errors beside the true ones; more
print the mean and width of each parameter's pull, (fitted - true) / error,
with the standard errors of both, and whether they close: means within 3
standard errors of 0, widths within 1 +- 3 / sqrt(2 N).

The window must hold the end point of the spectrum (52.83 MeV/c): without it
the scale is degenerate with rho, delta and P xi (docs/physics.md).
"""
import argparse
import math
import sys

import numpy as np

from kolvex_spectrum import Spectrum, auxiliary_rng, momentum_from_x, physical_param
from kolvex_spectrum.response import Gaussian

# 0.5 MeV/c bins over the window, 0.05 in cos(theta) over the whole range:
# the fiducial region's edges fall on bin edges.
MOMENTUM_EDGES = np.linspace(19.0, 53.5, 70)
COS_EDGES = np.linspace(-1.0, 1.0, 41)
NAMES = ("rho", "delta", "p_xi", "scale")


def count(text):
    """A number of events >= 1: an integer, or an integral float such as 1e6."""
    try:
        value = float(text) if any(c in text for c in ".eE") else int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of events: {text!r}") from None
    if not (math.isfinite(value) and value >= 1 and value == int(value)):
        raise argparse.ArgumentTypeError(f"must be an integer >= 1, not {text}")
    return int(value)


def fiducial(cos_edges, cos_range, shape):
    """The bins whose |cos(theta)| centre lies in cos_range, every momentum bin."""
    c = np.abs(0.5 * (cos_edges[1:] + cos_edges[:-1]))
    return np.broadcast_to((c > cos_range[0]) & (c < cos_range[1]), shape)


def measured_histogram(spectrum, events, polarization, sigma, scale, seed):
    """Events drawn, their momenta smeared and scaled, histogrammed with their
    weights: iminuit's weighted form, (sums of weights, sums of squares)."""
    x, cos_theta, w = spectrum.sample(events, polarization=polarization, charge=+1, rng=seed,
                                      workers=-1)
    p = np.nan_to_num(momentum_from_x(x), nan=0.0)
    # The smearing's own stream of the toy's seed, none of its events' chunks'.
    z = auxiliary_rng(seed, "smearing").standard_normal(p.size)
    measured = scale * (1 + sigma * z) * p
    edges = (MOMENTUM_EDGES, COS_EDGES)
    n, _, _ = np.histogram2d(measured, cos_theta, edges, weights=w)
    n2, _, _ = np.histogram2d(measured, cos_theta, edges, weights=w * w)
    return np.stack([n, n2], axis=-1)


def fit_toy(cost_of, n, truth, minuit):
    """One toy's fit from starting values off the truth; the Minuit object."""
    m = minuit(cost_of(n), norm=float(n[..., 0].sum()) / 0.4, rho=truth["rho"] + 0.01,
               eta=0.0, delta=truth["delta"] - 0.01, p_xi=truth["p_xi"] * 0.98, scale=1.0)
    m.fixed["eta"] = True
    # First steps of the order of the errors: the scale's default, 1 % of it,
    # would be a hundred of its errors, beyond the end point's reach.
    m.errors["rho"] = m.errors["delta"] = m.errors["p_xi"] = 0.01
    m.errors["scale"] = 1e-4
    m.migrad()
    m.hesse()
    # The full Hessian may find the distance to the minimum (EDM) above the goal
    # where migrad's running estimate did not: on from there, with it.
    for _ in range(2):
        if m.valid:
            break
        m.migrad()
        m.hesse()
    return m


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=count, default=10**6,
                        help="decays per toy, drawn over the whole spectrum (default 1e6)")
    parser.add_argument("--toys", type=count, default=1, help="toys (default 1)")
    parser.add_argument("--polarization", type=float, default=-0.9,
                        help="muon polarization P (default -0.9)")
    parser.add_argument("--rho", type=float, default=0.75, help="true rho (default 0.75)")
    parser.add_argument("--delta", type=float, default=0.75, help="true delta (default 0.75)")
    parser.add_argument("--resolution", type=float, default=1e-3,
                        help="relative momentum resolution (default 1e-3)")
    parser.add_argument("--miscalibration", type=float, default=1e-4,
                        help="true scale less 1 (default 1e-4)")
    parser.add_argument("--cos-range", type=float, nargs=2, default=(0.5, 0.95),
                        help="fiducial |cos(theta)| (default 0.5 0.95)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the toys (default 1)")
    args = parser.parse_args(argv)
    if not abs(args.polarization) <= 1:
        parser.error("|P| must be at most 1")
    try:
        from iminuit import Minuit
        from iminuit.cost import ExtendedBinnedNLL
    except ImportError:
        print("iminuit is not installed. Install it with  python -m pip install \".[fit]\"",
              file=sys.stderr)
        return 2
    from kolvex_spectrum.fit import MichelModel, fisher

    spectrum = Spectrum(physical_param(rho=args.rho, delta=args.delta), "best", aldp=0.0)
    templates = spectrum.templates(MOMENTUM_EDGES, COS_EDGES, charge=+1, variable="momentum")
    shape = (len(MOMENTUM_EDGES) - 1, len(COS_EDGES) - 1)
    mask = fiducial(COS_EDGES, args.cos_range, shape)
    scale = 1.0 + args.miscalibration
    response = Gaussian(args.resolution)
    truth = {"rho": args.rho, "delta": args.delta, "p_xi": args.polarization, "scale": scale}
    # One model for every toy: the folded tables' series in the scale built once.
    model = MichelModel(templates, response=response, scale=True)

    def cost_of(n):
        nll = ExtendedBinnedNLL(n, (model.templates.edges, model.templates.cos_edges), model)
        nll.mask = mask
        return nll

    fits, failed = [], 0
    for seed in np.random.SeedSequence(args.seed).spawn(args.toys):
        n = measured_histogram(spectrum, args.events, args.polarization, args.resolution,
                               scale, seed)
        m = fit_toy(cost_of, n, truth, Minuit)
        if m.valid:
            fits.append(m)
        else:
            failed += 1
    # The decays that land in the table: its share of the whole density's
    # integral, 2 times that of F over x.
    folded = spectrum.templates(MOMENTUM_EDGES, COS_EDGES, charge=+1, variable="momentum",
                                response=Gaussian(args.resolution, scale=scale))
    share = folded(polarization=args.polarization).sum() / (
        2 * spectrum.integrate([spectrum.param[7], 1.0])[0].sum())
    names, cov = fisher(templates, args.events * share, mask=mask,
                        polarization=args.polarization, response=response,
                        free=("norm",) + NAMES, scale=scale)
    expected = dict(zip(names, np.sqrt(np.diag(cov))))
    print(f"{args.toys} toy{'s' * (args.toys > 1)} of {args.events} decays, best, mu+, "
          f"P = {args.polarization}; momentum resolution {args.resolution}, scale {scale}; "
          f"{MOMENTUM_EDGES[0]} to {MOMENTUM_EDGES[-1]} MeV/c, {args.cos_range[0]} < |cos| < "
          f"{args.cos_range[1]}, {int(mask.sum())} bins")
    if failed:
        print(f"{failed} fit{'s' * (failed > 1)} did not converge", file=sys.stderr)
    if not fits:
        return 1
    if args.toys == 1:
        m = fits[0]
        print(f"{'':6} {'true':>9} {'fitted':>10} {'error':>9} {'Fisher':>9}")
        for name in NAMES:
            print(f"{name:6} {truth[name]:9.5f} {m.values[name]:10.5f} {m.errors[name]:9.2e} "
                  f"{expected[name]:9.2e}")
        return 0
    k = len(fits)
    print(f"{'':6} {'true':>9} {'pull mean':>10} {'+-':>6} {'pull width':>10} {'+-':>6} "
          f"{'error':>9} {'Fisher':>9}")
    closed = True
    for name in NAMES:
        pulls = np.array([(m.values[name] - truth[name]) / m.errors[name] for m in fits])
        width = pulls.std(ddof=1) if k > 1 else float("nan")
        mean_error, width_error = 1 / math.sqrt(k), 1 / math.sqrt(2 * k)
        closed &= abs(pulls.mean()) < 3 * mean_error and abs(width - 1) < 3 * width_error
        error = np.mean([m.errors[name] for m in fits])
        print(f"{name:6} {truth[name]:9.5f} {pulls.mean():10.3f} {mean_error:6.3f} "
              f"{width:10.3f} {width_error:6.3f} {error:9.2e} {expected[name]:9.2e}")
    print("the pulls close" if closed else "the pulls do not close")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
