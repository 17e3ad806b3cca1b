"""Runs as batch jobs: array jobs of independent processes over ranges of one
run merged into the run, SIGTERM (a batch system's time limit) and cluster
failures in one line, and runs on a Dask cluster in tasks of many chunks
whose client and scheduler hold a bounded number of tasks."""
import asyncio
import contextlib
import json
import logging
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from kolvex_spectrum import Spectrum, _cluster, _runs, physical_param, read_metadata
from kolvex_spectrum.cli import main

uproot = pytest.importorskip("uproot")
pq = pytest.importorskip("pyarrow.parquet")

SPECTRUM = Spectrum(physical_param(), ["ffm0", "ffm1"])
# 9 chunks of 1000 events and a last one of 500.
COMMON = ["-n", "9500", "--chunk", "1000", "--seed", "21", "--polarization", "-0.5",
          "--charge", "1"]
# Uneven ranges of an array of jobs, the last one to the end (the short chunk).
RANGES = ["0:1", "1:6", "6:7", "7:"]


def cli(*argv, cwd):
    return subprocess.Popen([sys.executable, "-m", "kolvex_spectrum", *map(str, argv)], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finished(process):
    out, err = process.communicate(timeout=240)
    return process.returncode, out, err


@pytest.mark.parametrize("command, suffix, extra", [
    ("sample", ".parquet", ["--momenta"]),
    ("sample", ".root", []),
    ("histogram", ".root", ["--x-edges", "0.05:1:9", "--cos-edges=-1:1:4"]),
])
def test_an_array_of_jobs_merges_into_the_run(tmp_path, command, suffix, extra):
    # Four independent processes at once, as a batch system's array runs them.
    jobs = [cli(command, *COMMON, *extra, "--chunks", r, "-o", f"part{i}{suffix}", cwd=tmp_path)
            for i, r in enumerate(RANGES)]
    whole = cli(command, *COMMON, *extra, "-o", f"whole{suffix}", cwd=tmp_path)
    for job in jobs + [whole]:
        assert finished(job) == (0, "", "")
    parts = [f"part{i}{suffix}" for i in (3, 1, 0, 2)]
    assert finished(cli("merge", "-o", f"merged{suffix}", *parts, cwd=tmp_path)) == (0, "", "")
    merged, run = (read_metadata(tmp_path / f"{name}{suffix}") for name in ("merged", "whole"))
    assert merged.pop("merged") == 4 and merged == run
    if suffix == ".parquet":
        assert pq.read_table(tmp_path / "merged.parquet").equals(
            pq.read_table(tmp_path / "whole.parquet"))
        return
    with uproot.open(tmp_path / f"merged{suffix}") as a, \
            uproot.open(tmp_path / f"whole{suffix}") as b:
        if command == "sample":
            names = ["x", "cos_theta", "weight"]
            a, b = (f["events"].arrays(names, library="np") for f in (a, b))
            for name in names:
                np.testing.assert_array_equal(a[name], b[name])
        else:
            for method in ("values", "variances"):
                np.testing.assert_array_equal(getattr(a["spectrum"], method)(flow=True),
                                              getattr(b["spectrum"], method)(flow=True))
            assert a["spectrum"].member("fEntries") == 9500


def run(capsys, *argv):
    status = main([str(a) for a in argv])
    out, err = capsys.readouterr()
    return status, out, err.splitlines()


def test_a_resumed_run_and_info(tmp_path, capsys):
    h = ["histogram", *COMMON, "--x-edges", "0.05:1:9"]
    assert run(capsys, *h, "--chunks", "0:4", "-o", tmp_path / "first.npz")[0] == 0
    assert run(capsys, *h, "--chunks", "4:", "-o", tmp_path / "rest.npz")[0] == 0
    assert run(capsys, "merge", "-o", tmp_path / "run.npz", tmp_path / "first.npz",
               tmp_path / "rest.npz")[0] == 0
    expected = SPECTRUM.histogram(9500, np.linspace(0.05, 1, 10), polarization=-0.5, charge=1,
                                  rng=21, chunk=1000)
    with np.load(tmp_path / "run.npz") as f:
        np.testing.assert_array_equal(f["values"], expected.values())
        np.testing.assert_array_equal(f["variances"], expected.variances())
    status, out, err = run(capsys, "info", tmp_path / "run.npz")
    lines = dict(line.split(": ", 1) for line in out.splitlines())
    assert (status, err) == (0, [])
    assert (lines["seed"], lines["n"], lines["chunk"], lines["chunks"], lines["merged"]) == (
        "21", "9500", "1000", "[[0, 10]]", "2")
    assert lines["generator"] == "kolvex-spectrum" and lines["precision"] == "exact"


BAD = [
    (2, "--chunks needs --seed", ["histogram", "-n", "100", "--chunks", "0:1", "--x-edges",
                                  "0.1", "1", "-o", "{d}/h.npz"]),
    (2, "K:M, K: or :M", ["sample", "-n", "100", "--seed", "1", "--chunks", "3", "-o",
                          "{d}/e.root"]),
    (2, "0 <= K <= M", ["sample", "-n", "100", "--seed", "1", "--chunks", "5:2", "-o",
                        "{d}/e.root"]),
    (1, "not a range of the run's 1 chunks", ["sample", "-n", "100", "--seed", "1", "--chunks",
                                              "0:2", "-o", "{d}/e.root"]),
    (2, "invalid choice: 'quick'", ["sample", "-n", "100", "--precision", "quick", "-o",
                                    "{d}/e.root"]),
    (1, "compression 'gzip'", ["sample", "-n", "100", "--compression", "gzip", "-o",
                               "{d}/e.root"]),
    (1, "in none of the files", ["merge", "-o", "{d}/m.npz", "{data}/part.npz"]),
    (1, "no metadata of kolvex", ["info", "{data}/plain.npz"]),
]


@pytest.fixture(scope="module")
def data(tmp_path_factory):
    folder = tmp_path_factory.mktemp("data")
    assert main(["histogram", *COMMON, "--chunks", "2:3", "--x-edges", "0.1", "1",
                 "-o", str(folder / "part.npz")]) == 0
    np.savez(folder / "plain.npz", values=np.zeros(2))
    return folder


@pytest.mark.parametrize("status, message, argv", BAD, ids=[b[1] for b in BAD])
def test_bad_arguments(tmp_path, capsys, data, status, message, argv):
    got, out, err = run(capsys, *(a.format(d=tmp_path, data=data) for a in argv))
    assert got == status and out == ""
    assert len(err) == 1 and message in err[0] and err[0].startswith("kolvex-spectrum")
    assert os.listdir(tmp_path) == []


def test_precision_reaches_the_run(tmp_path, capsys):
    assert run(capsys, "sample", *COMMON, "--precision", "fast", "-o", tmp_path / "e.parquet")[0] == 0
    fast = Spectrum(physical_param(), ["ffm0", "ffm1"], precision="fast")
    x = fast.sample(9500, polarization=-0.5, charge=1, rng=21, chunk=1000)[0]
    np.testing.assert_array_equal(pq.read_table(tmp_path / "e.parquet")["x"].to_numpy(), x)
    assert read_metadata(tmp_path / "e.parquet")["precision"] == "fast"


@pytest.mark.parametrize("argv", [["sample", "-o", "e.root"],
                                  ["histogram", "--x-edges", "0.1", "1", "-o", "h.root"]])
def test_sigterm_in_process_leaves_nothing(tmp_path, capsys, monkeypatch, argv):
    # The signal arrives while the third block of chunks is drawn.
    calls = []
    for name in ("draw", "fill"):
        original = getattr(_runs.Run, name)

        def signalled(self, first, *args, original=original):
            calls.append(first)
            if len(calls) == 3:
                os.kill(os.getpid(), signal.SIGTERM)
            return original(self, first, *args)
        monkeypatch.setattr(_runs.Run, name, signalled)
    before = signal.getsignal(signal.SIGTERM)
    status, out, err = run(capsys, argv[0], "-n", 100_000, "--chunk", 1000, "--seed", 3,
                           *argv[1:-1], tmp_path / argv[-1])
    assert (status, out, err) == (143, "", ["kolvex-spectrum: terminated; no file written"])
    assert os.listdir(tmp_path) == [] and signal.getsignal(signal.SIGTERM) is before


def test_sigterm_ends_the_program_by_sigterm(tmp_path):
    job = cli("sample", "-n", "1e10", "--seed", "1", "-o", "e.root", cwd=tmp_path)
    try:
        # Once the temporary file exists, the run has started.
        deadline = time.monotonic() + 120
        while not os.listdir(tmp_path) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert os.listdir(tmp_path)
    finally:
        job.send_signal(signal.SIGTERM)
    status, out, err = finished(job)
    assert status == -signal.SIGTERM   # so a shell sees 128 + 15 = 143
    assert (out, err) == ("", "kolvex-spectrum: terminated; no file written\n")
    assert os.listdir(tmp_path) == []


def cluster_failures():
    distributed = pytest.importorskip("distributed")
    from distributed.comm.core import CommClosedError
    return [distributed.client.FutureCancelledError("key", "cancelled", None),
            distributed.KilledWorker("task-1", _Worker(), 3),
            CommClosedError("in <TCP>: Stream is closed"), asyncio.CancelledError()]


@pytest.mark.parametrize("index", range(4))
def test_cluster_failures_are_one_line(tmp_path, capsys, monkeypatch, index):
    failure = cluster_failures()[index]

    def fails(*args, **kwargs):
        raise failure
    monkeypatch.setattr(_cluster, "histogram_sums", fails)
    monkeypatch.setattr("kolvex_spectrum.cli._commands._client", lambda args: _FakeClient())
    status, out, err = run(capsys, "histogram", "-n", 1000, "--seed", 1, "--x-edges", 0.1, 1,
                           "--scheduler", "tcp://nowhere:1", "-o", tmp_path / "h.npz")
    assert (status, out) == (1, "") and len(err) == 1
    assert err[0].startswith(f"kolvex-spectrum: error: the cluster failed: {type(failure).__name__}")
    assert os.listdir(tmp_path) == []


class _Worker:
    address = "tcp://127.0.0.1:1234"


class _FakeClient:
    def close(self):
        pass


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=logging.CRITICAL,
                                  scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as c, \
            distributed.Client(c) as client:
        yield c, client


class _Probe:
    """A progress bar that counts the tasks the scheduler holds as it advances."""

    def __init__(self, client):
        self.client = client
        self.most = 0
        self.done = 0

    def advance(self, chunks):
        self.done += chunks
        held = self.client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks))
        self.most = max(self.most, held)


def test_tasks_of_many_chunks_hold_a_bounded_window(cluster):
    _, client = cluster
    edges, cos_edges = np.linspace(0.01, 1, 11), np.linspace(-1, 1, 3)
    kwargs = dict(n=300 * 200 - 17, charge=1, rng=4, chunk=200)
    local = SPECTRUM.histogram(edges=edges, cos_edges=cos_edges, **kwargs)
    for per_task in (None, 1, 7, 300):
        h = SPECTRUM.histogram(edges=edges, cos_edges=cos_edges, client=client, progress=True,
                               chunks_per_task=per_task, **kwargs)
        assert np.array_equal(h.view(flow=True), local.view(flow=True))
    part = SPECTRUM.histogram(edges=edges, cos_edges=cos_edges, client=client,
                              chunks=range(13, 250), **kwargs)
    assert np.array_equal(part.view(flow=True), SPECTRUM.histogram(
        edges=edges, cos_edges=cos_edges, chunks=range(13, 250), **kwargs).view(flow=True))
    # One chunk a task, 300 tasks: the scheduler holds a window of them (and
    # the additions'), not all.
    run = _runs.Run(SPECTRUM, kwargs["n"], 1.0, 1, 4, 200)
    probe = _Probe(client)
    _cluster.histogram_sums(client, run, edges, cos_edges, 1, probe)
    assert probe.done == 300
    assert probe.most <= 3 * (_cluster.IN_FLIGHT * 2 + _cluster.FAN_IN)


def test_a_task_block_size_by_default():
    run = _runs.Run(SPECTRUM, 10**5 * 1024, 1.0, -1, 1, 1024)
    # About 2^22 events a task, but ten tasks per thread.
    assert _cluster.chunks_per_task(run, 4) == 2500
    assert _cluster.chunks_per_task(run, 1) == 4096
    assert _cluster.chunks_per_task(run, 10**4) == 1
    with pytest.raises(ValueError, match="chunks_per_task"):
        SPECTRUM.histogram(100, [0.1, 1], chunks_per_task=0)


def test_sample_follows_a_growing_cluster(tmp_path, capsys, monkeypatch):
    distributed = pytest.importorskip("distributed")
    monkeypatch.setattr(_cluster, "REFRESH", 0.0)
    run_ = _runs.Run(SPECTRUM, 60 * 500, 1.0, -1, 6, 500)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=logging.CRITICAL,
                                  scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as c, \
            distributed.Client(c) as client, distributed.get_task_stream(client) as stream:
        chunks = _cluster.event_chunks(client, run_, 1)
        batches = [next(chunks)]
        c.scale(2)
        client.wait_for_workers(2, timeout=60)
        batches += list(chunks)
    expected = SPECTRUM.sample(60 * 500, rng=6, chunk=500)
    for got, want in zip(map(np.concatenate, zip(*batches)), expected):
        np.testing.assert_array_equal(got, want)
    workers = {t["worker"] for t in stream.data if t["key"].startswith("_draw_block")}
    assert len(workers) == 2


@contextlib.contextmanager
def shell_cluster(folder):
    """A scheduler started as from a shell: its address, and a list of the
    processes to end (workers are added to it)."""
    info = folder / "scheduler.json"
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder)
    processes = [subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--dashboard-address", "127.0.0.1:0", "--scheduler-file", info], **quiet)]
    try:
        deadline = time.monotonic() + 120
        while not info.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        yield json.loads(info.read_text())["address"], processes
    finally:
        for p in processes[::-1]:
            if p.poll() is None:
                p.terminate()
        for p in processes:
            p.wait(timeout=60)


def worker(address, folder):
    return subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address,
                             "--nthreads", "1", "--no-dashboard"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, cwd=folder)


def test_workers_that_join_late_run_the_command_line(tmp_path):
    """Workers started from the shell, as batch jobs start them, only after
    the run was submitted."""
    pytest.importorskip("distributed")
    with shell_cluster(tmp_path) as (address, processes):
        job = cli("histogram", *COMMON, "--x-edges", "0.05:1:9", "--scheduler", address,
                  "--chunks-per-task", "2", "-o", "h.npz", cwd=tmp_path)
        time.sleep(1.0)
        processes += [worker(address, tmp_path) for _ in range(2)]
        assert finished(job) == (0, "", "")
    expected = SPECTRUM.histogram(9500, np.linspace(0.05, 1, 10), polarization=-0.5, charge=1,
                                  rng=21, chunk=1000)
    with np.load(tmp_path / "h.npz") as f:
        np.testing.assert_array_equal(f["values"], expected.values())
    assert read_metadata(tmp_path / "h.npz")["chunks"] == [[0, 10]]


@pytest.mark.parametrize("command", ["histogram", "sample"])
def test_a_killed_scheduler_is_one_line(tmp_path, command):
    pytest.importorskip("distributed")
    extra = ["--x-edges", "0.05:1:9", "-o", "h.npz"] if command == "histogram" else [
        "-o", "e.parquet"]
    with shell_cluster(tmp_path) as (address, processes):
        processes.append(worker(address, tmp_path))
        job = cli(command, "-n", "1e11", "--seed", 1, "--scheduler", address, *extra,
                  cwd=tmp_path)
        time.sleep(3.0)
        processes[0].kill()
        status, out, err = finished(job)
    assert (status, out) == (1, "") and len(err.splitlines()) == 1, err
    assert err.startswith("kolvex-spectrum: error: ")
    assert sorted(os.listdir(tmp_path)) == ["scheduler.json"]
