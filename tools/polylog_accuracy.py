"""Measure the accuracy of the polylogarithms against 50-digit mpmath values.

For each function and domain it prints the peak and rms error (relative or
absolute, as the domain's row says) over pseudo-random points spread
log-uniformly (or uniformly) across the domain, bounds included.  These are
the figures in the header comments of kolvex/polylog/*.hpp.

    PYTHONPATH=build python tools/polylog_accuracy.py [--lib build/libkolvex.so] [-n 2000]

With --lib the native entry points of that library are measured through
ctypes instead of the kolvex module.  The reference values are Re Li2 and Li3
from mpmath.polylog, and S1,2(x) from the reflection formula
S1,2(x) = zeta(3) + ln(1 - x) Li2(1 - x) + ln(x) ln(1 - x)^2 / 2 - Li3(1 - x),
all in 50-digit arithmetic on the exact double argument.
"""
import argparse
import ctypes
import math

import mpmath
import numpy as np

mpmath.mp.dps = 50


def li2(x):
    return mpmath.re(mpmath.polylog(2, mpmath.mpf(x)))


def li3(x):
    return mpmath.polylog(3, mpmath.mpf(x))


def s12(x):
    x = mpmath.mpf(x)
    l1 = mpmath.log(1 - x)
    return (mpmath.zeta(3) + l1 * mpmath.polylog(2, 1 - x)
            + mpmath.log(x) * l1 ** 2 / 2 - mpmath.polylog(3, 1 - x))


# (function, reference, domain, lo, hi, spread, error kind).  The spread is
# uniform in x ("lin") or in ln|x| ("log"); "+-" measures both signs.  Where
# the function crosses zero (Re Li2 at x = 12.5952) the error is absolute.
DOMAINS = [
    ("ddilog", li2, "1e-16 <= |x| <= 1e-4", 1e-16, 1e-4, "log+-", "abs"),
    ("ddilog", li2, "1e-4 < |x| < 0.1", 1e-4, 0.1, "log+-", "abs"),
    ("ddilog", li2, "0.1 <= |x| <= 2", 0.1, 2.0, "lin+-", "rel"),
    ("ddilog", li2, "2 < |x| < 100", 2.0, 100.0, "log+-", "abs"),
    ("ddilog", li2, "100 <= |x| <= 1e300", 100.0, 1e300, "log+-", "rel"),
    ("spence", li2, "1e-300 <= |x| <= 0.5", 1e-300, 0.5, "log+-", "rel"),
    ("spence", li2, "0.5 < x <= 1", 0.5, 1.0, "lin", "rel"),
    ("spence", li2, "1 < x <= 2", 1.0, 2.0, "lin", "rel"),
    ("spence", li2, "2 < x <= 8", 2.0, 8.0, "lin", "rel"),
    ("spence", li2, "8 < x < 20 (zero at 12.5952)", 8.0, 20.0, "lin", "abs"),
    ("spence", li2, "20 <= x < 100", 20.0, 100.0, "log", "rel"),
    ("spence", li2, "100 <= x <= 1e300", 100.0, 1e300, "log", "rel"),
    ("spence", li2, "-1 <= x <= -0.5", -1.0, -0.5, "lin", "rel"),
    ("spence", li2, "-1.34e154 <= x <= -1", -1.0, -1.34e154, "log", "rel"),
    ("spence", li2, "-1e300 <= x <= -1.35e154", -1.35e154, -1e300, "log", "rel"),
    ("trilog", li3, "1e-6 <= x < 0.5", 1e-6, 0.49999999999999994, "log", "rel"),
    ("trilog", li3, "0.5 <= x < 1", 0.5, 0.9999999999999999, "lin", "rel"),
    ("s12", s12, "0.001 <= x < 0.05", 1e-3, 0.05, "log", "rel"),
    ("s12", s12, "0.05 <= x < 0.5", 0.05, 0.49999999999999994, "lin", "rel"),
    ("s12", s12, "0.5 <= x < 1", 0.5, 0.9999999999999999, "lin", "abs"),
]


def points(lo, hi, spread, n, rng):
    """n points of [lo, hi] including both ends; *+- adds their negatives."""
    r = np.concatenate(([0.0, 1.0], rng.random(n - 2)))
    if spread.startswith("log"):
        sign = math.copysign(1.0, lo)
        a, b = math.log(abs(lo)), math.log(abs(hi))
        xs = sign * np.exp(a + r * (b - a))
        xs[0], xs[1] = lo, hi
    else:
        xs = lo + r * (hi - lo)
    if spread.endswith("+-"):
        xs = np.concatenate((xs, -xs))
    return [float(x) for x in xs]


def native_functions(lib):
    so = ctypes.CDLL(lib)
    fns = {}
    for name in ("ddilog", "spence", "fspens", "trilog", "s12"):
        entry = getattr(so, name + "_")
        entry.restype = ctypes.c_double
        entry.argtypes = [ctypes.POINTER(ctypes.c_double)]
        fns[name] = lambda x, e=entry: e(ctypes.byref(ctypes.c_double(x)))
    return fns


def module_functions():
    import kolvex
    return {name: getattr(kolvex, name) for name in ("ddilog", "spence", "fspens", "trilog", "s12")}


def measure(fn, ref, xs, kind):
    errs = []
    for x in xs:
        true = ref(x)
        err = abs(mpmath.mpf(fn(x)) - true)
        errs.append(float(err / abs(true) if kind == "rel" else err))
    errs = np.array(errs)
    return errs.max(), math.sqrt(np.mean(errs ** 2))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--lib", help="measure this libkolvex.so through ctypes")
    ap.add_argument("-n", type=int, default=2000, help="points per domain (and sign)")
    args = ap.parse_args()
    fns = native_functions(args.lib) if args.lib else module_functions()
    rng = np.random.default_rng(20240601)
    print(f"{'function':8} {'domain':34} {'error':8} {'peak':>9} {'rms':>9}")
    for name, ref, label, lo, hi, spread, kind in DOMAINS:
        peak, rms = measure(fns[name], ref, points(lo, hi, spread, args.n, rng), kind)
        print(f"{name:8} {label:34} {kind:8} {peak:9.2g} {rms:9.2g}")


if __name__ == "__main__":
    main()
