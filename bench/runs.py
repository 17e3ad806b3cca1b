"""Runs at scale: many small chunks on a Dask cluster, the memory of the
client and the scheduler as the run grows, and the speed of ROOT writing.

    python bench/runs.py [--build DIR] [--quick]

Prints the measured section of docs/runs.md.  Needs distributed, psutil,
uproot (with lz4 and xxhash) and pyarrow.
"""
import contextlib
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

from timing import best, run_alone, section, table, verdict

GOAL_EFFICIENCY = 0.8    # cluster throughput against 4 x one local thread
GOAL_MEMORY = 100e6      # bytes more at 10^5 chunks than at 10^3
GOAL_ROOT = 0.85         # ROOT writing against Parquet writing
WORKERS = 4
CHUNK = 1024
CHUNKS = 10**5
FEW_CHUNKS = 10**3
LOCAL_CHUNKS = 2 * 10**4
ONE_PER_TASK_CHUNKS = 4 * 10**3
WRITE_EVENTS = 10**7
WRITE_BATCH = 1 << 20

PROSE = """\
## Many chunks on a cluster

`bench/runs.py` runs `Spectrum.histogram` of {chunks:,} chunks of {chunk}
events (`ffm0 ffm1`, physical parameters, mu+, P = 1, 100 x 20 bins) on a Dask
cluster started as from a shell (a scheduler process and {workers} worker
processes of one thread each, on this machine), against one local thread
(`workers=1`, {local:,} chunks of the same run) in the same run; the cluster
started and its workers' envelopes built before the clock starts. The default
`chunks_per_task` gave {per_task} chunks a task ({tasks} tasks). Efficiency:
the cluster's events per second over {workers} times the local thread's. Goal:
at least {goal}."""

PROSE_MEMORY = """\
The client's resident memory (this process) and the scheduler's (its own
process, through `run_on_scheduler`), their peaks sampled every 0.1 s during a
run of
{few:,} and of {many:,} chunks, at the default `chunks_per_task` and at
{forced} chunk a task ({forced_tasks:,} tasks for the long run). Goal: at most
100 MB more for the long run."""

PROSE_ROOT = """\
Writing {events:.0e} events (x, cos theta, weight; float64) in batches of
2^20, drawn beforehand, by `write_events` on one core, best of {repeats}; the
file's size. LZ4 at level 1 is the default of ROOT files. Goal: ROOT writing at
least {goal} of Parquet's speed."""


def _warm(spectrum):
    """Build the envelope of a copy of the spectrum, as its first task would."""
    spectrum._core.cells()


def _scheduler_rss(dask_scheduler=None):
    import psutil
    return psutil.Process().memory_info().rss


class _Peak:
    """The peak RSS of this process and of the scheduler, sampled in a thread."""

    def __init__(self, client):
        import psutil
        self._client = client
        self._me = psutil.Process()
        self.client = self.scheduler = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._poll, daemon=True)

    def _poll(self):
        while not self._stop.is_set():
            self.client = max(self.client, self._me.memory_info().rss)
            self.scheduler = max(self.scheduler, self._client.run_on_scheduler(_scheduler_rss))
            self._stop.wait(0.1)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


@contextlib.contextmanager
def shell_cluster(workers):
    """A scheduler and `workers` worker processes of one thread each, each its
    own process as a batch system starts them; the address of the scheduler."""
    with tempfile.TemporaryDirectory() as folder:
        info = os.path.join(folder, "scheduler.json")
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler",
                                      "--host", "127.0.0.1", "--port", "0", "--dashboard-address",
                                      "127.0.0.1:0", "--scheduler-file", info], **quiet)
        processes = [scheduler]
        try:
            while not os.path.exists(info):
                time.sleep(0.1)
            time.sleep(0.2)
            with open(info) as f:
                address = json.load(f)["address"]
            processes += [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker",
                                            address, "--nthreads", "1", "--nworkers", "1",
                                            "--no-dashboard", "--memory-limit", "0"], **quiet)
                          for _ in range(workers)]
            yield address
        finally:
            for p in processes[::-1]:
                p.terminate()
            for p in processes:
                p.wait()


def measure_cluster(ks, quick):
    from distributed import Client

    from kolvex_spectrum import _cluster
    from kolvex_spectrum._runs import Run

    chunks = CHUNKS // (10 if quick else 1)
    s = ks.Spectrum(ks.physical_param(), ("ffm0", "ffm1"))
    x_edges = np.linspace(s.param[7], 1.0, 101)
    cos_edges = np.linspace(-1.0, 1.0, 21)
    n = chunks * CHUNK
    run = dict(charge=+1, rng=1, chunk=CHUNK)
    _warm(s)
    local = LOCAL_CHUNKS // (10 if quick else 1)
    t_local = best(lambda: s.histogram(n, x_edges, cos_edges, chunks=range(local), **run), 2)
    local_rate = local * CHUNK / t_local
    with shell_cluster(WORKERS) as address, Client(address) as client:
        client.wait_for_workers(WORKERS, timeout=120)
        client.run(_warm, s)
        per_task = _cluster.chunks_per_task(Run(s, n, 1.0, 1, 1, CHUNK), WORKERS)
        t0 = time.perf_counter()
        h = s.histogram(n, x_edges, cos_edges, client=client, **run)
        t_cluster = time.perf_counter() - t0
        cluster_rate = n / t_cluster
        # The same bits for other block sizes, and from the local threads.
        other = s.histogram(n, x_edges, cos_edges, client=client, chunks_per_task=per_task // 7,
                            **run)
        threads = s.histogram(n, x_edges, cos_edges, workers=WORKERS, **run)
        same = (np.array_equal(h.view(flow=True), other.view(flow=True))
                and np.array_equal(h.view(flow=True), threads.view(flow=True)))
        # One chunk a task, as before tasks of many chunks.
        few = ONE_PER_TASK_CHUNKS // (10 if quick else 1)
        t0 = time.perf_counter()
        s.histogram(n, x_edges, cos_edges, client=client, chunks=range(few), chunks_per_task=1,
                    **run)
        one_rate = few * CHUNK / (time.perf_counter() - t0)
        print(f"    local {local_rate:.3g}/s, cluster {cluster_rate:.3g}/s, one chunk a task "
              f"{one_rate:.3g}/s", file=sys.stderr)
        memory = []
        forced = 1
        for per in (None, forced):
            for count in (FEW_CHUNKS, chunks):
                with _Peak(client) as peak:
                    s.histogram(count * CHUNK, x_edges, cos_edges, client=client,
                                chunks_per_task=per, **run)
                memory.append((per, count, peak.client, peak.scheduler))
                print(f"    memory {per} {count}: {peak.client / 1e6:.0f} MB, "
                      f"{peak.scheduler / 1e6:.0f} MB", file=sys.stderr)
    return {"chunks": chunks, "local": local, "per_task": per_task,
            "tasks": -(-chunks // per_task), "local_rate": local_rate,
            "cluster_rate": cluster_rate, "one_rate": one_rate, "same": same, "memory": memory,
            "forced": forced, "load": os.getloadavg()[0]}


def measure_writing(ks, quick):
    events = WRITE_EVENTS // (10 if quick else 1)
    s = ks.Spectrum(ks.physical_param(), ("ffm0", "ffm1"))
    batches = list(s.sample_chunks(events, rng=1, chunk=WRITE_BATCH, workers=-1))
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for suffix, compression in ((".parquet", None), (".root", None), (".root", "zlib:1"),
                                    (".root", "none")):
            path = os.path.join(folder, "events" + suffix)
            t = best(lambda: ks.write_events(path, batches, compression=compression),
                     1 if quick else 3)
            rows.append((suffix, compression, events / t, os.path.getsize(path)))
            print(f"    {suffix} {compression}: {events / t:.3g}/s", file=sys.stderr)
    return {"events": events, "repeats": 1 if quick else 3, "rows": rows}


def measure(ks, quick=False):
    return {"cluster": measure_cluster(ks, quick), "writing": measure_writing(ks, quick)}


def markdown(r):
    c = r["cluster"]
    efficiency = c["cluster_rate"] / (WORKERS * c["local_rate"])
    one = c["one_rate"] / (WORKERS * c["local_rate"])
    rows = [("one local thread", f"{c['local_rate']:.3g}", "", ""),
            (f"cluster, {c['per_task']} chunks a task", f"{c['cluster_rate']:.3g}",
             f"{efficiency:.2f}", f">= {GOAL_EFFICIENCY} "
             f"({verdict(efficiency, GOAL_EFFICIENCY, at_most=False)})"),
            ("cluster, one chunk a task", f"{c['one_rate']:.3g}", f"{one:.2f}", "")]
    after = (f"The histograms at {c['per_task']} and {c['per_task'] // 7} chunks a task and "
             f"from {WORKERS} local threads are "
             f"{'bit-identical' if c['same'] else 'NOT the same bits'}. The load average of "
             f"the machine was {c['load']:.1f} at the end of the cluster's runs.")
    mem = {(per, count): (a, b) for per, count, a, b in c["memory"]}
    mem_rows = []
    for per in (None, c["forced"]):
        few, many = mem[(per, FEW_CHUNKS)], mem[(per, c["chunks"])]
        grow = max(many[0] - few[0], many[1] - few[1])
        mem_rows.append(("default" if per is None else str(per),
                         f"{few[0] / 1e6:.0f} MB", f"{many[0] / 1e6:.0f} MB",
                         f"{few[1] / 1e6:.0f} MB", f"{many[1] / 1e6:.0f} MB",
                         f"<= 100 MB more ({verdict(grow, GOAL_MEMORY)})"))
    w = r["writing"]
    parquet = w["rows"][0][2]
    write_rows = []
    for suffix, compression, rate, size in w["rows"]:
        name = {".parquet": "Parquet, snappy", ".root": "ROOT"}[suffix]
        if suffix == ".root":
            name += ", " + (compression or "lz4:1 (default)")
        ratio = rate / parquet
        goal = (f">= {GOAL_ROOT} ({verdict(ratio, GOAL_ROOT, at_most=False)})"
                if suffix == ".root" and compression is None else "")
        write_rows.append((name, f"{rate:.3g}", f"{size / 1e6:.1f} MB", f"{ratio:.2f}", goal))
    return section(
        PROSE.format(chunks=c["chunks"], chunk=CHUNK, workers=WORKERS, local=c["local"],
                     per_task=c["per_task"], tasks=c["tasks"], goal=GOAL_EFFICIENCY),
        table(("", "events/s", "efficiency", "goal"), rows),
        after,
        PROSE_MEMORY.format(few=FEW_CHUNKS, many=c["chunks"], forced=c["forced"],
                            forced_tasks=c["chunks"] // c["forced"]),
        table(("chunks a task", f"client, {FEW_CHUNKS:,}", f"client, {c['chunks']:,}",
               f"scheduler, {FEW_CHUNKS:,}", f"scheduler, {c['chunks']:,}", "goal"), mem_rows),
        "## Writing ROOT files",
        PROSE_ROOT.format(events=w["events"], repeats=w["repeats"], goal=GOAL_ROOT),
        table(("format", "events/s", "size", "against Parquet", "goal"), write_rows))


def main():
    run_alone(__doc__, "kolvex_spectrum", measure, markdown)


if __name__ == "__main__":
    main()
