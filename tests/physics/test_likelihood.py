"""The fit's likelihoods: inputs refused at construction, +inf where the model is
not positive, and the sign-split likelihood of events weighted +1 and -1 where
the density is negative (first order at 40 times the coupling)."""
import importlib.util
import math
import sys
from pathlib import Path

import numpy as np
import pytest

from kolvex_spectrum import Spectrum, physical_param

iminuit = pytest.importorskip("iminuit", reason="iminuit is in the test and fit extras")
from kolvex_spectrum.fit import binned_nll  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
X0 = physical_param()[7]
EDGES = np.concatenate([[X0], np.arange(1, 101) / 100])
COS = np.concatenate([[-1.0], np.linspace(-0.96, 0.96, 33), [1.0]])


def strong(coupling=40.0):
    param = physical_param()
    param[6] *= coupling
    return Spectrum(param, "first-order")


@pytest.fixture(scope="module")
def toys():
    found = importlib.util.spec_from_file_location("sign_split_toys",
                                                  ROOT / "tools" / "sign_split_toys.py")
    module = importlib.util.module_from_spec(found)
    sys.modules.setdefault("sign_split_toys", module)
    found.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def strong_templates():
    return strong().templates(EDGES, COS, charge=+1)


@pytest.fixture(scope="module")
def plain():
    t = Spectrum(physical_param(), "first-order").templates(
        np.linspace(0.3, 1.0, 8), np.linspace(-1, 1, 5), charge=+1)
    return t, 1e6 * t(polarization=-1.0)


def weighted(n):
    return np.stack([n, n], axis=-1)


def with_value(n, index, value):
    n = n.copy()
    n[index] = value
    return n


BAD_INPUTS = [
    ("nan count", lambda n: with_value(n, (0, 0), np.nan), ValueError, "not finite"),
    ("inf count", lambda n: with_value(n, (1, 2), np.inf), ValueError, "not finite"),
    ("negative count", lambda n: with_value(n, (0, 1), -1.0), ValueError, "negative count"),
    ("nan variance", lambda n: with_value(weighted(n), (0, 0, 1), np.nan), ValueError,
     "variance that is not finite"),
    ("negative variance", lambda n: with_value(weighted(n), (0, 0, 1), -2.0), ValueError,
     "not positive"),
    ("zero variance", lambda n: with_value(weighted(n), (2, 3, 1), 0.0), ValueError,
     "not positive"),
]


@pytest.mark.parametrize("case", BAD_INPUTS, ids=[c[0] for c in BAD_INPUTS])
@pytest.mark.parametrize("extended", [True, False])
def test_bad_histograms_are_refused(plain, case, extended):
    t, n = plain
    _, change, error, words = case
    with pytest.raises(error, match=words):
        binned_nll(t, change(n), extended=extended, polarization=-1.0)


def test_an_empty_weighted_bin_is_a_histogram(plain):
    t, n = plain
    empty = with_value(weighted(n), (0, 0), 0.0)   # both sums 0
    assert math.isfinite(binned_nll(t, empty, polarization=-1.0)(1e6, 0.75, 0.0, 0.75, -1.0))


@pytest.mark.parametrize("extended", [True, False])
def test_masks_are_checked_when_given_and_when_assigned(plain, extended):
    t, n = plain
    shape = n.shape
    cost = binned_nll(t, n, extended=extended, polarization=-1.0)
    for bad, error, words in [(np.ones(3, dtype=bool), ValueError, "shape"),
                              (np.ones(shape[::-1], dtype=bool), ValueError, "shape"),
                              (np.ones(shape, dtype=int), TypeError, "bool"),
                              (np.zeros(shape, dtype=bool), ValueError, "no bin")]:
        with pytest.raises(error, match=words):
            binned_nll(t, n, extended=extended, mask=bad, polarization=-1.0)
        with pytest.raises(error, match=words):
            cost.mask = bad
    assert cost.mask is None           # a refused mask leaves the cost as it was
    good = np.zeros(shape, dtype=bool)
    good[2:5] = True
    cost.mask = good
    assert cost.mask.shape == shape and cost.ndata == good.sum()
    cost.mask = None
    assert cost.ndata == n.size


def test_a_region_of_negative_expectation_is_refused(strong_templates):
    t = strong_templates
    n = 1e6 * np.abs(t(polarization=-1.0))
    with pytest.raises(ValueError, match="not positive in 482 fitted bins"):
        binned_nll(t, n, polarization=-1.0)
    positive = t(polarization=-1.0) > 0
    cost = binned_nll(t, n, mask=positive, polarization=-1.0)
    with pytest.raises(ValueError, match="not positive"):
        cost.mask = ~positive
    # The check is at the polarization given: the same bins at P = +1 differ.
    with pytest.raises(ValueError, match="not positive"):
        binned_nll(t, n, mask=positive, polarization=1.0)


@pytest.mark.parametrize("extended", [True, False])
def test_a_model_not_positive_costs_inf_without_a_warning(plain, extended):
    t, n = plain
    cost = binned_nll(t, weighted(n) if extended else n, extended=extended, polarization=-1.0)
    start = (1e6,) if extended else ()
    assert math.isfinite(cost(*start, 0.75, 0.0, 0.75, -1.0))
    for args in [(0.75, 0.0, 0.75, -40.0), (-30.0, 0.0, 0.75, -1.0), (0.75, 0.0, 0.75, np.nan)]:
        assert cost(*start, *args) == math.inf
    # Migrad stepping into that region steps back and converges.
    m = iminuit.Minuit(cost, *start, 0.75, 0.0, 0.75, -1.0)
    m.errors["p_xi"] = 20.0
    m.fixed["eta"] = True
    assert m.migrad().valid
    assert m.values["p_xi"] == pytest.approx(-1.0, abs=1e-3)


def test_sign_split_parts_against_a_fine_grid(strong_templates):
    """The two parts away from the reference, against midpoint sums of the density
    of a spectrum built at those parameters: the boundary moves."""
    t = strong_templates
    cost = binned_nll(t, np.zeros(t._shape + (2,)), polarization=-1.0, split=True)
    rho, delta, p_xi = 0.78, 0.71, -0.94
    plus, minus = cost.expectations((1.0, rho, 0.0, delta, p_xi))
    param = physical_param(rho=rho, delta=delta)
    param[6] *= 40
    moved = Spectrum(param, "first-order")
    total = t(rho=rho, delta=delta, polarization=p_xi)
    assert np.abs(plus - minus - total).max() <= 1e-15 * np.abs(total).sum()
    for i, j in [(80, 0), (84, 12), (86, 30), (88, 20), (89, 33), (95, 5)]:
        xs = np.linspace(EDGES[i], EDGES[i + 1], 1201)
        cs = np.linspace(COS[j], COS[j + 1], 121)
        xm, cm = 0.5 * (xs[1:] + xs[:-1]), 0.5 * (cs[1:] + cs[:-1])
        d = moved.density(xm[:, None], cm[None, :], polarization=p_xi, charge=+1)
        cell = (xs[1] - xs[0]) * (cs[1] - cs[0])
        size = np.abs(d).sum() * cell
        assert plus[i, j] == pytest.approx(d[d > 0].sum() * cell, abs=3e-6 * size)
        assert minus[i, j] == pytest.approx(-d[d < 0].sum() * cell, abs=3e-6 * size)
    # 17 % of the events have weight -1 at the true parameters (docs/physics.md).
    plus, minus = cost.expectations((1.0, 0.75, 0.0, 0.75, -1.0))
    assert minus.sum() / (plus.sum() + minus.sum()) == pytest.approx(0.1744, abs=2e-4)


def test_sign_split_refusals(strong_templates):
    t = strong_templates
    zero = np.zeros(t._shape + (2,))
    with pytest.raises(ValueError, match="last axis of 2"):
        binned_nll(t, zero[..., 0], polarization=-1.0, split=True)
    with pytest.raises(ValueError, match="whole numbers"):
        binned_nll(t, with_value(zero, (50, 3), [1.0, 2.0]), polarization=-1.0, split=True)
    with pytest.raises(ValueError, match="extended"):
        binned_nll(t, zero, extended=False, polarization=-1.0, split=True)
    # An event of weight -1 where the density is positive everywhere in its bin.
    with pytest.raises(ValueError, match="of a sign"):
        binned_nll(t, with_value(zero, (40, 3), [-1.0, 1.0]), polarization=-1.0, split=True)
    cost = binned_nll(t, zero, polarization=-1.0, split=True)
    with pytest.raises(ValueError, match="shape"):
        cost.mask = np.ones(4, dtype=bool)


def test_sign_split_toys_close(toys):
    """Whole-range toys at 40 times the coupling, where the plain likelihood
    failed most fits: every fit valid, pulls N(0, 1) within their errors
    (the closing note's 500 toys are on docs/physics.md)."""
    n_toys = 12
    pulls, failed, moved = toys.run(n_toys, 10**6, seed=20270104)
    assert failed == 0 and moved == 0
    for name, p in pulls.items():
        assert len(p) == n_toys
        assert abs(p.mean()) < 3 / math.sqrt(n_toys), (name, p)
        assert abs(p.std(ddof=1) - 1) < 3 / math.sqrt(2 * n_toys), (name, p)
