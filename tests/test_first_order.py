"""First-order corrections: ffl1, ggl1, fff1, ggg1 (mass only in the threshold
factor) and ffm1, ggm1 (mass kept in every term)."""
import math
import pathlib
import sys

import pytest

import kolvex
from helpers import with_slots

# rho, eta, xi, delta, aem2, alme, coupling, x0, unused * 3
P_HALF = [0.75, 0.0, 1.0, 0.75, 0.0, 10.0, 0.001, 0.1, 0.0, 0.0, 0.0]
P_MASS = [0.75, 0.0, 1.0, 0.75, 0.001, 5.0, 1.0, 0.1, 0.0, 0.0, 0.0]
P_NOMASS = [0.75, 0.0, 1.0, 0.75, 0.0, 10.0, 1.0, 0.0, 0.0, 0.0, 0.0]

MASSLESS = ["ffl1", "ggl1", "fff1", "ggg1"]
MASSIVE = ["ffm1", "ggm1"]
ALL = MASSLESS + MASSIVE


def call(name, x, param):
    return getattr(kolvex, name)(x, param)


def assert_ulps(got, want, ulps=4):
    assert abs(got - want) <= ulps * math.ulp(want), (got, want)


@pytest.mark.parametrize(
    "name, x, param, want",
    [
        ("fff1", 0.5, P_HALF, 0.007578122168049673),
        ("ggg1", 0.5, P_HALF, -0.005142802089990518),
        # x -> 0 limits; evaluation order moves the last digit.
        ("ffl1", 1e-100, with_slots(P_NOMASS, s7=0.001), 0.008333333333333333),
        ("ggl1", 1e-100, with_slots(P_NOMASS, s7=0.001), -0.0016666666666666668),
    ],
)
def test_stated_values(name, x, param, want):
    assert_ulps(call(name, x, param), want)


@pytest.mark.parametrize("aem2", [0.0, 0.01])
def test_leading_log_limit_at_small_x(aem2):
    # ffl1 -> c L (5/6) (1 + aem2)^4 and ggl1 -> -c L (1/6) (1 + aem2)^4.
    p = with_slots(P_NOMASS, s5=aem2, s6=4.0, s7=0.3)
    fctr = (1 + aem2) ** 4
    assert call("ffl1", 1e-100, p) == pytest.approx(0.3 * 4.0 * 5 / 6 * fctr, rel=1e-14)
    assert call("ggl1", 1e-100, p) == pytest.approx(-0.3 * 4.0 / 6 * fctr, rel=1e-14)


# Away from x = 0.5, where spence(x) = spence(1 - x): the formulas evaluated in
# 40-digit arithmetic, rounded to 12 digits.
@pytest.mark.parametrize(
    "x, f, g",
    [
        (0.15, 3.66764840426e-3, -4.35621773274e-4),
        (0.7, -1.43183911620e-3, -5.85266959577e-3),
        (0.95, -3.55793524487e-2, 2.66389841349e-2),
    ],
)
def test_complete_away_from_half(x, f, g):
    assert call("fff1", x, P_HALF) == pytest.approx(f, rel=5e-12)
    assert call("ggg1", x, P_HALF) == pytest.approx(g, rel=5e-12)


@pytest.mark.parametrize(
    "param, x, f, g",
    [
        (P_MASS, 0.3, 1.764092086, -0.1948611719),
        (P_MASS, 0.6, 1.139339097, -1.664445789),
        (P_MASS, 0.9, -9.056465413, 4.690427903),
        (P_NOMASS, 0.3, 9.303090144, -2.153001287),
        (P_NOMASS, 0.6, 4.345923815, -6.512753949),
        (P_NOMASS, 0.9, -23.72202289, 11.62935323),
    ],
)
def test_massive_reference_table(param, x, f, g):
    assert call("ffm1", x, param) == pytest.approx(f, rel=5e-10)
    assert call("ggm1", x, param) == pytest.approx(g, rel=5e-10)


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


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("coupling", [0.0, 0.37, -2.0])
def test_proportional_to_coupling(name, coupling):
    base = P_MASS if name in MASSIVE else P_HALF
    for x in (0.25, 0.75):
        unit = call(name, x, with_slots(base, s7=1.0))
        assert call(name, x, with_slots(base, s7=coupling)) == pytest.approx(
            coupling * unit, rel=1e-15, abs=0.0
        )


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize(
    "slots",
    [
        dict(s1=-3.0, s2=7.0, s3=0.2, s4=11.0),
        dict(s9=1e300, s10=float("nan"), s11=-5.0),
    ],
)
def test_unread_slots_have_no_effect(name, slots):
    base = P_MASS if name in MASSIVE else P_HALF
    for x in (0.3, 0.8):
        assert call(name, x, with_slots(base, **slots)) == call(name, x, base)


@pytest.mark.parametrize("name", MASSIVE)
def test_massive_read_x0_only_in_the_range_guard(name):
    for x in (0.35, 0.8):
        assert call(name, x, with_slots(P_MASS, s8=0.3)) == call(name, x, P_MASS)


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("x", [0.1, 1.0, 0.05, -0.5, 1.5, math.inf, -math.inf])
def test_outside_the_range_is_plus_zero(name, x):
    got = call(name, x, P_MASS)  # x0 = 0.1
    assert got == 0.0 and math.copysign(1.0, got) == 1.0


@pytest.mark.parametrize("name", MASSLESS)
def test_finite_at_the_largest_double_below_one(name):
    assert math.isfinite(call(name, math.nextafter(1.0, 0.0), P_HALF))


@pytest.mark.parametrize("name", ALL)
def test_nan_x_gives_nan(name):
    assert math.isnan(call(name, math.nan, P_MASS))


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
    sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "tools"))
    try:
        import spectrum_mp
    finally:
        sys.path.pop(0)
    param = [0.75, 0, 1, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0, 0, 0]
    want = getattr(spectrum_mp, name)(x, param, spectrum_mp.DoublePolylogs(kolvex))
    assert call(name, x, param) == pytest.approx(float(want), rel=1e-12)
