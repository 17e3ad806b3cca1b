"""Born spectrum: fff0, ggg0 (massless) and ffm0, ggm0 (with electron-mass
terms).  The range guard and the slots are in test_contract.py, the quoted
values in reference.txt."""
import math

import pytest

import spectrum_mp
from helpers import P, call, with_slots

BORN = ("fff0", "ggg0", "ffm0", "ggm0")
GRID = [0.11, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95, 0.999]


def reference(name, x, param):
    """The formula in 40 digits, x^2 - x0^2 taken as the double it rounds to."""
    extra = {"double_pe2": True} if name in ("ffm0", "ggm0") else {}
    return float(getattr(spectrum_mp, name)(x, param, **extra))


@pytest.mark.parametrize("name", BORN)
@pytest.mark.parametrize("x", GRID)
def test_formula(name, x):
    assert call(name, x, P) == pytest.approx(reference(name, x, P), rel=1e-14)


@pytest.mark.parametrize("name", BORN)
def test_formula_just_inside_the_range(name):
    for x in (math.nextafter(P[7], 1.0), math.nextafter(1.0, 0.0)):
        expected = reference(name, x, P)
        assert expected != 0.0
        assert call(name, x, P) == pytest.approx(expected, rel=1e-13)


@pytest.mark.parametrize("aem2, factor", [(0.0, 1.0), (0.01, 1.01**4)])
def test_massive_forms_reduce_to_massless_at_x0_zero(aem2, factor):
    param = with_slots(P, s5=aem2, s8=0.0)
    for x in [i / 64 for i in range(1, 64)] + [1e-300, 0.999999]:
        for massive, massless in (("ffm0", "fff0"), ("ggm0", "ggg0")):
            expected = factor * call(massless, x, param)
            assert call(massive, x, param) == pytest.approx(expected, rel=1e-15, abs=1e-300)


def test_standard_michel_parameters(michel):
    for x in [i / 128 for i in range(1, 128)]:
        assert call("fff0", x, michel) == pytest.approx(x * x * (3 - 2 * x), rel=1e-15)
        assert call("ggg0", x, michel) == pytest.approx(x * x * (1 - 2 * x), rel=1e-15, abs=1e-16)


def test_negative_x0_below_the_mass_threshold_gives_nan():
    param = with_slots(P, s8=-0.5)
    for name in ("ffm0", "ggm0"):
        assert math.isnan(call(name, 0.1, param))
        assert not math.isnan(call(name, 0.6, param))
