"""The polylogarithm kernel: ddilog, spence, fspens, trilog and s12.

Accuracy against high-precision mpmath on every branch and its bounds, and a
result (in bounded time) for every double; the quoted values, bit for bit, are
in reference.txt."""
import math
import sys

import mpmath
import pytest

import kolvex
from helpers import call

mpmath.mp.dps = 40

INF = math.inf
NAN = math.nan
DMAX = sys.float_info.max
TINY = 5e-324                       # smallest subnormal
BELOW_HALF = 0.49999999999999994    # the double just below 0.5
Z3 = 1.2020569031595942


def li2(x):
    return mpmath.re(mpmath.polylog(2, mpmath.mpf(x)))


def li3(x):
    return mpmath.polylog(3, mpmath.mpf(x))


def s12_true(x):
    """S1,2 from its defining integral."""
    return mpmath.quad(lambda t: mpmath.log(1 - t) ** 2 / t, [0, mpmath.mpf(x)]) / 2


def test_dilogarithms_differ_in_the_last_bits():
    assert kolvex.ddilog(0.5) != kolvex.spence(0.5)
    assert kolvex.ddilog(0.5) == pytest.approx(kolvex.spence(0.5), rel=1e-15)


# (x, error kind, tolerance) for Li2, every row of the six-way reduction of
# ddilog and every range of spence, with their bounds.  Near 0 ddilog carries
# an absolute error of up to 2^-53 (measured 1.2e-16), 3e-16 above 1e-4.
ONE_UP = 1.0 + 2.0 ** -52
ONE_DOWN = 1.0 - 2.0 ** -53
TWO_DOWN = 2.0 - 2.0 ** -51
DDILOG_POINTS = [
    (1e-300, "abs", 1.5e-16), (1e-16, "abs", 1.5e-16), (-1e-8, "abs", 1.5e-16),
    (1e-4, "abs", 1.5e-16), (-1e-4, "abs", 1.5e-16),
    (1e-3, "abs", 3.5e-16), (-0.01, "abs", 3.5e-16), (0.09, "abs", 3.5e-16),
    (0.1, "rel", 2.5e-15), (0.3, "rel", 2.5e-15), (BELOW_HALF, "rel", 2.5e-15),
    (0.5, "rel", 2.5e-15), (0.75, "rel", 2.5e-15), (ONE_DOWN, "rel", 2.5e-15),
    (ONE_UP, "rel", 2.5e-15), (1.5, "rel", 2.5e-15), (TWO_DOWN, "rel", 2.5e-15),
    (2.0, "rel", 2.5e-15),
    (-0.1, "rel", 2.5e-15), (-0.5, "rel", 2.5e-15), (-1 + 2.0 ** -53, "rel", 2.5e-15),
    (-ONE_UP, "rel", 2.5e-15), (-1.5, "rel", 2.5e-15), (-2.0, "rel", 2.5e-15),
    (2.5, "abs", 5e-15), (12.5952, "abs", 5e-15), (50.0, "abs", 5e-15),
    (99.9, "abs", 5e-15), (-2.5, "abs", 5e-15), (-99.9, "abs", 5e-15),
    (100.0, "rel", 5e-16), (1e5, "rel", 5e-16), (1e300, "rel", 5e-16), (DMAX, "rel", 5e-16),
    (-100.0, "rel", 5e-16), (-1e5, "rel", 5e-16), (-1e300, "rel", 5e-16),
]
SPENCE_POINTS = [
    (1e-300, "rel", 5e-16), (1e-15, "rel", 5e-16), (0.25, "rel", 1e-15), (0.5, "rel", 1e-15),
    (0.5000000000000001, "rel", 3e-15), (0.6, "rel", 3e-15), (0.9, "rel", 3e-15),
    (ONE_DOWN, "rel", 3e-15), (1.0, "rel", 3e-15),
    (ONE_UP, "rel", 1e-15), (1.5, "rel", 1e-15), (2.0, "rel", 1e-15),
    (2.0000000000000004, "rel", 1e-15), (5.0, "rel", 1e-15), (12.5952, "abs", 1.5e-15),
    (30.0, "rel", 1e-15), (1e5, "rel", 1e-15), (1e300, "rel", 1e-15), (DMAX, "rel", 1e-15),
    (-1e-300, "rel", 5e-16), (-0.5, "rel", 1e-15), (-1.0, "rel", 1e-15),
    (-ONE_UP, "rel", 1e-15), (-10.0, "rel", 1e-15), (-1e100, "rel", 1e-15),
]


def error(value, true, kind):
    err = abs(mpmath.mpf(value) - true)
    return err / abs(true) if kind == "rel" else err


@pytest.mark.parametrize("x,kind,tol", DDILOG_POINTS)
def test_ddilog_against_li2(x, kind, tol):
    assert error(kolvex.ddilog(x), li2(x), kind) <= tol


@pytest.mark.parametrize("x,kind,tol", SPENCE_POINTS)
def test_spence_against_li2(x, kind, tol):
    assert error(kolvex.spence(x), li2(x), kind) <= tol


# Where x * x overflows (x < -1.3407807929942596e154) the logarithm of
# x^2 / (1 - x) is taken as a sum; the last double whose square is finite
# still takes the quotient.  Both sides must give the finite dilogarithm.
LAST_FINITE_SQUARE = -1.3407807929942596e154


@pytest.mark.parametrize("x", [
    LAST_FINITE_SQUARE, math.nextafter(LAST_FINITE_SQUARE, -INF),
    -1.35e154, -1e200, -1e300, -DMAX,
])
def test_spence_far_below_zero_is_finite(x):
    assert math.isfinite(LAST_FINITE_SQUARE * LAST_FINITE_SQUARE)
    assert error(kolvex.spence(x), li2(x), "rel") <= 5e-16


# Li3 and S1,2 on both halves of (0, 1), with the tolerances the single-
# precision table allows: near 0 the rounding of 1 - x limits the relative
# accuracy to about 1e-16 / x.
TRILOG_POINTS = [
    (1e-6, 1e-10), (1e-3, 1e-12), (0.1, 3e-11), (0.3, 5e-10), (BELOW_HALF, 1.6e-9),
    (0.5, 2e-15), (0.7, 2e-15), (0.9, 2e-15), (ONE_DOWN, 2e-15),
]
S12_POINTS = [
    (1e-6, "rel", 1e-10), (1e-3, "rel", 1.5e-13), (0.01, "rel", 2e-14), (0.05, "rel", 2.5e-15),
    (0.2, "rel", 2.5e-15), (BELOW_HALF, "rel", 2.5e-15),
    (0.5, "abs", 8.5e-10), (0.7, "abs", 1.5e-10), (0.9, "abs", 3e-12), (ONE_DOWN, "abs", 1e-15),
]


@pytest.mark.parametrize("x,tol", TRILOG_POINTS)
def test_trilog_against_li3(x, tol):
    assert error(kolvex.trilog(x), li3(x), "rel") <= tol


@pytest.mark.parametrize("x,kind,tol", S12_POINTS)
def test_s12_against_its_integral(x, kind, tol):
    assert error(kolvex.s12(x), s12_true(x), kind) <= tol


# Every function returns for every kind of double.  An expected value of
# None means a finite result; NaN means NaN.  fspens diverges to +inf for
# every x > 1; the reflection series of trilog and s12 clamp to 0 and zeta(3).
FINITE = None
TERMINATION = [
    ("ddilog", 0.0, -0.0), ("ddilog", TINY, 0.0), ("ddilog", -TINY, 0.0),
    ("ddilog", DMAX, FINITE), ("ddilog", -DMAX, FINITE),
    ("ddilog", INF, -INF), ("ddilog", -INF, -INF), ("ddilog", NAN, NAN),
    ("spence", -0.0, 0.0), ("spence", TINY, TINY), ("spence", -TINY, -TINY),
    ("spence", DMAX, FINITE), ("spence", -DMAX, FINITE),
    ("spence", INF, -INF), ("spence", -INF, NAN), ("spence", NAN, NAN),
    ("fspens", TINY, TINY), ("fspens", -TINY, -TINY), ("fspens", -DMAX, -DMAX),
    ("fspens", ONE_UP, INF), ("fspens", 2.0, INF), ("fspens", DMAX, INF),
    ("fspens", INF, INF), ("fspens", -INF, -INF), ("fspens", NAN, NAN),
    ("trilog", -0.0, 0.0), ("trilog", TINY, 0.0), ("trilog", -TINY, 0.0),
    ("trilog", DMAX, Z3), ("trilog", -DMAX, 0.0),
    ("trilog", INF, Z3), ("trilog", -INF, 0.0), ("trilog", NAN, Z3),
    ("s12", -0.0, 0.0), ("s12", TINY, 0.0), ("s12", -TINY, 0.0),
    ("s12", DMAX, Z3), ("s12", -DMAX, 0.0),
    ("s12", INF, Z3), ("s12", -INF, 0.0), ("s12", NAN, Z3),
]


@pytest.mark.parametrize("name,x,expected", TERMINATION)
def test_every_double_returns(name, x, expected):
    value = call(name, x)
    if expected is FINITE:
        assert math.isfinite(value)
    elif math.isnan(expected):
        assert math.isnan(value)
    else:
        assert value == expected
