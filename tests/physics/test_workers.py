"""workers=: every call over arrays shares its points (or bins) among threads
in the compiled layer, and gives the same bits for every number of them.  The
inputs span several blocks of points and several tasks of bins, hold the
values each path treats apart (NaN, the ends, outside the range, cos(theta)
outside [-1, 1]), and the spectra every term of the catalogue; -1 is the
cores of the process's affinity mask."""
import os
import signal
import subprocess
import sys

import numpy as np
import pytest

import kolvex_spectrum as ks
from kolvex_spectrum import _core

P = ks.physical_param()
X0 = float(P[7])
# Larger than a few blocks of the compiled layer (4096 points), and not a multiple.
N = 3 * 4096 + 17
WORKERS = [2, 3, 8, -1]

SPECTRA = {
    "second order": ks.Spectrum(P, ["ffm0", "ffm1", "ffl2", "fnl2", "ffs0", "ffs1", "ffsp"],
                                aldp=0.3),
    "one term": ks.Spectrum(P, "fnl2"),
    "third order and pairs": ks.Spectrum(P, ["fff0", "ffl1", "ffl3", "fns0", "fns1", "fffi",
                                             "f3ns", "f3ss", "ffvp", "fahe"]),
}


@pytest.fixture(scope="module")
def x():
    rng = np.random.default_rng(27)
    v = rng.uniform(-0.1, 1.1, N)
    v[:8] = [np.nan, 0.0, X0, np.nextafter(X0, 1), 0.5, np.nextafter(1, 0), 1.0, -np.nan]
    return v


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("name", SPECTRA)
@pytest.mark.parametrize("workers", WORKERS)
def test_points_give_the_same_bits_for_every_workers(name, workers, x):
    s = SPECTRA[name]
    c = np.linspace(-1.2, 1.2, N)
    X = x.reshape(1, N)   # the shape is kept
    for call, args in [(s.evaluate, (X,)), (s.F, (x,)), (s.G, (x,)), (s.terms, (X,)),
                       (s.density, (x, c, 0.8, +1))]:
        assert same_bits(call(*args, workers=workers), call(*args)), call.__name__


@pytest.mark.parametrize("name", SPECTRA)
@pytest.mark.parametrize("workers", WORKERS)
def test_bins_give_the_same_bits_for_every_workers(name, workers):
    # Bins of every kind: at x0, across 1/2 and the thresholds, 1e-9 wide at 1.
    s = SPECTRA[name]
    edges = np.concatenate([[X0, X0 + 1e-9], np.linspace(0.02, 0.98, 37), [1 - 1e-9, 1.0]])
    one = s.integrate(edges)
    assert same_bits(s.integrate(edges, workers=workers), one)
    cos_edges = [-1, -0.2, 0.5, 1]
    assert same_bits(s.integrate(edges, cos_edges, 0.9, +1, workers=workers),
                     s.integrate(edges, cos_edges, 0.9, +1))
    t, t1 = s.templates(edges, cos_edges, workers=workers), s.templates(edges, cos_edges)
    assert same_bits(t.basis, t1.basis)


def test_a_dask_array_passes_workers_to_its_blocks(x):
    da = pytest.importorskip("dask.array")
    s = SPECTRA["second order"]
    d = da.from_array(x, chunks=5000)
    assert same_bits(s.evaluate(d, workers=3)[0].compute(scheduler="sync"), s.F(x))
    assert same_bits(s.terms(d, workers=2).compute(scheduler="sync"), s.terms(x))


BAD = [(0, ValueError), (-2, ValueError), (1.0, TypeError), (True, TypeError),
       ("2", TypeError), (None, TypeError), (np.int64(0), ValueError)]


@pytest.mark.parametrize("bad, error", BAD)
def test_workers_other_than_a_positive_int_or_minus_one_are_refused(bad, error):
    s = SPECTRA["one term"]
    for call in [lambda: s.evaluate(0.5, workers=bad), lambda: s.F([0.5], workers=bad),
                 lambda: s.G(0.5, workers=bad), lambda: s.terms(0.5, workers=bad),
                 lambda: s.density(0.5, 0.1, workers=bad),
                 lambda: s.integrate([X0, 1], workers=bad),
                 lambda: s.templates([X0, 1], workers=bad)]:
        with pytest.raises(error, match="workers"):
            call()


def test_numpy_integers_and_large_counts_are_accepted(x):
    s = SPECTRA["one term"]
    assert same_bits(s.F(x, workers=np.int32(4)), s.F(x))
    assert same_bits(s.F(x[:10], workers=1000), s.F(x[:10]))   # more threads than blocks


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="no affinity masks here")
def test_minus_one_counts_the_cores_of_the_affinity_mask():
    cores = sorted(os.sched_getaffinity(0))
    available = _core.available_workers()   # at most the mask; less under a CPU quota
    assert 1 <= available <= len(cores)
    # A child restricted to one core (or two) counts that many, whatever the machine has.
    for mask in ([cores[0]], cores[:2]):
        code = (f"import os; os.sched_setaffinity(0, {mask!r}); "
                "from kolvex_spectrum import _core; print(_core.available_workers())")
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             check=True, cwd=os.path.dirname(__file__))
        assert int(out.stdout) == min(len(mask), available)


def test_counts_beyond_an_unsigned_are_not_wrapped(x):
    # 2**32 + 1 is not one thread, nor 2**32 none: every count past the cores is all of them.
    s = SPECTRA["one term"]
    for count in (2**32, 2**32 + 1, 2**63 - 1):
        assert same_bits(s.F(x, workers=count), s.F(x))
    assert same_bits(s.integrate(np.linspace(X0, 1, 40), workers=2**32 + 1),
                     s.integrate(np.linspace(X0, 1, 40)))


# Long enough calls of every method over arrays (about a second on one core).
LONG = {
    "evaluate": lambda s, w: s.evaluate(np.linspace(X0, 1, 4_000_000), workers=w),
    "terms": lambda s, w: s.terms(np.linspace(X0, 1, 4_000_000), workers=w),
    "density": lambda s, w: s.density(np.linspace(X0, 1, 4_000_000), 0.3, workers=w),
    "integrate": lambda s, w: s.integrate(np.linspace(X0, 1, 1_000_001), workers=w),
    "sample": lambda s, w: s.sample(40_000_000, rng=1, workers=w),
}


@pytest.mark.parametrize("method", LONG)
@pytest.mark.parametrize("workers", [1, 3])
def test_every_method_is_interrupted(method, workers):
    """Ctrl-C (a KeyboardInterrupt in the main thread) ends the call with
    KeyboardInterrupt, whatever the threads are doing."""
    import _thread
    import threading

    s = SPECTRA["second order"]
    # A process started in the background by a shell ignores Ctrl-C; the
    # call is to answer it all the same.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.1, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            LONG[method](s, workers)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork here")
def test_a_forked_child_has_a_pool_of_its_own():
    # The parent's pool threads do not exist in the child: the child starts its own.
    code = """if True:
        import os, sys
        import numpy as np
        import kolvex_spectrum as ks
        s = ks.Spectrum(ks.physical_param(), "fnl2")
        x = np.linspace(0.01, 0.99, 50_000)
        want = s.F(x, workers=3)
        pid = os.fork()
        if pid == 0:
            os._exit(0 if s.F(x, workers=3).tobytes() == want.tobytes() else 1)
        _, status = os.waitpid(pid, 0)
        sys.exit(os.waitstatus_to_exitcode(status))
    """
    run = subprocess.run([sys.executable, "-W", "ignore", "-c", code], capture_output=True,
                         text=True, timeout=120, cwd=os.path.dirname(__file__))
    assert run.returncode == 0, run.stderr

@pytest.mark.parametrize("call", ["evaluate", "integrate", "sample"])
def test_a_count_beyond_a_c_long_overflows_as_before(call):
    s = SPECTRA["one term"]
    calls = {"evaluate": lambda w: s.evaluate([0.5], workers=w),
             "integrate": lambda w: s.integrate([0.5, 1.0], workers=w),
             "sample": lambda w: s.sample(10, rng=1, workers=w)}
    with pytest.raises(OverflowError):
        calls[call](2**70)
