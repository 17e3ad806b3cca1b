"""Pair corrections at leading and next order: fns0, gns0, ffs0, ggs0 and
fns1, gns1, ffs1, ggs1."""
import math

import pytest

import kolvex
from helpers import with_slots

LEADING = ("fns0", "gns0", "ffs0", "ggs0")
NEXT = ("fns1", "gns1", "ffs1", "ggs1")
ALL = LEADING + NEXT
# Power of param(6) each family carries.
ALME_POWER = {**{n: 2 for n in LEADING}, **{n: 1 for n in NEXT}}

P_MASS = [0.75, 0, 1, 0.75, 0.001, 5, 1, 0.1, 0, 0, 0]
P_ZERO = [0.75, 0, 1, 0.75, 0, 10, 1, 0, 0, 0, 0]
UNIT = [0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0]


def call(name, x, param):
    return getattr(kolvex, name)(x, param)


def table(param, rows, names):
    return [
        pytest.param(name, param, x, value, id=f"{name}-x{x}-L{param[5]:g}")
        for x, values in rows.items()
        for name, value in zip(names, values)
    ]


REFERENCE = (
    table(P_MASS, {
        0.3: (11.8744128204, -3.09289465178, 8.04089064024, -3.52379970769),
        0.6: (5.29037672399, -7.98900586671, 1.41805431381, -0.84307308134),
        0.9: (-24.2991953877, 11.4696737134, 0.0666204540285, -0.0583101481629),
    }, LEADING)
    + table(P_ZERO, {
        0.3: (50.3788669674, -13.1220406906, 34.114609791, -14.9502160131),
        0.5: (38.8888888889, -27.7777777778, 10.4878800916, -5.55555555556),
        0.6: (21.4616851075, -32.4093230366, 5.75267825643, -3.42012864836),
        0.9: (-97.8023748336, 46.1645461854, 0.268142155019, -0.234693819127),
    }, LEADING)
    + table(P_MASS, {
        0.3: (-30.6438544567, 6.91629250948, -16.3885925706, 7.82754680983),
        0.6: (-22.7095446944, 22.906439784, -3.05500836143, 1.89857824907),
        0.9: (43.3687178048, -10.4926611402, -0.177832740543, 0.156993815381),
    }, NEXT)
    + table(P_ZERO, {
        0.3: (-65.0054318641, 14.6716720024, -34.7654548224, 16.6047342879),
        0.5: (-60.4520877268, 35.7883524461, -10.9188812388, 6.1250771604),
        0.6: (-46.0633639714, 46.4627401058, -6.19668795575, 3.85101956432),
        0.9: (87.2778609977, -21.116073217, -0.35788148683, 0.315943958914),
    }, NEXT)
)


@pytest.mark.parametrize("name, param, x, expected", REFERENCE)
def test_reference_values(name, param, x, expected):
    assert call(name, x, param) == pytest.approx(expected, rel=5e-12, abs=0)


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("x", [0.1, 0.05, 1.0, 1.5, -0.3, math.inf])
def test_outside_range_is_positive_zero(name, x):
    result = call(name, x, P_MASS)
    assert result == 0.0 and math.copysign(1.0, result) == 1.0


@pytest.mark.parametrize("name", ALL)
def test_nan_x_gives_nan(name):
    assert math.isnan(call(name, math.nan, P_MASS))


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("x", [0.15, 0.5, 0.97])
def test_unread_slots(name, x):
    base = call(name, x, P_MASS)
    noisy = with_slots(P_MASS, s1=math.nan, s2=-3.0, s3=math.nan, s4=1e300,
                       s5=0.7, s9=math.nan, s10=-1.0, s11=math.inf)
    assert call(name, x, noisy) == base


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("x", [0.2, 0.7])
@pytest.mark.parametrize("factor", [2.0, -0.5, 3.0])
def test_scaling_in_alme_and_coupling(name, x, factor):
    base = call(name, x, P_MASS)
    alme = with_slots(P_MASS, s6=P_MASS[5] * factor)
    coupling = with_slots(P_MASS, s7=P_MASS[6] * factor)
    # Powers of two scale exactly whatever the order of the operations.
    exact = factor in (2.0, -0.5)
    expect_alme = base * factor ** ALME_POWER[name]
    expect_coupling = base * factor ** 2
    if exact:
        assert call(name, x, alme) == expect_alme
        assert call(name, x, coupling) == expect_coupling
    else:
        assert call(name, x, alme) == pytest.approx(expect_alme, rel=1e-15)
        assert call(name, x, coupling) == pytest.approx(expect_coupling, rel=1e-15)


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("x", [0.15, 0.4, 0.95])
def test_threshold_factor(name, x):
    massless = call(name, x, with_slots(P_MASS, s8=0.0))
    fctr = math.sqrt(1 - (0.1 / x) ** 2)
    assert call(name, x, P_MASS) == pytest.approx(massless * fctr, rel=1e-15)


@pytest.mark.parametrize("name", ALL)
def test_negative_lower_end(name):
    p = with_slots(P_MASS, s8=-0.2)
    assert math.isnan(call(name, 0.1, p))   # 1 - (x0/x)^2 < 0 under the root
    assert call(name, 0.2, p) == 0.0        # x = -x0: the threshold factor is 0


LN2 = math.log(2.0)


@pytest.mark.parametrize("name, exact", [
    ("fns0", 7 / 18),
    ("gns0", -5 / 18),
    ("ggs0", -1 / 18),
    # The first term of gns1 carries 1 - 2x; the others sum to 2 + (41/18) ln 2.
    ("gns1", 2 + 41 / 18 * LN2),
])
@pytest.mark.parametrize("alme, coupling", [(1.0, 1.0), (10.0, 1.0), (3.0, 0.1)])
def test_values_at_half(name, exact, alme, coupling):
    p = with_slots(P_ZERO, s6=alme, s7=coupling)
    expected = exact * alme ** ALME_POWER[name] * coupling ** 2
    assert call(name, 0.5, p) == pytest.approx(expected, rel=2e-15)


BELOW_ONE = math.nextafter(1.0, 0.0)
TOWARDS_ONE = [1 - 1e-3, 1 - 1e-6, 1 - 1e-10, BELOW_ONE]


@pytest.mark.parametrize("name, bound", [
    ("ffs0", 2e-14), ("ggs0", 2e-14), ("ffs1", 1e-12), ("ggs1", 1e-12),
])
def test_s_family_vanishes_towards_one(name, bound):
    # Below about 1e-10 from 1 the value is rounding noise of order-one terms.
    values = [abs(call(name, x, UNIT)) for x in TOWARDS_ONE]
    assert values[0] > values[1] > values[2]
    assert values[-1] < bound
    if name in ("ffs1", "ggs1"):
        assert values[1] < 1e-11    # at x = 0.999999


@pytest.mark.parametrize("name, sign", [
    ("fns0", -1), ("gns0", 1), ("fns1", 1), ("gns1", -1),
])
def test_ns_family_diverges_towards_one(name, sign):
    values = [sign * call(name, x, UNIT) for x in TOWARDS_ONE]
    assert all(a < b for a, b in zip(values, values[1:]))
    assert values[-1] > 10
