"""precision="fast": the same terms through the fast evaluation (kolvex/fast.hpp)
hold its bound against the exact evaluation, term by term, F and G: within
1e-12 relative wherever the term is at least 1e-2 of its largest magnitude on
the grid (elsewhere it crosses zero or cancels), and within 1e-13 of that
magnitude everywhere.  The grid spans (x0, 1) evenly, approaches both ends
geometrically and crosses x = 1/2, where the polylogarithms change branch;
four parameter vectors, the physical one, a heavy electron, and the two ends
of the range of mass ratio and alpha over which the bound is stated (ggm1
left out within 1e-6 of its threshold, where either mode gives noise).  The guards
(outside the range, NaN, the ends) are the exact mode's, bit for bit;
workers= keeps the bits; integrate follows the spectrum, and the events
of the fast mode, drawn in blocks, follow its bin integrals and repeat for a seed."""
import mpmath
import numpy as np
import pytest

import kolvex_spectrum as ks

RELATIVE = 1e-12
ABSOLUTE = 1e-13     # of the term's largest magnitude on the grid
SMALL = 1e-2         # below this fraction of it, only the absolute bound

PARAMS = {
    "physical": ks.physical_param(),
    "heavy electron": ks.physical_param(0.7, 0.1, -0.9, 0.8, m_e=0.05, m_mu=1.0, alpha=0.05),
    # The ends of the range of mass ratios and alpha the bound is stated for
    # (docs/accuracy.md): at 1e-20, gnl2's small x cancelled differently in
    # the two modes.
    "lightest electron": ks.physical_param(m_e=1e-20, m_mu=1.0, alpha=1e-30),
    "heaviest electron": ks.physical_param(m_e=0.5, m_mu=1.0, alpha=1.0),
}
SECOND_ORDER = ("ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1", "fffi",
                "f3ns", "f3ss", "ffsp", "ffvp", "fahe")


def grid(x0):
    even = np.linspace(x0, 1, 20001)[1:-1]
    ends = np.geomspace(1e-12, 1e-2, 200)
    half = 0.5 + np.linspace(-1e-6, 1e-6, 41)
    return np.unique(np.concatenate([even, x0 * (1 + ends), 1 - ends, half]))


def pair(terms, name, **kw):
    exact = ks.Spectrum(PARAMS[name], terms, aldp=0.3 if "ffsp" in terms else None, **kw)
    fast = ks.Spectrum(PARAMS[name], terms, aldp=exact.aldp, precision="fast", **kw)
    return exact, fast


@pytest.mark.parametrize("name", PARAMS)
@pytest.mark.parametrize("terms", [(t,) for t in ks.TERMS] + [SECOND_ORDER],
                         ids=lambda t: t[0] if len(t) == 1 else "second order")
def test_each_term_holds_the_bound(terms, name):
    exact, fast = pair(terms, name)
    x = grid(float(exact.param[7]))
    a, b = exact.terms(x), fast.terms(x)
    assert np.array_equal(np.isnan(a), np.isnan(b))   # ffm1 below its threshold
    ok = ~np.isnan(a)
    if "ffm1" in terms:
        # ggm1 within 1e-6 of its threshold is the rounding noise of its
        # cancelling 1 / beta terms in either mode (docs/physics.md).
        x0 = float(exact.param[7])
        ok[:, terms.index("ffm1"), 1] &= x > x0 * (1 + 1e-6)
    size = np.nanmax(np.abs(a), axis=0)               # per term, F and G
    diff = np.where(ok, np.abs(b - a), 0.0)
    assert (diff <= ABSOLUTE * size).all(), np.max(diff / size)
    large = ok & (np.abs(a) >= SMALL * size)
    rel = np.where(large, diff / np.where(large, np.abs(a), 1.0), 0.0)
    assert rel.max() <= RELATIVE, (rel.max(), x[np.unravel_index(rel.argmax(), rel.shape)[0]])
    # The composed sums are the terms added in order, as in the exact mode.
    sums = np.zeros((len(x), 2))
    for i in range(len(terms)):
        sums = sums + b[:, i]
    assert np.array_equal(np.stack(fast.evaluate(x), axis=-1), sums, equal_nan=True)


def test_the_guards_are_the_exact_modes():
    exact, fast = pair(SECOND_ORDER, "physical")
    x0 = float(exact.param[7])
    x = np.array([np.nan, -np.nan, -1.0, 0.0, x0, 1.0, 2.0, np.inf, -np.inf])
    assert exact.terms(x).tobytes() == fast.terms(x).tobytes()
    c = np.array([1.5, -1.5, 0.3])
    assert exact.density([0.5, 0.5, 2.0], c).tobytes() == fast.density([0.5, 0.5, 2.0], c).tobytes()


@pytest.mark.parametrize("workers", [2, 5, -1])
def test_workers_keep_the_fast_bits(workers):
    _, fast = pair(SECOND_ORDER, "physical")
    x = np.linspace(-0.1, 1.1, 3 * 4096 + 5)
    c = np.linspace(-1, 1, x.size)
    assert fast.terms(x, workers=workers).tobytes() == fast.terms(x).tobytes()
    assert fast.density(x, c, workers=workers).tobytes() == fast.density(x, c).tobytes()
    edges = np.linspace(float(fast.param[7]), 1, 30)
    assert np.array_equal(fast.integrate(edges, workers=workers), fast.integrate(edges))


def test_a_point_has_its_value_in_a_block_of_any_size():
    # Single points (as integrate and sample evaluate them), a block's tail.
    _, fast = pair(SECOND_ORDER, "physical")
    x = np.linspace(float(fast.param[7]), 1, 4096 + 3)[1:]
    whole = fast.terms(x)
    for i in (0, 5, 4095, len(x) - 1):
        assert fast.terms(x[i:i + 1]).tobytes() == whole[i:i + 1].tobytes()
    assert fast.terms(x[-7:]).tobytes() == whole[-7:].tobytes()


def test_integrate_follows_the_spectrum():
    exact, fast = pair(SECOND_ORDER, "physical")
    edges = np.concatenate([np.linspace(float(exact.param[7]), 0.95, 20), [0.999, 1.0]])
    fe, ge = exact.integrate(edges)
    ff, gf = fast.integrate(edges)
    scale = np.abs(fe).max()
    assert np.abs(ff - fe).max() <= 1e-11 * scale and np.abs(gf - ge).max() <= 1e-11 * scale


def test_fast_events_follow_the_bin_integrals():
    """The draw in blocks of the fast mode against its own integrate, mu+ at
    P = 1: weights -1 for about 1e-5 of the events (the second order turns F
    negative near x = 1), so the contents are taken as multinomial with the
    cells' integrals over their sum, scaled to the sum of weights; Pearson's
    chi-square, each content's variance its sum of squared weights."""
    _, fast = pair(SECOND_ORDER, "physical")
    x0 = float(fast.param[7])
    x_edges = np.concatenate([np.linspace(x0, 0.9, 16), [0.95, 0.98, 0.995, 1.0]])
    cos_edges = np.linspace(-1.0, 1.0, 6)
    h = fast.histogram(1_000_000, x_edges, cos_edges, polarization=1.0, charge=+1, rng=20261225,
                       chunk=1 << 16, workers=2)
    cells = fast.integrate(x_edges, cos_edges, polarization=1.0, charge=+1)
    observed = h.values()
    expected = observed.sum() * cells / cells.sum()
    chi2 = float(np.sum((observed - expected) ** 2 / h.variances()))
    dof = expected.size - 1
    p = float(mpmath.gammainc(dof / 2, chi2 / 2, regularized=True))
    assert p > 1e-3, (chi2, dof, p)


def test_fast_events_repeat_for_a_seed_and_any_workers():
    """A run of the fast mode is its seed: the same events again, on 3
    threads and on every core, chunk by chunk (the blocks of proposals are
    drawn within each chunk's own stream)."""
    _, fast = pair(SECOND_ORDER, "physical")
    run = dict(n=100_001, polarization=-0.8, rng=np.random.SeedSequence(7), chunk=1 << 14)
    events = fast.sample(**run)
    assert np.all(np.abs(events[1]) <= 1) and set(np.unique(events[2])) <= {-1.0, 1.0}
    for again in (fast.sample(**run), fast.sample(**run, workers=3), fast.sample(**run, workers=-1),
                  tuple(map(np.concatenate, zip(*fast.sample_chunks(**run, workers=2))))):
        assert all(a.tobytes() == b.tobytes() for a, b in zip(events, again))


@pytest.mark.parametrize("bad", ["Fast", "float32", None, 1])
def test_other_precisions_are_refused(bad):
    with pytest.raises(ValueError, match="precision"):
        ks.Spectrum(PARAMS["physical"], "ffm0", precision=bad)


def test_precision_survives_pickling():
    import pickle
    _, fast = pair(SECOND_ORDER, "physical")
    again = pickle.loads(pickle.dumps(fast))
    assert again.precision == "fast" and "precision='fast'" in repr(again)
    assert again.terms(0.3).tobytes() == fast.terms(0.3).tobytes()
