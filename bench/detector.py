"""Detector-level fits: one call of the binned likelihood over folded
templates against iminuit's poisson_chi2 on expectations computed beforehand.

    python bench/detector.py [--build DIR] [--quick]

Prints its section (markdown). DIR is a CMake build of the project with
-DKOLVEX_BUILD_PYTHON=ON whose modules are measured (default: the installed
ones).
"""
import timeit

import numpy as np

from timing import run_alone, section, table, verdict

GOAL = 2.0
# The fit example's binning: 100 x bins from x0 and 34 cos(theta) bins; and
# the detector example's momentum window.
CALL = dict(norm=1e6, rho=0.74, eta=0.0, delta=0.76, p_xi=-0.9)

PROSE = """\
## Detector-level fits

One call of `binned_nll`'s cost (iminuit's `ExtendedBinnedNLL` over
`MichelModel`) at new parameters, against iminuit's `poisson_chi2` on a table
of expectations of the same shape computed beforehand (best of {repeats}
timeit runs): the model's cumulative basis tables are formed once, so that
a call is one product of six coefficients with them.  With ``scale=True``
the folded tables are a Chebyshev series in the scale, evaluated per call.
Goal: a call with ``scale=False`` at most {goal} times `poisson_chi2`."""


def measure(ks, quick=False):
    from iminuit.cost import poisson_chi2

    from kolvex_spectrum.fit import binned_nll
    from kolvex_spectrum.response import Gaussian
    repeats = 3 if quick else 7
    number = 200 if quick else 2000
    s = ks.Spectrum(ks.physical_param(), "best", aldp=0.0)
    x0 = s.param[7]
    cases = (
        ("100 x 34, x", np.concatenate([[x0], np.arange(1, 101) / 100]), "x", None),
        ("100 x 34, momentum, Gaussian 1e-3", np.linspace(19.0, 53.5, 101), "momentum",
         Gaussian(1e-3)),
    )
    cos = np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33), [1.0]])
    rows = []
    for label, edges, variable, response in cases:
        t = s.templates(edges, cos, charge=+1, variable=variable)
        # Positive expectations (the corrected density dips below 0 next to x0).
        mu = np.maximum(1e6 * t(polarization=-0.9), 1.0)
        n = np.random.default_rng(1).poisson(mu).astype(float)
        flat_n, flat_mu = n.ravel(), mu.ravel()
        reference = min(timeit.repeat(lambda: poisson_chi2(flat_n, flat_mu), number=number,
                                      repeat=repeats)) / number
        for scale in (False, True) if response is not None else (False,):
            nll = binned_nll(t, n, response=response, scale=scale)
            args = dict(CALL, scale=1.0001) if scale else CALL
            values = tuple(args.values())
            call = min(timeit.repeat(lambda: nll(*values), number=number,
                                     repeat=repeats)) / number
            rows.append((label + (", scale fitted" if scale else ""), call, reference, scale))
    return {"repeats": repeats, "rows": rows}


def markdown(r):
    rows = []
    for label, call, reference, scale in r["rows"]:
        ratio = call / reference
        goal = "stated" if scale else f"<= {GOAL} ({verdict(ratio, GOAL, at_most=True)})"
        rows.append((label, f"{call * 1e6:.1f} µs", f"{reference * 1e6:.1f} µs",
                     f"{ratio:.2f}", goal))
    return section(PROSE.format(repeats=r["repeats"], goal=GOAL),
                   table(("bins", "cost call", "poisson_chi2", "ratio", "goal"), rows))


def main():
    run_alone(__doc__, "kolvex_spectrum", measure, markdown)


if __name__ == "__main__":
    main()
