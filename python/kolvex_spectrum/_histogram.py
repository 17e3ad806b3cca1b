"""Streaming histograms of a run's events: Spectrum.histogram.

Chunk by chunk, the compiled core draws a chunk's events and adds their
weights into the bins at once, storing no event; a chunk's sums are added
into the run's.  The weights are +1 and -1, so every sum is an integer, exact
in a double up to 2^53 whatever the order of the additions: the histogram is
the same bits whether the chunks run on one thread, on many, or as tasks of a
Dask cluster whose partial histograms are added up in a tree on its workers.
"""

import sys

import boost_histogram as bh
import numpy as np

from kolvex_spectrum import _cluster, _integrate_core, _provenance
from kolvex_spectrum._integrate import _edges
from kolvex_spectrum._sample import CHUNK, Run, resolve_workers


class _Bar:
    """A progress bar of chunks done on stderr: one line, redrawn in place."""

    width = 30

    def __init__(self, total):
        self.total = total
        self.done = 0
        self._draw()

    def advance(self, chunks):
        self.done += chunks
        self._draw()

    def _draw(self):
        filled = self.width * self.done // max(self.total, 1)
        sys.stderr.write(f"\rchunks [{'#' * filled}{'.' * (self.width - filled)}] "
                         f"{self.done}/{self.total}")
        sys.stderr.flush()

    def close(self):
        sys.stderr.write("\n")
        sys.stderr.flush()


def _axis_edges(values, name):
    e = _edges(values, name)
    _integrate_core.check_edges(e, -np.inf, np.inf, name, "-inf")
    return e


def _local_sums(run, threads, x_edges, cos_edges, bar):
    total = None
    # A few chunks per call for each thread, to answer an interrupt and move
    # the bar between calls.
    step = 4 * threads
    for first in range(run.first, run.stop, step):
        stop = min(first + step, run.stop)
        sums = run.fill(first, stop, threads, x_edges, cos_edges)
        total = sums if total is None else _cluster._add(total, sums)
        if bar:
            bar.advance(stop - first)
    return total


def histogram(spectrum, n, edges, cos_edges=None, *, polarization=1.0, charge=-1, rng=None,
              chunk=CHUNK, workers=1, client=None, progress=False, chunks=None,
              chunks_per_task=None):
    """The boost_histogram.Histogram of Spectrum.histogram."""
    run = Run(spectrum, n, polarization, charge, rng, chunk, chunks)
    threads = resolve_workers(workers)
    x_edges = _axis_edges(edges, "edges")
    c_edges = None if cos_edges is None else _axis_edges(cos_edges, "cos_edges")
    if chunks_per_task is not None:
        _cluster.chunks_per_task(run, 1, chunks_per_task)
    axes = [bh.axis.Variable(x_edges)]
    if c_edges is not None:
        axes.append(bh.axis.Variable(c_edges))
    h = bh.Histogram(*axes, storage=bh.storage.Weight())
    h.metadata = _provenance.run_record(run, "histogram")
    if run.stop == run.first:
        return h
    bar = _Bar(run.stop - run.first) if progress else None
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
