"""Linear templates: a call of Spectrum.templates' callable against rebuilding
the spectrum with physical_param and integrating it, and how closely the two
agree.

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

PROSE = """\
## Linear templates

`Spectrum.templates(edges, cos_edges, charge=+1)` builds the six basis tables
of the `best` spectrum (`aldp` = 0) once; a call with new Michel parameters
and polarization is one product of six coefficients with them.
`bench/templates.py` times that call against what it replaces, rebuilding the
spectrum with `physical_param(rho, eta, xi, delta)` and integrating it over
the same bins (best of {repeats} timeit runs). Goal: a call at least {goal}
times faster."""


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
    return {"repeats": repeats, "rows": rows}


def markdown(r):
    rows = []
    for label, build, call, rebuild, agree in r["rows"]:
        ratio = rebuild / call
        rows.append((label, f"{build * 1e3:.2f} ms", f"{call * 1e6:.1f} µs",
                     f"{rebuild * 1e6:.0f} µs", f"{ratio:.0f}", f"{agree:.1e}",
                     f">= {GOAL} ({verdict(ratio, GOAL, at_most=False)})"))
    speed = table(("bins (x by cos theta)", "basis, once", "call", "rebuild and integrate",
                   "speed-up", "largest difference / total", "goal"), rows)
    return section(PROSE.format(repeats=r["repeats"], goal=GOAL), speed,
                   "The difference is the largest of a bin between the two tables, as a "
                   "fraction of the table's total magnitude (the integrator's tolerance is "
                   "1e-12 of it).")


def main():
    run_alone(__doc__, "kolvex_spectrum", measure, markdown)


if __name__ == "__main__":
    main()
