"""First-order corrections: ffl1, ggl1, fff1, ggg1 (mass only in the threshold
factor) and ffm1, ggm1 (mass kept in every term).  The range, the slots and
the power of the coupling are in test_contract.py, the quoted values in
reference.txt."""
import math

import pytest

import kolvex
import spectrum_mp
from helpers import P_MASS, P_MASSLESS, P_PHYS, call, with_slots

# The vector of the quoted values at x = 0.5: coupling 0.001, x0 = 0.1.
P_HALF = with_slots(P_MASSLESS, s7=0.001, s8=0.1)

MASSLESS = ["ffl1", "ggl1", "fff1", "ggg1"]
MASSIVE = ["ffm1", "ggm1"]


@pytest.mark.parametrize("aem2", [0.0, 0.01])
def test_leading_log_limit_at_small_x(aem2):
    # ffl1 -> c L (5/6) (1 + aem2)^4 and ggl1 -> -c L (1/6) (1 + aem2)^4.
    p = with_slots(P_MASSLESS, s5=aem2, s6=4.0, s7=0.3)
    fctr = (1 + aem2) ** 4
    assert call("ffl1", 1e-100, p) == pytest.approx(0.3 * 4.0 * 5 / 6 * fctr, rel=1e-14)
    assert call("ggl1", 1e-100, p) == pytest.approx(-0.3 * 4.0 / 6 * fctr, rel=1e-14)


@pytest.mark.parametrize("full, lead", [("fff1", "ffl1"), ("ggg1", "ggl1")])
@pytest.mark.parametrize("x", [0.12, 0.5, 0.83, 0.999])
@pytest.mark.parametrize("aem2, x0", [(0.0, 0.0), (0.02, 0.1)])
def test_complete_minus_leading_log_is_independent_of_alme(full, lead, x, aem2, x0):
    base = with_slots(P_HALF, s5=aem2, s8=x0)
    rest = []
    for alme in (0.0, 2.5, 10.0, 25.0):
        p = with_slots(base, s6=alme)
        a, b = call(full, x, p), call(lead, x, p)
        rest.append((a - b, max(abs(a), abs(b))))
    for diff, size in rest[1:]:
        assert diff == pytest.approx(rest[0][0], abs=1e-14 * size)


@pytest.mark.parametrize("x", [0.15, 0.5, 0.97])
def test_zero_alme_leaves_only_the_non_log_terms(x):
    p = with_slots(P_HALF, s6=0.0)
    assert call("ffl1", x, p) == 0.0
    assert call("ggl1", x, p) == 0.0
    assert call("fff1", x, p) != 0.0
    assert call("ggg1", x, p) != 0.0


@pytest.mark.parametrize("name", MASSLESS)
def test_finite_at_the_largest_double_below_one(name):
    assert math.isfinite(call(name, math.nextafter(1.0, 0.0), P_HALF))


@pytest.mark.parametrize("name", MASSIVE)
@pytest.mark.parametrize("x, below_threshold", [(0.1, True), (0.19, True), (0.5, False)])
def test_massive_below_threshold_is_nan(name, x, below_threshold):
    # aem2 = 0.01, x0 = 0: beta = 0 wherever x * 1.01 <= 0.2.
    got = call(name, x, with_slots(P_MASS, s5=0.01, s8=0.0))
    assert math.isnan(got) == below_threshold
    assert below_threshold or math.isfinite(got)


@pytest.mark.parametrize("name", MASSIVE)
@pytest.mark.parametrize("x", [1e-3, 0.2, 0.5, 0.99])
def test_massive_finite_without_mass(name, x):
    assert math.isfinite(call(name, x, with_slots(P_MASS, s5=0.0, s8=0.0)))


@pytest.mark.parametrize("name", MASSIVE)
@pytest.mark.parametrize("x", [1 - 1e-6, 1 - 1e-9, 1 - 1e-12])
def test_massive_keeps_its_digits_towards_one(name, x):
    # 1 - z + aem2 vanishes at x = 1; formed by subtraction it would lose
    # about 6 digits at 1 - 1e-12.  Measured against the same formula in
    # 40 digits, fed the library's own dilogarithms.
    want = getattr(spectrum_mp, name)(x, P_PHYS, spectrum_mp.DoublePolylogs(kolvex))
    assert call(name, x, P_PHYS) == pytest.approx(float(want), rel=1e-12)
