"""Event generation: Spectrum.sample and Spectrum.sample_chunks, over the
native spectrum of the compiled core, _core.

The events are drawn by accept-reject against a piecewise-constant envelope
of the spectrum over cells of (x0, 1) (kolvex/sample.hpp describes the method
and why the bound holds); each carries the sign of the density where it lies.
A run's chunks (kolvex_spectrum._runs) are drawn on threads of this process
or as tasks of blocks of chunks on a Dask cluster (kolvex_spectrum._cluster):
the same events either way.
"""

from __future__ import annotations

import sys
from typing import TYPE_CHECKING, Any

import numpy as np

from kolvex_spectrum import _cluster
from kolvex_spectrum._runs import CHUNK, Bar, Run, resolve_workers

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

Events = tuple[np.ndarray, np.ndarray, np.ndarray]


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

    def __init__(self, run: Run, workers: object, client: Any = None,
                 progress: bool = False, chunks_per_task: int | None = None) -> None:
        self._run = run
        self._workers = resolve_workers(workers)
        self._next = run.first
        self._ready: list[Events] = []
        if chunks_per_task is not None:
            _cluster.chunks_per_task(run, 1, chunks_per_task)
        self._cluster = None if client is None else _cluster.event_chunks(
            client, run, chunks_per_task)
        self._bar: Bar | None = None
        self._progress = progress

    seed = property(lambda self: self._run.seed)
    n = property(lambda self: self._run.n)
    chunk = property(lambda self: self._run.chunk)
    chunks = property(lambda self: self._run.stop - self._run.first)
    range = property(lambda self: range(self._run.first, self._run.stop))

    @property
    def metadata(self) -> dict[str, Any]:
        from kolvex_spectrum._provenance import run_record
        return run_record(self._run, "events")

    def __len__(self) -> int:
        count = self._run.stop - self._run.first
        if count > sys.maxsize:
            raise OverflowError(f"the run's {count} chunks are more than len() can "
                                "return; its attribute chunks holds the number")
        return count

    def __iter__(self) -> Chunks:
        return self

    def __next__(self) -> Events:
        if self._progress and self._bar is None:
            self._bar = Bar(len(self))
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
        self._next = self._run.stop
        self._ready.clear()
        self._cluster = None if self._cluster is None else iter(())

    def _local(self) -> Events:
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


# Chunks per thread in one call of sample's draw.
ROUND_CHUNKS = 4


def sample_chunks(spectrum: Spectrum, n: int, *, polarization: float = 1.0, charge: int = -1,
                  rng: Any = None, chunk: int = CHUNK, workers: int = 1, client: Any = None,
                  progress: bool = False, chunks: range | slice | None = None,
                  chunks_per_task: int | None = None) -> Chunks:
    """The iterator of Spectrum.sample_chunks."""
    return Chunks(Run(spectrum, n, polarization, charge, rng, chunk, chunks), workers, client,
                  progress, chunks_per_task)


def sample(spectrum: Spectrum, n: int, *, polarization: float = 1.0, charge: int = -1,
           rng: Any = None, chunk: int = CHUNK, workers: int = 1,
           chunks: range | slice | None = None) -> Events:
    """The events of Spectrum.sample: the chunks of the range one after another."""
    run = Run(spectrum, n, polarization, charge, rng, chunk, chunks)
    threads = resolve_workers(workers)
    origin = run.start(run.first)
    x, c, w = (np.empty(run.start(run.stop) - origin) for _ in range(3))
    # A few chunks per call, several for each thread, so that a thread that
    # ends its chunk early takes another instead of waiting for the round.
    per_round = ROUND_CHUNKS * threads
    for first in range(run.first, run.stop, per_round):
        stop = min(first + per_round, run.stop)
        a, b = run.start(first) - origin, run.start(stop) - origin
        run.draw(first, stop, threads, x[a:b], c[a:b], w[a:b])
    return x, c, w
