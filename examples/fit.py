"""Fit of the Michel parameters to simulated muon decays, as an experiment does it.

Decay electrons of polarized muons are drawn as events from the spectrum with
its radiative corrections and histogrammed as they are drawn
(`Spectrum.histogram`) in the reduced energy x = E / W and in cos(theta), with
their weights (+1, or -1 where the corrected density is negative), and fitted
in a fiducial region with
iminuit's extended binned likelihood over the spectrum's linear templates:
rho, delta and P xi free (eta on request), the normalisation free.

    python -m pip install ".[fit]" && python examples/fit.py
    python examples/fit.py --toys 100 --events 1000000     # pulls of 100 toys

One toy prints the fitted values and their errors beside the true ones; more
print the mean and width of each parameter's pull, (fitted - true) / error.
"""
import argparse
import sys

import numpy as np

from kolvex_spectrum import PRESETS, Spectrum, physical_param

# x bins of 0.01 (the first from x0), cos(theta) bins of 0.06 inside
# |cos(theta)| < 0.96: the edges of the fiducial region fall on bin edges.
COS_EDGES = np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33), [1.0]])


def count(text):
    """A number of events or toys: an integer, or an integral float such as 1e6
    (as the command line kolvex-spectrum takes -n)."""
    try:
        value = float(text) if any(c in text for c in ".eE") else int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if not (np.isfinite(value) and value == int(value)):
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}")
    return int(value)


def x_edges(x0):
    return np.concatenate([[x0], np.arange(1, 101) / 100])


def fiducial(edges, cos_edges, x_range, cos_range):
    """The bins whose centres lie in x_range and |cos(theta)| in cos_range."""
    x = 0.5 * (edges[1:] + edges[:-1])
    c = np.abs(0.5 * (cos_edges[1:] + cos_edges[:-1]))
    in_x = (x > x_range[0]) & (x < x_range[1])
    in_c = (c > cos_range[0]) & (c < cos_range[1])
    return np.outer(in_x, in_c)


def fit_toy(templates, mask, spectrum, events, polarization, charge, seed, free_eta, minuit):
    """One toy: events drawn, histogrammed and fitted; the Minuit object."""
    from kolvex_spectrum.fit import binned_nll

    h = spectrum.histogram(events, templates.edges, templates.cos_edges,
                           polarization=polarization, charge=charge, rng=seed)
    # iminuit's weighted histogram: sums of weights and of squared weights.
    n = np.stack([h.values(), h.variances()], axis=-1)
    rho, eta, xi, delta = spectrum.param[:4]
    cost = binned_nll(templates, n, mask=mask, polarization=polarization)
    m = minuit(cost, norm=float(n[..., 0].sum()), rho=rho + 0.01,
               eta=eta, delta=delta - 0.01, p_xi=polarization * xi * 0.98)
    m.fixed["eta"] = not free_eta
    m.migrad()
    m.hesse()
    return m


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("--events", type=count, default=10**6,
                        help="events per toy (default 10^6; 1e6 is accepted)")
    parser.add_argument("--toys", type=count, default=1, help="toys (default 1)")
    parser.add_argument("--preset", choices=tuple(PRESETS), default="best",
                        help="the spectrum drawn and fitted (default best)")
    parser.add_argument("--aldp", type=float, default=0.0,
                        help="aldp of the soft-pair term (default 0)")
    parser.add_argument("--polarization", type=float, default=-0.9,
                        help="muon polarization P (default -0.9)")
    parser.add_argument("--charge", type=int, choices=(-1, 1), default=1,
                        help="muon charge (default +1)")
    parser.add_argument("--rho", type=float, default=0.75, help="true rho (default 0.75)")
    parser.add_argument("--eta", type=float, default=0.0, help="true eta (default 0)")
    parser.add_argument("--xi", type=float, default=1.0, help="true xi (default 1)")
    parser.add_argument("--delta", type=float, default=0.75, help="true delta (default 0.75)")
    parser.add_argument("--free-eta", action="store_true", help="fit eta as well")
    parser.add_argument("--x-range", type=float, nargs=2, default=(0.36, 0.95),
                        help="fiducial x (default 0.36 0.95)")
    parser.add_argument("--cos-range", type=float, nargs=2, default=(0.54, 0.96),
                        help="fiducial |cos(theta)| (default 0.54 0.96)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the toys (default 1)")
    args = parser.parse_args(argv)
    if args.events < 1 or args.toys < 1:
        parser.error("--events and --toys must be at least 1")
    if not abs(args.polarization * args.xi) <= 1:
        parser.error("|P xi| must be at most 1")
    try:
        from iminuit import Minuit
    except ImportError:
        print("iminuit is not installed. Install it with  python -m pip install \".[fit]\"",
              file=sys.stderr)
        return 2

    # The corrections' G is that of xi = 1: a spectrum of xi != 1 is drawn as
    # xi = 1 with polarization P xi, which is what the fit measures.
    p_xi = args.polarization * args.xi
    param = physical_param(rho=args.rho, eta=args.eta, xi=1.0, delta=args.delta)
    spectrum = Spectrum(param, args.preset, aldp=args.aldp)
    templates = spectrum.templates(x_edges(param[7]), COS_EDGES, charge=args.charge)
    mask = fiducial(templates.edges, templates.cos_edges, args.x_range, args.cos_range)
    names = ["rho", "delta", "p_xi"] + ["eta"] * args.free_eta
    truth = {"rho": args.rho, "eta": args.eta, "delta": args.delta, "p_xi": p_xi}

    fits, failed = [], 0
    for seed in np.random.SeedSequence(args.seed).spawn(args.toys):
        m = fit_toy(templates, mask, spectrum, args.events, p_xi, args.charge, seed,
                    args.free_eta, Minuit)
        if m.valid:
            fits.append(m)
        else:
            failed += 1
    print(f"{args.toys} toy{'s' * (args.toys > 1)} of {args.events} events, {args.preset}, "
          f"P xi = {p_xi}, charge {args.charge:+d}; fiducial {args.x_range[0]} < x < "
          f"{args.x_range[1]}, {args.cos_range[0]} < |cos| < {args.cos_range[1]}, "
          f"{int(mask.sum())} bins")
    if failed:
        print(f"{failed} fit{'s' * (failed > 1)} did not converge", file=sys.stderr)
    if not fits:
        return 1
    if args.toys == 1:
        m = fits[0]
        print(f"{'':6} {'true':>8} {'fitted':>10} {'error':>9}")
        for name in names:
            print(f"{name:6} {truth[name]:8.4f} {m.values[name]:10.5f} {m.errors[name]:9.5f}")
        print(f"-2 ln L {m.fval:.1f} for {int(mask.sum()) - m.nfit} degrees of freedom")
        return 0
    print(f"{'':6} {'true':>8} {'pull mean':>10} {'pull width':>10} {'error':>9}")
    for name in names:
        pulls = np.array([(m.values[name] - truth[name]) / m.errors[name] for m in fits])
        error = np.mean([m.errors[name] for m in fits])
        width = pulls.std(ddof=1) if len(pulls) > 1 else float("nan")
        print(f"{name:6} {truth[name]:8.4f} {pulls.mean():10.3f} {width:10.3f} {error:9.5f}")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
