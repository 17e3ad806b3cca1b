"""Event generation: Spectrum.sample and Spectrum.sample_chunks, over the
native spectrum of the compiled core, _core.

The events are drawn by accept-reject against a piecewise-constant envelope
of the spectrum over cells of (x0, 1) (kolvex/sample.hpp describes the method
and why the bound holds); each carries the sign of the density where it lies.
A run's chunks (kolvex_spectrum._runs) are drawn on threads of this process
or as tasks on a Dask cluster: the same events either way.
"""

from __future__ import annotations

import collections
import sys
from collections.abc import Iterator
from typing import TYPE_CHECKING, Any

import numpy as np

from kolvex_spectrum._runs import CHUNK, Bar, Run, resolve_workers

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

Events = tuple[np.ndarray, np.ndarray, np.ndarray]


def _draw_chunk(run: Run, k: int) -> Events:
    """The events of chunk k of the run: a task on a cluster's worker."""
    x, cos_theta, weight = (np.empty(run.size(k)) for _ in range(3))
    run.draw(k, k + 1, 1, x, cos_theta, weight)
    return x, cos_theta, weight


def _cluster_chunks(client: Any, run: Run) -> Iterator[Events]:
    """The run's chunks drawn as tasks on the cluster and yielded in order,
    two per worker thread in flight: memory bounded as for a local run."""
    window = 2 * max(sum(client.nthreads().values()), 1)
    pending: collections.deque[Any] = collections.deque()
    submitted = 0
    # The run sent once to every worker, so that each builds its envelope once.
    shared = client.scatter(run, broadcast=True)
    while submitted < run.chunks or pending:
        while submitted < run.chunks and len(pending) < window:
            pending.append(client.submit(_draw_chunk, shared, submitted, pure=False))
            submitted += 1
        yield pending.popleft().result()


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
        The events of each chunk but the last.
    chunks : int
        The number of chunks, ``len()`` of the iterator.
    """

    def __init__(self, run: Run, workers: object, client: Any = None,
                 progress: bool = False) -> None:
        self._run = run
        self._workers = resolve_workers(workers)
        self._next = 0
        self._ready: list[Events] = []
        self._cluster = None if client is None else _cluster_chunks(client, run)
        self._bar: Bar | None = None
        self._progress = progress

    seed = property(lambda self: self._run.seed)
    n = property(lambda self: self._run.n)
    chunk = property(lambda self: self._run.chunk)
    chunks = property(lambda self: self._run.chunks)

    def __len__(self) -> int:
        if self._run.chunks > sys.maxsize:
            raise OverflowError(f"the run's {self._run.chunks} chunks are more than len() can "
                                "return; its attribute chunks holds the number")
        return self._run.chunks

    def __iter__(self) -> Chunks:
        return self

    def __next__(self) -> Events:
        if self._progress and self._bar is None:
            self._bar = Bar(self._run.chunks)
        try:
            events = self._local() if self._cluster is None else next(self._cluster)
        except StopIteration:
            self.close()
            raise
        if self._bar is not None:
            self._bar.advance(1)
        return events

    def close(self) -> None:
        """End the progress bar's line (the run's remaining chunks are not drawn)."""
        if self._bar is not None:
            self._bar.close()
            self._bar = None
        self._progress = False
        self._next = self._run.chunks
        self._ready.clear()
        self._cluster = None if self._cluster is None else iter(())

    def _local(self) -> Events:
        if not self._ready:
            run = self._run
            first = self._next
            if first >= run.chunks:
                raise StopIteration
            # As many chunks at a time as there are threads: memory of
            # workers chunks at most.
            stop = min(first + self._workers, run.chunks)
            size = run.start(stop) - run.start(first)
            x, c, w = (np.empty(size) for _ in range(3))
            run.draw(first, stop, self._workers, x, c, w)
            for k in range(first, stop):
                a, b = run.start(k) - run.start(first), run.start(k + 1) - run.start(first)
                self._ready.append((x[a:b], c[a:b], w[a:b]))
            self._ready.reverse()
            self._next = stop
        return self._ready.pop()


# Chunks per thread in one call of sample's draw.
ROUND_CHUNKS = 4


def sample_chunks(spectrum: Spectrum, n: int, *, polarization: float = 1.0, charge: int = -1,
                  rng: Any = None, chunk: int = CHUNK, workers: int = 1, client: Any = None,
                  progress: bool = False) -> Chunks:
    """The iterator of Spectrum.sample_chunks."""
    return Chunks(Run(spectrum, n, polarization, charge, rng, chunk), workers, client, progress)


def sample(spectrum: Spectrum, n: int, *, polarization: float = 1.0, charge: int = -1,
           rng: Any = None, chunk: int = CHUNK, workers: int = 1) -> Events:
    """The events of Spectrum.sample: the run's chunks one after another."""
    run = Run(spectrum, n, polarization, charge, rng, chunk)
    threads = resolve_workers(workers)
    x, c, w = (np.empty(run.n) for _ in range(3))
    # A few chunks per call, several for each thread, so that a thread that
    # ends its chunk early takes another instead of waiting for the round.
    per_round = ROUND_CHUNKS * threads
    for first in range(0, run.chunks, per_round):
        stop = min(first + per_round, run.chunks)
        a, b = run.start(first), run.start(stop)
        run.draw(first, stop, threads, x[a:b], c[a:b], w[a:b])
    return x, c, w
