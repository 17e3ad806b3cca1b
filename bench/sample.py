"""Event generation: Spectrum.sample and the C++ sampler against evaluating
the same spectrum's F and G at as many points, one core; the fractions of
negative weights.

    python bench/sample.py [--build DIR] [--events N] [--quick]

Prints its section of docs/performance.md (bench/run.py writes the page).
DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON whose
modules are measured (default: the installed ones).  bench/sample.cpp is
compiled here with the numerical sources, with the library's flags ($CXX,
else c++).
"""
import argparse
import math
import pathlib
import subprocess
import tempfile
import time

import numpy as np

from timing import (ALDP, SECOND_ORDER, best, compile_cxx, library_objects, section, table,
                    ufunc_sums, use_build, verdict)

M_E, M_MU, ALPHA = 0.51099895069, 105.6583755, 1 / 137.035999177
SPECTRA = {"born+first": ("ffm0", "ffm1"), "second-order": SECOND_ORDER}
LABELS = {"born+first": "`ffm0 ffm1`", "second-order": "second order, 15 terms"}
SCALES = (1.0, 10.0, 20.0, 40.0)
GOAL = 3

PROSE = """\
## Event generation

`Spectrum.sample(n)` draws (x, cos theta, weight) by accept-reject against an
envelope built from the bin integrals; the C++ `kolvex::Sampler`
(kolvex/sample.hpp) does the same with any uniform random bit generator.
`bench/sample.py` times `Spectrum.sample(n)` against evaluating the same
spectrum's F and G at n uniform points by `Spectrum.evaluate` (the fused
evaluation; the goal is judged against it) and through `kolvex_ufuncs` (two
ufunc calls per term, added up), and compiles `bench/sample.cpp` (with the library's flags)
for the same comparison in C++: `TermSet::sum` at n uniform points against
`Sampler` drawing n events with `std::mt19937_64`, one at a time (`draw`) and
into arrays (`batch`). Physical parameters, mu+, P = 1, `aldp` = 0.1, one
core, {n} events, best of {repeats}. Goal: drawing n events costs at most
{goal} times evaluating F and G at n points."""

PROSE_AFTER = """\
An event costs {per_event:.2f} evaluations (the acceptance is {acceptance:.3f})
plus four uniforms and an inversion. The Python method runs the same C++ loop
on the NumPy bit generator, without the interpreter lock, so that it costs what
the C++ sampler costs; the ufunc evaluation allocates and adds 2 arrays per
term. Per event the sampler can be cheaper than the evaluation at uniform
points: its points follow the spectrum, where the polylogarithms take their
cheaper branches.
Building the envelope, once per spectrum: {env_born:.1f} ms for `ffm0 ffm1`,
{env_second:.1f} ms for the 15 terms."""

PROSE_NEGATIVE = """\
Fractions of events with weight -1 ({n} events, P = 1; the coupling scaled
up to show where the corrected density turns negative, near x = 1):"""


def physical(scale=1.0):
    """Standard Model parameters, x0 = 2r / (1 + r^2) rounded up (as bench/sample.cpp)."""
    r = M_E / M_MU
    return np.array([0.75, 0.0, 1.0, 0.75, r * r, math.log(1 / (r * r)),
                     scale * ALPHA / (2 * math.pi), 0.00967243716, 0.0, 0.0, 0.0])


def python_part(ks, ku, n, repeats):
    from kolvex_spectrum._catalogue import FUNCTIONS

    twin = {f.name: f.twin for f in FUNCTIONS}
    param = physical()
    x = param[7] + (1 - param[7]) * np.random.default_rng(0).random(n)
    rows = {}
    for name, terms in SPECTRA.items():
        s = ks.Spectrum(param, terms, aldp=ALDP)   # its envelope built on first use
        t0 = time.perf_counter()
        s.sample(1, rng=np.random.default_rng(0))
        t_env = time.perf_counter() - t0
        t_ufuncs = best(lambda: ufunc_sums(ku, twin, terms, param, x), repeats)
        t_eval = best(lambda: s.evaluate(x), repeats)
        rng = np.random.default_rng(1)
        t_sample = best(lambda: s.sample(n, charge=+1, rng=rng), repeats)
        rows[name] = (t_ufuncs, t_eval, t_sample, t_env)
    return rows


def cxx_part(n):
    with tempfile.TemporaryDirectory() as tmp:
        exe = compile_cxx("sample.cpp", pathlib.Path(tmp) / "sample", "-DKOLVEX_BUILDING",
                          *library_objects(tmp))
        out = subprocess.run([str(exe), str(n)], check=True, capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        name, ev, draw, batch, acc, _ = line.split()
        rows[name] = (float(ev), float(draw), float(batch), float(acc))
    return rows


def negative_part(ks, n):
    rows = []
    for scale in SCALES:
        for name, terms in SPECTRA.items():
            s = ks.Spectrum(physical(scale), terms, aldp=ALDP)
            rows.append((scale, name, *(
                float(np.mean(s.sample(n, polarization=1.0, charge=q,
                                       rng=np.random.default_rng(2))[2] < 0)) for q in (-1, +1))))
    return rows


def measure(ks, ku, quick=False, events=10**6):
    n = 10**5 if quick else events
    repeats = 2 if quick else 5
    return {"n": n, "repeats": repeats, "python": python_part(ks, ku, n, repeats),
            "cxx": cxx_part(n), "negative_n": n // 5, "negative": negative_part(ks, n // 5)}


def rate(v):
    """Events per second as 7.5e6."""
    return f"{v:.2g}".replace("e+0", "e")


def power(n):
    e = round(math.log10(n))
    return f"10^{e}" if n == 10**e else str(n)


def markdown(r):
    n = r["n"]
    py_rows = []
    for name, (t_ufuncs, t_eval, t_sample, _) in r["python"].items():
        py_rows.append((LABELS[name], f"{t_ufuncs:.3f} s", f"{t_eval:.3f} s", f"{t_sample:.3f} s",
                        f"{t_sample / t_eval:.2f}",
                        rate(n / t_sample), f"<= {GOAL} ({verdict(t_sample / t_eval, GOAL)})"))
    cxx_rows = []
    for name, (ev, draw, batch, _) in r["cxx"].items():
        cxx_rows.append((LABELS[name], f"{ev:.0f} ns", f"{draw:.0f} ns", f"{batch:.0f} ns",
                         f"{draw / ev:.2f}", rate(1e9 / draw), f"<= {GOAL} ({verdict(draw / ev, GOAL)})"))
    acceptance = min(acc for *_, acc in r["cxx"].values())
    negative = table(("coupling", "spectrum", "mu-", "mu+"),
                     [(f"x {scale:g}", LABELS[name], f"{neg:.3g}", f"{pos:.3g}")
                      for scale, name, neg, pos in r["negative"]])
    return section(
        PROSE.format(n=power(n), repeats=r["repeats"], goal=GOAL),
        table(("spectrum", "F, G at n: ufuncs", "F, G at n: `evaluate`", "sample n", "sample / `evaluate`",
               "events/s", "goal"), py_rows),
        table(("spectrum", "F, G per point (C++)", "per event, draw", "per event, batch", "ratio",
               "events/s", "goal"), cxx_rows),
        PROSE_AFTER.format(per_event=1 / acceptance, acceptance=acceptance,
                           env_born=r["python"]["born+first"][-1] * 1e3,
                           env_second=r["python"]["second-order"][-1] * 1e3),
        PROSE_NEGATIVE.format(n=power(r["negative_n"]) if r["negative_n"] >= 10 else r["negative_n"]),
        negative)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=pathlib.Path)
    ap.add_argument("--events", type=int, default=10**6)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    if args.build:
        use_build(args.build.resolve())
    import kolvex_spectrum
    import kolvex_ufuncs

    print(markdown(measure(kolvex_spectrum, kolvex_ufuncs, args.quick, args.events)))


if __name__ == "__main__":
    main()
