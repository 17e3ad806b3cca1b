"""Streaming histograms of a run's events: Spectrum.histogram.

Chunk by chunk, the compiled core draws a chunk's events and adds their
weights into the bins at once, storing no event; a chunk's sums are added
into the run's.  The weights are +1 and -1, so every sum is an integer, exact
in a double up to 2^53 whatever the order of the additions: the histogram is
the same bits whether the chunks run on one thread, on many, or as tasks of a
Dask cluster (kolvex_spectrum._cluster).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import boost_histogram as bh
import numpy as np

from kolvex_spectrum import _cluster, _core, _provenance
from kolvex_spectrum._checks import edges as _edges
from kolvex_spectrum._runs import CHUNK, Bar, Run, resolve_workers

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

Sums = tuple[np.ndarray, np.ndarray]

#: The most events a histogram holds: every sum of their weights, at most this
#: in magnitude, is an integer that a double holds exactly.
EXACT_EVENTS = 2**53

# The axes' names (the events' column names) and labels, which hist, mplhep
# and ROOT files show.
AXES = {
    "x": {"name": "x", "label": "x = E / W"},
    "energy": {"name": "energy", "label": "E (unit of the masses; MeV by default)"},
    "momentum": {"name": "momentum", "label": "p (unit of the masses; MeV by default)"},
    "cos_theta": {"name": "cos_theta", "label": "cos(theta)"},
}


def _axis_edges(values: object, name: str) -> np.ndarray:
    e = _edges(values, name)
    _core.check_edges(e, -np.inf, np.inf, name, "-inf")
    return e


def _local_sums(run: Run, threads: int, x_edges: np.ndarray, cos_edges: np.ndarray | None,
                bar: Bar | None) -> Sums:
    total: Sums | None = None
    # A few chunks per call for each thread, to answer an interrupt and move
    # the bar between calls.
    step = 4 * threads
    for first in range(run.first, run.stop, step):
        stop = min(first + step, run.stop)
        sums = run.fill(first, stop, threads, x_edges, cos_edges)
        total = sums if total is None else _cluster._add(total, sums)
        if bar:
            bar.advance(stop - first)
    assert total is not None
    return total


def histogram(spectrum: Spectrum, n: int, edges: object, cos_edges: object = None, *,
              polarization: float = 1.0, charge: int = -1, rng: Any = None, chunk: int = CHUNK,
              workers: int = 1, client: Any = None, progress: bool = False,
              chunks: range | slice | None = None, chunks_per_task: int | None = None,
              variable: str = "x", m_e: float | None = None, m_mu: float | None = None
              ) -> bh.Histogram[bh.storage.Weight]:
    """The boost_histogram.Histogram of Spectrum.histogram."""
    from kolvex_spectrum._variables import check_masses, check_variable, no_masses_for_x, to_x
    run = Run(spectrum, n, polarization, charge, rng, chunk, chunks)
    if run.n > EXACT_EVENTS:
        raise ValueError(f"a histogram holds at most 2**53 = {EXACT_EVENTS} events, the sums "
                         f"of +1 and -1 weights that a double holds exactly; got n = {run.n}")
    threads = resolve_workers(workers)
    axis_edges = _axis_edges(edges, "edges")
    if check_variable(variable) == "x":
        no_masses_for_x(variable, m_e, m_mu)
        x_edges = axis_edges
    else:
        if not np.isfinite(axis_edges).all():
            raise ValueError("energy and momentum edges must be finite")
        masses = check_masses(spectrum, m_e, m_mu)
        x_edges = np.ascontiguousarray(to_x(axis_edges, variable, *masses))
        if not (np.diff(x_edges) > 0).all():
            raise ValueError("edges must map onto strictly increasing x: two edges are "
                             "closer than the double precision of x resolves")
    c_edges = None if cos_edges is None else _axis_edges(cos_edges, "cos_edges")
    if chunks_per_task is not None:
        _cluster.chunks_per_task(run, 1, chunks_per_task)
    axes = [bh.axis.Variable(axis_edges, __dict__=dict(AXES[variable]))]
    if c_edges is not None:
        axes.append(bh.axis.Variable(c_edges, __dict__=dict(AXES["cos_theta"])))
    h = bh.Histogram(*axes, storage=bh.storage.Weight())
    h.metadata = _provenance.run_record(run, "histogram")
    if variable != "x":
        # What the edges bin, and the masses that map them onto x.
        h.metadata.update(variable=variable, masses=[float(m) for m in masses])
    if run.stop == run.first:
        return h
    bar = Bar(run.stop - run.first) if progress else None
    try:
        if client is None:
            total, total2 = _local_sums(run, threads, x_edges, c_edges, bar)
        else:
            total, total2 = _cluster.histogram_sums(client, run, x_edges, c_edges,
                                                    chunks_per_task, bar)
    finally:
        if bar:
            bar.close()
    shape = tuple(len(e) + 1 for e in (x_edges, c_edges) if e is not None)
    view = h.view(flow=True)
    view["value"] = total.reshape(shape)
    view["variance"] = total2.reshape(shape)
    return h
