"""Streaming histograms of a run's events: Spectrum.histogram.

Chunk by chunk, the compiled core draws a chunk's events and adds their
weights into the bins at once, storing no event; a chunk's sums are added
into the run's.  The weights are +1 and -1, so every sum is an integer, exact
in a double up to 2^53 whatever the order of the additions: the histogram is
the same bits whether the chunks run on one thread, on many, or as tasks of a
Dask cluster whose partial histograms are added up in a tree on its workers.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import boost_histogram as bh
import numpy as np

from kolvex_spectrum import _core
from kolvex_spectrum._checks import edges as _edges
from kolvex_spectrum._runs import CHUNK, Bar, Run, resolve_workers

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

Sums = tuple[np.ndarray, np.ndarray]

#: The most events a histogram holds: every sum of their weights, at most this
#: in magnitude, is an integer that a double holds exactly.
EXACT_EVENTS = 2**53

# Partial histograms added per task of the reduction on a cluster.
_FAN_IN = 8

# The axes' names (the events' column names) and labels, which hist, mplhep
# and ROOT files show.
AXES = {
    "x": {"name": "x", "label": "x = E / W"},
    "cos_theta": {"name": "cos_theta", "label": "cos(theta)"},
}


def _axis_edges(values: object, name: str) -> np.ndarray:
    e = _edges(values, name)
    _core.check_edges(e, -np.inf, np.inf, name, "-inf")
    return e


def _chunk_sums(k: int, run: Run, x_edges: np.ndarray, cos_edges: np.ndarray | None) -> Sums:
    """The sums of chunk k of the run: a task on a worker."""
    return run.fill(k, k + 1, 1, x_edges, cos_edges)


def _add(*partials: Sums) -> Sums:
    """The sum of partial histograms: a task of the reduction tree."""
    total, total2 = np.copy(partials[0][0]), np.copy(partials[0][1])
    for s, s2 in partials[1:]:
        total += s
        total2 += s2
    return total, total2


def _local_sums(run: Run, threads: int, x_edges: np.ndarray, cos_edges: np.ndarray | None,
                bar: Bar | None) -> Sums:
    total: Sums | None = None
    # A few chunks per call for each thread, to answer an interrupt and move
    # the bar between calls.
    step = 4 * threads
    for first in range(0, run.chunks, step):
        stop = min(first + step, run.chunks)
        sums = run.fill(first, stop, threads, x_edges, cos_edges)
        total = sums if total is None else _add(total, sums)
        if bar:
            bar.advance(stop - first)
    assert total is not None
    return total


def _cluster_sums(client: Any, run: Run, x_edges: np.ndarray, cos_edges: np.ndarray | None,
                  bar: Bar | None) -> Sums:
    from distributed import as_completed

    # The run sent once to every worker, so that each builds its envelope once.
    shared = client.scatter(run, broadcast=True)
    leaves = client.map(_chunk_sums, range(run.chunks), run=shared, x_edges=x_edges,
                        cos_edges=cos_edges, pure=False)
    level = list(leaves)
    while len(level) > 1:
        level = [client.submit(_add, *level[i:i + _FAN_IN], pure=False)
                 for i in range(0, len(level), _FAN_IN)]
    if bar:
        for _ in as_completed(leaves):
            bar.advance(1)
    del leaves
    return level[0].result()


def histogram(spectrum: Spectrum, n: int, edges: object, cos_edges: object = None, *,
              polarization: float = 1.0, charge: int = -1, rng: Any = None, chunk: int = CHUNK,
              workers: int = 1, client: Any = None,
              progress: bool = False) -> bh.Histogram[bh.storage.Weight]:
    """The boost_histogram.Histogram of Spectrum.histogram."""
    run = Run(spectrum, n, polarization, charge, rng, chunk)
    if run.n > EXACT_EVENTS:
        raise ValueError(f"a histogram holds at most 2**53 = {EXACT_EVENTS} events, the sums "
                         f"of +1 and -1 weights that a double holds exactly; got n = {run.n}")
    threads = resolve_workers(workers)
    x_edges = _axis_edges(edges, "edges")
    c_edges = None if cos_edges is None else _axis_edges(cos_edges, "cos_edges")
    axes = [bh.axis.Variable(x_edges, __dict__=dict(AXES["x"]))]
    if c_edges is not None:
        axes.append(bh.axis.Variable(c_edges, __dict__=dict(AXES["cos_theta"])))
    h = bh.Histogram(*axes, storage=bh.storage.Weight())
    if run.chunks == 0:
        return h
    bar = Bar(run.chunks) if progress else None
    try:
        if client is None:
            total, total2 = _local_sums(run, threads, x_edges, c_edges, bar)
        else:
            total, total2 = _cluster_sums(client, run, x_edges, c_edges, bar)
    finally:
        if bar:
            bar.close()
    shape = tuple(len(e) + 1 for e in (x_edges, c_edges) if e is not None)
    view = h.view(flow=True)
    view["value"] = total.reshape(shape)
    view["variance"] = total2.reshape(shape)
    return h
