"""Nuisance parameters: MichelModel adds their templates, binned_nll constrains
them, theory_nuisances gives the order table's pieces, and toys close with
them free."""
import importlib.util
import math
import sys
from pathlib import Path

import numpy as np
import pytest

from kolvex_spectrum import Spectrum, physical_param

iminuit = pytest.importorskip("iminuit", reason="iminuit is in the test and fit extras")
from kolvex_spectrum.fit import MichelModel, binned_nll, shifts, theory_nuisances  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
P = physical_param()
X = np.concatenate([[P[7]], np.arange(1, 101) / 100])
C = np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33), [1.0]])


@pytest.fixture(scope="module")
def small():
    t = Spectrum(P, "first-order").templates(np.linspace(0.3, 1.0, 8), np.linspace(-1, 1, 5),
                                             charge=+1)
    rng = np.random.default_rng(3)
    return t, {"a": (rng.normal(0, 1e-3, t._shape), 0.5), "b": (rng.normal(0, 1e-3, t._shape),
                                                                  2.0, 0.3)}


def test_the_model_adds_the_templates(small):
    t, nuisances = small
    model = MichelModel(t, nuisances=nuisances)
    assert list(model._parameters) == ["xe", "norm", "rho", "eta", "delta", "p_xi", "a", "b"]
    xe = np.vstack([g.ravel() for g in np.meshgrid(t.edges, t.cos_edges, indexing="ij")])
    cdf = model(xe, 2.0, 0.7, 0.1, 0.8, -0.6, 0.4, -1.5).reshape(len(t.edges), len(t.cos_edges))
    want = 2.0 * (t(rho=0.7, eta=0.1, delta=0.8, xi=1.0, polarization=-0.6)
                  + 0.4 * nuisances["a"][0] - 1.5 * nuisances["b"][0])
    assert np.allclose(np.diff(np.diff(cdf, axis=0), axis=1), want, rtol=0,
                       atol=1e-14 * np.abs(want).sum())


def test_the_cost_constrains_each_nuisance(small):
    t, nuisances = small
    n = 1e6 * t(polarization=-0.9)
    plain = binned_nll(t, n, polarization=-0.9)
    cost = binned_nll(t, n, polarization=-0.9, nuisances=nuisances)
    args = (1e6, 0.75, 0.0, 0.75, -0.9)
    # At a = 0 and b = 0 the model is the plain one: the cost differs by the
    # constraints alone, ((0 - 0) / 0.5)^2 + ((0 - 0.3) / 2)^2.
    assert cost(*args, 0.0, 0.0) == pytest.approx(plain(*args) + 0.15**2, rel=1e-12)
    # Where the nuisances do not matter to the data, the fit returns their
    # centres with their widths as errors.
    weak = {k: (1e-9 * v[0],) + v[1:] for k, v in nuisances.items()}
    m = iminuit.Minuit(binned_nll(t, n, polarization=-0.9, nuisances=weak), *args, 0.0, 0.0)
    m.fixed["eta"] = True
    m.migrad()
    m.hesse()
    assert m.valid
    assert m.values["a"] == pytest.approx(0.0, abs=1e-3) and m.values["b"] == pytest.approx(0.3, abs=1e-3)
    assert m.errors["a"] == pytest.approx(0.5, rel=1e-2) and m.errors["b"] == pytest.approx(2.0, rel=1e-2)


@pytest.mark.parametrize("nuisances, words", [
    ({"rho": (np.zeros((7, 4)), 1.0)}, "name of its own"),
    ({"not a name": (np.zeros((7, 4)), 1.0)}, "name of its own"),
    ({"a": (np.zeros((4, 7)), 1.0)}, "shape"),
    ({"a": (np.full((7, 4), np.nan), 1.0)}, "finite"),
    ({"a": (np.zeros((7, 4)), 0.0)}, "width"),
    ({"a": (np.zeros((7, 4)), 1.0, np.inf)}, "value"),
    ({"a": np.zeros((7, 4))}, "give"),
])
def test_bad_nuisances_are_refused(small, nuisances, words):
    t, _ = small
    with pytest.raises(ValueError, match=words):
        MichelModel(t, nuisances=nuisances)


def test_no_nuisances_with_the_sign_split(small):
    t, nuisances = small
    n = np.zeros(t._shape + (2,))
    with pytest.raises(ValueError, match="nuisance"):
        binned_nll(t, n, polarization=-0.9, split=True, nuisances=nuisances)


def test_theory_templates_are_the_order_tables_pieces():
    """A fit of "best" fitted with best plus the nuisance's template at 1
    moves as the order table's row of that piece (with the sign of the data's
    change): the templates hold the pieces."""
    nuisances = theory_nuisances(X, C, polarization=-1.0, charge=+1)
    assert sorted(nuisances) == ["aldp", "l_cubed", "massless_first_order", "pairs",
                                 "third_order"]
    assert all(w == 1.0 and t.shape == (100, 34) for t, w in nuisances.values())
    best = Spectrum(P, "best", aldp=0.0)
    table = best.templates(X, C, charge=+1)(polarization=-1.0)
    without = tuple(t for t in best.terms if t not in
                    ("fns0", "ffs0", "fns1", "ffs1", "fffi", "f3ns", "f3ss"))
    want = table - Spectrum(P, without, aldp=0.0).templates(X, C, charge=+1)(polarization=-1.0)
    assert np.array_equal(nuisances["pairs"][0], want)
    up = Spectrum(P, "best", aldp=1.0).templates(X, C, charge=+1)(polarization=-1.0)
    assert np.array_equal(nuisances["aldp"][0], up - table)
    assert shifts(best, Spectrum(P, "best", aldp=1.0), X, C, polarization=-1.0,
                  charge=+1)["rho"] == pytest.approx(7.70e-7, abs=0.01e-7)


def test_toys_close_with_the_nuisances_free():
    found = importlib.util.spec_from_file_location("nuisance_toys",
                                                  ROOT / "tools" / "nuisance_toys.py")
    toys = importlib.util.module_from_spec(found)
    sys.modules.setdefault("nuisance_toys", toys)
    found.loader.exec_module(toys)
    n_toys = 10
    pulls, failed = toys.run(n_toys, 10**6, seed=20270105)
    assert failed == 0
    for name, p in pulls.items():
        assert len(p) == n_toys
        assert abs(p.mean()) < 3 / math.sqrt(n_toys), (name, p)
        assert abs(p.std(ddof=1) - 1) < 3 / math.sqrt(2 * n_toys), (name, p)
    _, templates, mask, nuisances = toys.setup()
    ratio, sigma = toys.inflation(templates, mask, nuisances, 1e10)
    assert sigma == pytest.approx(3.20e-5, rel=0.01) and 1.1 < ratio < 1.3
