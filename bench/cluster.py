"""Distributed event generation: Spectrum.histogram on a Dask cluster of 1, 2,
4, ... worker processes up to the cores available; the parallel efficiency
and whether every cluster gave the same histogram.

    python bench/cluster.py [--build DIR] [--quick]

Prints its section of docs/performance.md (bench/run.py writes the page).
DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON whose
modules are measured (default: the installed ones).  Needs distributed.
"""
import logging
import os
import sys
import time

import numpy as np

from timing import run_alone, section, table, verdict

GOAL = 0.8  # parallel efficiency at every count of workers
CHUNKS_PER_CORE = 4  # chunks of the run for each core available
DEFAULT_CHUNK = 1 << 20  # Spectrum.histogram's
QUICK_CHUNK = 1 << 16

PROSE = """\
## Distributed event generation

`Spectrum.histogram(n, x_edges, cos_edges, client=client)` runs blocks of
chunks as tasks on the workers of a Dask cluster (at this run's size one chunk
of 2^20 events a task), adds their partial histograms up there eight at a time
and brings each addition's sum to the client. `bench/cluster.py` times it on a
`distributed.LocalCluster` of k worker processes of one thread each, k = 1, 2,
4, ... up to the {cores} cores available, for one run of {n} events
({chunks} chunks; `ffm0 ffm1`, physical parameters, mu+, P = 1, 100 x 20
bins), each cluster started and its workers' envelopes built before the clock
starts, best of {repeats}. Efficiency: t(1) / (k t(k)). Goal: at least {goal}
at every k."""

PROSE_AFTER = """\
The histograms of every cluster are {same}. The load average of the machine
was {load:.1f} at the end of this section's run: where it nears the cores,
the larger clusters share them with other work. The run is short so that the
benchmark stays short: with {per_task} chunks a worker at the largest k, the
last tasks' imbalance and the scheduler's few milliseconds per task weigh
more than they do in a long run."""


def worker_counts(cores):
    """1, 2, 4, ... below cores, and cores."""
    counts, k = [], 1
    while k < cores:
        counts.append(k)
        k *= 2
    return counts + [cores]


def _warm(spectrum):
    """Build the envelope of a worker's copy of the spectrum, as its first task would."""
    spectrum._core.cells()


def measure(ks, quick=False):
    from distributed import Client, LocalCluster

    cores = len(os.sched_getaffinity(0))
    chunk = QUICK_CHUNK if quick else DEFAULT_CHUNK
    chunks = (1 if quick else CHUNKS_PER_CORE) * cores
    n = chunks * chunk
    s = ks.Spectrum(ks.physical_param(), ("ffm0", "ffm1"))
    x_edges = np.linspace(s.param[7], 1.0, 101)
    cos_edges = np.linspace(-1.0, 1.0, 21)
    repeats = 1 if quick else 2
    rows, views = [], []
    for k in worker_counts(cores):
        with LocalCluster(n_workers=k, threads_per_worker=1, processes=True,
                          dashboard_address=":0", silence_logs=logging.CRITICAL) as cluster, \
                Client(cluster) as client:
            client.run(_warm, s)
            seconds = []
            for _ in range(repeats):
                t0 = time.perf_counter()
                h = s.histogram(n, x_edges, cos_edges, charge=+1, rng=1, chunk=chunk, client=client)
                seconds.append(time.perf_counter() - t0)
            rows.append((k, min(seconds)))
        views.append(h.view(flow=True))
        print(f"    {k} workers: {rows[-1][1]:.2f} s", file=sys.stderr)
    same = all(np.array_equal(views[0], v) for v in views[1:])
    return {"cores": cores, "n": n, "chunks": chunks, "repeats": repeats, "times": rows,
            "same": same, "load": os.getloadavg()[0]}


def power2(n):
    """n as a multiple of 2^20 or 2^16, such as 60 x 2^20."""
    for e in (20, 16):
        if n % (1 << e) == 0:
            return f"{n >> e} x 2^{e}"
    return str(n)


def markdown(r):
    t1 = r["times"][0][1]
    rows = [(k, f"{t:.2f} s", f"{t1 / t:.2f}", f"{t1 / (k * t):.2f}",
             f">= {GOAL} ({verdict(t1 / (k * t), GOAL, at_most=False)})") for k, t in r["times"]]
    largest = r["times"][-1][0]
    return section(
        PROSE.format(cores=r["cores"], n=power2(r["n"]), chunks=r["chunks"], goal=GOAL,
                     repeats=r["repeats"]),
        table(("worker processes", "time", "speed-up", "efficiency", "goal"), rows),
        PROSE_AFTER.format(same="bit-identical" if r["same"] else "NOT the same bits", load=r["load"],
                           per_task=f"{r['chunks'] / largest:.1f}"))


def main():
    run_alone(__doc__, "kolvex_spectrum", measure, markdown)


if __name__ == "__main__":
    main()
