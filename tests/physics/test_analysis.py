"""The analysis layer of kolvex_spectrum: presets, linear templates against
direct bin integrals, the energy and momentum maps against 40-digit values,
and the cost functions for iminuit closing on noise-free pseudo-data."""
import math
import sys

import numpy as np
import pytest

from kolvex_spectrum import (PRESETS, TERMS, Spectrum, energy_from_x, momentum_from_x,
                             physical_param, x_from_energy, x_from_momentum)

M_E, M_MU = 0.51099895069, 105.6583755
P = physical_param()


def spectrum(preset, param=P):
    return Spectrum(param, preset, aldp=0.1)


# --- presets ---------------------------------------------------------------

def test_presets_are_read_only_and_nested():
    with pytest.raises(TypeError):
        PRESETS["mine"] = ("ffm0",)
    names = list(PRESETS)
    assert names == ["born", "first-order", "second-order", "best"]
    for lower, higher in zip(names, names[1:]):
        assert set(PRESETS[lower]) < set(PRESETS[higher])
    # The photonic second order is ffl2 + fnl2 + fahe: never one without the others.
    assert {"ffl2", "fnl2", "fahe"} <= set(PRESETS["second-order"])
    # Beyond the second order, "best" adds the third-order terms alone.
    assert {TERMS[t].order for t in set(PRESETS["best"]) - set(PRESETS["second-order"])} == {3}
    for terms in PRESETS.values():
        assert list(terms) == [t for t in TERMS if t in terms]   # in catalogue order


@pytest.mark.parametrize("name", list(PRESETS))
def test_a_preset_is_its_terms(name):
    x = np.linspace(0.01, 0.99, 50)
    by_name, by_terms = spectrum(name), Spectrum(P, list(PRESETS[name]), aldp=0.1)
    assert by_name.terms == PRESETS[name]
    for a, b in zip(by_name.evaluate(x), by_terms.evaluate(x)):
        assert np.array_equal(a, b)


def test_best_holds_every_term_that_adds():
    for extra in set(TERMS) - set(PRESETS["best"]):
        with pytest.raises(ValueError):
            Spectrum(P, PRESETS["best"] + (extra,), aldp=0.1)


@pytest.mark.parametrize("terms, words", [
    ("second-orde", ["unknown preset or term 'second-orde'",
                     "born, first-order, second-order, best", "fff0, ffm0"]),
    ("ggm1", ["F function, here ffm1", "the presets are born"]),
    ("second-order", ["the preset 'second-order' holds ffsp", "ffsp needs aldp",
                      "the logarithm of its soft-pair bracket"]),
])
def test_preset_errors(terms, words):
    with pytest.raises(ValueError) as e:
        Spectrum(P, terms)
    for w in words:
        assert w in str(e.value)


# --- templates -------------------------------------------------------------

EDGES = np.concatenate([[P[7]], [0.012, 0.05], np.linspace(0.1, 0.9, 9), [0.99, 0.999, 1.0]])
COS = np.array([-1.0, -0.7, -0.1, 0.0, 0.4, 1.0])


@pytest.mark.parametrize("preset", list(PRESETS))
@pytest.mark.parametrize("charge", [-1, +1])
def test_templates_match_direct_integrals(preset, charge):
    t = spectrum(preset).templates(EDGES, COS, charge=charge)
    t_fg = spectrum(preset).templates(EDGES)
    rng = np.random.default_rng(25)
    for _ in range(4):
        rho, delta = rng.uniform(0.5, 1.0, 2)
        eta, xi, pol = rng.uniform(-0.3, 0.3), rng.uniform(0.5, 1.1), rng.uniform(-1, 1)
        direct = spectrum(preset, physical_param(rho, eta, xi, delta))
        want = direct.integrate(EDGES, COS, pol, charge)
        got = t(rho=rho, eta=eta, xi=xi, delta=delta, polarization=pol)
        assert got.shape == want.shape
        assert np.abs(got - want).max() <= 1e-14 * np.abs(want).sum()
        for got_bins, want_bins in zip(t_fg(rho=rho, eta=eta, xi=xi, delta=delta),
                                       direct.integrate(EDGES)):
            assert np.abs(got_bins - want_bins).max() <= 1e-14 * np.abs(want_bins).sum()


def test_templates_default_to_the_spectrum():
    s = spectrum("best", physical_param(rho=0.7, eta=0.05, xi=0.9, delta=0.8))
    want = s.integrate(EDGES, COS, 1.0, +1)
    got = s.templates(EDGES, COS, charge=+1)()
    assert np.abs(got - want).max() <= 1e-14 * np.abs(want).sum()


@pytest.mark.parametrize("build, call, error, words", [
    ({"cos_edges": None}, {"polarization": 0.5}, TypeError, "cos_edges"),
    ({"cos_edges": COS}, {"polarization": 1.5}, ValueError, "polarization"),
    ({"cos_edges": COS}, {"polarization": math.nan}, ValueError, "polarization"),
    ({"cos_edges": COS}, {"rho": math.inf}, ValueError, "rho"),
    ({"cos_edges": COS}, {"xi": "1"}, TypeError, "xi"),
])
def test_template_call_errors(build, call, error, words):
    t = spectrum("first-order").templates(EDGES, **build)
    with pytest.raises(error, match=words):
        t(**call)


@pytest.mark.parametrize("edges, cos_edges, charge, words", [
    ([0.5, 0.4], None, -1, "strictly increasing"),
    ([0.001, 0.5], None, -1, "below x0"),
    (EDGES, [-1.0, 2.0], -1, "cos_edges"),
    (EDGES, COS, 0, "charge"),
])
def test_template_build_errors(edges, cos_edges, charge, words):
    with pytest.raises(ValueError, match=words):
        spectrum("born").templates(edges, cos_edges, charge=charge)


# --- energy and momentum ---------------------------------------------------

def test_momentum_map_is_exact_at_both_ends():
    p_max = (M_MU**2 - M_E**2) / (2 * M_MU)
    assert x_from_momentum(p_max) == 1.0
    assert momentum_from_x(1.0) == p_max
    x0 = x_from_momentum(0.0)
    assert abs(x0 - 2 * (M_E / M_MU) / (1 + (M_E / M_MU) ** 2)) <= np.spacing(x0)
    assert 0 <= P[7] - x0 <= 2 * np.spacing(x0)  # physical_param's x0 may round up
    assert momentum_from_x(x0) == 0.0


def test_maps_against_40_digits():
    mp = pytest.importorskip("mpmath")
    mp.mp.dps = 40
    m_e, m_mu = mp.mpf(M_E), mp.mpf(M_MU)
    w = (m_mu**2 + m_e**2) / (2 * m_mu)
    p = np.concatenate([np.geomspace(1e-6, 52.8, 200), [52.82795206978832]])
    for got, pi in zip(x_from_momentum(p), p):
        want = mp.sqrt(mp.mpf(pi) ** 2 + m_e**2) / w
        assert abs(got - want) <= 6e-16 * want
    x = np.concatenate([P[7] * (1 + np.geomspace(1e-9, 1, 50)), np.linspace(0.02, 1, 100)])
    for got, xi in zip(momentum_from_x(x), x):
        e = w * mp.mpf(xi)
        want = mp.sqrt(e**2 - m_e**2)
        assert abs(got - want) <= 8e-16 * want * e**2 / want**2
    assert np.allclose(energy_from_x(x_from_energy(p)), p, rtol=4e-16, atol=0)
    assert np.allclose(x_from_momentum(momentum_from_x(x[50:])), x[50:], rtol=1e-15, atol=0)


def test_maps_work_like_ufuncs():
    assert isinstance(x_from_energy(10.0), np.float64)
    assert x_from_momentum(np.ones((2, 3))).shape == (2, 3)
    assert np.isnan(momentum_from_x([0.5 * P[7], np.nan])).all()
    assert np.isnan(x_from_momentum(-1.0))
    # Any one unit when both masses are given: GeV.
    assert x_from_energy(0.0264, m_e=M_E / 1000, m_mu=M_MU / 1000) == pytest.approx(
        x_from_energy(26.4), rel=1e-15)


@pytest.mark.parametrize("kwargs, error", [
    ({"m_e": 0.0}, ValueError), ({"m_mu": math.inf}, ValueError),
    ({"m_e": 2.0, "m_mu": 1.0}, ValueError), ({"m_e": True}, TypeError),
])
def test_map_mass_errors(kwargs, error):
    with pytest.raises(error):
        momentum_from_x(0.5, **kwargs)
    with pytest.raises(TypeError):
        x_from_energy("1")


# --- cost functions --------------------------------------------------------

@pytest.fixture(scope="module")
def fit_templates():
    edges = np.concatenate([[P[7]], np.arange(5, 101, 5) / 100])
    cos = np.linspace(-1, 1, 11)
    return spectrum("second-order").templates(edges, cos, charge=+1)


def fiducial(t):
    x = 0.5 * (t.edges[1:] + t.edges[:-1])
    return np.outer((x > 0.3) & (x < 0.95), np.ones(len(t.cos_edges) - 1, dtype=bool))


@pytest.mark.parametrize("extended", [True, False])
@pytest.mark.parametrize("weighted", [False, True])
def test_fit_closes_on_its_expectation(fit_templates, extended, weighted):
    iminuit = pytest.importorskip("iminuit")
    from kolvex_spectrum.fit import binned_nll
    t = fit_templates
    truth = {"rho": 0.74, "eta": 0.02, "delta": 0.77, "p_xi": -0.85}
    n = 1e8 * t(rho=0.74, eta=0.02, delta=0.77, xi=1.0, polarization=-0.85)
    if weighted:
        n = np.stack([n, n], axis=-1)
    start = {"rho": 0.7, "eta": 0.0, "delta": 0.7, "p_xi": -0.8}
    if extended:
        start["norm"] = 0.9e8
    m = iminuit.Minuit(binned_nll(t, n, extended=extended, mask=fiducial(t)), **start)
    m.migrad()
    assert m.valid
    for name, value in truth.items():
        assert abs(m.values[name] - value) < 0.01 * m.errors[name]
    if extended:
        assert m.values["norm"] == pytest.approx(1e8, rel=1e-6)


def test_model_is_the_templates_cumulative(fit_templates):
    from kolvex_spectrum.fit import MichelModel
    t = fit_templates
    xe = np.vstack([g.ravel() for g in np.meshgrid(t.edges, t.cos_edges, indexing="ij")])
    cdf = MichelModel(t)(xe, 2.0, 0.7, 0.1, 0.8, 0.6).reshape(len(t.edges), len(t.cos_edges))
    bins = np.diff(np.diff(cdf, axis=0), axis=1)
    want = 2.0 * t(rho=0.7, eta=0.1, delta=0.8, xi=1.0, polarization=0.6)
    assert np.allclose(bins, want, rtol=0, atol=1e-14 * np.abs(want).sum())
    normalised = MichelModel(t, extended=False)(xe, 0.7, 0.1, 0.8, 0.6)
    assert normalised[-1] == pytest.approx(1.0, rel=1e-15)
    with pytest.raises(ValueError, match="edges of its templates"):
        MichelModel(t)(xe[:, ::-1], 1.0, 0.7, 0.1, 0.8, 0.6)
    with pytest.raises(ValueError, match="cos_edges"):
        MichelModel(spectrum("born").templates(t.edges))


def test_cost_errors(fit_templates, monkeypatch):
    pytest.importorskip("iminuit")
    from kolvex_spectrum.fit import binned_nll
    t = fit_templates
    n = np.ones((len(t.edges) - 1, len(t.cos_edges) - 1))
    with pytest.raises(ValueError, match="shape"):
        binned_nll(t, n[:-1])
    with pytest.raises(ValueError, match="mask"):
        binned_nll(t, n, mask=np.ones(3, dtype=bool))
    monkeypatch.setitem(sys.modules, "iminuit", None)
    with pytest.raises(ImportError, match="iminuit"):
        binned_nll(t, n)


def test_docstring_examples():
    import doctest

    import kolvex_spectrum
    from kolvex_spectrum import _kinematics, _templates
    modules = [kolvex_spectrum, _kinematics, _templates]
    try:
        import iminuit  # noqa: F401
        from kolvex_spectrum import fit
        modules.append(fit)
    except ImportError:
        pass
    for module in modules:
        failed, tried = doctest.testmod(module, optionflags=doctest.ELLIPSIS)
        assert failed == 0 and tried > 0, module.__name__


# The converters above the end point and at any scale of the masses.
def test_momenta_past_the_end_point_give_e_over_w():
    # x = E / W as for any momentum above the end point, inf for inf, and
    # no warning (warnings are errors here).
    w = (M_MU**2 + M_E**2) / (2 * M_MU)
    for p in (1e3, 1e154, 1e200, 1e308):
        assert x_from_momentum(p) == pytest.approx(math.hypot(p, M_E) / w, rel=1e-15)
    assert x_from_momentum(np.inf) == np.inf
    assert np.isnan(x_from_momentum(-1e308)) and np.isnan(x_from_momentum(np.nan))


@pytest.mark.parametrize("scale", [2.0**1000, 1e300, 1e305 / M_MU, 1e-300])
def test_masses_in_any_one_unit(scale):
    # "Any one unit": masses and energies scaled together give the same x.
    m = dict(m_e=M_E * scale, m_mu=M_MU * scale)
    x = np.array([0.01, 0.3, 0.5, 0.9, 1.0])
    e, p = energy_from_x(x), momentum_from_x(x)
    tol = dict(rtol=4e-15)
    np.testing.assert_allclose(x_from_energy(e * scale, **m), x, **tol)
    np.testing.assert_allclose(x_from_momentum(p * scale, **m), x, **tol)
    np.testing.assert_allclose(energy_from_x(x, **m) / scale, e, **tol)
    np.testing.assert_allclose(momentum_from_x(x, **m) / scale, p, **tol)
