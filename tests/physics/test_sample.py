"""Spectrum.sample: events against bin integrals of the density, bad input, seeds.

The expected bin contents come from a quadrature written here (composite
Gauss-Legendre on a mesh graded towards x0 and towards 1, over the ufuncs),
the cosine integrals in closed form; the normalisation is the integral of
|density| over (x0, 1) x [-1, 1], whose cosine integral is closed as well.
"""
import _thread
import gc
import math
import os
import signal
import sys
import threading
import types
from concurrent.futures import ThreadPoolExecutor

import mpmath
import numpy as np
import pytest

import kolvex_ufuncs
from kolvex_spectrum import Spectrum, _core, physical_param
from kolvex_spectrum._catalogue import FUNCTIONS

M_E, M_MU, ALPHA = 0.51099895069, 105.6583755, 1 / 137.035999177


def physical(coupling_scale=1.0):
    """Standard Model parameters; x0 = 2r/(1+r^2) rounded up to clear the threshold."""
    r = M_E / M_MU
    x0 = float(np.format_float_positional(2 * r / (1 + r * r) * (1 + 1e-9), precision=12, unique=False))
    return np.array([0.75, 0.0, 1.0, 0.75, r * r, math.log(1 / (r * r)),
                     coupling_scale * ALPHA / (2 * math.pi), x0, 0.0, 0.0, 0.0])


TWIN = {f.name: f.twin for f in FUNCTIONS}


def fg(terms, param, x, aldp=0.0):
    """The composed F and G at x, from the ufuncs."""
    f, g = np.zeros_like(x), np.zeros_like(x)
    for name in terms:
        args = (x, aldp, param) if name == "ffsp" else (x, param)
        f += getattr(kolvex_ufuncs, name)(*args)
        g += getattr(kolvex_ufuncs, TWIN[name])(*args)
    return f, g


_NODES, _WEIGHTS = np.polynomial.legendre.leggauss(24)


def integrate(func, mesh):
    """Integral of func over [mesh[0], mesh[-1]], Gauss-Legendre per panel."""
    a, b = mesh[:-1, None], mesh[1:, None]
    x = (a + b) / 2 + (b - a) / 2 * _NODES
    return np.sum(func(x) * (b - a) / 2 * _WEIGHTS, axis=1)


def mesh(x0, edges):
    t = x0 + x0 * 2.0 ** -np.arange(40, 0, -0.25)
    mid = np.geomspace(2 * x0, 0.5, 200)
    top = 1 - 2.0 ** -np.arange(1, 53, 0.125)
    m = np.unique(np.concatenate([[x0, 1.0], t, mid, top, edges]))
    return m[(m >= x0) & (m <= 1.0)]


def expected(spectrum, x_edges, cos_edges, a):
    """For the density F + a cos G: its integrals over the cells, the integral
    of its absolute value and the fraction of that where it is negative."""
    m = mesh(spectrum.param[7], x_edges)
    owner = np.searchsorted(x_edges, m[:-1], side="right") - 1
    f_panels = integrate(lambda x: fg(spectrum.terms, spectrum.param, x)[0], m)
    g_panels = integrate(lambda x: fg(spectrum.terms, spectrum.param, x)[1], m)
    n_bins = len(x_edges) - 1
    f_bins = np.bincount(owner, f_panels, n_bins)
    g_bins = np.bincount(owner, g_panels, n_bins)

    def marginal(x):  # integral over cos of |F + a cos G|
        f, g = fg(spectrum.terms, spectrum.param, x)
        u, v = np.abs(f), np.abs(a * g)
        return np.where(v <= u, 2 * u, (u * u + v * v) / np.where(v > 0, v, 1.0))

    def negative(x):  # integral over cos of the negative part of F + a cos G
        f, g = fg(spectrum.terms, spectrum.param, x)
        v = a * g
        root = -f / np.where(v != 0, v, 1.0)
        triangle = np.abs(v) * np.where(v > 0, (1 + root) ** 2, (1 - root) ** 2) / 2
        return np.where(np.abs(v) <= np.abs(f), np.where(f < 0, -2 * f, 0.0), triangle)

    norm = integrate(marginal, m).sum()
    dc, dc2 = np.diff(cos_edges), np.diff(cos_edges ** 2) / 2
    cells = f_bins[:, None] * dc[None, :] + a * g_bins[:, None] * dc2[None, :]
    return cells, norm, integrate(negative, m).sum() / norm


def weighted_chi2(x, c, w, x_edges, cos_edges, cells, norm):
    """p-value of the weighted bin contents against n * cells / norm.

    Per event the vector of its weight in each cell has second moments
    diag(q) (q_b: the probability of cell b) and mean m; the contents have
    covariance n (diag(q) - m m^T), estimated by the events' own (counts and
    weighted contents).  The largest cell is left out: for a positive density
    the contents add up to n.
    """
    n = len(x)
    wsum = np.histogram2d(x, c, [x_edges, cos_edges], weights=w)[0].ravel()
    count = np.histogram2d(x, c, [x_edges, cos_edges])[0].ravel()
    mean = (cells / norm).ravel()
    keep = np.arange(mean.size) != np.argmax(mean)
    resid = (wsum - n * mean)[keep]
    cov = np.diag(count[keep]) - np.outer(wsum[keep], wsum[keep]) / n
    chi2 = float(resid @ np.linalg.solve(cov, resid))
    dof = len(resid)
    return chi2, dof, float(mpmath.gammainc(dof / 2, chi2 / 2, regularized=True))


X0 = physical()[7]
# The last bin ends 1e-3 below 1: where F - G vanishes at 1 a bin of 1e-4
# expects a handful of events, and an empty one would leave the estimated
# covariance singular.
X_EDGES = np.concatenate([np.linspace(X0, 0.95, 25), [0.96, 0.97, 0.98, 0.99, 0.997, 1.0]])
COS_EDGES = np.linspace(-1.0, 1.0, 9)


@pytest.mark.parametrize("scale, charge, polarization, seed, negative", [
    # Born + first order, physical: positive everywhere.
    (1.0, +1, 1.0, 20261224, False),
    # Twenty times the coupling: F < 0 above x = 0.96, about 3% weights -1.
    (20.0, -1, -0.8, 7, True),
    # Forty times: 17% weights -1, and about 5% of the events where |P G| > |F|
    # (cos(theta) drawn from two triangles).
    (40.0, -1, -0.8, 7, True),
], ids=["physical mu+", "negative mu-", "triangles mu-"])
def test_events_follow_the_bin_integrals(scale, charge, polarization, seed, negative):
    s = Spectrum(physical(scale), ("ffm0", "ffm1"))
    n = 2_000_000
    x, c, w = s.sample(n, polarization=polarization, charge=charge, rng=np.random.default_rng(seed))
    assert x.shape == c.shape == w.shape == (n,)
    assert np.all((x > X0) & (x < 1)) and np.all(np.abs(c) <= 1)
    assert set(np.unique(w)) <= {-1.0, 1.0}
    a = -charge * polarization
    cells, norm, negative_fraction = expected(s, X_EDGES, COS_EDGES, a)
    assert (np.any(cells < 0) and np.any(w < 0)) == negative
    assert abs(np.mean(w < 0) - negative_fraction) < 5 * math.sqrt(negative_fraction / n) + 1e-12
    # The mean weight is the rate over the integral of |density|.
    assert abs(w.mean() - cells.sum() / norm) < 5 * math.sqrt(1.0 / n)
    chi2, dof, p = weighted_chi2(x, c, w, X_EDGES, COS_EDGES, cells, norm)
    assert p > 1e-3, (chi2, dof, p)


FIFTEEN = ("ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1",
           "fffi", "f3ns", "f3ss", "ffsp", "ffvp", "fahe")


@pytest.mark.parametrize("param, terms", [
    (physical(), FIFTEEN),
    # ggm1 alone: rounding noise within 1e-6 of its threshold, under the floor.
    (physical_param(), ("ffm1",)),
    (physical_param(m_e=1e-20, m_mu=1.0), ("ffm0", "ffm1", "ffs0")),
], ids=["fifteen terms", "ffm1 alone", "m_e / m_mu = 1e-20"])
def test_the_envelope_bounds_the_spectrum(param, terms):
    """Dense points in every cell stay below the bounds, and the bounds are not loose."""
    s = Spectrum(param, terms, aldp=0.5)
    edges, bf, bg = s._core.cells()
    # 64 points evenly spaced, and 40 crowding to each end of every cell.
    ends = 2.0 ** -np.arange(1, 41)
    t = np.concatenate([(np.arange(64) + 0.5) / 64, ends, 1 - ends])
    x = edges[:-1, None] + (edges[1:] - edges[:-1])[:, None] * t
    f, g = fg(terms, s.param, x, aldp=0.5)
    assert np.all(np.abs(f) <= bf[:, None]) and np.all(np.abs(g) <= bg[:, None])
    # The proposal is within 10% of the larger of |F| and |G| over the range.
    width = np.diff(edges)
    top = np.maximum(np.abs(f), np.abs(g)).mean(axis=1)
    assert np.sum(np.maximum(bf, bg) * width) < 1.1 * np.sum(top * width)


def test_same_seed_same_events():
    s = Spectrum(physical(), ("ffm0", "ffm1"))
    one = s.sample(1000, charge=1, rng=np.random.default_rng(3))
    two = s.sample(1000, charge=1, rng=np.random.default_rng(3))
    other = s.sample(1000, charge=1, rng=np.random.default_rng(4))
    for u, v in zip(one, two):
        assert np.array_equal(u, v)
    assert not np.array_equal(one[0], other[0])
    # A generator continues where it stopped: two halves are the whole.
    rng = np.random.default_rng(3)
    halves = [s.sample(500, charge=1, rng=rng) for _ in range(2)]
    assert not np.array_equal(halves[0][0], halves[1][0])
    x, c, w = s.sample(0)
    assert x.shape == (0,) and x.dtype == np.float64


@pytest.mark.parametrize("kwargs, error, match", [
    (dict(n=-1), ValueError, "n must be"),
    (dict(n=2.5), TypeError, "n must be an integer"),
    (dict(n=10.0), TypeError, "n must be an integer"),
    (dict(n="10"), TypeError, "n must be an integer"),
    (dict(n=True), TypeError, "n must be an integer"),
    (dict(polarization=1.5), ValueError, r"polarization must be .* \[-1, 1\]"),
    (dict(polarization=-1.0000001), ValueError, "polarization"),
    (dict(polarization=float("nan")), ValueError, "polarization"),
    (dict(polarization="1"), TypeError, "polarization"),
    (dict(charge=0), ValueError, r"charge must be -1 \(mu-\) or \+1 \(mu\+\)"),
    (dict(charge=2), ValueError, "charge"),
    (dict(charge="+"), ValueError, "charge"),
    (dict(rng=np.random.RandomState(1)), TypeError, "numpy.random.Generator"),
    (dict(rng=1.0), TypeError, "an int, a numpy.random.SeedSequence"),
    (dict(rng=True), TypeError, "rng must be"),
    (dict(rng=-1), ValueError, "non-negative"),
    (dict(rng=np.random.PCG64(1)), TypeError, "numpy.random.Generator"),
    (dict(chunk=0), ValueError, "chunk must be"),
    (dict(chunk=2.0), TypeError, "chunk must be an integer"),
    (dict(workers=0), ValueError, "workers must be"),
    (dict(workers=-2), ValueError, "workers must be"),
    (dict(workers=1.5), TypeError, "workers must be an integer"),
])
def test_bad_input(kwargs, error, match):
    s = Spectrum(physical(), ("ffm0", "ffm1"))
    args = dict(n=10, polarization=1.0, charge=-1, rng=np.random.default_rng(1)) | kwargs
    n = args.pop("n")
    with pytest.raises(error, match=match):
        s.sample(n, **args)


@pytest.mark.parametrize("param, terms, match", [
    (physical(), ("ffm0", "nope"), "unknown term"),
    (np.where(np.arange(11) == 7, 0.0, physical()), ("fff0",), r"x0 = param\[7\] in \(0, 1\)"),
    # The old vector, x0 below the threshold of the massive first order: NaN there.
    (np.where(np.arange(11) == 7, 0.00967, physical()), ("ffm0", "ffm1"),
     r"x0 = param\[7\] = 0\.00967 lies below the threshold .* of ffm1.*physical_param\(\)"),
    # Coupling 0: a correction alone is zero everywhere.
    (np.where(np.arange(11) == 6, 0.0, physical()), ("ffl1",), "vanish everywhere"),
])
def test_spectra_that_cannot_be_sampled(param, terms, match):
    with pytest.raises(ValueError, match=match):
        Spectrum(param, terms).sample(10, rng=np.random.default_rng(1))


def test_positive_weights_where_the_density_is_positive():
    """Born alone at |P| = 1: density >= 0 everywhere, so no weight is -1."""
    _, _, w = Spectrum(physical(), ("ffm0",)).sample(200_000, rng=np.random.default_rng(5))
    assert np.all(w == 1.0)


def test_threads_share_a_spectrum():
    """Concurrent calls (the lock released) give each thread the events of its own seed."""
    s = Spectrum(physical(), ("ffm0", "ffm1", "ffs0", "fahe"))
    alone = [s.sample(100_000, rng=np.random.default_rng(seed)) for seed in range(4)]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda seed: s.sample(100_000, rng=np.random.default_rng(seed)), range(4)))
    for a, b in zip(alone, together):
        assert all(np.array_equal(u, v) for u, v in zip(a, b))


def test_core_calls_keep_memory_and_references():
    """Succeeding and failing calls of the compiled core leave no object behind."""
    param = physical()
    env = _core.Spectrum(param, ("fff0",), None, False)
    bits = np.random.PCG64(1)
    out = [np.empty(4) for _ in range(3)]
    edges = np.linspace(0.01, 1, 5)
    calls = [
        (lambda: env.draw(1.0, -1, [bits], [4], 2, *out), None),
        (lambda: env.fill(1.0, -1, [bits, bits], [4, 0], 2, edges, edges), None),
        (lambda: env.fill(1.0, -1, [bits], [4], 1, edges, None), None),
        (lambda: env.cells(), None),
        (lambda: _core.Spectrum(param, ("fff0",), None, False).cells(), None),
        (lambda: _core.Spectrum(param, ("fff0", "nope"), None, False), ValueError),
        (lambda: _core.Spectrum(param, ("fff0", 1), None, False), TypeError),
        (lambda: _core.Spectrum(param[:10], ("fff0",), None, False), ValueError),
        (lambda: env.draw(2.0, -1, [bits], [4], 1, *out), ValueError),
        (lambda: env.draw(1.0, -1, [env], [4], 1, *out), AttributeError),
        (lambda: env.draw(1.0, -1, [bits], [5], 1, *out), ValueError),
        (lambda: env.draw(1.0, -1, [bits], [4, 4], 1, *out), ValueError),
        (lambda: env.draw(1.0, -1, [bits], [4], 0, *out), ValueError),
        (lambda: env.draw(1.0, -1, [bits], ["4"], 1, *out), TypeError),
        (lambda: env.draw(1.0, -1, [bits], [2**70], 1, *out), OverflowError),
        (lambda: env.fill(1.0, -1, [bits], [4], 1, edges[:1], None), ValueError),
        (lambda: env.integrate(edges, 1), None),
        (lambda: env.integrate(edges[::-1].copy(), 1), ValueError),
        (lambda: env.table(edges, edges, 1.0, -1, 1), ValueError),
    ]
    watched = [env, param, bits, edges] + out

    def run(times):
        for call, raises in calls:
            for _ in range(times):
                try:
                    call()
                except raises or ():  # noqa: B030  (None: the call is to succeed)
                    pass

    def rss():  # an envelope or a sampler left on the C++ heap: 15 kB each
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    run(200)
    gc.collect()
    refs, blocks, memory = [sys.getrefcount(o) for o in watched], sys.getallocatedblocks(), rss()
    run(2000)
    gc.collect()
    assert [sys.getrefcount(o) for o in watched] == refs
    # A block kept per call would be 2000; the interpreter's own caches
    # scatter by a few hundred.
    assert sys.getallocatedblocks() - blocks < 1000
    with open("/proc/self/maps") as maps:
        under_asan = any("asan" in line for line in maps)
    if not under_asan:
        assert rss() - memory < 4 * 2**20


@pytest.mark.parametrize("r", [1e-12, 1e-16, 1e-20])
def test_a_tiny_electron_mass_samples_at_full_speed(r):
    """The envelope's noise floor no longer grows like 1 / x0 with the s family."""
    s = Spectrum(physical_param(m_e=r, m_mu=1.0), ["ffm0", "ffm1", "ffs0"])
    x, c, w = s.sample(20_000, rng=np.random.default_rng(1))
    assert np.all((x > s.param[7]) & (x < 1)) and np.all(np.abs(c) <= 1)
    # ffs0's 1/x puts a share growing like ln(1 / x0) below x = 1e-3.
    f, _ = s.integrate([s.param[7], 1e-3, 1.0])
    share = f[0] / f.sum()
    assert abs(w[x < 1e-3].sum() / w.sum() - share) < 5 * math.sqrt(share * (1 - share) / x.size)


class Interrupted(Exception):
    """Raised by the tests' signal handlers."""


@pytest.fixture
def handler():
    """Installs a Python handler for a signal (by default raising Interrupted);
    the old one is restored."""
    kept = {}

    def raise_interrupted(signum, frame):
        raise Interrupted

    def install(signum, action=raise_interrupted):
        kept[signum] = signal.signal(signum, action)
    yield install
    for signum, old in kept.items():
        signal.signal(signum, old)


@pytest.mark.parametrize("precision, n", [("exact", 150_000), ("fast", 1_000_000)])
def test_a_signal_ends_a_long_call(handler, precision, n):
    """Signals are looked for within the call, every so many proposals (in
    the fast mode's blocks as well): the handler runs a second time while
    the chunk is still being drawn, and its exception ends the call."""
    s = Spectrum(physical(), FIFTEEN, aldp=0.5, precision=precision)
    s.sample(10, rng=1)
    runs = []

    def interrupt(signum, frame):
        runs.append(signum)
        if len(runs) == 2:
            raise Interrupted
    handler(signal.SIGVTALRM, interrupt)
    # Every 10 ms of the process's CPU time; one chunk of the call takes 0.1
    # to 0.3 s.
    signal.setitimer(signal.ITIMER_VIRTUAL, 0.01, 0.01)
    try:
        with pytest.raises(Interrupted):
            s.sample(n, rng=9)
    finally:
        signal.setitimer(signal.ITIMER_VIRTUAL, 0)


def test_an_interrupt_wins_over_an_error_of_the_same_call(handler):
    handler(signal.SIGINT)
    env = Spectrum(physical(), ("ffm0",))._core
    env.cells()
    out = [np.empty(4) for _ in range(3)]
    with pytest.raises(Interrupted):
        _thread.interrupt_main()
        env.draw(2.0, -1, [np.random.PCG64(1)], [4], 1, *out)  # |P| > 1


def test_threads_evicting_envelopes_at_once():
    """Sixteen threads, each with its own generator, sampling spectra whose envelopes are new."""
    def worker(t):
        rng = np.random.default_rng(t)
        for j in range(400):
            Spectrum(physical_param(rho=0.7 + 1e-5 * (400 * t + j)), ("ffm0",)).sample(10, rng=rng)
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        with ThreadPoolExecutor(16) as pool:
            list(pool.map(worker, range(16)))
    finally:
        sys.setswitchinterval(before)


def test_a_generator_subclass_cannot_substitute_its_bits():
    """The run's seed is drawn through NumPy's own Generator.bytes, not an
    override of it or of bit_generator."""
    class Substitute(np.random.Generator):
        @property
        def bit_generator(self):  # a capsule whose bit generator is already freed
            return types.SimpleNamespace(capsule=np.random.PCG64(7).capsule,
                                         lock=threading.Lock())

        def bytes(self, length):
            return b"\x00" * length
    s = Spectrum(physical(), ("ffm0", "ffm1"))
    got = s.sample(1000, rng=Substitute(np.random.PCG64(3)))
    want = s.sample(1000, rng=np.random.Generator(np.random.PCG64(3)))
    assert all(np.array_equal(u, v) for u, v in zip(got, want))
