"""Detector-level analysis: bins in energy and momentum, the response folded
into the templates, the energy scale fitted, the Fisher covariance.

The references are independent: a Gauss-Legendre quadrature in the momentum p
of the density times dx/dp (x = sqrt(p^2 + m_e^2) / W written out here, not
the package's converter), on panels of its own graded toward the end point
and the soft-pair threshold, against the library's Gaussian distribution
function through math.erfc; finite differences of the model for the Fisher
information's derivatives.
"""
import math

import numpy as np
import pytest

from kolvex_spectrum import Spectrum, physical_param, x_from_momentum
from kolvex_spectrum.response import Fold, Gaussian, Matrix

M_E, M_MU = 0.51099895069, 105.6583755
W = (M_MU ** 2 + M_E ** 2) / (2 * M_MU)
P_MAX = (M_MU ** 2 - M_E ** 2) / (2 * M_MU)
AEM = M_E / M_MU
# Above it the soft-pair terms vanish: a kink the reference cuts at.
XXP = (1 - 4 * AEM + 5 * AEM ** 2) / (1 - 2 * AEM) / (1 + AEM ** 2)
P_XXP = math.sqrt((XXP * W) ** 2 - M_E ** 2)

GX, GW = np.polynomial.legendre.leggauss(24)
PHI = np.frompyfunc(lambda z: 0.5 * math.erfc(-z / math.sqrt(2)), 1, 1)

# The analysis of the issue: mu+ of the best spectrum, a momentum window of
# 19 to 53.5 MeV/c.
P_EDGES = np.linspace(19.0, 53.5, 35)
COS_EDGES = np.linspace(-0.95, 0.95, 20)


@pytest.fixture(scope="module")
def best():
    return Spectrum(physical_param(rho=0.74, delta=0.76), "best", aldp=0.0)


def toward(a, b, h):
    """Segments from a to b, at most h wide, halved geometrically toward b."""
    segs, w, lo = [], b - a, a
    for _ in range(60):
        w *= 0.5
        hi = b - w
        q = np.linspace(lo, hi, max(1, math.ceil(abs(hi - lo) / h)) + 1)
        segs += [(min(u, v), max(u, v)) for u, v in zip(q[:-1], q[1:])]
        lo = hi
    return segs + [(min(lo, b), max(lo, b))]


def rule(a, b, h):
    """Nodes and weights over [a, b] in p, cut at the soft-pair threshold,
    each piece graded toward both of its ends."""
    cuts = [a] + [c for c in (P_XXP,) if a < c < b] + [b]
    segs = []
    for p, q in zip(cuts[:-1], cuts[1:]):
        m = 0.5 * (p + q)
        segs += toward(m, p, h) + toward(m, q, h)
    x = np.concatenate([0.5 * (q - p) * (GX + 1) + p for p, q in segs])
    w = np.concatenate([0.5 * (q - p) * GW for p, q in segs])
    return x, w


def density_in_p(spectrum, p):
    energy = np.sqrt(p * p + M_E * M_E)
    F, G = spectrum.evaluate(energy / W)
    jacobian = p / (energy * W)
    return F * jacobian, G * jacobian


def test_momentum_bins_equal_a_quadrature_in_p(best):
    # Bins from below the window to beyond the end point: the last two are
    # straddling it and above it.
    edges = np.concatenate([P_EDGES, [60.0]])
    F, G = best.integrate(edges, variable="momentum")
    ref = []
    for lo, hi in zip(edges[:-1], edges[1:]):
        if lo >= P_MAX:
            ref.append((0.0, 0.0))
            continue
        p, w = rule(lo, min(hi, P_MAX), 0.2)
        f, g = density_in_p(best, p)
        ref.append(((w * f).sum(), (w * g).sum()))
    ref = np.array(ref).T
    total = np.abs(F).sum()
    assert np.abs(F - ref[0]).max() < 1e-12 * total
    assert np.abs(G - ref[1]).max() < 1e-12 * total
    assert F[-1] == 0.0 and G[-1] == 0.0 and F[-2] > 0


@pytest.mark.parametrize("variable, edges, empty", [
    ("energy", [0.0, 0.3, 0.5, 10.0, 52.0, 53.0, 60.0], [0, 1, 5]),   # below m_e, above W
    ("momentum", [0.0, 10.0, 52.0, 53.0, 70.0], [3]),
    ("energy", [60.0, 70.0], [0]),
])
def test_bins_outside_the_spectrum_hold_zero(best, variable, edges, empty):
    F, G = best.integrate(edges, variable=variable)
    table = best.integrate(edges, [-1.0, 0.0, 1.0], -0.5, 1, variable=variable)
    assert (F[empty] == 0).all() and (G[empty] == 0).all() and (table[empty] == 0).all()
    inside = np.setdiff1d(np.arange(len(edges) - 1), empty)
    assert (F[inside] > 0).all()
    # The bins inside are the x bins between the clipped images of the edges.
    x = np.clip(np.asarray(edges) / W if variable == "energy"
                else x_from_momentum(np.asarray(edges)), best.param[7], 1.0)
    if inside.size:
        xe = x[inside[0]:inside[-1] + 2]
        F_x, _ = best.integrate(xe)
        np.testing.assert_array_equal(F[inside], F_x)
    # The templates give the same bins.
    t = best.templates(edges, [-1.0, 0.0, 1.0], charge=1, variable=variable)
    np.testing.assert_allclose(t(polarization=-0.5), table, rtol=0, atol=1e-15)


def test_x_edges_above_one_stay_refused(best):
    with pytest.raises(ValueError):
        best.integrate([0.5, 1.01])
    with pytest.raises(ValueError):
        best.templates([0.5, 1.01])


@pytest.mark.parametrize("kwargs, error", [
    (dict(variable="p"), ValueError),
    (dict(variable="energy", m_e=0.511), ValueError),            # ratio off by 1e-4
    (dict(variable="momentum", m_mu=105.6583755 * (1 + 1e-11)), ValueError),
    (dict(m_e=M_E), TypeError),                                  # masses without a variable
])
def test_refusals(best, kwargs, error):
    with pytest.raises(error):
        best.integrate([20.0, 30.0], **kwargs)
    with pytest.raises(error):
        best.templates([20.0, 30.0], **kwargs)
    with pytest.raises(error):
        best.histogram(10, [20.0, 30.0], rng=1, **kwargs)


def test_masses_in_other_units_are_taken(best):
    # GeV: the same ratio, the edges in GeV.
    F_gev, _ = best.integrate([0.02, 0.04], variable="energy", m_e=M_E / 1e3, m_mu=M_MU / 1e3)
    F_mev, _ = best.integrate([20.0, 40.0], variable="energy")
    np.testing.assert_allclose(F_gev, F_mev, rtol=1e-14)


def test_negative_momentum_edges_are_refused(best):
    with pytest.raises(ValueError, match="momentum edges must be >= 0"):
        best.integrate([-1.0, 20.0], variable="momentum")


@pytest.mark.parametrize("variable", ["energy", "momentum"])
def test_histogram_bins_the_converted_events(variable):
    s = Spectrum(physical_param(), "first-order")
    edges = np.array([10.0, 25.0, 40.0, 52.0, 53.0, 60.0])
    cos = np.linspace(-1, 1, 5)
    h = s.histogram(200_000, edges, cos, rng=5, charge=1, variable=variable)
    x, c, w = s.sample(200_000, rng=5, charge=1)
    v = W * x if variable == "energy" else np.sqrt(np.maximum((W * x) ** 2 - M_E ** 2, 0))
    expected, _, _ = np.histogram2d(v, c, [edges, cos], weights=w)
    np.testing.assert_array_equal(h.values(), expected)
    np.testing.assert_array_equal(h.axes[0].edges, edges)
    assert h.axes[0].name == variable and h.axes[1].name == "cos_theta"


# --- the response ---------------------------------------------------------


def folded_reference(spectrum, edges, sigma, scale, relative):
    """The measured bins of F and G by the independent quadrature in p."""
    p, w = rule(5.0, P_MAX, 0.01 if relative else sigma / 4)
    f, g = density_in_p(spectrum, p)
    z = ((e / (scale * p) - 1) / sigma if relative else (e - scale * p) / sigma for e in edges)
    k = np.array([PHI(v).astype(float) for v in z])
    bins = np.diff(k, axis=0)
    return bins @ (w * f), bins @ (w * g)


@pytest.mark.parametrize("sigma, scale, relative", [
    (1e-3, 1.0001, True),
    (2e-2, 0.999, True),
    (0.08, 1.0, False),          # MeV/c
])
def test_folded_bins_equal_an_independent_quadrature(best, sigma, scale, relative):
    edges = np.concatenate([P_EDGES, [54.5, 56.0]])     # two bins beyond the end point
    r = Gaussian(sigma, relative=relative, scale=scale)
    F, G = best.integrate(edges, variable="momentum", response=r)
    ref_F, ref_G = folded_reference(best, edges, sigma, scale, relative)
    total = np.abs(F).sum()
    assert np.abs(F - ref_F).max() < 1e-9 * total
    assert np.abs(G - ref_G).max() < 1e-9 * total
    assert (F[-2] > 1e-6) == (sigma == 2e-2)            # smeared beyond the end point


def test_a_window_over_the_whole_spectrum_keeps_every_event(best):
    # Whatever the resolution, the measured bins over all values hold the
    # true total, term by term.
    whole = best.templates([best.param[7], 1.0]).basis[:, 0]
    for r in (Gaussian(0.05), Gaussian(0.5, relative=False, scale=1.01)):
        t = best.templates([-10.0, 20.0, 40.0, 80.0], variable="momentum", response=r)
        np.testing.assert_allclose(t.basis.sum(axis=1), whole, rtol=0, atol=1e-14)


def test_cos_passes_through_and_the_table_is_the_outer_product(best):
    r = Gaussian(1e-3)
    t = best.templates(P_EDGES, COS_EDGES, charge=1, variable="momentum", response=r)
    F, G = best.integrate(P_EDGES, variable="momentum", response=r)
    width = np.diff(COS_EDGES)
    moment = 0.5 * np.diff(COS_EDGES ** 2)
    np.testing.assert_allclose(t(polarization=-0.9), np.outer(F, width) + 0.9 * np.outer(G, moment),
                               rtol=0, atol=1e-15)
    table = best.integrate(P_EDGES, COS_EDGES, -0.9, 1, variable="momentum", response=r)
    np.testing.assert_array_equal(table, t(polarization=-0.9))


def test_matrix_response_efficiency_and_cos_matrix(best):
    true_edges = np.linspace(18.0, 54.0, 10)
    rng = np.random.default_rng(1)
    m = rng.uniform(0, 1, (9, 5))
    m /= m.sum(axis=1, keepdims=True)
    cos_true = np.linspace(-1, 1, 5)
    mc = np.array([[0.9, 0.1, 0, 0], [0.05, 0.9, 0.05, 0], [0, 0.05, 0.9, 0.05], [0, 0, 0.1, 0.9]])
    eff = rng.uniform(0.5, 1.0, (5, 4))
    r = Matrix(true_edges, m, efficiency=eff, cos=Matrix(cos_true, mc))
    measured = np.linspace(20.0, 50.0, 6)
    cos_measured = np.linspace(-0.8, 0.8, 5)
    table = best.integrate(measured, cos_measured, 0.7, 1, variable="momentum", response=r)
    true = best.integrate(true_edges, cos_true, 0.7, 1, variable="momentum")
    np.testing.assert_allclose(table, (m.T @ true @ mc) * eff, rtol=1e-13, atol=0)
    with pytest.raises(ValueError, match="measured bins"):
        best.integrate(measured[:-1], variable="momentum", response=Matrix(true_edges, m))


@pytest.mark.parametrize("make, error", [
    (lambda: Gaussian(0.0), ValueError),
    (lambda: Gaussian(0.2), ValueError),
    (lambda: Gaussian("1"), TypeError),
    (lambda: Gaussian(1e-3, scale=-1.0), ValueError),
    (lambda: Matrix([0, 1, 2], [[1.0, 0.0]]), ValueError),
    (lambda: Matrix([0, 1], [[-0.5]]), ValueError),
    (lambda: Gaussian(1e-3, cos=Matrix([-2, 1], [[1.0]])), ValueError),
    (lambda: Gaussian(1e-3, efficiency=[np.nan]), ValueError),
])
def test_responses_refuse(make, error):
    with pytest.raises(error):
        make()


def test_the_series_in_the_scale_equals_the_fold(best):
    f = Fold(best, P_EDGES, "momentum", (M_E, M_MU), Gaussian(1e-3), (0.99, 1.01), 1, 1)
    f.build_series()
    size = np.abs(f.total).sum()
    for s in (0.99, 0.99321, 1.0, 1.0001, 1.00777, 1.01):
        c, dc = f.series(s)
        assert np.abs(c - f._direct(s)).max() < 1e-13 * size
        h = 1e-7
        diff = (f._direct(s + h) - f._direct(s - h)) / (2 * h) if s < 1.01 else dc
        assert np.abs(dc - diff).max() < 1e-6 * np.abs(dc).max()


# --- moments and p_xi ----------------------------------------------------


def test_cos_moments_are_those_of_the_density(best):
    t = best.templates(P_EDGES, COS_EDGES, charge=1, variable="momentum")
    m = t.moments(2, polarization=-0.8)
    F, G = best.integrate(P_EDGES, variable="momentum")
    c = np.linspace(COS_EDGES[0], COS_EDGES[-1], 20001)
    dens = F[:, None] + 0.8 * np.outer(G, c)          # mu+: F - P cos G, P = -0.8
    for k in range(3):
        integrand = dens * c ** k
        trapezoid = ((integrand[:, 1:] + integrand[:, :-1]) * np.diff(c) / 2).sum(axis=1)
        np.testing.assert_allclose(m[k], trapezoid, rtol=1e-8, atol=1e-12)
    np.testing.assert_allclose(m[0], t(polarization=-0.8).sum(axis=1), rtol=1e-14)


@pytest.fixture(scope="module")
def x_templates():
    s = Spectrum(physical_param(), "first-order")
    return s.templates(np.linspace(0.3, 1.0, 8), np.linspace(-1, 1, 5), charge=+1)


def test_unbounded_p_xi_everywhere(x_templates):
    from kolvex_spectrum.fit import MichelModel, fisher
    t = x_templates
    huge = 4e16
    table = t(p_xi=huge)
    assert np.isfinite(table).all()
    np.testing.assert_allclose(table, t(polarization=1.0, xi=1.0) + (huge - 1) * (
        t(polarization=1.0, xi=1.0) - t(polarization=0.0)), rtol=1e-12, atol=0)
    model = MichelModel(t)
    assert np.isfinite(model(model._grid, 1.0, 0.75, 0.0, 0.75, huge)).all()
    # With G a 4e16 times F, only p_xi is seen.
    names, cov = fisher(t, 1e8, free=("p_xi",), p_xi=huge)
    assert np.isfinite(cov).all() and cov[0, 0] > 0
    for bad in (dict(polarization=1.5), dict(p_xi=np.inf), dict(p_xi=0.5, xi=1.0)):
        with pytest.raises((ValueError, TypeError)):
            t(**bad)


def test_the_model_gives_the_cumulative_of_the_table(x_templates):
    from kolvex_spectrum.fit import MichelModel
    t = x_templates
    model = MichelModel(t)
    cdf = model(model._grid, 2.0, 0.7, 0.1, 0.8, -3.0).reshape(len(t.edges), -1)
    np.testing.assert_allclose(np.diff(np.diff(cdf, axis=0), axis=1),
                               2.0 * t(rho=0.7, eta=0.1, delta=0.8, p_xi=-3.0), rtol=1e-13,
                               atol=1e-16)


def test_the_scaled_model_at_the_response_scale_is_the_folded_table(best):
    from kolvex_spectrum.fit import MichelModel
    eff = np.linspace(0.6, 1.0, 34)
    for r in (Gaussian(1e-3, scale=1.0002), Gaussian(1e-3, scale=1.0002, efficiency=eff)):
        t = best.templates(P_EDGES, COS_EDGES, charge=1, variable="momentum", response=r)
        model = MichelModel(t, scale=True)
        assert list(model._parameters) == ["xe", "norm", "rho", "eta", "delta", "p_xi", "scale"]
        cdf = model(model._grid, 1.0, 0.7, 0.0, 0.8, -0.9, 1.0002).reshape(35, 20)
        expected = t(rho=0.7, eta=0.0, delta=0.8, p_xi=-0.9)
        np.testing.assert_allclose(np.diff(np.diff(cdf, axis=0), axis=1), expected, rtol=0,
                                   atol=1e-13 * np.abs(expected).sum())


def test_fisher_equals_the_information_of_the_model_by_differences(x_templates):
    from kolvex_spectrum.fit import fisher
    t = x_templates
    free = ("norm", "rho", "eta", "delta", "p_xi")
    names, cov = fisher(t, 1e9, free=free, polarization=-0.9)
    truth = dict(rho=0.75, eta=0.0, delta=0.75, p_xi=-0.9)
    norm = 1e9 / t(**truth).sum()

    def mu(v):
        n, rho, eta, delta, p_xi = v
        return n * t(rho=rho, eta=eta, delta=delta, p_xi=p_xi).ravel()

    v0 = np.array([norm, 0.75, 0.0, 0.75, -0.9])
    steps = np.array([norm * 1e-6, 1e-6, 1e-6, 1e-6, 1e-6])
    jac = np.array([(mu(v0 + h * e) - mu(v0 - h * e)) / (2 * h)
                    for h, e in zip(steps, np.eye(5))])
    info = (jac / mu(v0)) @ jac.T
    np.testing.assert_allclose(cov, np.linalg.inv(info), rtol=1e-6)
    assert names == free


def test_fisher_refuses(x_templates):
    from kolvex_spectrum.fit import fisher
    with pytest.raises(ValueError, match="unknown"):
        fisher(x_templates, 1e6, free=("norm", "mass"))
    with pytest.raises(ValueError, match="Gaussian"):
        fisher(x_templates, 1e6, free=("norm", "scale"))
    with pytest.raises(ValueError, match="singular"):
        fisher(x_templates, 1e6, mask=np.eye(7, 4, k=1) > 0,
               free=("norm", "rho", "eta", "delta", "p_xi"))


def test_the_fitted_scale_is_unbiased_on_expectations(best):
    # 10^10 decays of the truth, noise-free, through a response whose scale
    # is off by 1e-4: the fitted scale within 0.1 of its Fisher error.
    from iminuit import Minuit

    from kolvex_spectrum.fit import binned_nll, fisher
    cm = np.abs(0.5 * (COS_EDGES[1:] + COS_EDGES[:-1]))
    mask = np.broadcast_to((cm > 0.5)[None, :], (34, 19))
    s_true, n = 1.0001, 1e10
    truth = best.templates(P_EDGES, COS_EDGES, charge=1, variable="momentum",
                           response=Gaussian(1e-3, scale=s_true))(polarization=-0.9)
    data = n * truth / truth.sum()
    t = best.templates(P_EDGES, COS_EDGES, charge=1, variable="momentum")
    m = Minuit(binned_nll(t, data, mask=mask, response=Gaussian(1e-3), scale=True),
               norm=n / truth.sum(), rho=0.75, eta=0.0, delta=0.75, p_xi=-0.9, scale=1.0)
    m.fixed["eta"] = True
    m.migrad()
    m.migrad()
    assert m.valid
    names, cov = fisher(t, n, mask=mask, polarization=-0.9, response=Gaussian(1e-3),
                        free=("norm", "rho", "delta", "p_xi", "scale"), scale=s_true,
                        rho=0.74, delta=0.76)
    error = dict(zip(names, np.sqrt(np.diag(cov))))
    assert abs(m.values["scale"] - s_true) < 0.1 * error["scale"]
    for name, true in (("rho", 0.74), ("delta", 0.76), ("p_xi", -0.9)):
        assert abs(m.values[name] - true) < 0.1 * error[name]
