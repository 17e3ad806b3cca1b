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


class Run:
    """A run: n events of a spectrum at one polarization and charge, its root
    seed and its chunk size.  Picklable, so that chunks can be drawn anywhere.
    """

    def __init__(self, spectrum: Spectrum, n: object, polarization: object, charge: object,
                 rng: object, chunk: object) -> None:
        self.spectrum = spectrum
        self.n = count(n)
        self.polarization, self.charge = muon(polarization, charge)
        self.chunk = count(chunk, "chunk", "a number of events", low=1)
        self.seed = root_seed(rng)
        self.chunks = -(-self.n // self.chunk)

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
