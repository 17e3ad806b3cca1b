"""Linear templates: a call of Spectrum.templates' callable against rebuilding
the spectrum with physical_param and integrating it, and how closely the two
agree; a cost call of the fit of examples/fit.py with the templates' model
against the same likelihood rebuilding and integrating the spectrum (with
iminuit; left out without it).

    python bench/templates.py [--build DIR] [--quick]

Prints its section of docs/performance.md (bench/run.py writes the page).
DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON whose
modules are measured (default: the installed ones).
"""
import timeit

import numpy as np

from timing import run_alone, section, table, verdict

GOAL = 100
# (label, x edges from x0, cos(theta) edges): the fit example's bins, and
# coarser ones in cos(theta).
BINNINGS = (
    ("100 x 34 (examples/fit.py)", lambda x0: np.concatenate([[x0], np.arange(1, 101) / 100]),
     np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33), [1.0]])),
    ("70 x 12", lambda x0: np.linspace(0.3, 1.0, 71), np.linspace(-1.0, 1.0, 13)),
)
CALL = dict(rho=0.74, eta=0.01, xi=0.98, delta=0.76, polarization=-0.9)
# examples/fit.py's fiducial region: bin centres in x and |cos(theta)|.
FIT_X, FIT_COS = (0.36, 0.95), (0.54, 0.96)
FIT_EVENTS = 10**6  # "10^6" in FIT_PROSE

PROSE = """\
## Linear templates

`Spectrum.templates(edges, cos_edges, charge=+1)` builds the six basis tables
of the `best` spectrum (`aldp` = 0) once; a call with new Michel parameters
and polarization is one product of six coefficients with them.
`bench/templates.py` times that call against what it replaces, rebuilding the
spectrum with `physical_param(rho, eta, xi, delta)` and integrating it over
the same bins (best of {repeats} timeit runs). Goal: a call at least {goal}
times faster."""


def fit_call(ks, repeats, number):
    """Seconds of a cost call of examples/fit.py's fit (iminuit's extended
    binned likelihood over the 100 x 34 bins, its fiducial region fitted) with
    the templates' model, and with a model that rebuilds the spectrum and
    integrates it; the fitted bins and the two costs' relative difference."""
    try:
        from iminuit.cost import ExtendedBinnedNLL
    except ImportError:
        return None
    from kolvex_spectrum.fit import binned_nll

    _, x_edges, cos_edges = BINNINGS[0]
    param = ks.physical_param()
    edges = x_edges(param[7])
    t = ks.Spectrum(param, "best", aldp=0.0).templates(edges, cos_edges, charge=+1)
    x = 0.5 * (edges[1:] + edges[:-1])
    c = np.abs(0.5 * (cos_edges[1:] + cos_edges[:-1]))
    mask = np.outer((x > FIT_X[0]) & (x < FIT_X[1]), (c > FIT_COS[0]) & (c < FIT_COS[1]))
    expected = t(polarization=CALL["polarization"])
    n = np.round(FIT_EVENTS * expected / expected.sum())
    with_templates = binned_nll(t, n, mask=mask, polarization=CALL["polarization"])

    def rebuilt(xe, norm, rho, eta, delta, p_xi):
        # As examples/fit.py draws: xi = 1, polarization P xi.
        p = ks.physical_param(rho, eta, 1.0, delta)
        table = ks.Spectrum(p, "best", aldp=0.0).integrate(edges, cos_edges, p_xi, +1)
        cumulative = np.zeros((table.shape[0] + 1, table.shape[1] + 1))
        np.cumsum(table, axis=0, out=cumulative[1:, 1:])
        np.cumsum(cumulative[1:, 1:], axis=1, out=cumulative[1:, 1:])
        return norm * cumulative.ravel()

    without = ExtendedBinnedNLL(n, (edges, cos_edges), rebuilt)
    without.mask = mask
    args = (float(FIT_EVENTS), CALL["rho"], CALL["eta"], CALL["delta"],
            CALL["polarization"] * CALL["xi"])
    fast = min(timeit.repeat(lambda: with_templates(*args), number=number, repeat=repeats)) / number
    slow_number = max(1, number // 100)
    slow = min(timeit.repeat(lambda: without(*args), number=slow_number,
                             repeat=repeats)) / slow_number
    a, b = with_templates(*args), without(*args)
    return {"templates": fast, "rebuilt": slow, "bins": int(mask.sum()),
            "agree": abs(a - b) / abs(b)}


FIT_PROSE = """\
Templates save {lo:.0f} and {hi:.0f} times per template call here, but less
per fit call: a cost call of the fit of `examples/fit.py` (iminuit's
`ExtendedBinnedNLL` over the 100 x 34 bins, the {bins} of its fiducial region
fitted, a histogram of 10^6 expected events) takes {templates:.0f} µs with
the templates' model against {rebuilt:.0f} µs with a model that rebuilds the
spectrum and integrates it, {ratio:.1f} times: the likelihood's own work, the
same in both, stays (the two costs agree to {agree:.1e})."""


def measure(ks, quick=False):
    repeats = 3 if quick else 7
    number = 200 if quick else 2000
    param = ks.physical_param()
    rows = []
    for label, x_edges, cos_edges in BINNINGS:
        edges = x_edges(param[7])
        s = ks.Spectrum(param, "best", aldp=0.0)
        build = min(timeit.repeat(lambda: s.templates(edges, cos_edges, charge=+1),
                                  number=1, repeat=repeats))
        t = s.templates(edges, cos_edges, charge=+1)

        def direct():
            p = ks.physical_param(CALL["rho"], CALL["eta"], CALL["xi"], CALL["delta"])
            return ks.Spectrum(p, "best", aldp=0.0).integrate(edges, cos_edges,
                                                              CALL["polarization"], +1)

        call = min(timeit.repeat(lambda: t(**CALL), number=number, repeat=repeats)) / number
        rebuild = min(timeit.repeat(direct, number=max(1, number // 100),
                                    repeat=repeats)) / max(1, number // 100)
        want = direct()
        agree = float(np.abs(t(**CALL) - want).max() / np.abs(want).sum())
        rows.append((label, build, call, rebuild, agree))
    return {"repeats": repeats, "rows": rows, "fit": fit_call(ks, repeats, number // 10)}


def markdown(r):
    rows = []
    for label, build, call, rebuild, agree in r["rows"]:
        ratio = rebuild / call
        rows.append((label, f"{build * 1e3:.2f} ms", f"{call * 1e6:.1f} µs",
                     f"{rebuild * 1e6:.0f} µs", f"{ratio:.0f}", f"{agree:.1e}",
                     f">= {GOAL} ({verdict(ratio, GOAL, at_most=False)})"))
    speed = table(("bins (x by cos theta)", "basis, once", "call", "rebuild and integrate",
                   "speed-up", "largest difference / total", "goal"), rows)
    ratios = [rebuild / call for _, _, call, rebuild, _ in r["rows"]]
    fit = r.get("fit")
    fit_text = "" if fit is None else FIT_PROSE.format(
        lo=min(ratios), hi=max(ratios), bins=fit["bins"],
        templates=fit["templates"] * 1e6, rebuilt=fit["rebuilt"] * 1e6,
        ratio=fit["rebuilt"] / fit["templates"], agree=fit["agree"])
    return section(PROSE.format(repeats=r["repeats"], goal=GOAL), speed,
                   "The difference is the largest of a bin between the two tables, as a "
                   "fraction of the table's total magnitude (the integrator's tolerance is "
                   "1e-12 of it).", fit_text)


def main():
    run_alone(__doc__, "kolvex_spectrum", measure, markdown)


if __name__ == "__main__":
    main()
