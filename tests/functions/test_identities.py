"""The identities behind the composition rules of kolvex_spectrum: which terms
hold the same physics and which add to each other, checked on the functions
themselves."""
import math

import numpy as np
import pytest

import kolvex_ufuncs as ku
from kolvex_spectrum import physical_param

P = physical_param()
X = np.linspace(0, 1, 20001)[1:-1]
X = X[X > P[7]]


def with_slot(param, slot, value):
    q = param.copy()
    q[slot - 1] = value
    return q


@pytest.mark.parametrize("complete, leading", [("fff1", "ffl1"), ("ggg1", "ggl1")])
@pytest.mark.parametrize("L", [5.0, P[5], 20.0])
def test_complete_first_order_is_its_leading_log_plus_terms_without_L(complete, leading, L):
    # fff1(L) - fff1(0) = ffl1(L): ffl1 is inside fff1, so the two are refused
    # together.  Measured: at most 90 units in the last place of the larger
    # of the two fff1 values (a few 1e-14 of it).
    c, lead = getattr(ku, complete), getattr(ku, leading)
    p, p0 = with_slot(P, 6, L), with_slot(P, 6, 0.0)
    scale = np.maximum(abs(c(X, p)), abs(c(X, p0)))
    np.testing.assert_array_less(abs(c(X, p) - c(X, p0) - lead(X, p)), 256 * np.spacing(scale))


def test_massive_born_is_the_massless_one_without_mass():
    # ffm0 and ggm0 with aem2 = x0 = 0 are fff0 and ggg0, bit for bit: two
    # forms of one Born spectrum, refused together.
    q = np.array([0.8, 0.3, 0.9, 0.7, 0, 0, 0, 0, 0, 0, 0.0])
    x = np.linspace(0, 1, 10001)
    assert np.array_equal(ku.ffm0(x, q), ku.fff0(x, q))
    assert np.array_equal(ku.ggm0(x, q), ku.ggg0(x, q))


@pytest.mark.parametrize("massive, massless", [("ffm1", "fff1"), ("ggm1", "ggg1")])
def test_massive_first_order_tends_to_the_massless_one(massive, massless):
    # With the electron mass kept, the complete first-order correction tends
    # to fff1 (ggg1) as aem2 -> 0, its leading logarithm to ffl1 (ggl1): the
    # same correction, refused together.  At fixed x the relative difference
    # is of order (x0/x)^2, about 400 aem2 at x = 0.1 (4.0e-4 at r = 1e-3,
    # 4.0e-10 at r = 1e-6); the leading-log parts alike.  (Right at x0 the two
    # thresholds differ, sqrt(x - x0) against x - x0.)
    x = np.array([0.1, 0.3, 0.6, 0.9, 0.99])
    leading = {"fff1": ku.ffl1, "ggg1": ku.ggl1}[massless]
    m, z = getattr(ku, massive), getattr(ku, massless)
    for r in (1e-3, 1e-4, 1e-5, 1e-6):
        p = physical_param(m_e=r, m_mu=1.0)
        p0 = with_slot(p, 6, 0.0)
        assert np.max(abs(m(x, p) / z(x, p) - 1)) < 1000 * r * r
        assert np.max(abs((m(x, p) - m(x, p0)) / leading(x, p) - 1)) < 1000 * r * r


@pytest.mark.parametrize("sp, vp, born", [("ffsp", "ffvp", lambda x: x * x * (3 - 2 * x)),
                                          ("ggsp", "ggvp", lambda x: x * x * (1 - 2 * x))])
@pytest.mark.parametrize("aldp", [0.0, 0.3])
def test_soft_pairs_and_vacuum_polarization_cancel_in_L_cubed(sp, vp, born, aldp):
    # The soft-pair term holds +L^3 / 9 times the Born polynomial (4/3 times
    # the L^3 / 12 of its cubic in L + 2 aldp), the vacuum polarization -L^3 / 9:
    # the third differences in L (step 1) are +-6/9 times it, their sum 0.
    # Measured: each within 1e-13 of +-6/9, the sum below 3e-13 of it.
    x = np.array([0.05, 0.3, 0.7, 0.9])
    a2fctr = P[6] ** 2 * np.sqrt(1 - (P[7] / x) ** 2)

    def third_difference(f):
        v = [f(with_slot(P, 6, L)) for L in (8.0, 9.0, 10.0, 11.0)]
        return (v[3] - 3 * v[2] + 3 * v[1] - v[0]) / (6 / 9 * born(x) * a2fctr)

    d_sp = third_difference(lambda p: getattr(ku, sp)(x, aldp, p))
    d_vp = third_difference(lambda p: getattr(ku, vp)(x, p))
    np.testing.assert_allclose(d_sp, 1.0, rtol=1e-11)
    np.testing.assert_allclose(d_vp, -1.0, rtol=1e-11)
    np.testing.assert_array_less(abs(d_sp + d_vp), 1e-11)


@pytest.mark.parametrize("he, born", [("fahe", "fff0"), ("gahe", "ggg0")])
def test_exponentiated_terms_start_at_second_order_without_L(he, born):
    # fahe is the Born F times exp(arg) with arg = v (L - 2), v = 2 a ln(1 - x),
    # less what the fixed-order terms hold: all of order a, the L^2 and L parts
    # of order a^2 (in ffl2, fnl2), the L^3 part of order a^3 (ffl3).  What is
    # left is, to third order, Born times (v^2 / 2) 4 + (v^3 / 6)((L - 2)^3 - L^3).
    # Measured at a = 1e-5: within 3e-7 (the rounding of exp(arg) - 1); a
    # term left in would show as 1e-3 and more.
    for x in (0.3, 0.6, 0.9):
        for L in (5.0, P[5]):
            p = with_slot(with_slot(P, 6, L), 7, 1e-5)
            v = 2 * p[6] * math.log1p(-x)
            remainder = 2 * v * v + v**3 / 6 * ((L - 2) ** 3 - L**3)
            got = getattr(ku, he)(x, p) / getattr(ku, born)(x, p)
            assert abs(got / remainder - 1) < 2e-6, (x, L)


@pytest.mark.parametrize("leading, next_, born", [("ffl2", "fnl2", "fff0"),
                                                  ("ggl2", "gnl2", "ggg0")])
@pytest.mark.parametrize("L", [5.0, P[5], 20.0])
def test_second_order_holds_what_the_exponential_subtracts(leading, next_, born, L):
    # As x -> 1 the doubly logarithmic part of ffl2 + fnl2 is the Born value
    # times (2 L^2 - 8 L) ln(1 - x)^2 = (v^2 / 2)(L^2 - 4 L) / a^2, exactly the
    # L^2 and L parts of the second-order term of exp(arg) that fahe leaves
    # out: the rest grows only like ln(1 - x).  Its second difference in
    # l = ln(1 - x) (step 4) is measured below 2.1e-8 of the size of the doubly
    # logarithmic terms; an l^2 coefficient wrong by 1 would show as 2e-4.
    p = with_slot(with_slot(P, 6, L), 8, 0.0)
    a2 = p[6] ** 2
    rest, big = [], []
    for l in (-16.0, -20.0, -24.0):
        x = 1 - math.exp(l)
        lx = math.log1p(-x)
        total = (getattr(ku, leading)(x, p) + getattr(ku, next_)(x, p)) / a2
        doubly = (2 * L * L - 8 * L) * lx * lx * getattr(ku, born)(x, p)
        rest.append(total - doubly)
        big.append((2 * L * L + 8 * L) * lx * lx * abs(getattr(ku, born)(x, p)))
    assert abs(rest[0] - 2 * rest[1] + rest[2]) < 1e-6 * max(big)
