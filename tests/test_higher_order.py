"""Second-order (ffl2, ggl2, fnl2, gnl2), third-order (ffl3, ggl3) and
exponentiated (fahe, gahe) photonic corrections."""
import math

import pytest
from mpmath import mp, mpf

import kolvex

SECOND = ("ffl2", "ggl2", "fnl2", "gnl2")
THIRD = ("ffl3", "ggl3")
EXPONENTIATED = ("fahe", "gahe")
ALL = SECOND + THIRD + EXPONENTIATED

# x0 = 0.1, so the threshold factor is not 1; L = 5, coupling 1.
P_MASS = (0.75, 0, 1, 0.75, 0.001, 5, 1, 0.1, 0, 0, 0)
# x0 = 0: threshold factor 1; L = 10.
P_BARE = (0.75, 0, 1, 0.75, 0, 10, 1, 0, 0, 0, 0)
# Physical values: m_e^2/m_mu^2, L = ln(m_mu^2/m_e^2), alpha/pi, x0.
P_PHYS = (0.75, 0, 1, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967,
          0, 0, 0)


def call(name, x, param):
    return getattr(kolvex, name)(x, list(param))


def with_slot(param, k, value):
    """param with param(k) (counted from 1) replaced."""
    p = list(param)
    p[k - 1] = value
    return p


REFERENCE = {
    P_MASS: {
        0.3: dict(ffl2=-15.60922746, ggl2=-9.881569207, fnl2=15.05366153,
                  gnl2=21.9221733, ffl3=-104.5577283, ggl3=52.43501122),
        0.6: dict(ffl2=-82.38216303, ggl2=40.53878013, fnl2=88.64490105,
                  gnl2=-41.04801645, ffl3=160.6201564, ggl3=25.11276172),
        0.9: dict(ffl2=30.74177978, ggl2=49.00212318, fnl2=-8.487565384,
                  gnl2=-58.3085816, ffl3=528.2747036, ggl3=-737.1896168),
    },
    P_BARE: {
        0.3: dict(ffl2=-66.2243435, ggl2=-41.92394757, fnl2=31.93363845,
                  gnl2=46.5039522, ffl3=-1263.222797, ggl3=633.4979019),
        0.6: dict(ffl2=-334.2030509, ggl2=164.455308, fnl2=179.8046767,
                  gnl2=-83.26057381, ffl3=1855.516527, ggl3=290.1077017),
        0.9: dict(ffl2=123.7332768, ggl2=197.2297413, fnl2=-17.08089585,
                  gnl2=-117.3437569, ffl3=6054.870866, ggl3=-8449.369057),
    },
}


@pytest.mark.parametrize(
    "param, x, name, value",
    [(p, x, n, v) for p, row in REFERENCE.items()
     for x, vals in row.items() for n, v in vals.items()],
    ids=lambda a: a if isinstance(a, str) else None)
def test_reference_values(param, x, name, value):
    assert call(name, x, param) == pytest.approx(value, rel=5e-10)


# (functions, slot changed, new value, factor of the result); base P_MASS,
# which has param(6) = 5 and param(7) = 1.
SCALING = [
    (SECOND, 7, 0.3, 0.3**2),
    (THIRD, 7, 0.3, 0.3**3),
    (("ffl2", "ggl2"), 6, 2.0, (2 / 5) ** 2),
    (("fnl2", "gnl2"), 6, 2.0, 2 / 5),
    (THIRD, 6, 3.0, (2 / 4) ** 3),
    (SECOND, 6, 0.0, 0.0),
    (THIRD, 6, 1.0, 0.0),
]


@pytest.mark.parametrize("x", [0.15, 0.5, 0.97])
@pytest.mark.parametrize(
    "name, k, value, factor",
    [(n, k, v, f) for names, k, v, f in SCALING for n in names])
def test_scaling(name, k, value, factor, x):
    scaled = call(name, x, with_slot(P_MASS, k, value))
    assert scaled == pytest.approx(factor * call(name, x, P_MASS),
                                   rel=1e-13, abs=0)


UNREAD = {name: (1, 2, 3, 4, 5, 9, 10, 11) for name in SECOND + THIRD}
UNREAD.update(fahe=(2, 3, 4, 5, 9, 10, 11), gahe=(1, 2, 5, 9, 10, 11))


@pytest.mark.parametrize(
    "name, k", [(n, k) for n, slots in UNREAD.items() for k in slots])
def test_unread_slots(name, k):
    for x in (0.2, 0.7):
        assert (call(name, x, with_slot(P_PHYS, k, math.nan))
                == call(name, x, P_PHYS))


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("x", [0.1, 1.0, 1.5, 0.05, -2.0])
def test_outside_range_is_plus_zero(name, x):
    result = call(name, x, P_MASS)
    assert result == 0.0 and math.copysign(1.0, result) == 1.0


@pytest.mark.parametrize("name", ALL)
def test_nan_x_gives_nan(name):
    assert math.isnan(call(name, math.nan, P_PHYS))


def test_fahe_stated_values():
    assert call("fahe", 0.5, P_PHYS) == pytest.approx(2.77906866089e-06,
                                                      rel=1e-11)
    assert call("fahe", 1 - 1e-12, P_PHYS) == 0.036044182586625235


def remainder_exact(x, param):
    """exp(arg) less the subtracted power terms, in 50 digits."""
    with mp.workdps(50):
        alme, a = mpf(param[5]), mpf(param[6])
        v = 2 * a * mp.log(1 - mpf(x))
        arg = v * (alme - 2)
        return (mp.exp(arg) - 1 - arg - v**2 / 2 * (alme**2 - 4 * alme)
                - v**3 / 6 * alme**3)


# The remainder cancels for small x: the tolerance follows how much.
@pytest.mark.parametrize("x, rel", [
    (0.0100001, 2e-8), (0.5, 1e-11), (0.907, 1e-12), (1 - 1e-12, 1e-15)])
@pytest.mark.parametrize("name, born", [("fahe", "fff0"), ("gahe", "ggg0")])
def test_exponentiated_against_exact(name, born, x, rel):
    exact = remainder_exact(x, P_PHYS) * call(born, x, P_PHYS)
    assert call(name, x, P_PHYS) == pytest.approx(float(exact), rel=rel)


def test_fahe_cancellation_stated_value():
    assert call("fahe", 0.0100001, P_PHYS) == pytest.approx(3.24391039e-13,
                                                            rel=2e-8)


@pytest.mark.parametrize("x", [0.05, 0.5, 0.95])
def test_exponentiated_zero_coupling(x):
    p = with_slot(P_PHYS, 7, 0.0)
    assert call("fahe", x, p) == 0.0 and call("gahe", x, p) == 0.0


def test_gahe_zero_where_born_vanishes():
    assert call("ggg0", 0.5, P_PHYS) == 0.0
    assert call("gahe", 0.5, P_PHYS) == 0.0
