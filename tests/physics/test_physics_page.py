"""The statements of docs/physics.md about the terms, checked numerically: the
defaults of physical_param, the Born rate with its eta term, the threshold
factors, the overlap of ffl3 with fahe, the sum rule that fnl2 misses, the
mass dependence of the first-order rates, where the density turns negative,
and the figures the page takes from the benchmark page."""
import math
import re
from pathlib import Path

import numpy as np
import pytest

import kolvex_ufuncs as ku
from kolvex_spectrum import Spectrum, physical_param

ROOT = Path(__file__).resolve().parents[2]
P = physical_param()


def test_defaults_are_codata_2022():
    r = 0.51099895069 / 105.6583755
    assert P[4] == pytest.approx(r * r, rel=1e-15)
    assert P[6] == pytest.approx(1 / 137.035999177 / (2 * math.pi), rel=1e-15)
    doc = (ROOT / "docs" / "physics.md").read_text()
    for value in P[4:8]:  # the page spells the vector physical_param gives
        assert repr(float(value)) in doc


def test_born_rate_is_the_phase_space_factor_plus_the_eta_term():
    y, x0 = P[4], P[7]
    phase_space = 1 - 8 * y + 8 * y**3 - y**4 - 12 * y**2 * math.log(y)
    s = math.sqrt(1 - x0 * x0)
    eta_term = 12 * (1 + y) ** 4 * x0 * ((s - x0 * x0 * math.log((1 + s) / x0)) / 2 - s**3 / 3)
    for eta in (0.0, 0.2, -1.0):
        p = physical_param(eta=eta)
        rate = 2 * Spectrum(p, "born").integrate([p[7], 1.0])[0][0]
        assert rate == pytest.approx(phase_space + eta * eta_term, rel=1e-13)
    rate = 2 * Spectrum(physical_param(eta=0.2), "born").integrate([x0, 1.0])[0][0]
    assert round(rate / phase_space, 7) == 1.0038648


def test_fahe_carries_no_threshold_factor():
    massless = P.copy()
    massless[7] = 0.0
    x = P[7] * np.array([1.001, 1.1, 2.0])
    assert np.array_equal(ku.fahe(x, P), ku.fahe(x, massless))
    assert np.array_equal(ku.gahe(x, P), ku.gahe(x, massless))
    assert ku.ffl2(x[0], P) / ku.ffl2(x[0], massless) < 0.05  # the others do


def test_ffl3_with_l_cubed_in_place_of_its_l_minus_1_cubed():
    cubed = P.copy()
    cubed[5] += 1  # ffl3 reads L only as (L - 1)^3
    change = [ku.ffl3(x, cubed) - ku.ffl3(x, P) for x in (0.9, 0.99, 0.999)]
    assert [float(f"{c:.2g}") for c in change] == [4.0e-6, -2.3e-5, -1.3e-4]


def test_g3ss_grows_where_f3ss_vanishes():
    assert f"{ku.g3ss(0.99, P):.2g}" == "-5e-06"
    assert abs(ku.f3ss(0.99, P)) < 1e-9
    assert abs(ku.g3ss(1 - 1e-9, P)) > 4 * abs(ku.g3ss(0.99, P))


def test_fnl2_misses_the_sum_rule_below_x_of_001():
    massless = P.copy()
    massless[4] = massless[7] = 0.0
    a2l = P[6] ** 2 * P[5]
    low, high = Spectrum(massless, ["fnl2"]).integrate([0.0, 0.01, 1.0])[0] / a2l
    assert round(low + high, 5) == -0.35966
    assert round(low, 5) == -0.68549 and round(high, 5) == 0.32584


def test_ggm1_rate_is_linear_in_r_and_ffm1_rate_is_not():
    massless = P.copy()
    massless[4] = massless[7] = 0.0
    f_massless, g_massless = (v[0] / P[6] for v in
                              Spectrum(massless, ["fff1"]).integrate([0.0, 1.0]))
    assert f_massless == pytest.approx((25 / 4 - math.pi**2) / 2, rel=1e-12)
    slopes = {}
    for r in (1e-3, 1e-4):
        p = physical_param(m_e=r, m_mu=1.0)
        f, g = (v[0] / p[6] for v in Spectrum(p, ["ffm1"]).integrate([p[7], 1.0]))
        slopes[r] = ((f - f_massless) / r, (g - g_massless) / r)
    assert round(slopes[1e-4][1], 3) == -1.334 and round(slopes[1e-3][1], 3) == -1.341
    assert abs(slopes[1e-4][0]) < 0.03 and abs(slopes[1e-3][0]) < 0.15


@pytest.mark.parametrize("preset, isotropic, worst_angle", [
    ("second-order", 0.013302, 0.015455), ("best", 0.013328, 0.015486)])
def test_where_the_density_turns_negative(preset, isotropic, worst_angle):
    x = np.linspace(P[7] * (1 + 1e-7), 0.03, 30001)
    f, g = Spectrum(P, preset, aldp=0.0).evaluate(x)
    assert x[f < 0].max() == pytest.approx(isotropic, abs=2e-6)
    assert x[f - np.abs(g) < 0].max() == pytest.approx(worst_angle, abs=2e-6)
    assert (f[x > 0.016] > np.abs(g[x > 0.016])).all()


def test_figures_are_the_benchmark_pages():
    physics = (ROOT / "docs" / "physics.md").read_text()
    performance = (ROOT / "docs" / "performance.md").read_text()
    row = re.search(r"^\| `Spectrum.integrate`, F and G \| ([\d.]+) \| ([\d.]+) \|",
                    performance, re.M)
    assert row, "the bin-integral row of performance.md"
    assert f"the cost, {row.group(1)} ms for 100 bins" in physics
    assert f"{row.group(2)} times faster" in " ".join(physics.split())
    setup = re.search(r"Building the\s+envelope, once per spectrum: ([^.]+)\.", performance)
    assert setup, "the envelope's set-up time in performance.md"
    assert " ".join(setup.group(1).split()) in " ".join(physics.split())


T15 = ("ffm0 ffm1 ffl2 fnl2 ffl3 fns0 ffs0 fns1 ffs1 fffi f3ns f3ss ffsp ffvp fahe").split()


def stronger(k, terms=T15):
    p = P.copy()
    p[6] *= k
    return Spectrum(p, terms, aldp=0.1 if "ffsp" in terms else None)


@pytest.mark.parametrize("k, low, low_f, high", [(1, 0.015485, 0.013328, 4.44e-6),
                                                 (20, 0.06965, 0.06046, 8.64e-3)])
def test_where_the_fifteen_terms_are_negative_at_the_worst_angle(k, low, low_f, high):
    """The footnote of the table of f-: at |P| = 1 the density at cos = +-1 is
    negative just above x0 and right at the end point, both regions growing
    with the coupling."""
    s = stronger(k)
    near_x0 = P[7] + np.geomspace(1e-12, 0.2, 100001)
    near_1 = 1 - np.geomspace(1e-15, 0.5, 100001)
    for x, edge, want in ((near_x0, max, low), (near_1, min, 1 - high)):
        f, g = s.evaluate(x)
        worst = x[f - np.abs(g) < 0]
        assert edge(worst) == pytest.approx(want, rel=2e-3)
    f, _ = s.evaluate(near_x0)
    assert near_x0[f < 0].max() == pytest.approx(low_f, rel=2e-3)
    assert (s.evaluate(near_1)[0] > 0).all()


@pytest.mark.parametrize("k, terms, want", [(10, T15, 5.46e-3), (10, ("ffm0", "ffm1"), 1.45e-3),
                                            (40, ("ffm0", "ffm1"), 0.174)])
def test_the_fraction_of_negative_weights(k, terms, want):
    """f- from the sign-split quadrature of the negative part (independent of
    the sampler, whose 10^6 events gave the page's figures first)."""
    from kolvex_spectrum._signsplit import SignParts, reference_coefficients
    s = stronger(k, list(terms))
    x0 = s.param[7]
    edges = np.unique(np.concatenate([[x0], x0 + np.geomspace(1e-9, 0.05, 40),
                                      np.linspace(x0 + 0.05, 0.98, 200),
                                      1 - np.geomspace(0.02, 1e-12, 40), [1.0]]))
    t = s.templates(edges, np.linspace(-1, 1, 21))
    plus, minus = SignParts(t, 1.0)(reference_coefficients(t, 1.0))
    assert minus.sum() / (plus.sum() + minus.sum()) == pytest.approx(want, rel=5e-3)


def test_the_first_order_at_threshold():
    """ffm1 / ffm0 tends to a constant as x -> x0 (no 1/beta), of order
    (m_mu / m_e)^2 alpha / 2 pi, tending to 5/36 for F and -1/36 for G as
    m_e / m_mu -> 0."""
    def ratios(p, eps):
        x = p[7] * (1 + np.asarray(eps))
        t = Spectrum(p, ["ffm0", "ffm1"]).terms(x)
        k = p[6] / p[4]
        return t[..., 1, 0] / t[..., 0, 0] / k, t[..., 1, 1] / t[..., 0, 1] / k
    f, g = ratios(P, [1e-4, 1e-5, 1e-6, 1e-7])
    assert np.ptp(f) < 2e-4 * abs(f[0]) and np.ptp(g) < 2e-4 * abs(g[0])
    assert f[1] == pytest.approx(0.137741, abs=2e-6) and g[1] == pytest.approx(-0.028112, abs=2e-6)
    f, g = ratios(physical_param(m_e=0.01), [1e-5])
    assert f[0] / (5 / 36) - 1 == pytest.approx(-2.0e-4, abs=0.2e-4)
    assert g[0] / (-1 / 36) - 1 == pytest.approx(3.0e-4, abs=0.3e-4)


def test_the_first_order_rate_at_the_physical_masses():
    f1 = Spectrum(P, ["ffm1"]).integrate([P[7], 1.0])[0][0] / P[6]
    f0 = Spectrum(P, ["ffm0"]).integrate([P[7], 1.0])[0][0]
    assert f1 == pytest.approx(-1.807588, abs=2e-6) and f0 == pytest.approx(0.499906, abs=1e-6)
    assert f1 / f0 == pytest.approx(-3.61585, abs=1e-5)


def test_x0_against_the_exact_values():
    mpmath = pytest.importorskip("mpmath")
    mpmath.mp.dps = 40
    ulp = np.spacing(P[7])

    def below(m_e, m_mu):
        r = m_e / m_mu
        return float((2 * r / (1 + r * r) - mpmath.mpf(float(P[7]))) / ulp)
    assert below(mpmath.mpf(0.51099895069), mpmath.mpf(105.6583755)) == pytest.approx(0.546, abs=1e-3)
    assert below(mpmath.mpf("0.51099895069"), mpmath.mpf("105.6583755")) == pytest.approx(0.730, abs=1e-3)


def test_l_cubed_would_change_f_absolutely():
    cubed = P.copy()
    cubed[5] += 1
    x = np.array([0.9, 0.99, 0.999])
    change = Spectrum(cubed, ["ffl3"]).evaluate(x)[0] - Spectrum(P, ["ffl3"]).evaluate(x)[0]
    f = Spectrum(P, "best", aldp=0.0).evaluate(x)[0]
    assert np.allclose(change, [4.0e-6, -2.33e-5, -1.30e-4], rtol=1e-2)
    assert np.allclose(change / f, [4.3e-6, -2.52e-5, -1.47e-4], rtol=1e-2)
