"""What every spectrum function shares, driven by the catalogue: +0.0 outside
(x0, 1), NaN in for x gives NaN out, x0 read beyond the range guard or not,
the slots it reads and those it does not, its power of the coupling factor,
and its ufunc bit for bit the scalar function; and the catalogue's conversion
orders, which the module and its tests take from it."""
import math
import re
from pathlib import Path

import numpy as np
import pytest

import kolvex
import kolvex_ufuncs as ku
from kolvex_spectrum._catalogue import TERM_FACTS
from helpers import (CATALOGUE, EDGE_ALDPS, EDGE_XS, NAMES, ORDER, P_MASSLESS, P_PHYS,
                     PARAM_ROWS, SPECTRUM, WITH_ALDP, P, array_bits, bits, call, with_slots)

# NaN arguments raise the invalid flag in the native comparisons (and infinities
# divide by zero), which NumPy reports as warnings, as for any ufunc.
pytestmark = pytest.mark.filterwarnings(
    "ignore:(invalid value|divide by zero) encountered:RuntimeWarning")

ROOT_DIR = Path(__file__).resolve().parents[2]
PARAMS = {"distinct": P, "physical": P_PHYS, "massless": P_MASSLESS}
INSIDE = [0.15, 0.3, 0.5, 0.7, 0.8, 0.97]
ALDP = 0.25

# The functions that read x0 only in the range guard (the catalogue's term
# rows); the others also take it into a threshold factor or a mass term, where
# a NaN x0 gives NaN.
GUARD_ONLY_X0 = {name for t in TERM_FACTS if t.x0_guard_only
                 for name in (t.name, CATALOGUE[t.name].twin)}

# The G functions that return a NaN x negated, a behaviour of the first
# release kept on purpose (docs/compatibility.md); every other function
# returns it as it came, quieted.
NEGATE_NAN = {"ggg0", "ggm0", "gahe"}


def f(name, x, param):
    return call(name, x, param, ALDP)


def outside(x0):
    """x0 itself, 1 and beyond, below x0, and the infinities."""
    return [x0, math.nextafter(x0, -math.inf), x0 / 2, 0.0, -0.0, -0.3, -1.0, -2.0, 1.0,
            math.nextafter(1.0, 2.0), 1.5, 2.0, math.inf, -math.inf]


@pytest.mark.parametrize("param", PARAMS.values(), ids=PARAMS)
@pytest.mark.parametrize("name", SPECTRUM)
def test_outside_the_range_is_plus_zero(name, param):
    for x in outside(param[7]):
        assert bits(f(name, x, param)) == bits(0.0), x


@pytest.mark.parametrize("param", PARAMS.values(), ids=PARAMS)
@pytest.mark.parametrize("name", SPECTRUM)
def test_nan_x_gives_nan(name, param):
    assert math.isnan(f(name, math.nan, param))
    facts = {t.name: t for t in TERM_FACTS}
    term = facts.get(name) or facts.get(CATALOGUE[name].twin)
    if term is None:
        return  # a polylogarithm
    # The sign a NaN x comes back with, as the catalogue's term row says.
    assert (name[0] == "g" and term.g_nan == "negated") == (name in NEGATE_NAN)
    for nan in (math.nan, -math.nan):
        out = f(name, nan, param)
        assert math.copysign(1, out) == math.copysign(1, nan) * (-1 if name in NEGATE_NAN else 1)


@pytest.mark.parametrize("name", SPECTRUM)
def test_x0_beyond_the_range_guard(name):
    nan_x0 = with_slots(P, s8=math.nan)
    lower = with_slots(P, s8=-0.05)   # the guard still passes every x of INSIDE
    for x in INSIDE:
        if name in GUARD_ONLY_X0:
            assert bits(f(name, x, nan_x0)) == bits(f(name, x, P))
            assert bits(f(name, x, lower)) == bits(f(name, x, P))
        elif f(name, x, P) != 0:   # not above the pair threshold, nor at a zero
            assert math.isnan(f(name, x, nan_x0))
            assert f(name, x, lower) != f(name, x, P)


UNREAD_VALUES = [math.nan, math.inf, -3.0, 1e300, 0.0]


@pytest.mark.parametrize("param", [P, P_PHYS], ids=["distinct", "physical"])
@pytest.mark.parametrize("name", SPECTRUM)
def test_unread_slots_have_no_effect(name, param):
    unread = [k for k in range(1, 12) if k not in CATALOGUE[name].slots]
    for x in INSIDE:
        want = bits(f(name, x, param))
        for k in unread:
            for value in UNREAD_VALUES + [0.0123 + k]:
                assert bits(f(name, x, with_slots(param, **{f"s{k}": value}))) == want, (k, value)
        every = with_slots(param, **{f"s{k}": math.nan for k in unread})
        assert bits(f(name, x, every)) == want


@pytest.mark.parametrize("name", SPECTRUM)
def test_read_slots_have_an_effect(name):
    """The catalogue lists no slot that the function ignores (x0 aside, which
    test_x0_beyond_the_range_guard covers)."""
    for k in CATALOGUE[name].slots:
        if k == 8:
            continue
        changed = with_slots(P, **{f"s{k}": P[k - 1] * 1.5 + 0.1})
        assert any(f(name, x, changed) != f(name, x, P) for x in INSIDE), k


MONOMIALS = [n for n in SPECTRUM if CATALOGUE[n].family != "exponentiated"]


@pytest.mark.parametrize("param", PARAMS.values(), ids=PARAMS)
@pytest.mark.parametrize("name", MONOMIALS)
def test_power_of_the_coupling(name, param):
    order = CATALOGUE[name].order
    for x in INSIDE:
        base = f(name, x, param)
        if math.isnan(base):   # below the electron-mass threshold of ffm1, ggm1
            continue
        for factor in (2.0, -0.5, 0.37, -2.0, 3.0, 0.3):
            got = f(name, x, with_slots(param, s7=param[6] * factor))
            want = base * factor ** order
            if factor in (2.0, -0.5, -2.0):
                # A power of two scales every product exactly.
                assert got == want, factor
            else:
                assert got == pytest.approx(want, rel=1e-15, abs=0), factor
        if order:
            assert f(name, x, with_slots(param, s7=0.0)) == 0.0


@pytest.mark.parametrize("name", [n for n in SPECTRUM if n not in MONOMIALS])
def test_power_of_the_coupling_exponentiated(name):
    """Not a monomial: every power of the coupling from its order on, so the
    ratio tends to 2^order for a small coupling; zero coupling gives 0."""
    order = CATALOGUE[name].order
    small, twice = with_slots(P_PHYS, s7=1e-5), with_slots(P_PHYS, s7=2e-5)
    for x in (0.2, 0.7):
        ratio = f(name, x, twice) / f(name, x, small)
        # The next power adds about 4 c L ln(1 - x) relative.
        assert ratio == pytest.approx(2.0 ** order, rel=2e-3)
    for x in (0.05, 0.5, 0.95):
        assert f(name, x, with_slots(P_PHYS, s7=0.0)) == 0.0


# ---- the ufuncs ----

@pytest.mark.parametrize("name", SPECTRUM)
def test_ufunc_matches_scalar_bit_for_bit(name):
    u = getattr(ku, name)
    if name in WITH_ALDP:
        got = u(EDGE_XS[:, None, None], EDGE_ALDPS[:, None], PARAM_ROWS)
        want = [[[call(name, float(x), p.tolist(), float(a)) for p in PARAM_ROWS]
                  for a in EDGE_ALDPS] for x in EDGE_XS]
    else:
        got = u(EDGE_XS[:, None], PARAM_ROWS)
        want = [[call(name, float(x), p.tolist()) for p in PARAM_ROWS] for x in EDGE_XS]
    np.testing.assert_array_equal(array_bits(got), array_bits(want))


GOOD = {"x": 0.5, "aldp": 0.1, "param": [0.0] * 11}
BAD = {"x": "b", "aldp": "b", "param": [1.0] * 10}


@pytest.mark.parametrize("name", NAMES)
def test_conversion_orders_of_the_catalogue(name, capfd):
    """The orders are an interface (they decide which of several bad arguments
    is reported, docs/compatibility.md): each is an order of the function's
    arguments, and the module converts them in it, so that with the first k
    good and the rest bad the error names the (k + 1)-th."""
    f = CATALOGUE[name]
    assert sorted(ORDER[name]) == sorted(f.args)
    for k, arg in enumerate(ORDER[name]):
        given = {a: GOOD[a] if a in ORDER[name][:k] else BAD[a] for a in f.args}
        with pytest.raises(Exception) as refused:
            getattr(kolvex, name)(*(given[a] for a in f.args))
        assert f"({arg})" in str(refused.value) or f"`{arg}'" in str(refused.value), (k, arg)
    capfd.readouterr()   # the diagnostic line of a param of the wrong shape


def test_the_orders_that_differ_are_the_documented_ones():
    """docs/compatibility.md names the functions that do not take param first,
    and spells the whole order of those that take aldp: as the catalogue has
    them."""
    page = (ROOT_DIR / "docs" / "compatibility.md").read_text()
    row = next(line for line in page.splitlines() if "converts its arguments in its own order" in line)
    text = row.split("|")[1]
    documented = set(re.findall(r"`(\w+)`", text)) & set(NAMES)
    assert documented == {n for n in SPECTRUM if ORDER[n][0] != "param" or n in WITH_ALDP}
    for n in WITH_ALDP:
        assert f"`{', '.join(ORDER[n])}` for `{n}`" in text, n
