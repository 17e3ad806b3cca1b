"""Second-order (ffl2, ggl2, fnl2, gnl2), third-order (ffl3, ggl3) and
exponentiated (fahe, gahe) photonic corrections.  The range, the slots and
the power of the coupling are in test_contract.py, the quoted values in
reference.txt."""
import pytest
from mpmath import mpf

import spectrum_mp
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
