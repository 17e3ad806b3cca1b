"""Benchmark of event generation: Spectrum.sample and the C++ sampler against
evaluating the same spectrum's F and G at as many points, one core.

    python bench/sample.py [--events N] [--quick]

Needs kolvex installed (pip install .) and a C++ compiler ($CXX, else c++):
bench/sample.cpp is compiled here with the numerical sources, with the
library's flags.  Prints events per second, the cost ratios, the acceptance
and the fractions of negative weights.
"""
import argparse
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import kolvex_ufuncs
from kolvex_spectrum import Spectrum, _sample
from kolvex_spectrum._catalogue import FUNCTIONS
from timing import best

ROOT = pathlib.Path(__file__).resolve().parent.parent
M_E, M_MU, ALPHA = 0.51099895000, 105.6583755, 1 / 137.035999084
TWIN = {f.name: f.twin for f in FUNCTIONS}
SPECTRA = {
    "born+first": ("ffm0", "ffm1"),
    "second-order": ("ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1",
                     "fffi", "f3ns", "f3ss", "ffsp", "ffvp", "fahe"),
}
ALDP = 0.1


def physical(scale=1.0):
    """Standard Model parameters, x0 = 2r / (1 + r^2) rounded up (as bench/sample.cpp)."""
    r = M_E / M_MU
    return np.array([0.75, 0.0, 1.0, 0.75, r * r, math.log(1 / (r * r)),
                     scale * ALPHA / (2 * math.pi), 0.009672437155, 0.0, 0.0, 0.0])


def evaluate(terms, param, x):
    """F and G of the terms at x through the ufuncs: 2 calls per term."""
    f, g = np.zeros_like(x), np.zeros_like(x)
    for name in terms:
        args = (x, ALDP, param) if name == "ffsp" else (x, param)
        f += getattr(kolvex_ufuncs, name)(*args)
        g += getattr(kolvex_ufuncs, TWIN[name])(*args)
    return f, g


def python_section(n, repeats):
    print(f"Python, {n} events (seconds, best of {repeats}):")
    print(f"  {'spectrum':14s} {'F,G at n':>9s} {'sample n':>9s} {'ratio':>6s} {'events/s':>10s} "
          f"{'envelope':>9s}")
    param = physical()
    x = param[7] + (1 - param[7]) * np.random.default_rng(0).random(n)
    for name, terms in SPECTRA.items():
        s = Spectrum(param, terms, aldp=ALDP)
        _sample._ENVELOPES.clear()
        t0 = time.perf_counter()
        s.sample(1, rng=np.random.default_rng(0))
        t_env = time.perf_counter() - t0
        t_eval = best(lambda: evaluate(terms, param, x), repeats)
        rng = np.random.default_rng(1)
        t_sample = best(lambda: s.sample(n, charge=+1, rng=rng), repeats)
        print(f"  {name:14s} {t_eval:9.3f} {t_sample:9.3f} {t_sample / t_eval:6.2f} "
              f"{n / t_sample:10.3g} {t_env:9.4f}")


def negative_section(n):
    print(f"Fractions of weights -1 ({n} events, P = 1):")
    for scale in (1.0, 10.0, 20.0, 40.0):
        for name, terms in SPECTRA.items():
            s = Spectrum(physical(scale), terms, aldp=ALDP)
            fr = [np.mean(s.sample(n, polarization=1.0, charge=q, rng=np.random.default_rng(2))[2] < 0)
                  for q in (-1, +1)]
            print(f"  coupling x{scale:<4g} {name:14s} mu- {fr[0]:.3g}  mu+ {fr[1]:.3g}")


def cxx_section(n):
    cxx = os.environ.get("CXX", "c++")
    sources = sorted(str(p) for p in (ROOT / "kolvex").glob("*/*.cpp"))
    with tempfile.TemporaryDirectory() as tmp:
        exe = pathlib.Path(tmp) / "sample"
        subprocess.run([cxx, "-std=c++17", "-O3", "-DNDEBUG", "-ffp-contract=off", "-DKOLVEX_BUILDING",
                        f"-I{ROOT}", str(ROOT / "bench/sample.cpp"), *sources, "-o", str(exe)],
                       check=True)
        out = subprocess.run([str(exe), str(n)], check=True, capture_output=True, text=True).stdout
    print(f"C++, {n} events (ns per point or event, best of 5; mt19937_64):")
    print(f"  {'spectrum':14s} {'F,G':>7s} {'draw':>7s} {'batch':>7s} {'ratio':>6s} {'events/s':>10s} "
          f"{'acceptance':>10s}")
    for line in out.splitlines():
        name, ev, draw, batch, acc, _ = line.split()
        ev, draw, batch = float(ev), float(draw), float(batch)
        print(f"  {name:14s} {ev:7.1f} {draw:7.1f} {batch:7.1f} {draw / ev:6.2f} {1e9 / draw:10.3g} "
              f"{float(acc):10.4f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--events", type=int, default=10**6)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    n = 10**5 if args.quick else args.events
    repeats = 2 if args.quick else 5
    print(f"Python {sys.version.split()[0]}, NumPy {np.__version__}, one core")
    python_section(n, repeats)
    cxx_section(n)
    negative_section(n)


if __name__ == "__main__":
    main()
