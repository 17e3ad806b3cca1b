"""Runs and their seeds: a `Run` is n events of a spectrum at one
polarization and charge, cut into chunks, each drawn from its own bit
generator; what sampling and histograms share (the root seed, the envelope,
the threads, a cluster's tasks, the progress bar).

A run of n events is cut into chunks of `chunk` events (the last one
shorter), and chunk k draws from its own PCG64, seeded by the SeedSequence
with the run's root entropy and spawn key + (k,).  So the events are the same
bits whichever thread, process or machine draws a chunk, in whatever order.
The envelope is built once per spectrum, by its native object on first use,
and never changed: a bound that a proposed point exceeds is raised in the
chunk's own copy, and that chunk alone starts again.
"""

from __future__ import annotations

import numbers
import sys
from typing import TYPE_CHECKING

import numpy as np

from kolvex_spectrum import _core
from kolvex_spectrum._checks import count, muon
from kolvex_spectrum._checks import workers as _workers

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

#: The events of a chunk unless a run says otherwise; part of the definition
#: of which events a seed gives, so fixed for good.
CHUNK = 1 << 20

def resolve_workers(workers: object) -> int:
    """The number of threads for workers (checked as everywhere, _checks.workers):
    a positive int, or -1 for every core the process may use."""
    threads: int = _core.resolve_workers(_workers(workers))
    return threads


def root_seed(rng: object) -> np.random.SeedSequence:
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


def chunk_range(chunks: object, total: int) -> tuple[int, int]:
    """(first, stop) of the chunks argument: None for all `total` chunks of the
    run, a range of step 1, or a slice (None ends: the run's).  Half-open as
    Python's, but refused (not clipped) where it leaves the run, so that a batch
    job given a wrong range fails at once."""
    if chunks is None:
        return 0, total
    if isinstance(chunks, range):
        first, stop, step = chunks.start, chunks.stop, chunks.step
    elif isinstance(chunks, slice):
        first = 0 if chunks.start is None else chunks.start
        stop = total if chunks.stop is None else chunks.stop
        step = 1 if chunks.step is None else chunks.step
    else:
        raise TypeError(f"chunks must be a range or a slice of chunk indices, got "
                        f"{type(chunks).__name__}")
    for name, v in (("start", first), ("stop", stop), ("step", step)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, (numbers.Integral, np.integer)):
            raise TypeError(f"chunks' {name} must be an integer, got {v!r}")
    if step != 1:
        raise ValueError(f"chunks must be consecutive (step 1), got step {step}")
    first, stop = int(first), int(stop)
    if not 0 <= first <= stop <= total:
        raise ValueError(f"chunks {first}:{stop} are not a range of the run's {total} chunks "
                         f"(0 <= first <= stop <= {total})")
    return first, stop


# The first 64 bits of every auxiliary stream's spawn-key entry ("kolvexAU").
_AUXILIARY_TAG = int.from_bytes(b"kolvexAU", "little")


def auxiliary_rng(seed: int | np.random.SeedSequence, name: str) -> np.random.Generator:
    """A generator for another use of a run's seed, independent of the run's
    events: a detector simulation, a smearing, a toy's other draws.

    Chunk k of a run draws from the SeedSequence of the run's root entropy and
    spawn key ``root.spawn_key + (k,)``, which is exactly
    ``root.spawn(...)[k]``: streams spawned from the run's seed for other uses
    would be the events' own streams, so spawn them from this generator's
    SeedSequence instead.  Its key appends to the root's one entry made of the
    name, which NumPy packs into three 32-bit words or more, whereas a chunk's
    index (below 2^53) takes one or two: the words hashed are never the same.

    Parameters
    ----------
    seed : int or numpy.random.SeedSequence
        The run's seed, as given to `rng` or kept from the run
        (``Spectrum.sample_chunks(...).seed``).  A Generator or None is refused:
        the run's root cannot be had from it again.
    name : str
        What the stream is for; each name gives its own stream.

    Returns
    -------
    numpy.random.Generator
        A PCG64 generator, as the chunks draw from; its
        ``bit_generator.seed_seq.spawn(m)`` gives m further independent streams.

    Raises
    ------
    TypeError
        For a seed that is not an int or a SeedSequence, or a name that is not
        a str.

    Examples
    --------
    >>> from kolvex_spectrum import Spectrum, auxiliary_rng, physical_param
    >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
    >>> x, cos_theta, w = s.sample(1000, polarization=-0.9, charge=+1, rng=42)
    >>> smear = auxiliary_rng(42, "detector")      # never one of the events' streams
    >>> x_measured = x + smear.normal(0.0, 0.01, x.size)
    >>> streams = smear.bit_generator.seed_seq.spawn(4)   # one per worker, say
    """
    if isinstance(seed, np.random.Generator) or seed is None:
        raise TypeError("seed must be the run's int or numpy.random.SeedSequence; a Generator "
                        "or None cannot give the run's root again (pass the run's .seed)")
    root = root_seed(seed)
    if not isinstance(name, str):
        raise TypeError(f"name must be a str, got {type(name).__name__}")
    # The name's bytes and a closing 1 above the tag: a number of 2^64 or more,
    # so three words at least, and one number per name.
    entry = int.from_bytes(name.encode("utf-8") + b"\x01", "little") << 64 | _AUXILIARY_TAG
    return np.random.Generator(np.random.PCG64(np.random.SeedSequence(
        root.entropy, spawn_key=tuple(root.spawn_key) + (entry,), pool_size=root.pool_size)))


class Run:
    """A run: n events of a spectrum at one polarization and charge, its root
    seed and its chunk size; and the range of its chunks first .. stop - 1 to
    draw (all by default).  Picklable, so that chunks can be drawn anywhere.
    """

    def __init__(self, spectrum: Spectrum, n: object, polarization: object, charge: object,
                 rng: object, chunk: object, chunks: object = None) -> None:
        self.spectrum = spectrum
        self.n = count(n)
        self.polarization, self.charge = muon(polarization, charge)
        self.chunk = count(chunk, "chunk", "a number of events", low=1)
        self.seed = root_seed(rng)
        self.chunks = -(-self.n // self.chunk)
        self.first, self.stop = chunk_range(chunks, self.chunks)

    def size(self, k: int) -> int:
        """The number of events of chunk k."""
        return min(self.chunk, self.n - k * self.chunk)

    def bit_generator(self, k: int) -> np.random.PCG64:
        """The bit generator of chunk k."""
        root = self.seed
        return np.random.PCG64(np.random.SeedSequence(
            root.entropy, spawn_key=tuple(root.spawn_key) + (k,), pool_size=root.pool_size))

    def draw(self, first: int, stop: int, workers: int, x: np.ndarray, cos_theta: np.ndarray,
             weight: np.ndarray) -> None:
        """The events of chunks first .. stop - 1, one after another, into the
        three arrays, on `workers` threads."""
        ks = range(first, stop)
        self.spectrum._core.draw(self.polarization, self.charge,
                                 [self.bit_generator(k) for k in ks], [self.size(k) for k in ks],
                                 workers, x, cos_theta, weight)

    def fill(self, first: int, stop: int, workers: int, x_edges: np.ndarray,
             cos_edges: np.ndarray | None) -> tuple[np.ndarray, np.ndarray]:
        """The sums of weights and of squared weights per bin, flow bins
        included, of chunks first .. stop - 1, on `workers` threads."""
        ks = range(first, stop)
        sums: tuple[np.ndarray, np.ndarray] = self.spectrum._core.fill(
            self.polarization, self.charge, [self.bit_generator(k) for k in ks],
            [self.size(k) for k in ks], workers, x_edges, cos_edges)
        return sums

    def start(self, k: int) -> int:
        """The index of chunk k's first event in the run."""
        return min(k * self.chunk, self.n)


class Bar:
    """A progress bar of chunks done on stderr: one line, redrawn in place."""

    width = 30

    def __init__(self, total: int) -> None:
        self.total = total
        self.done = 0
        self._draw()

    def advance(self, chunks: int) -> None:
        self.done += chunks
        self._draw()

    def _draw(self) -> None:
        filled = self.width * self.done // max(self.total, 1)
        sys.stderr.write(f"\rchunks [{'#' * filled}{'.' * (self.width - filled)}] "
                         f"{self.done}/{self.total}")
        sys.stderr.flush()

    def close(self) -> None:
        sys.stderr.write("\n")
        sys.stderr.flush()
