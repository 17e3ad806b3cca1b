"""Event and histogram files: round trips through uproot and pyarrow, and no
complete-looking file from a run that fails or is interrupted."""
import os

import numpy as np
import pytest

import kolvex_spectrum
from kolvex_spectrum import Spectrum, momenta, physical_param, write_events, write_histogram

uproot = pytest.importorskip("uproot")
pq = pytest.importorskip("pyarrow.parquet")
bh = pytest.importorskip("boost_histogram")


@pytest.fixture(scope="module")
def batches():
    """Events of a spectrum with negative weights (a large coupling makes the
    first order overturn the Born density near x = 1), in uneven batches."""
    param = physical_param(alpha=0.5)
    x, c, w = Spectrum(param, ["ffm0", "ffm1"]).sample(5000, rng=np.random.default_rng(3))
    assert (w < 0).any()
    cuts = [0, 1, 1200, 1200, 4001, 5000]
    return [(x[a:b], c[a:b], w[a:b]) for a, b in zip(cuts[:-1], cuts[1:])]


def joined(batches):
    return [np.concatenate(column) for column in zip(*batches)]


def read(path, columns):
    if str(path).endswith(".root"):
        with uproot.open(path) as f:
            tree = f["events"]
            assert set(tree.keys()) == set(columns)
            return {name: tree[name].array(library="np") for name in columns}
    table = pq.read_table(path)
    assert table.column_names == list(columns)
    return {name: table[name].to_numpy() for name in columns}


def leftovers(folder):
    return sorted(os.listdir(folder))


@pytest.mark.parametrize("suffix", [".root", ".parquet"])
@pytest.mark.parametrize("with_momenta", [False, True])
def test_round_trip(tmp_path, batches, suffix, with_momenta):
    path = tmp_path / f"events{suffix}"
    count = write_events(path, iter(batches), momenta=with_momenta, spin=(1, 1, 0), rng=5)
    x, c, w = joined(batches)
    assert count == len(x) == 5000
    names = ["x", "cos_theta", "weight"] + (["E", "px", "py", "pz"] if with_momenta else [])
    back = read(path, names)
    for name, expected in zip(names, (x, c, w)):
        assert back[name].dtype == np.float64
        np.testing.assert_array_equal(back[name], expected)
    if with_momenta:
        # One Generator draws the azimuths batch after batch: the same as at once.
        for name, expected in zip(names[3:], momenta(x, c, spin=(1, 1, 0), rng=5)):
            np.testing.assert_array_equal(back[name], expected)
    assert leftovers(tmp_path) == [path.name]


@pytest.mark.parametrize("with_momenta", [False, True])
def test_parquet_columns_are_not_nullable(tmp_path, batches, with_momenta):
    path = tmp_path / "events.parquet"
    write_events(path, iter(batches), momenta=with_momenta, rng=5)
    schema = pq.read_schema(path)
    assert len(schema) == (7 if with_momenta else 3)
    assert not any(field.nullable for field in schema), schema
    ak = pytest.importorskip("awkward")
    assert "?" not in str(ak.from_parquet(path).type)


@pytest.mark.parametrize("suffix", [".root", ".parquet"])
def test_no_events_still_make_a_file(tmp_path, suffix):
    path = tmp_path / f"none{suffix}"
    assert write_events(path, iter([])) == 0
    assert all(len(a) == 0 for a in read(path, ["x", "cos_theta", "weight"]).values())


def test_metadata_is_kept(tmp_path, batches):
    write_events(tmp_path / "e.parquet", batches, metadata={"seed": 42, "terms": "ffm0 ffm1"})
    meta = pq.read_schema(tmp_path / "e.parquet").metadata
    assert meta[b"seed"] == b"42" and meta[b"terms"] == b"ffm0 ffm1"
    write_events(tmp_path / "e.root", batches, metadata={"seed": 42})
    with uproot.open(tmp_path / "e.root") as f:
        assert f["events"].title == "seed=42"


class Interrupted(Exception):
    pass


def failing(batches, error):
    yield batches[1]
    yield batches[2]
    raise error


@pytest.mark.parametrize("suffix", [".root", ".parquet"])
@pytest.mark.parametrize("error", [Interrupted("worker lost"), KeyboardInterrupt()])
def test_a_failed_run_leaves_no_file(tmp_path, batches, suffix, error):
    path = tmp_path / f"events{suffix}"
    with pytest.raises(type(error)):
        write_events(path, failing(batches, error))
    assert leftovers(tmp_path) == []


def test_a_failed_run_keeps_the_previous_file(tmp_path, batches):
    path = tmp_path / "events.parquet"
    write_events(path, batches[:2])
    before = path.read_bytes()
    with pytest.raises(Interrupted):
        write_events(path, failing(batches, Interrupted()), momenta=True)
    assert path.read_bytes() == before
    assert leftovers(tmp_path) == ["events.parquet"]


def test_the_file_is_complete_only_at_the_end(tmp_path, batches):
    """While batches are still coming, nothing is at the target's name."""
    path = tmp_path / "events.root"
    seen = []

    def watched():
        for batch in batches:
            seen.append(path.exists())
            yield batch
    write_events(path, watched())
    assert seen == [False] * len(batches) and path.exists()


@pytest.mark.parametrize("name, error, match", [
    ("events.csv", ValueError, r"\.root or \.parquet"),
    ("missing/events.root", FileNotFoundError, "no folder .*missing"),
    ("folder.root", IsADirectoryError, "folder"),
])
def test_bad_targets(tmp_path, batches, name, error, match):
    (tmp_path / "folder.root").mkdir()
    with pytest.raises(error, match=match):
        write_events(tmp_path / name, batches)
    assert leftovers(tmp_path) == ["folder.root"]


def test_unequal_columns(tmp_path):
    with pytest.raises(ValueError, match="equally long"):
        write_events(tmp_path / "e.parquet", [(np.zeros(3), np.zeros(3), np.zeros(2))])
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("module, suffix, extra", [("uproot", ".root", "root"),
                                                   ("pyarrow", ".parquet", "parquet")])
def test_a_missing_package_is_named(tmp_path, monkeypatch, batches, module, suffix, extra):
    # None in sys.modules makes the import fail, as when the package is absent.
    monkeypatch.setitem(__import__("sys").modules, module, None)
    with pytest.raises(ImportError, match=rf"needs {module}: pip install {module} .*kolvex\[{extra}\]"):
        write_events(tmp_path / f"e{suffix}", batches)
    assert leftovers(tmp_path) == []


@pytest.fixture
def histograms(batches):
    x, c, w = joined(batches)
    one = bh.Histogram(bh.axis.Variable([0.01, 0.3, 0.6, 0.9, 1.0]), storage=bh.storage.Weight())
    one.fill(x, weight=w)
    two = bh.Histogram(bh.axis.Variable([0.01, 0.5, 1.0]), bh.axis.Variable([-1, 0, 0.5, 1]),
                       storage=bh.storage.Weight())
    two.fill(x, c, weight=w)
    return one, two


def test_histograms_round_trip_root(tmp_path, histograms):
    for h, kind in zip(histograms, ("TH1D", "TH2D")):
        path = tmp_path / f"h{h.ndim}.root"
        write_histogram(path, h)
        with uproot.open(path) as f:
            back = f["spectrum"]
            assert back.classname == kind
            np.testing.assert_array_equal(back.values(), h.values())
            np.testing.assert_array_equal(back.variances(), h.variances())
            for axis, expected in zip(back.axes, h.axes):
                np.testing.assert_array_equal(axis.edges(), expected.edges)
            # Negative weights: the sums of squares differ from the sums.
            assert not np.array_equal(back.values(), back.variances())


def test_histograms_round_trip_npz(tmp_path, histograms):
    for h in histograms:
        path = tmp_path / f"h{h.ndim}.npz"
        write_histogram(path, h)
        with np.load(path) as f:
            np.testing.assert_array_equal(f["values"], h.values())
            np.testing.assert_array_equal(f["variances"], h.variances())
            np.testing.assert_array_equal(f["x_edges"], h.axes[0].edges)
            assert ("cos_edges" in f) == (h.ndim == 2)
    assert leftovers(tmp_path) == ["h1.npz", "h2.npz"]


def test_histogram_bad_suffix(tmp_path, histograms):
    with pytest.raises(ValueError, match=r"\.root or \.npz"):
        write_histogram(tmp_path / "h.parquet", histograms[0])


def test_public_names():
    assert {"momenta", "write_events", "write_histogram"} <= set(kolvex_spectrum.__all__)


# ---- where the bytes go: links, special files, /dev, long names ----

def read_fifo(path, out):
    """Start a reader of the FIFO at `path`, its bytes into out[0]."""
    import threading

    def reader():
        with open(path, "rb") as f:
            out.append(f.read())
    thread = threading.Thread(target=reader)
    thread.start()
    return thread


def test_a_link_is_followed_and_its_target_replaced(tmp_path, batches):
    shared = tmp_path / "shared"
    shared.mkdir()
    target = shared / "events.parquet"
    write_events(target, batches[:1])
    os.chmod(target, 0o640)
    link = tmp_path / "mine.parquet"
    link.symlink_to(target)
    write_events(link, batches)
    assert link.is_symlink() and os.readlink(link) == str(target)
    assert len(pq.read_table(target)) == 5000
    assert os.stat(target).st_mode & 0o777 == 0o640
    assert leftovers(shared) == ["events.parquet"]


def test_a_dangling_link_makes_its_target(tmp_path, batches):
    link = tmp_path / "link.root"
    link.symlink_to(tmp_path / "new.root")
    write_events(link, batches)
    back = read(tmp_path / "new.root", ["x", "cos_theta", "weight"])
    assert link.is_symlink() and len(back["x"]) == 5000


def parquet_rows(data):
    import io
    return len(pq.read_table(io.BytesIO(data)))


def npz_bins(data):
    import io
    return np.load(io.BytesIO(data))["values"].size


@pytest.mark.parametrize("name, write, size, expected", [
    ("events.parquet", lambda path, b, h: write_events(path, b), parquet_rows, 5000),
    ("h.npz", lambda path, b, h: write_histogram(path, h[1]), npz_bins, 6),
], ids=["parquet", "npz"])
def test_a_fifo_is_written_through(tmp_path, batches, histograms, name, write, size, expected):
    fifo = tmp_path / name
    os.mkfifo(fifo)
    out = []
    thread = read_fifo(fifo, out)
    write(fifo, batches, histograms)
    thread.join(timeout=60)
    assert size(out[0]) == expected and fifo.is_fifo()
    assert leftovers(tmp_path) == [name]


@pytest.mark.parametrize("write", [
    lambda path, b, h: write_events(path, b),
    lambda path, b, h: write_histogram(path, h[0]),
], ids=["events", "histogram"])
def test_a_root_file_needs_a_regular_file(tmp_path, batches, histograms, write):
    fifo = tmp_path / "f.root"
    os.mkfifo(fifo)
    link = tmp_path / "null.root"
    link.symlink_to("/dev/null")
    for path, kind in ((fifo, "a FIFO"), (link, "a character device")):
        with pytest.raises(OSError, match=f"it is {kind}, and a ROOT file is written only "
                                          "to a regular file"):
            write(path, batches, histograms)
    assert fifo.is_fifo() and os.path.exists("/dev/null") and not os.path.isfile("/dev/null")
    assert leftovers(tmp_path) == ["f.root", "null.root"]


def test_a_character_device_takes_parquet(tmp_path, batches):
    link = tmp_path / "null.parquet"
    link.symlink_to("/dev/null")
    assert write_events(link, batches) == 5000
    assert link.is_symlink() and not os.path.isfile("/dev/null")


@pytest.mark.parametrize("output", ["link", "/dev/stdout", "/proc/self/fd/1"])
def test_standard_output_prints_the_table(tmp_path, output):
    import subprocess
    import sys
    link = tmp_path / "out.csv"
    link.symlink_to("/proc/self/fd/1")
    run = subprocess.run([sys.executable, "-m", "kolvex_spectrum", "table", "--edges", "0.5",
                          "1", "--terms", "ffm0", "-o", str(link) if output == "link" else output],
                         capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stderr) == (0, "")
    assert run.stdout.splitlines()[0] == "x_low,x_high,F,G,asymmetry"
    assert link.is_symlink() and leftovers(tmp_path) == ["out.csv"]


@pytest.mark.parametrize("where", ["named", "link"])
def test_nothing_is_created_under_dev(tmp_path, batches, where):
    # As root the folder is writable: only the rule keeps the file out.
    target = "/dev/kolvex-{}.parquet".format(os.getpid())
    path = target if where == "named" else tmp_path / "link.parquet"
    if where == "link":
        path.symlink_to(target)
    try:
        with pytest.raises(PermissionError, match="no file is created or replaced under /dev"):
            write_events(path, batches)
        assert not os.path.lexists(target)
    finally:
        if os.path.isfile(target):
            os.remove(target)


@pytest.mark.parametrize("length", [241, 255])
def test_the_longest_names_can_be_written(tmp_path, batches, histograms, length):
    for suffix in (".parquet", ".root", ".npz"):
        path = tmp_path / ("e" * (length - len(suffix)) + suffix)
        if suffix == ".npz":
            write_histogram(path, histograms[0])
        else:
            write_events(path, batches)
        assert path.is_file()
    assert len(leftovers(tmp_path)) == 3


@pytest.mark.parametrize("make, match", [
    (lambda: bh.Histogram(bh.axis.Regular(2, 0, 1), bh.axis.Regular(2, 0, 1),
                          bh.axis.Regular(2, 0, 1), storage=bh.storage.Weight()),
     "one or two axes, not 3"),
    (lambda: bh.Histogram(bh.axis.StrCategory(["a", "b"]), storage=bh.storage.Weight()),
     "axis 0 is StrCategory"),
    (lambda: bh.Histogram(bh.axis.Regular(2, 0, 1), bh.axis.IntCategory([1, 2]),
                          storage=bh.storage.Weight()), "axis 1 is IntCategory"),
    (lambda: bh.Histogram(bh.axis.Regular(2, 0, 1), storage=bh.storage.Mean()),
     "not the means of a Mean storage"),
], ids=["3-d", "category", "category-2d", "mean"])
def test_npz_refuses_what_it_cannot_hold(tmp_path, make, match):
    with pytest.raises(ValueError, match=match):
        write_histogram(tmp_path / "h.npz", make())
    assert leftovers(tmp_path) == []
