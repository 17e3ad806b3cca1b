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
