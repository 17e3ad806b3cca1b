"""Peak error of ddilog and of GSL's gsl_sf_dilog against 50-digit mpmath Li2,
on the benchmark's domains (absolute where Li2 is small or crosses zero).

    python accuracy.py LIBKOLVEX LIBGSL
"""
import ctypes
import math
import sys

import mpmath
import numpy as np

mpmath.mp.dps = 50

# (domain, lo, hi, uniform in ln|x|, error kind)
DOMAINS = [
    ("[-1e6, -100]", -100.0, -1e6, True, "rel"),
    ("[-100, -2]", -2.0, -100.0, True, "abs"),
    ("[-2, -1]", -2.0, -1.0, False, "rel"),
    ("[-1, -0.1]", -1.0, -0.1, False, "rel"),
    ("[-0.1, 0.1]", -0.1, 0.1, False, "abs"),
    ("[0.1, 0.5]", 0.1, 0.5, False, "rel"),
    ("[0.5, 1]", 0.5, 1.0, False, "rel"),
    ("[1, 2]", 1.0, 2.0, False, "rel"),
    ("[2, 100]", 2.0, 100.0, True, "abs"),
    ("[100, 1e6]", 100.0, 1e6, True, "rel"),
]


def main():
    kolvex = ctypes.CDLL(sys.argv[1])
    ddilog = kolvex.ddilog_
    ddilog.restype = ctypes.c_double
    ddilog.argtypes = [ctypes.POINTER(ctypes.c_double)]
    ctypes.CDLL("libgslcblas.so", mode=ctypes.RTLD_GLOBAL)
    gsl = ctypes.CDLL(sys.argv[2]).gsl_sf_dilog
    gsl.restype = ctypes.c_double
    gsl.argtypes = [ctypes.c_double]
    rng = np.random.default_rng(7)
    print(f"{'x':14} {'error':6} {'ddilog':>9} {'gsl_dilog':>10}")
    for label, lo, hi, log_spread, kind in DOMAINS:
        r = rng.random(1000)
        if log_spread:
            a, b = math.log(abs(lo)), math.log(abs(hi))
            xs = math.copysign(1.0, lo) * np.exp(a + r * (b - a))
        else:
            xs = lo + r * (hi - lo)
        peak = [0.0, 0.0]
        for x in map(float, xs):
            true = mpmath.re(mpmath.polylog(2, mpmath.mpf(x)))
            scale = abs(true) if kind == "rel" else 1
            for k, value in enumerate((ddilog(ctypes.byref(ctypes.c_double(x))), gsl(x))):
                peak[k] = max(peak[k], float(abs(mpmath.mpf(value) - true) / scale))
        print(f"{label:14} {kind:6} {peak[0]:9.2g} {peak[1]:10.2g}")


if __name__ == "__main__":
    main()
