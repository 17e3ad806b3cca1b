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

ROOT = Path(__file__).resolve().parents[1]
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
