"""Fit of the Michel parameters rho and delta to pseudo-data: the decay density
of polarized muons with the radiative corrections to second order,
histogrammed in the reduced energy x = E / W and in cos(theta), Poisson
fluctuated, and fitted back with iminuit.

    python -m pip install ".[fit]" && python examples/fit.py

Prints the fitted values with their uncertainties beside the true ones.
"""
import argparse
import sys

import numpy as np

from kolvex_spectrum import Spectrum, physical_param

# The Standard Model spectrum to second order: the Born spectrum and the
# first-order correction with the electron mass kept, the photonic second
# order, the pair terms of both families and their interference, the vacuum
# polarization and the exponentiated higher orders.  The soft-pair term ffsp
# is left out: it needs the logarithm aldp that an analysis fixes.
TERMS = ("ffm0", "ffm1", "ffl2", "fnl2", "fns0", "ffs0", "fns1", "ffs1", "fffi", "ffvp",
         "fahe")


def bin_contents(spectrum, x_edges, cos_edges, polarization, charge):
    """The decay density integrated over each (x, cos(theta)) bin, shape
    (len(x_edges) - 1, len(cos_edges) - 1)."""
    return spectrum.integrate(x_edges, cos_edges, polarization, charge)


class Model:
    """Expected bin contents for given rho and delta, scaled to a number of events."""

    def __init__(self, x_edges, cos_edges, polarization, charge, events):
        self.x_edges, self.cos_edges = x_edges, cos_edges
        self.polarization, self.charge, self.events = polarization, charge, events

    def __call__(self, rho, delta):
        spectrum = Spectrum(physical_param(rho=rho, delta=delta), TERMS)
        contents = bin_contents(spectrum, self.x_edges, self.cos_edges, self.polarization,
                                self.charge)
        return self.events * contents / contents.sum()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=float, default=1e8, help="events (default 1e8)")
    parser.add_argument("--x-bins", type=int, default=40, help="x bins on (0.3, 1) (default 40)")
    parser.add_argument("--cos-bins", type=int, default=10,
                        help="cos(theta) bins on (-1, 1) (default 10)")
    parser.add_argument("--polarization", type=float, default=-0.9,
                        help="muon polarization P (default -0.9)")
    parser.add_argument("--charge", type=int, choices=(-1, 1), default=1,
                        help="muon charge (default +1)")
    parser.add_argument("--rho", type=float, default=0.75, help="true rho (default 0.75)")
    parser.add_argument("--delta", type=float, default=0.75, help="true delta (default 0.75)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the pseudo-data (default 1)")
    args = parser.parse_args(argv)
    if args.events <= 0 or args.x_bins < 2 or args.cos_bins < 2:
        parser.error("--events must be positive, --x-bins and --cos-bins at least 2")
    try:
        from iminuit import Minuit
    except ImportError:
        print("iminuit is not installed. Install it with  python -m pip install \".[fit]\"",
              file=sys.stderr)
        return 2

    model = Model(np.linspace(0.3, 1.0, args.x_bins + 1), np.linspace(-1, 1, args.cos_bins + 1),
                  args.polarization, args.charge, args.events)
    data = np.random.default_rng(args.seed).poisson(model(args.rho, args.delta))

    def deviance(rho, delta):
        """-2 ln of the Poisson likelihood ratio of the data to the model."""
        mu = model(rho, delta)
        ratio = np.where(data > 0, data / mu, 1.0)
        return 2 * np.sum(mu - data + data * np.log(ratio))

    fit = Minuit(deviance, rho=0.7, delta=0.7)
    fit.errordef = Minuit.LEAST_SQUARES  # the deviance is -2 ln L
    fit.migrad()
    fit.hesse()
    if not fit.valid:
        print("the fit did not converge", file=sys.stderr)
        return 1
    print(f"{data.sum():.0f} events in {args.x_bins} x {args.cos_bins} bins, "
          f"P = {args.polarization}, charge {args.charge:+d}")
    print(f"{'':6} {'true':>8} {'fitted':>10} {'error':>9}")
    for name in ("rho", "delta"):
        print(f"{name:6} {getattr(args, name):8.4f} {fit.values[name]:10.5f} "
              f"{fit.errors[name]:9.5f}")
    print(f"deviance {fit.fval:.1f} for {data.size - 2} degrees of freedom")
    return 0


if __name__ == "__main__":
    sys.exit(main())
