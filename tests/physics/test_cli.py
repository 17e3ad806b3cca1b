"""The command line kolvex-spectrum: its files and tables equal what the Python
API gives for the same run, and a bad argument gives one line, a non-zero
exit and no file.  Run in-process (kolvex_spectrum.cli.main) but for one run
of ``python -m kolvex_spectrum``."""
import csv
import io
import json
import os
import subprocess
import sys
from importlib.metadata import entry_points

import numpy as np
import pytest

import kolvex_spectrum
from kolvex_spectrum import Spectrum, _runs, physical_param
from kolvex_spectrum.cli import main

uproot = pytest.importorskip("uproot")
pq = pytest.importorskip("pyarrow.parquet")

SPECTRUM = Spectrum(physical_param(), ["ffm0", "ffm1"])


def run(capsys, *argv):
    """(exit status, stdout, stderr lines) of the command line in-process."""
    status = main([str(a) for a in argv])
    out, err = capsys.readouterr()
    return status, out, err.splitlines()


@pytest.mark.parametrize("suffix, workers", [(".parquet", 1), (".root", 3)])
def test_sample_writes_the_run(tmp_path, capsys, suffix, workers):
    path = tmp_path / f"events{suffix}"
    status, out, err = run(capsys, "sample", "-n", 3000, "--terms", "ffm0", "ffm1",
                           "--polarization", -0.4, "--charge", 1, "--seed", 17, "--chunk", 400,
                           "--workers", workers, "-o", path)
    assert (status, out, err) == (0, "", [])
    x, c, w = [np.concatenate(a) for a in zip(*SPECTRUM.sample_chunks(
        3000, polarization=-0.4, charge=1, rng=17, chunk=400))]
    if suffix == ".root":
        with uproot.open(path) as f:
            back = f["events"].arrays(["x", "cos_theta", "weight"], library="np")
    else:
        back = pq.read_table(path).to_pydict()
        assert pq.read_schema(path).metadata[b"seed"] == b"17"
    for name, expected in zip(("x", "cos_theta", "weight"), (x, c, w)):
        np.testing.assert_array_equal(back[name], expected)
    assert os.listdir(tmp_path) == [path.name]


def test_sample_momenta(tmp_path, capsys):
    path = tmp_path / "events.parquet"
    assert run(capsys, "sample", "-n", 2000, "--seed", 4, "--momenta", "--spin", 0, 1, 0,
               "-o", path)[0] == 0
    t = pq.read_table(path).to_pydict()
    x, c = np.array(t["x"]), np.array(t["cos_theta"])
    E, px, py, pz = (np.array(t[k]) for k in ("E", "px", "py", "pz"))
    p = np.sqrt(px**2 + py**2 + pz**2)
    # E / m_e = x (1 + r^2) / (2 r), r^2 the mass ratio of physical_param's vector.
    r = np.sqrt(physical_param()[4])
    np.testing.assert_allclose(E / np.sqrt((E - p) * (E + p)), x * (1 + r * r) / (2 * r),
                               rtol=1e-9)
    np.testing.assert_allclose(py / p, c, atol=1e-12)
    # The azimuths repeat with the seed.
    again = tmp_path / "again.parquet"
    run(capsys, "sample", "-n", 2000, "--seed", 4, "--momenta", "--spin", 0, 1, 0, "-o", again)
    assert pq.read_table(again).equals(pq.read_table(path))


def test_sample_without_seed_reports_one(tmp_path, capsys):
    first, second = tmp_path / "a.parquet", tmp_path / "b.parquet"
    status, _, err = run(capsys, "sample", "-n", 500, "-o", first)
    assert status == 0 and len(err) == 1 and err[0].startswith("kolvex-spectrum: seed ")
    seed = err[0].split()[2]
    assert run(capsys, "sample", "-n", 500, "--seed", seed, "-o", second)[0] == 0
    assert pq.read_table(first).select(["x", "cos_theta", "weight"]).equals(
        pq.read_table(second).select(["x", "cos_theta", "weight"]))


@pytest.mark.parametrize("cos_edges", [None, "-1:1:4"])
def test_histogram_npz_equals_the_api(tmp_path, capsys, cos_edges):
    path = tmp_path / "h.npz"
    argv = ["histogram", "-n", 20000, "--seed", 9, "--polarization", 0.5,
            "--x-edges", "0.1:1:9", "-o", path]
    if cos_edges:
        argv += [f"--cos-edges={cos_edges}"]
    assert run(capsys, *argv)[0] == 0
    x_edges = np.linspace(0.1, 1, 10)
    c_edges = None if cos_edges is None else np.linspace(-1, 1, 5)
    h = SPECTRUM.histogram(20000, x_edges, c_edges, polarization=0.5, rng=9)
    with np.load(path) as f:
        np.testing.assert_array_equal(f["values"], h.values())
        np.testing.assert_array_equal(f["variances"], h.variances())
        np.testing.assert_array_equal(f["x_edges"], x_edges)


def test_histogram_root_with_workers(tmp_path, capsys):
    one, two = tmp_path / "one.root", tmp_path / "two.root"
    common = ["histogram", "-n", 30000, "--seed", 2, "--x-edges", 0.05, 0.3, 0.7, 1.0,
              "--cos-edges", -1, 0, 1]
    assert run(capsys, *common, "-o", one)[0] == 0
    assert run(capsys, *common, "--workers", 2, "-o", two)[0] == 0
    with uproot.open(one) as a, uproot.open(two) as b:
        assert a["spectrum"].classname == "TH2D"
        np.testing.assert_array_equal(a["spectrum"].values(), b["spectrum"].values())
        assert a["spectrum"].values().sum() == pytest.approx(30000, abs=2000)


@pytest.mark.parametrize("charge", [-1, 1])
def test_table_csv(capsys, charge):
    status, out, err = run(capsys, "table", "--edges", "0.02:1:7", "--charge", charge)
    assert (status, err) == (0, [])
    rows = list(csv.reader(io.StringIO(out)))
    assert rows[0] == ["x_low", "x_high", "F", "G", "asymmetry"]
    table = np.array(rows[1:], dtype=np.float64)
    f, g = SPECTRUM.integrate(np.linspace(0.02, 1, 8))
    np.testing.assert_array_equal(table[:, 2], f)
    np.testing.assert_array_equal(table[:, 3], g)
    np.testing.assert_allclose(table[:, 4], -charge * g / f, rtol=1e-15)


def test_table_asymmetry_of_narrow_bins_is_the_pointwise_one(capsys):
    # A bin's asymmetry tends to Spectrum.asymmetry at its centre as it narrows.
    edges = np.array([0.3, 0.3 + 1e-6, 0.8, 0.8 + 1e-6])
    for charge in (-1, 1):
        out = run(capsys, "table", "--edges", *edges, "--charge", charge)[1]
        table = np.array(list(csv.reader(io.StringIO(out)))[1:], dtype=np.float64)
        centres = SPECTRUM.asymmetry((edges[[0, 2]] + edges[[1, 3]]) / 2, charge=charge)
        np.testing.assert_allclose(table[[0, 2], 4], centres, rtol=1e-5)


def test_table_json_two_axes(tmp_path, capsys):
    path = tmp_path / "t.json"
    assert run(capsys, "table", "--edges", 0.1, 0.5, 1, "--cos-edges=-1:1:2", "--polarization",
               0.3, "--format", "json", "-o", path) == (0, "", [])
    doc = json.loads(path.read_text())
    assert doc["columns"] == ["x_low", "x_high", "cos_low", "cos_high", "integral"]
    expected = SPECTRUM.integrate([0.1, 0.5, 1], [-1, 0, 1], polarization=0.3)
    np.testing.assert_array_equal(np.array(doc["rows"])[:, 4], expected.ravel())


def test_plot(tmp_path, capsys):
    path = tmp_path / "s.png"
    assert run(capsys, "plot", "--terms", "ffm0", "ffm1", "--charge", 1, "-o", path) == (0, "", [])
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert os.listdir(tmp_path) == ["s.png"]


def test_presets(capsys):
    name = next(iter(kolvex_spectrum.PRESETS))
    status, out, _ = run(capsys, "table", "--preset", name, "--edges", 0.1, 0.5, 1)
    assert status == 0 and out.startswith("x_low")
    status, _, err = run(capsys, "table", "--preset", "no-such-preset", "--edges", 0.1, 1)
    assert status == 2 and name in err[0]


BAD = [
    (2, "number of events", ["sample", "-n", "-5", "-o", "{d}/e.root"]),
    (2, "number of events", ["sample", "-n", "1.5", "-o", "{d}/e.root"]),
    (2, "required", ["sample", "-n", "10"]),
    (2, "--charge", ["sample", "-n", "10", "--charge", "0", "-o", "{d}/e.root"]),
    (2, "invalid choice", ["simulate"]),
    (1, "unknown term 'nope'", ["sample", "-n", "10", "--terms", "nope", "-o", "{d}/e.root"]),
    (1, "needs aldp", ["sample", "-n", "10", "--terms", "ffsp", "-o", "{d}/e.parquet"]),
    (1, "polarization", ["sample", "-n", "10", "--polarization", "2", "-o", "{d}/e.root"]),
    (1, ".root or .parquet", ["sample", "-n", "10", "-o", "{d}/e.csv"]),
    (1, "unknown address scheme", ["sample", "-n", "10", "--scheduler", "nonsense://x",
                                   "-o", "{d}/e.root"]),
    (2, "not allowed with", ["sample", "-n", "10", "--scheduler", "tcp://h:1", "--workers", "2",
                             "-o", "{d}/e.root"]),
    (1, "workers", ["sample", "-n", "10", "--workers", "0", "-o", "{d}/e.root"]),
    (1, "no folder", ["sample", "-n", "10", "-o", "{d}/missing/e.root"]),
    (1, "strictly increasing", ["histogram", "-n", "10", "--x-edges", "0.5", "0.2",
                                "-o", "{d}/h.npz"]),
    (2, "START:STOP:BINS", ["histogram", "-n", "10", "--x-edges", "0:1", "-o", "{d}/h.npz"]),
    (1, ".root or .npz", ["histogram", "-n", "10", "--x-edges", "0.1", "1", "-o", "{d}/h.csv"]),
    (1, "no folder", ["histogram", "-n", "1e12", "--x-edges", "0.1", "1",
                      "-o", "{d}/missing/h.npz"]),
    (1, "lies above 1.0", ["table", "--edges", "0.5", "2"]),
    # One edge parser for every command: finite edges, a bin count that fits.
    (2, "--x-edges: START and STOP must be finite, got '0:inf:3'",
     ["histogram", "-n", "10", "--x-edges", "0:inf:3", "-o", "{d}/h.npz"]),
    (2, "--edges: START and STOP must be finite", ["table", "--edges", "0.1:nan:3"]),
    (2, "--edges: an edge must be a finite number, got 'inf'", ["table", "--edges", "0.1", "inf"]),
    (2, "--x-edges: 100000000000 bins do not fit in memory",
     ["histogram", "-n", "10", "--x-edges", "0.01:1:100000000000", "-o", "{d}/h.npz"]),
    (2, "is written with '=': --cos-edges=VALUE",
     ["histogram", "-n", "10", "--x-edges", "0.1", "1", "--cos-edges", "-1:1:2",
      "-o", "{d}/h.npz"]),
    (2, "--workers: 99999999999999999999 threads is beyond any count",
     ["sample", "-n", "10", "--workers", "99999999999999999999", "-o", "{d}/e.parquet"]),
    (2, "the image file '{d}/p' must end in one of: ", ["plot", "-o", "{d}/p"]),
    (1, ".csv or .json", ["table", "--edges", "0.1", "1", "-o", "{d}/t.txt"]),
    (1, "xmax = 2.0", ["plot", "--xmax", "2", "-o", "{d}/p.png"]),
    (1, "no folder", ["plot", "-o", "{d}/missing/p.png"]),
]


@pytest.mark.parametrize("status, message, argv", BAD, ids=[b[1] for b in BAD])
def test_bad_arguments(tmp_path, capsys, status, message, argv):
    got, out, err = run(capsys, *(a.format(d=tmp_path) for a in argv))
    assert got == status and out == ""
    assert len(err) == 1 and message.format(d=tmp_path) in err[0]
    assert err[0].startswith("kolvex-spectrum") and ".part" not in err[0]
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("address", ["garbage", "tcp://h:notaport", "inproc://x"])
def test_a_bad_scheduler_is_one_line(tmp_path, address):
    """The client that failed to connect is closed, not left to print an
    ignored exception from its finalizer: in a process of its own, whose
    whole stderr is read."""
    pytest.importorskip("distributed")
    run = subprocess.run([sys.executable, "-m", "kolvex_spectrum", "sample", "-n", "10",
                          "--scheduler", address, "-o", str(tmp_path / "e.parquet")],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1 and run.stdout == ""
    assert run.stderr.splitlines() == [run.stderr.splitlines()[0]]
    assert run.stderr.startswith(f"kolvex-spectrum: error: --scheduler {address!r}: ")
    assert os.listdir(tmp_path) == []


def test_table_takes_the_edges_a_histogram_takes(tmp_path, capsys):
    """Edges below x0 bound bins whose part below x0 holds nothing: the table
    integrates each bin from x0 up, a bin wholly below x0 to 0."""
    x0 = SPECTRUM.param[7]
    edges = [0.0, 0.005, 0.25, 1.0]
    status, out, err = run(capsys, "table", "--edges", *edges)
    assert (status, err) == (0, [])
    rows = list(csv.reader(io.StringIO(out)))[1:]
    assert [[float(v) for v in row[:2]] for row in rows] == [[0.0, 0.005], [0.005, 0.25],
                                                             [0.25, 1.0]]
    f, g = SPECTRUM.integrate([x0, 0.25, 1.0])
    assert [float(r[2]) for r in rows] == [0.0, *f] and [float(r[3]) for r in rows] == [0.0, *g]
    assert rows[0][4] == "nan"
    status, out, err = run(capsys, "table", "--edges", *edges, "--cos-edges=-1:1:2")
    assert (status, err) == (0, [])
    integrals = [float(r[4]) for r in list(csv.reader(io.StringIO(out)))[1:]]
    expected = SPECTRUM.integrate([x0, 0.25, 1.0], [-1.0, 0.0, 1.0]).ravel().tolist()
    assert integrals == [0.0, 0.0, *expected]
    status, _, err = run(capsys, "histogram", "-n", 100, "--seed", 1, "--x-edges", *edges,
                         "-o", tmp_path / "h.npz")
    assert (status, err) == (0, [])


@pytest.mark.parametrize("suffix", [".root", ".parquet"])
def test_interrupted_run_leaves_no_file(tmp_path, capsys, monkeypatch, suffix):
    draw = _runs.Run.draw

    def interrupted(run, first, stop, *args):
        if first >= 3:
            raise KeyboardInterrupt
        draw(run, first, stop, *args)
    monkeypatch.setattr(_runs.Run, "draw", interrupted)
    status, _, err = run(capsys, "sample", "-n", 1000, "--chunk", 100, "--seed", 1,
                         "-o", tmp_path / f"e{suffix}")
    assert status == 130 and err == ["kolvex-spectrum: interrupted; no file written"]
    assert os.listdir(tmp_path) == []


def test_sample_on_a_cluster(tmp_path, capsys):
    distributed = pytest.importorskip("distributed")
    path = tmp_path / "e.parquet"
    # The scheduler's HTTP server on a free port, not 8787, which another run may hold.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None,
                                  scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as cluster:
        status, _, err = run(capsys, "sample", "-n", 5000, "--chunk", 700, "--seed", 8,
                             "--scheduler", cluster.scheduler_address, "-o", path)
    assert (status, err) == (0, [])
    x, c, w = [np.concatenate(a) for a in zip(*SPECTRUM.sample_chunks(5000, rng=8, chunk=700))]
    t = pq.read_table(path).to_pydict()
    for name, expected in zip(("x", "cos_theta", "weight"), (x, c, w)):
        np.testing.assert_array_equal(t[name], expected)


def test_python_dash_m(tmp_path):
    """One real process: the module runs, prints the table, exits 0; and the
    console script is declared."""
    done = subprocess.run([sys.executable, "-m", "kolvex_spectrum", "table", "--edges",
                           "0.1", "0.5", "1", "--format", "json"],
                          capture_output=True, text=True, cwd=tmp_path, timeout=120)
    assert (done.returncode, done.stderr) == (0, "")
    assert len(json.loads(done.stdout)["rows"]) == 2
    scripts = {e.name: e.value for e in entry_points(group="console_scripts")}
    assert scripts.get("kolvex-spectrum") == "kolvex_spectrum.cli:main"
