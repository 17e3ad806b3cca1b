"""Pair corrections at leading and next order: fns0, gns0, ffs0, ggs0 and
fns1, gns1, ffs1, ggs1.  The range, the slots and the power of the coupling
are in test_contract.py, the quoted values in reference.txt."""
import math

import pytest

from helpers import CATALOGUE, P_MASS, P_MASSLESS, P_UNIT, call, with_slots

LEADING = ("fns0", "gns0", "ffs0", "ggs0")
NEXT = ("fns1", "gns1", "ffs1", "ggs1")
ALL = LEADING + NEXT
# Each is a monomial in param(6) too.
ALME_POWER = {n: CATALOGUE[n].log_power for n in ALL}


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("x", [0.2, 0.7])
@pytest.mark.parametrize("factor", [2.0, -0.5, 3.0])
def test_scaling_in_alme(name, x, factor):
    base = call(name, x, P_MASS)
    alme = with_slots(P_MASS, s6=P_MASS[5] * factor)
    expect = base * factor ** ALME_POWER[name]
    if factor in (2.0, -0.5):
        # Powers of two scale exactly whatever the order of the operations.
        assert call(name, x, alme) == expect
    else:
        assert call(name, x, alme) == pytest.approx(expect, rel=1e-15)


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
    p = with_slots(P_MASSLESS, s6=alme, s7=coupling)
    expected = exact * alme ** ALME_POWER[name] * coupling ** 2
    assert call(name, 0.5, p) == pytest.approx(expected, rel=2e-15)


BELOW_ONE = math.nextafter(1.0, 0.0)
TOWARDS_ONE = [1 - 1e-3, 1 - 1e-6, 1 - 1e-10, BELOW_ONE]


@pytest.mark.parametrize("name, bound", [
    ("ffs0", 2e-14), ("ggs0", 2e-14), ("ffs1", 1e-12), ("ggs1", 1e-12),
])
def test_s_family_vanishes_towards_one(name, bound):
    # Below about 1e-10 from 1 the value is rounding noise of order-one terms.
    values = [abs(call(name, x, P_UNIT)) for x in TOWARDS_ONE]
    assert values[0] > values[1] > values[2]
    assert values[-1] < bound
    if name in ("ffs1", "ggs1"):
        assert values[1] < 1e-11    # at x = 0.999999


@pytest.mark.parametrize("name, sign", [
    ("fns0", -1), ("gns0", 1), ("fns1", 1), ("gns1", -1),
])
def test_ns_family_diverges_towards_one(name, sign):
    values = [sign * call(name, x, P_UNIT) for x in TOWARDS_ONE]
    assert all(a < b for a, b in zip(values, values[1:]))
    assert values[-1] > 10
