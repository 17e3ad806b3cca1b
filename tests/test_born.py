"""Born spectrum: fff0, ggg0 (massless) and ffm0, ggm0 (with electron-mass
terms), and the range guard they share with every spectrum function."""
import math

import pytest
from mpmath import mp, mpf, sqrt

import kolvex
from helpers import with_slots

BORN = ("fff0", "ggg0", "ffm0", "ggm0")
# Distinct values in every slot the functions read, and in those they do not.
P = [0.8, 0.3, 0.9, 0.7, 0.01, 4.0, 0.05, 0.1, 0.0, 0.0, 0.0]
GRID = [0.11, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95, 0.999]


def reference(name, x, param):
    """The Born formulas in 40-digit arithmetic, the constants as stored.

    x^2 - x0^2 is taken as the double it rounds to: just above x0 it carries
    the whole rounding of the two squares."""
    mp.dps = 40
    pe2 = mpf(x * x - param[7] * param[7])
    x = mpf(x)
    rho, eta, xi, delta, aem2, _, _, x0 = (mpf(v) for v in param[:8])
    two9, one3, two3 = mpf(0.2222222222222222), mpf(0.3333333333333333), mpf(0.6666666666666666)
    if name == "fff0":
        return (x * (1 - x) + two9 * rho * (4 * x**2 - 3 * x)) * 6 * x
    if name == "ggg0":
        return -(one3 * xi * x * ((1 - x) + two3 * delta * (4 * x - 3)) * 6 * x)
    pe = sqrt(pe2)
    wac = 6 * (1 + aem2)**4 * pe
    if name == "ffm0":
        return (x * (1 - x) + two9 * rho * (4 * x**2 - 3 * x - x0**2) + eta * x0 * (1 - x)) * wac
    return -(one3 * xi * pe * ((1 - x) + two3 * delta * ((4 * x - 3) + sqrt(1 - x0**2) - 1)) * wac)


@pytest.mark.parametrize("name", BORN)
@pytest.mark.parametrize("x", GRID)
def test_formula(name, x):
    assert getattr(kolvex, name)(x, P) == pytest.approx(float(reference(name, x, P)), rel=1e-14)


@pytest.mark.parametrize("name", BORN)
def test_range_guard(name):
    f = getattr(kolvex, name)
    x0 = P[7]
    for x in (x0, 1.0, 0.0, -1.0, 2.0):
        r = f(x, P)
        assert r == 0.0 and math.copysign(1.0, r) == 1.0
    for x in (math.nextafter(x0, 1.0), math.nextafter(1.0, 0.0)):
        expected = float(reference(name, x, P))
        assert expected != 0.0
        assert f(x, P) == pytest.approx(expected, rel=1e-13)


@pytest.mark.parametrize("name", ("fff0", "ggg0"))
def test_massless_forms_ignore_eta_mass_log_and_coupling(name):
    f = getattr(kolvex, name)
    other = with_slots(P, s2=-5.0, s5=0.3, s6=123.0, s7=9.0, s9=1.0, s10=2.0, s11=3.0)
    lower = with_slots(P, s8=-0.5)
    for x in GRID:
        assert f(x, other) == f(x, P) == f(x, lower)


def test_eta_enters_ffm0_only():
    other = with_slots(P, s2=-5.0)
    for x in GRID:
        assert kolvex.ffm0(x, other) != kolvex.ffm0(x, P)
        for name in ("fff0", "ggg0", "ggm0"):
            assert getattr(kolvex, name)(x, other) == getattr(kolvex, name)(x, P)


@pytest.mark.parametrize("aem2, factor", [(0.0, 1.0), (0.01, 1.01**4)])
def test_massive_forms_reduce_to_massless_at_x0_zero(aem2, factor):
    param = with_slots(P, s5=aem2, s8=0.0)
    for x in [i / 64 for i in range(1, 64)] + [1e-300, 0.999999]:
        for massive, massless in (("ffm0", "fff0"), ("ggm0", "ggg0")):
            expected = factor * getattr(kolvex, massless)(x, param)
            assert getattr(kolvex, massive)(x, param) == pytest.approx(expected, rel=1e-15,
                                                                       abs=1e-300)


def test_standard_michel_parameters(michel):
    for x in [i / 128 for i in range(1, 128)]:
        assert kolvex.fff0(x, michel) == pytest.approx(x * x * (3 - 2 * x), rel=1e-15)
        assert kolvex.ggg0(x, michel) == pytest.approx(x * x * (1 - 2 * x), rel=1e-15, abs=1e-16)
    assert kolvex.fff0(0.5, with_slots(michel, s8=0.4)) == 0.5
    g = kolvex.ggg0(0.5, michel)
    assert g == 0.0 and math.copysign(1.0, g) == -1.0


def test_nan_inputs():
    for name in BORN:
        assert math.isnan(getattr(kolvex, name)(math.nan, P))
    nan_x0 = with_slots(P, s8=math.nan)
    for name in ("ffm0", "ggm0"):
        assert math.isnan(getattr(kolvex, name)(0.5, nan_x0))
    for name in ("fff0", "ggg0"):
        assert getattr(kolvex, name)(0.5, nan_x0) == getattr(kolvex, name)(0.5, P)


def test_negative_x0_below_the_mass_threshold_gives_nan():
    param = with_slots(P, s8=-0.5)
    for name in ("ffm0", "ggm0"):
        assert math.isnan(getattr(kolvex, name)(0.1, param))
        assert not math.isnan(getattr(kolvex, name)(0.6, param))
