"""Third-order pair and interference terms (fffi, gggi, f3ns, g3ns, f3ss, g3ss)
and the soft-pair and vacuum-polarization terms (ffsp, ggsp, ffvp, ggvp)."""
import math

import mpmath as mp
import pytest

import kolvex

PAIR = ["fffi", "gggi", "f3ns", "g3ns", "f3ss", "g3ss"]
SECOND_ORDER_PAIR = {"fffi", "gggi"}
SOFT = ["ffsp", "ggsp"]
VP = ["ffvp", "ggvp"]
ALL = PAIR + SOFT + VP

AEM2 = 2.3390104370557225e-05      # (m_e / m_mu)^2
XXP = 0.9903277912763206           # pair threshold for AEM2

P_A = [0.75, 0, 1, 0.75, 0.001, 5, 1, 0.1, 0, 0, 0]
P_B = [0.75, 0, 1, 0.75, 0, 10, 1, 0, 0, 0, 0]
P_MU = [0.75, 0, 1, 0.75, AEM2, 10.6, 0.00116, 0.00967, 0, 0, 0]
P_UNIT = [0.75, 0, 1, 0.75, 0, 1, 1, 0, 0, 0, 0]


def call(name, x, param, aldp=0.0):
    f = getattr(kolvex, name)
    return f(x, aldp, param) if name in SOFT else f(x, param)


def with_slot(param, k, value):
    q = list(param)
    q[k - 1] = value
    return q


# x: fffi, gggi, f3ns, g3ns, f3ss, g3ss (12 significant digits)
REFERENCE = {
    "A": (P_A, {
        0.3: (3.4401310893, -0.718740655898, -25.6431741416, -39.8116632511,
              -50.7211016511, 18.7843487071),
        0.6: (3.15199229527, -1.33418225258, -262.850817371, 117.375920718,
              -15.4797474125, -6.03332910138),
        0.9: (0.971469520617, -0.794159289653, 48.4743872979, 188.828574413,
              -1.40922913452, -122.353015731),
    }),
    "B": (P_B, {
        0.3: (7.29762006425, -1.5246791751, -217.58954792, -337.813164662,
              -430.382819121, 159.390484212),
        0.5: (7.0964918667, -2.3392448622, -1632.61812318, 268.980675158,
              -191.161126715, 38.9596000505),
        0.6: (6.39340727813, -2.70621553764, -2132.63507193, 952.32728446,
              -125.594634123, -48.951300098),
        0.9: (1.95504469755, -1.59821474096, 390.211290597, 1520.04070253,
              -11.3440757064, -984.922777533),
    }),
}
REFERENCE_CASES = [
    pytest.param(param, x, name, value, id=f"{tag}-{name}-{x}")
    for tag, (param, table) in REFERENCE.items()
    for x, row in table.items()
    for name, value in zip(PAIR, row)
]


@pytest.mark.parametrize("param,x,name,value", REFERENCE_CASES)
def test_reference_values(param, x, name, value):
    assert call(name, x, param) == pytest.approx(value, rel=5e-12)


@pytest.mark.parametrize("name", ALL)
@pytest.mark.parametrize("x", [0.1, 1.0, 1.5, 0.05, -0.3, -math.inf, math.inf])
def test_zero_outside_range(name, x):
    p = with_slot(P_MU, 8, 0.1)
    assert call(name, x, p) == 0.0


@pytest.mark.parametrize("name", ALL)
def test_nan_x_gives_nan(name):
    assert math.isnan(call(name, math.nan, P_MU))


@pytest.mark.parametrize("x", [0.3, 0.7, 0.95])
@pytest.mark.parametrize("name", ALL)
def test_scaling_in_coupling(name, x):
    # Powers of two: the scaling is exact.
    power = 3 if name in PAIR and name not in SECOND_ORDER_PAIR else 2
    base = call(name, x, P_MU, 0.4)
    scaled = call(name, x, with_slot(P_MU, 7, 2 * P_MU[6]), 0.4)
    assert scaled == 2.0**power * base != 0.0


@pytest.mark.parametrize("x", [0.3, 0.7, 0.95])
@pytest.mark.parametrize("name", PAIR)
def test_scaling_in_large_log(name, x):
    power = 1 if name in SECOND_ORDER_PAIR else 3
    base = call(name, x, P_A)
    scaled = call(name, x, with_slot(P_A, 6, 0.5 * P_A[5]))
    assert scaled == 0.5**power * base != 0.0


UNREAD = {name: [1, 2, 3, 4, 5, 9, 10, 11] for name in PAIR + VP}
UNREAD.update({name: [1, 2, 3, 4, 9, 10, 11] for name in SOFT})


@pytest.mark.parametrize("name", ALL)
def test_unread_slots(name):
    for x in (0.3, 0.8):
        base = call(name, x, P_MU, 0.25)
        for k in UNREAD[name]:
            assert call(name, x, with_slot(P_MU, k, 0.0123 + k), 0.25) == base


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
    p = with_slot(with_slot(P_B, 6, alme), 7, coupling)
    power = 2 if name == "gggi" else 3
    assert call(name, 0.5, p) == pytest.approx(coupling**power * closed(alme),
                                               rel=1e-14)


@pytest.mark.parametrize("aldp", [-3.0, 0.0, 0.7, 12.5])
def test_ggsp_vanishes_at_one_half(aldp):
    assert kolvex.ggsp(0.5, aldp, P_MU) == 0.0


def test_towards_one_small_terms():
    x = 0.999999
    assert kolvex.fffi(x, P_UNIT) == pytest.approx(2e-6, rel=1e-3)
    assert kolvex.gggi(x, P_UNIT) == pytest.approx(-2e-6, rel=1e-3)
    assert abs(kolvex.f3ss(x, P_UNIT)) < 1e-11
    assert kolvex.g3ss(x, P_UNIT) == pytest.approx(-8.18694, rel=5e-6)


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
    assert call(name, below, P_MU, 0.3) != 0.0
    for x in (XXP, math.nextafter(XXP, 1.0), 0.995):
        assert call(name, x, P_MU, 0.3) == 0.0
    # Without a mass ratio the threshold is 1: only the range guard cuts.
    no_mass = with_slot(P_MU, 5, 0.0)
    assert call(name, math.nextafter(1.0, 0.0), no_mass, 0.3) != 0.0


@pytest.mark.parametrize("name", SOFT)
@pytest.mark.parametrize("aldp", [0.37, -1.3, 4.0])
@pytest.mark.parametrize("x", [0.2, 0.6, 0.98])
def test_aldp_enters_only_through_ala(name, aldp, x):
    shifted = with_slot(P_MU, 6, P_MU[5] + 2 * aldp)
    assert call(name, x, P_MU, aldp) == call(name, x, shifted, 0.0)


def third_difference(values):
    return values[3] - 3 * values[2] + 3 * values[1] - values[0]


@pytest.mark.parametrize("soft,vp", [("ffsp", "ffvp"), ("ggsp", "ggvp")])
@pytest.mark.parametrize("x", [0.3, 0.7, 0.95])
def test_cubes_of_large_log_cancel(soft, vp, x):
    params = [with_slot(with_slot(P_MU, 7, 1.0), 6, 8.0 + k) for k in range(4)]
    alone = [call(soft, x, p) for p in params]
    total = [call(soft, x, p) + call(vp, x, p) for p in params]
    scale = max(abs(v) for v in total)
    assert abs(third_difference(alone)) > 0.01
    assert abs(third_difference(total)) < 1e-12 * scale


@pytest.mark.parametrize("name,limit", [("ffvp", -6.9994e-05), ("ggvp", 6.9994e-05)])
@pytest.mark.parametrize("x", [1 - 1e-9, 1 - 1e-12, math.nextafter(1.0, 0.0)])
def test_vacuum_polarization_limit_at_one(name, limit, x):
    assert getattr(kolvex, name)(x, P_MU) == pytest.approx(limit, rel=1e-5)


# The soft-pair and vacuum-polarization formulas in 30-digit arithmetic, with
# exact fractions, pi^2/6 and zeta(3) in place of the held decimals and the
# true polylogarithms: a wrong digit of a held constant shows at 1e-9, while
# the single-precision series of trilog and s12 stay below 1e-10 here.
def high_precision(name, x, alme, aldp):
    with mp.workdps(30):
        q = mp.mpf
        x = q(x)
        y = 1 - x
        z2, z3 = mp.pi**2 / 6, mp.zeta(3)
        if name in SOFT:
            ala = q(alme) + 2 * q(aldp)
            bracket = (ala**3 / 12 - q(2) / 3 * ala**2 + (q(61) / 18 - z2) * ala
                       - q(223) / 27 + q(8) / 3 * z2 + 2 * z3)
            return q(4) / 3 * x**2 * ((3 if name == "ffsp" else 1) - 2 * x) * bracket
        L = q(alme)
        dlx = mp.log(x)
        sp1x, trix = mp.polylog(2, y), mp.polylog(3, y)
        s12x = z3 + mp.log(x) * mp.polylog(2, x) + dlx**2 * mp.log(y) / 2 - mp.polylog(3, x)
        bracket = (-L**3 / 9 + L**2 * (q(25) / 18 - q(2) / 3 * dlx)
                   + L * (q(38) / 9 * dlx - (q(397) / 54 + q(4) / 3 * z2)
                          - q(4) / 3 * dlx**2 - q(4) / 3 * sp1x)
                   + q(517) / 27 - q(8) / 3 * z2 * dlx + q(22) / 9 * z2 + q(4) / 3 * z3
                   - q(8) / 3 * dlx * sp1x - q(265) / 27 * dlx + q(38) / 9 * dlx**2
                   - q(8) / 9 * dlx**3 + q(38) / 9 * sp1x - q(8) / 3 * s12x + q(4) / 3 * trix)
        if name == "ffvp":
            return (x**2 * (3 - 2 * x) * bracket - 2 * x**2 * dlx * L - 2 * x**2 * dlx**2
                    - 2 * x**2 * sp1x - q(2) / 3 / (1 - x) * dlx + q(2) / 3 * x * dlx
                    + 7 * x**2 * dlx + q(2) / 3 * dlx)
        return (x**2 * (1 - 2 * x) * bracket - q(2) / 3 * x**2 * dlx * L
                - q(2) / 3 * x**2 * dlx**2 - q(2) / 3 * x**2 * sp1x
                + q(2) / 3 / (1 - x) * dlx - q(2) / 3 * x * dlx
                + q(13) / 9 * x**2 * dlx - q(2) / 3 * dlx)


HIGH_PRECISION_CASES = [(name, x, aldp) for x in (0.1, 0.3, 0.75, 0.9)
                        for name, aldp in (("ffsp", 0.0), ("ffsp", -2.1), ("ggsp", 0.0),
                                           ("ggsp", -2.1), ("ffvp", 0.0), ("ggvp", 0.0))]


@pytest.mark.parametrize("name,x,aldp", HIGH_PRECISION_CASES)
def test_soft_and_vp_against_high_precision(name, x, aldp):
    p = with_slot(with_slot(P_MU, 7, 1.0), 8, 0.0)
    expected = float(high_precision(name, x, p[5], aldp))
    assert call(name, x, p, aldp) == pytest.approx(expected, rel=1e-9)
