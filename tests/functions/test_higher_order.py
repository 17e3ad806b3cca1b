"""Second-order (ffl2, ggl2, fnl2, gnl2), third-order (ffl3, ggl3) and
exponentiated (fahe, gahe) photonic corrections.  The range, the slots and
the power of the coupling are in test_contract.py, the quoted values in
reference.txt."""
import numpy as np
import pytest
from mpmath import mpf

import spectrum_mp
from kolvex_spectrum import Spectrum, physical_param
from helpers import P_MASS, P_PHYS, call, with_slots

SECOND = ("ffl2", "ggl2", "fnl2", "gnl2")
THIRD = ("ffl3", "ggl3")

# (functions, new param(6), factor of the result); base P_MASS, which has
# param(6) = 5.
ALME_SCALING = [
    (("ffl2", "ggl2"), 2.0, (2 / 5) ** 2),
    (("fnl2", "gnl2"), 2.0, 2 / 5),
    (THIRD, 3.0, (2 / 4) ** 3),
    (SECOND, 0.0, 0.0),
    (THIRD, 1.0, 0.0),
]


@pytest.mark.parametrize("x", [0.15, 0.5, 0.97])
@pytest.mark.parametrize(
    "name, alme, factor",
    [(n, alme, f) for names, alme, f in ALME_SCALING for n in names])
def test_scaling_in_the_large_log(name, alme, factor, x):
    scaled = call(name, x, with_slots(P_MASS, s6=alme))
    assert scaled == pytest.approx(factor * call(name, x, P_MASS), rel=1e-13, abs=0)


# The remainder cancels for small x: the tolerance follows how much.  The
# remainder of the formula in 40 digits times the library's Born term.
@pytest.mark.parametrize("x, rel", [
    (0.0100001, 2e-8), (0.5, 1e-11), (0.907, 1e-12), (1 - 1e-12, 1e-15)])
@pytest.mark.parametrize("name, born", [("fahe", "fff0"), ("gahe", "ggg0")])
def test_exponentiated_against_exact(name, born, x, rel):
    exact = spectrum_mp.remainder(mpf(x), P_PHYS) * call(born, x, P_PHYS)
    assert call(name, x, P_PHYS) == pytest.approx(float(exact), rel=rel)


def test_gahe_zero_where_born_vanishes():
    assert call("ggg0", 0.5, P_PHYS) == 0.0
    assert call("gahe", 0.5, P_PHYS) == 0.0


# gnl2 at small x, where its terms in (8/3) / x cancel to order ln x: against
# the formula with exact constants and x itself in 1 - x, for mass ratios from
# 1e-20 to that of the electron and the tau (2.9e-4), in both modes, and
# through the entry point with x0 = 0.  Below x = 0.001 the formula takes the
# pair from its value; the held zeta2 alone is off pi^2/6 by 3.6e-15 / x.
GNL2_SMALL_X = [
    (1e-20, 3e-20), (1e-20, 2e-19), (1e-20, 1e-15), (1e-10, 3e-10), (1e-10, 1e-7),
    (1e-6, 1e-4), (2.9e-4, 6e-4), (2.9e-4, 9.99e-4),
]


@pytest.mark.parametrize("precision", ["exact", "fast"])
@pytest.mark.parametrize("r, x", GNL2_SMALL_X)
def test_gnl2_at_small_x_against_exact_constants(r, x, precision):
    p = physical_param(m_e=r, m_mu=1.0)
    value = Spectrum(p, ["fnl2"], precision=precision).terms(np.array([x]))[0, 0, 1]
    assert value == pytest.approx(float(spectrum_mp.gnl2_true(x, p)), rel=5e-15)


@pytest.mark.parametrize("x", [5e-324, 1e-300, 1e-100, 1e-17, 1e-8, 0.000999])
def test_gnl2_at_small_x_without_threshold(x):
    p = with_slots(P_MASS, s8=0.0)
    assert call("gnl2", x, p) == pytest.approx(float(spectrum_mp.gnl2_true(x, p)), rel=5e-15)


def test_gnl2_continuous_where_the_small_x_form_ends():
    # The formula as written from x = 0.001 on, within 5e-13 of the exact
    # constants' value there, and so of the small-x form just below.
    p = with_slots(P_MASS, s8=0.0)
    below, at = np.nextafter(0.001, 0.0), 0.001
    assert call("gnl2", at, p) == pytest.approx(call("gnl2", below, p), rel=5e-13)
    assert call("gnl2", at, p) == pytest.approx(float(spectrum_mp.gnl2_true(at, p)), rel=5e-13)
