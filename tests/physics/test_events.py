"""Runs of events: seeds, chunk streams, streaming histograms, executors.

A run is its seed and its chunk size: the tests check that every way of
executing it (threads, a Dask cluster of worker processes, chunk by chunk)
gives the same bits, that its histogram equals numpy's of its events and
follows the bin integrals, that memory does not grow with n, and that each
kind of seed repeats (or, for None, records) its run.
"""
import logging
import math
import tracemalloc

import mpmath
import numpy as np
import pytest

from kolvex_spectrum import Spectrum, physical_param

PARAM = physical_param()
X0 = float(PARAM[7])


def scaled(coupling_scale):
    """The physical parameters with the coupling scaled up."""
    p = np.array(PARAM)
    p[6] *= coupling_scale
    return p


@pytest.fixture(scope="module")
def negative():
    """Born + first order at forty times the coupling: weights -1 above x = 0.9
    and cos(theta) drawn from two triangles where |P G| > |F|."""
    return Spectrum(scaled(40.0), ("ffm0", "ffm1"))


def run_kwargs(**kwargs):
    # 300001 events in chunks of 2^14: 19 chunks, the last one shorter.
    return dict(n=300_001, polarization=-0.8, charge=-1, rng=np.random.SeedSequence(7),
                chunk=1 << 14) | kwargs


def test_every_executor_draws_the_same_events(negative):
    x, c, w = negative.sample(**run_kwargs())
    assert x.shape == (300_001,) and np.any(w < 0)
    for workers in (3, -1):
        assert all(np.array_equal(a, b) for a, b in
                   zip((x, c, w), negative.sample(**run_kwargs(workers=workers))))
    for workers in (1, 2):
        chunks = negative.sample_chunks(**run_kwargs(workers=workers))
        assert len(chunks) == 19
        batches = list(chunks)
        assert [len(b[0]) for b in batches] == [1 << 14] * 18 + [300_001 - 18 * (1 << 14)]
        for a, b in zip((x, c, w), zip(*batches)):
            assert np.array_equal(a, np.concatenate(b))


def test_the_histogram_is_numpys_of_the_events(negative):
    x, c, w = negative.sample(**run_kwargs())
    x_edges = np.linspace(X0, 1.0, 13)
    cos_edges = np.linspace(-1.0, 1.0, 7)
    expected = np.histogram2d(x, c, [x_edges, cos_edges], weights=w)[0]
    squares = np.histogram2d(x, c, [x_edges, cos_edges], weights=w * w)[0]
    one = negative.histogram(edges=x_edges, cos_edges=cos_edges, **run_kwargs())
    assert np.array_equal(one.values(), expected) and np.array_equal(one.variances(), squares)
    three = negative.histogram(edges=x_edges, cos_edges=cos_edges, workers=3, **run_kwargs())
    assert np.array_equal(one.view(flow=True), three.view(flow=True))
    # Edges on events' own values: a bin holds its lower edge, the last bin its
    # upper edge too (as numpy counts); beyond them the flow bins.
    edges = np.sort(x[:4])
    h = negative.histogram(edges=edges, **run_kwargs())
    assert np.array_equal(h.values(), np.histogram(x, edges, weights=w)[0])
    flow = h.view(flow=True)["value"]
    assert flow[0] == w[x < edges[0]].sum() and flow[-1] == w[x > edges[-1]].sum()


def test_nearly_equal_width_edges_on_the_events_bin_as_the_edges_say(negative):
    # Equal-width edges each moved onto the nearest event (within a bin's
    # width, where the bin is computed and then corrected against the edges):
    # every event on an edge counts in the bin above it, as numpy counts.
    x, c, w = negative.sample(**run_kwargs())
    xs = np.sort(x)
    for bins in (7, 200, 1000):
        grid = np.linspace(X0, 1.0, bins + 1)
        near = np.clip(np.searchsorted(xs, grid[1:-1]), 0, len(xs) - 1)
        edges = np.concatenate([[X0], xs[near], [1.0]])
        assert np.all(np.diff(edges) > 0)
        cos_edges = np.linspace(-1.0, 1.0, 5)
        cos_edges[1:-1] = np.sort(c)[np.searchsorted(np.sort(c), cos_edges[1:-1])]
        h = negative.histogram(edges=edges, cos_edges=cos_edges, **run_kwargs())
        want = np.histogram2d(x, c, [edges, cos_edges], weights=w)[0]
        assert np.array_equal(h.values(), want)
        assert np.isin(edges, x).sum() == bins - 1   # the events on the edges are there


def test_the_histograms_axes_say_what_they_hold(negative, tmp_path):
    """Named as the events' columns and labelled, for hist, mplhep and ROOT
    files; a copy, a pickle and a sum keep them."""
    import copy
    import pickle

    from kolvex_spectrum import write_histogram

    kw = run_kwargs(n=1000)
    h2 = negative.histogram(edges=np.linspace(X0, 1, 5), cos_edges=[-1, 0, 1], **kw)
    h1 = negative.histogram(edges=np.linspace(X0, 1, 5), **kw)
    empty = negative.histogram(edges=np.linspace(X0, 1, 5), cos_edges=[-1, 0, 1], **kw | {"n": 0})
    expected = [("x", "x = E / W"), ("cos_theta", "cos(theta)")]
    for h in (h2, h1, empty, copy.deepcopy(h2), pickle.loads(pickle.dumps(h2)), h2 + h2):
        assert [(a.name, a.label) for a in h.axes] == expected[:h.ndim]
    # each histogram its own axes' metadata
    h1.axes[0].label = "changed"
    assert negative.histogram(edges=np.linspace(X0, 1, 5), **kw).axes[0].label == "x = E / W"
    uproot = pytest.importorskip("uproot")
    write_histogram(tmp_path / "h.root", h2)
    with uproot.open(tmp_path / "h.root") as f:
        assert [a.member("fTitle") for a in f["spectrum"].axes] == ["x = E / W", "cos(theta)"]


def test_a_cluster_of_processes_gives_the_local_histogram(negative):
    distributed = pytest.importorskip("distributed")
    x_edges, cos_edges = np.linspace(X0, 1.0, 9), np.linspace(-1.0, 1.0, 5)
    kwargs = run_kwargs(n=100_001, chunk=5_000)  # 21 tasks, a tree of two levels
    local = negative.histogram(edges=x_edges, cos_edges=cos_edges, **kwargs)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0", silence_logs=logging.CRITICAL) as cluster, \
            distributed.Client(cluster) as client:
        remote = negative.histogram(edges=x_edges, cos_edges=cos_edges, client=client, **kwargs)
    assert remote == local
    assert np.array_equal(remote.view(flow=True), local.view(flow=True))


def test_the_histogram_follows_the_bin_integrals():
    """Physical mu+ at P = 1 (density positive everywhere): the contents are
    multinomial with the bin integrals over their sum; Pearson's chi-square."""
    s = Spectrum(PARAM, ("ffm0", "ffm1"))
    x_edges = np.concatenate([np.linspace(X0, 0.9, 16), [0.95, 0.98, 1.0]])
    cos_edges = np.linspace(-1.0, 1.0, 6)
    n = 1_000_000
    h = s.histogram(n, x_edges, cos_edges, polarization=1.0, charge=+1, rng=20261225,
                    chunk=1 << 16, workers=2)
    cells = s.integrate(x_edges, cos_edges, polarization=1.0, charge=+1)
    expected = n * cells / cells.sum()
    observed = h.values()
    assert h.sum(flow=True).value == n and np.array_equal(observed, h.variances())
    chi2 = float(np.sum((observed - expected) ** 2 / expected))
    dof = expected.size - 1
    p = float(mpmath.gammainc(dof / 2, chi2 / 2, regularized=True))
    assert p > 1e-3, (chi2, dof, p)


def peak(call):
    """The peak of memory traced during call(), in bytes."""
    tracemalloc.start()
    try:
        call()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def test_memory_does_not_grow_with_the_run():
    s = Spectrum(PARAM, ("ffm0", "ffm1"))
    edges, cos_edges = np.linspace(X0, 1.0, 51), np.linspace(-1.0, 1.0, 11)

    def histogram(chunks):
        return lambda: s.histogram(chunks * 2000, edges, cos_edges, rng=1, chunk=2000, workers=2)

    histogram(1)()  # the envelope built, the modules imported
    few, many = peak(histogram(8)), peak(histogram(400))
    # The events of the longer run alone would take 19 MB.
    assert many < few + 100_000, (few, many)

    def stream():
        for _ in s.sample_chunks(100 * 10_000, rng=1, chunk=10_000):
            pass
    assert peak(stream) < 4 * 3 * 8 * 10_000  # a few chunks of 240 kB, not the run's 24 MB


def first_events(**kwargs):
    return Spectrum(PARAM, ("ffm0", "ffm1")).sample(1000, chunk=300, **kwargs)


def same(a, b):
    return all(np.array_equal(u, v) for u, v in zip(a, b))


def test_each_kind_of_seed_repeats_its_run():
    by_int = first_events(rng=12)
    assert same(by_int, first_events(rng=np.random.SeedSequence(12)))
    assert not same(by_int, first_events(rng=13))
    # The chunks' seeds are named by index, not spawned: what was spawned
    # from the root before does not matter.
    root = np.random.SeedSequence(12)
    root.spawn(3)
    assert same(by_int, first_events(rng=root))
    # A Generator: its state gives the run, and it moves on.
    g, h = np.random.default_rng(5), np.random.default_rng(5)
    by_generator = first_events(rng=g)
    assert same(by_generator, first_events(rng=h))
    assert not same(by_generator, first_events(rng=g))
    # None: fresh entropy, recorded as the stream's seed.
    s = Spectrum(PARAM, ("ffm0", "ffm1"))
    fresh = s.sample_chunks(1000, chunk=300)
    events = [np.concatenate(a) for a in zip(*fresh)]
    assert same(events, first_events(rng=fresh.seed))
    assert not same(events, first_events())


def test_the_bar_counts_the_chunks(capsys):
    s = Spectrum(PARAM, ("ffm0",))
    s.histogram(1000, [X0, 1.0], rng=1, chunk=300, progress=True)
    err = capsys.readouterr().err
    assert err.endswith("] 4/4\n") and "chunks [" in err


@pytest.mark.parametrize("edges, cos_edges, match", [
    ([0.5], None, "at least two"),
    ([0.5, 0.4], None, "strictly increasing"),
    ([0.1, math.nan], None, "NaN"),
    ([[0.1, 0.2]], None, "one-dimensional"),
    ([0.1, 0.2], [-1.0, -1.0], "cos_edges must be strictly increasing"),
])
def test_bad_edges(edges, cos_edges, match):
    with pytest.raises(ValueError, match=match):
        Spectrum(PARAM, ("ffm0",)).histogram(10, edges, cos_edges, rng=1)


# Past 2**53 events the sums of +-1 weights are no longer exact in a double:
# histogram refuses such a run before drawing; the run itself is fine.
@pytest.mark.parametrize("n, refused", [(2**53, False), (2**53 + 1, True), (10**30, True)])
def test_histogram_holds_at_most_2_to_the_53_events(n, refused, monkeypatch):
    from kolvex_spectrum import _histogram
    # The run's sums stood in for, so that an accepted n is not drawn.
    monkeypatch.setattr(_histogram, "_local_sums", lambda *a: (np.zeros(3), np.zeros(3)))
    s = Spectrum(physical_param(), ["ffm0"])
    if refused:
        with pytest.raises(ValueError, match=r"at most 2\*\*53 = 9007199254740992 events"):
            s.histogram(n, [0.1, 1.0], rng=1)
    else:
        assert s.histogram(n, [0.1, 1.0], rng=1).values().shape == (1,)


def test_len_of_a_run_too_long_to_count():
    chunks = Spectrum(physical_param(), ["ffm0"]).sample_chunks(10**30, rng=1)
    assert chunks.chunks == -(-10**30 // chunks.chunk)
    with pytest.raises(OverflowError, match="chunks are more than len.. can return; "
                                            "its attribute chunks holds the number"):
        len(chunks)
