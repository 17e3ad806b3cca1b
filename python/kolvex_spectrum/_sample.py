"""Event generation: Spectrum.sample and Spectrum.sample_chunks, over the
compiled core _sample_core.

The events are drawn by accept-reject against a piecewise-constant envelope
of the spectrum over cells of (x0, 1) (kolvex/sample.hpp describes the method
and why the bound holds); each carries the sign of the density where it lies.

A run of n events is cut into chunks of `chunk` events (the last one
shorter), and chunk k draws from its own PCG64, seeded by the SeedSequence
with the run's root entropy and spawn key + (k,).  So the events are the same
bits whichever thread, process or machine draws a chunk, in whatever order.
The envelope is built once for the spectrum and never changed: a bound that a
proposed point exceeds is raised in the chunk's own copy, and that chunk alone
starts again.
"""

import numbers
import threading

import numpy as np

from kolvex_spectrum import _sample_core
from kolvex_spectrum._checks import muon
from kolvex_spectrum._checks import workers as _workers

#: The events of a chunk unless a run says otherwise; part of the definition
#: of which events a seed gives, so fixed for good.
CHUNK = 1 << 20

# Envelopes by (param, terms, aldp, precision): building one costs a few thousand
# evaluations of the spectrum, so repeated calls on one spectrum pay once.
# An envelope is never changed once built.
_ENVELOPES: dict[tuple[bytes, tuple[str, ...], float], object] = {}
_ENVELOPES_KEPT = 32
# Threads sample at once: the look-up, the insertion and the eviction of the
# oldest are one step each under this lock.
_ENVELOPES_LOCK = threading.Lock()


def _count(n, name="n", what="a number of events", low=0):
    if isinstance(n, (bool, np.bool_)) or not isinstance(n, (numbers.Integral, np.integer)):
        raise TypeError(f"{name} must be an integer, {what}, got {n!r}")
    n = int(n)
    if n < low:
        raise ValueError(f"{name} must be {what} >= {low}, got {n}")
    return n


def resolve_workers(workers):
    """The number of threads for workers (checked as everywhere, _checks.workers):
    a positive int, or -1 for every core the process may use."""
    return _sample_core.resolve_workers(_workers(workers))


def root_seed(rng):
    """The root SeedSequence of a run from rng: None (fresh entropy, kept in the
    SeedSequence returned), an int, a SeedSequence (itself) or a Generator (128
    bits drawn from it, so that the same state gives the same run)."""
    if rng is None:
        return np.random.SeedSequence()
    if isinstance(rng, np.random.SeedSequence):
        return rng
    if isinstance(rng, np.random.Generator):
        # NumPy's own method, which a subclass of Generator cannot replace.
        return np.random.SeedSequence(int.from_bytes(np.random.Generator.bytes(rng, 16), "little"))
    if isinstance(rng, (numbers.Integral, np.integer)) and not isinstance(rng, (bool, np.bool_)):
        if rng < 0:
            raise ValueError(f"rng as a seed must be a non-negative integer, got {rng}")
        return np.random.SeedSequence(int(rng))
    raise TypeError("rng must be None, an int, a numpy.random.SeedSequence or a "
                    f"numpy.random.Generator, got {type(rng).__name__}")


def _envelope(spectrum):
    # The spectrum's param, terms and aldp were checked when it was made.
    param = spectrum.param
    terms = tuple(spectrum.terms)
    aldp = 0.0 if spectrum.aldp is None else spectrum.aldp
    fast = spectrum.precision == "fast"
    key = (param.tobytes(), terms, aldp, fast)
    with _ENVELOPES_LOCK:
        env = _ENVELOPES.get(key)
    if env is None:
        # Built without the lock (and without the interpreter lock): two
        # threads may build the same envelope, and the first one stored wins.
        built = _sample_core.envelope(terms, param, aldp, fast)
        with _ENVELOPES_LOCK:
            env = _ENVELOPES.setdefault(key, built)
            while len(_ENVELOPES) > _ENVELOPES_KEPT:
                del _ENVELOPES[next(iter(_ENVELOPES))]
    return env


def chunk_range(chunks, total):
    """(first, stop) of the chunks argument: None for all `total` chunks of the
    run, a range of step 1, or a slice (None ends: the run's).  Half-open as
    Python's, but refused (not clipped) where it leaves the run, so that a batch
    job given a wrong range fails at once."""
    if chunks is None:
        return 0, total
    if isinstance(chunks, range):
        first, stop, step = chunks.start, chunks.stop, chunks.step
    elif isinstance(chunks, slice):
        first, stop, step = chunks.start, chunks.stop, chunks.step
        first = 0 if first is None else first
        stop = total if stop is None else stop
        step = 1 if step is None else step
    else:
        raise TypeError(f"chunks must be a range or a slice of chunk indices, got "
                        f"{type(chunks).__name__}")
    for name, v in (("start", first), ("stop", stop), ("step", step)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, (numbers.Integral, np.integer)):
            raise TypeError(f"chunks' {name} must be an integer, got {v!r}")
    first, stop = int(first), int(stop)
    if step != 1:
        raise ValueError(f"chunks must be consecutive (step 1), got step {step}")
    if not 0 <= first <= stop <= total:
        raise ValueError(f"chunks {first}:{stop} are not a range of the run's {total} chunks "
                         f"(0 <= first <= stop <= {total})")
    return first, stop


class Run:
    """A run: n events of a spectrum at one polarization and charge, its root
    seed and its chunk size; and the range of its chunks first .. stop - 1 to
    draw (all by default).  Picklable, so that chunks can be drawn anywhere.
    """

    def __init__(self, spectrum, n, polarization, charge, rng, chunk, chunks=None):
        self.spectrum = spectrum
        self.n = _count(n)
        self.polarization, self.charge = muon(polarization, charge)
        self.chunk = _count(chunk, "chunk", "a number of events", low=1)
        self.seed = root_seed(rng)
        self.chunks = -(-self.n // self.chunk)
        self.first, self.stop = chunk_range(chunks, self.chunks)

    def size(self, k):
        """The number of events of chunk k."""
        return min(self.chunk, self.n - k * self.chunk)

    def bit_generator(self, k):
        """The bit generator of chunk k."""
        root = self.seed
        return np.random.PCG64(np.random.SeedSequence(
            root.entropy, spawn_key=tuple(root.spawn_key) + (k,), pool_size=root.pool_size))

    def _arguments(self, ks):
        return (_envelope(self.spectrum), self.polarization, self.charge,
                [self.bit_generator(k) for k in ks], [self.size(k) for k in ks])

    def draw(self, first, stop, workers, x, cos_theta, weight):
        """The events of chunks first .. stop - 1, one after another, into the
        three arrays, on `workers` threads."""
        _sample_core.draw(*self._arguments(range(first, stop)), workers, x, cos_theta, weight)

    def fill(self, first, stop, workers, x_edges, cos_edges):
        """The sums of weights and of squared weights per bin, flow bins
        included, of chunks first .. stop - 1, on `workers` threads."""
        return _sample_core.fill(*self._arguments(range(first, stop)), workers, x_edges, cos_edges)

    def start(self, k):
        """The index of chunk k's first event in the run."""
        return min(k * self.chunk, self.n)


class Chunks:
    """An iterator of a run's events, chunk by chunk: (x, cos_theta, weight)
    arrays of up to `chunk` events each, in the run's order.

    Attributes
    ----------
    seed : numpy.random.SeedSequence
        The run's root.  With ``rng=None`` it holds the fresh entropy drawn,
        so that ``rng=seed`` repeats the run.
    n : int
        The events of the run.
    chunk : int
        The events of each chunk but the last of the run.
    chunks : int
        The number of chunks it yields, ``len()`` of the iterator.
    range : range
        The indices in the run of the chunks it yields.
    metadata : dict
        The run's provenance, as `write_events` records it.
    """

    def __init__(self, run, workers):
        self._run = run
        self._workers = resolve_workers(workers)
        self._next = run.first
        self._ready = []

    seed = property(lambda self: self._run.seed)
    n = property(lambda self: self._run.n)
    chunk = property(lambda self: self._run.chunk)
    chunks = property(lambda self: self._run.stop - self._run.first)
    range = property(lambda self: range(self._run.first, self._run.stop))

    @property
    def metadata(self):
        from kolvex_spectrum._provenance import run_record
        return run_record(self._run, "events")

    def __len__(self):
        return self._run.stop - self._run.first

    def __iter__(self):
        return self

    def __next__(self):
        if not self._ready:
            run = self._run
            first = self._next
            if first >= run.stop:
                raise StopIteration
            # As many chunks at a time as there are threads: memory of
            # workers chunks at most.
            stop = min(first + self._workers, run.stop)
            size = run.start(stop) - run.start(first)
            x, c, w = (np.empty(size) for _ in range(3))
            run.draw(first, stop, self._workers, x, c, w)
            for k in range(first, stop):
                a, b = run.start(k) - run.start(first), run.start(k + 1) - run.start(first)
                self._ready.append((x[a:b], c[a:b], w[a:b]))
            self._ready.reverse()
            self._next = stop
        return self._ready.pop()


def sample_chunks(spectrum, n, *, polarization=1.0, charge=-1, rng=None, chunk=CHUNK,
                  workers=1, chunks=None):
    """The iterator of Spectrum.sample_chunks."""
    return Chunks(Run(spectrum, n, polarization, charge, rng, chunk, chunks), workers)


def sample(spectrum, n, *, polarization=1.0, charge=-1, rng=None, chunk=CHUNK, workers=1,
           chunks=None):
    """The events of Spectrum.sample: the chunks of the range one after another."""
    run = Run(spectrum, n, polarization, charge, rng, chunk, chunks)
    threads = resolve_workers(workers)
    origin = run.start(run.first)
    x, c, w = (np.empty(run.start(run.stop) - origin) for _ in range(3))
    # A few chunks per call, one for each thread.
    for first in range(run.first, run.stop, threads):
        stop = min(first + threads, run.stop)
        a, b = run.start(first) - origin, run.start(stop) - origin
        run.draw(first, stop, threads, x[a:b], c[a:b], w[a:b])
    return x, c, w
