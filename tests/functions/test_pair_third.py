"""Third-order pair and interference terms (fffi, gggi, f3ns, g3ns, f3ss, g3ss)
and the soft-pair and vacuum-polarization terms (ffsp, ggsp, ffvp, ggvp).
The range, the slots and the power of the coupling are in test_contract.py,
the quoted values in reference.txt."""
import math

import pytest

import kolvex
import spectrum_mp
from helpers import CATALOGUE, P_MASS, P_MASSLESS, P_PHYS, P_UNIT, call, with_slots

PAIR = ["fffi", "gggi", "f3ns", "g3ns", "f3ss", "g3ss"]
SOFT = ["ffsp", "ggsp"]

XXP = 0.9903277912763206           # pair threshold for the aem2 of P_PHYS


@pytest.mark.parametrize("x", [0.3, 0.7, 0.95])
@pytest.mark.parametrize("name", PAIR)
def test_scaling_in_large_log(name, x):
    # Each is a monomial in param(6).
    power = CATALOGUE[name].log_power
    base = call(name, x, P_MASS)
    scaled = call(name, x, with_slots(P_MASS, s6=0.5 * P_MASS[5]))
    assert scaled == 0.5**power * base != 0.0


# At x = 1/2 the first terms of the G brackets vanish, so gggi needs only
# Li2(1/2) = pi^2/12 - ln^2(2)/2 and g3ns no polylogarithm at all.
LN2 = math.log(2.0)
LI2_HALF = math.pi**2 / 12 - LN2**2 / 2
HALF_CASES = [
    ("gggi", lambda L: L * (-5 / 3 * LI2_HALF + LN2**2 / 3 + 11 / 6 * LN2 - 25 / 36)),
    ("g3ns", lambda L: L**3 / 6 * (5 * LN2 - 50 / 27)),
]


@pytest.mark.parametrize("name,closed", HALF_CASES)
@pytest.mark.parametrize("alme,coupling", [(10.0, 1.0), (10.6, 0.00116)])
def test_g_brackets_at_one_half(name, closed, alme, coupling):
    p = with_slots(P_MASSLESS, s6=alme, s7=coupling)
    power = 2 if name == "gggi" else 3
    assert call(name, 0.5, p) == pytest.approx(coupling**power * closed(alme),
                                               rel=1e-14)


def test_towards_one_small_terms():
    assert abs(kolvex.f3ss(0.999999, P_UNIT)) < 1e-11


def test_towards_one_divergent_terms():
    xs = [1 - 1e-6, 1 - 1e-9, 1 - 1e-12, math.nextafter(1.0, 0.0)]
    f3ns = [kolvex.f3ns(x, P_UNIT) for x in xs]
    g3ns = [kolvex.g3ns(x, P_UNIT) for x in xs]
    assert 0 < f3ns[0] < f3ns[1] < f3ns[2] < f3ns[3] < math.inf
    assert 0 > g3ns[0] > g3ns[1] > g3ns[2] > g3ns[3] > -math.inf
    # g3ss grows like (32/9) * (L^3 / 6) * ln(1 - x).
    for d in (1e-9, 1e-12):
        ratio = kolvex.g3ss(1 - d, P_UNIT) / (32 / 9 / 6 * math.log(d))
        assert ratio == pytest.approx(1.0, abs=3e-3)


@pytest.mark.parametrize("name", SOFT)
def test_pair_threshold(name):
    below = math.nextafter(XXP, 0.0)
    assert call(name, below, P_PHYS, 0.3) != 0.0
    for x in (XXP, math.nextafter(XXP, 1.0), 0.995):
        assert call(name, x, P_PHYS, 0.3) == 0.0
    # Without a mass ratio the threshold is 1: only the range guard cuts.
    no_mass = with_slots(P_PHYS, s5=0.0)
    assert call(name, math.nextafter(1.0, 0.0), no_mass, 0.3) != 0.0


@pytest.mark.parametrize("name", SOFT)
@pytest.mark.parametrize("aldp", [0.37, -1.3, 4.0])
@pytest.mark.parametrize("x", [0.2, 0.6, 0.98])
def test_aldp_enters_only_through_ala(name, aldp, x):
    shifted = with_slots(P_PHYS, s6=P_PHYS[5] + 2 * aldp)
    assert call(name, x, P_PHYS, aldp) == call(name, x, shifted, 0.0)


def third_difference(values):
    return values[3] - 3 * values[2] + 3 * values[1] - values[0]


@pytest.mark.parametrize("soft,vp", [("ffsp", "ffvp"), ("ggsp", "ggvp")])
@pytest.mark.parametrize("x", [0.3, 0.7, 0.95])
def test_cubes_of_large_log_cancel(soft, vp, x):
    params = [with_slots(P_PHYS, s6=8.0 + k, s7=1.0) for k in range(4)]
    alone = [call(soft, x, p) for p in params]
    total = [call(soft, x, p) + call(vp, x, p) for p in params]
    scale = max(abs(v) for v in total)
    assert abs(third_difference(alone)) > 0.01
    assert abs(third_difference(total)) < 1e-12 * scale


HIGH_PRECISION_CASES = [(name, x, aldp) for x in (0.1, 0.3, 0.75, 0.9)
                        for name, aldp in (("ffsp", 0.0), ("ffsp", -2.1), ("ggsp", 0.0),
                                           ("ggsp", -2.1), ("ffvp", 0.0), ("ggvp", 0.0))]


@pytest.mark.parametrize("name,x,aldp", HIGH_PRECISION_CASES)
def test_soft_and_vp_against_high_precision(name, x, aldp):
    # Against the formulas with exact constants (spectrum_mp.soft_vp_exact).
    p = with_slots(P_PHYS, s7=1.0, s8=0.0)
    expected = float(spectrum_mp.soft_vp_exact(name, x, p[5], aldp))
    assert call(name, x, p, aldp) == pytest.approx(expected, rel=1e-9)
