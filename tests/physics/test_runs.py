"""Runs at collaboration scale: ranges of a run's chunks drawn independently,
the record of its run in every file, the merge of the ranges' files into the
run's, bit for bit, and the refusal of files that are not of one run."""
import json
import os

import numpy as np
import pytest

import kolvex_spectrum
from kolvex_spectrum import Spectrum, merge, physical_param, read_metadata, write_events
from kolvex_spectrum import write_histogram

uproot = pytest.importorskip("uproot")
pq = pytest.importorskip("pyarrow.parquet")

SPECTRUM = Spectrum(physical_param(alpha=0.5), ["ffm0", "ffm1"])  # negative weights too
X_EDGES = np.linspace(0.05, 1.0, 8)
COS_EDGES = np.linspace(-1.0, 1.0, 4)
# 10 chunks of 700 and a last one of 300 events.
RUN = dict(n=7300, polarization=-0.7, charge=1, rng=np.random.SeedSequence(11), chunk=700)
# Uneven ranges that cover the run's 11 chunks, the short last one included.
RANGES = [range(0, 1), range(1, 6), range(6, 7), range(7, 11)]


def whole():
    return SPECTRUM.sample(**RUN)


@pytest.mark.parametrize("chunks", [range(0, 11), range(3, 7), slice(7, None), slice(None, 2),
                                    range(10, 11), range(4, 4)])
def test_a_range_is_the_same_events_as_in_the_run(chunks):
    x, c, w = whole()
    first, stop = (chunks.start or 0), (11 if chunks.stop is None else chunks.stop)
    a, b = first * 700, min(stop * 700, 7300)
    part = SPECTRUM.sample(**RUN, chunks=chunks, workers=3)
    for got, expected in zip(part, (x, c, w)):
        np.testing.assert_array_equal(got, expected[a:b])
    it = SPECTRUM.sample_chunks(**RUN, chunks=chunks, workers=2)
    assert len(it) == it.chunks == stop - first and it.range == range(first, stop)
    batches = list(it)
    assert len(batches) == stop - first
    if batches:
        np.testing.assert_array_equal(np.concatenate([b[0] for b in batches]), x[a:b])
    h = SPECTRUM.histogram(edges=X_EDGES, cos_edges=COS_EDGES, **RUN, chunks=chunks)
    expected = np.histogram2d(x[a:b], c[a:b], [X_EDGES, COS_EDGES], weights=w[a:b])[0]
    np.testing.assert_array_equal(h.values(), expected)
    assert h.metadata["chunks"] == ([[first, stop]] if stop > first else [])
    assert h.metadata["events"] == b - a


@pytest.mark.parametrize("chunks, error, match", [
    (range(0, 12), ValueError, "11 chunks"),
    (range(5, 3), ValueError, "not a range"),
    (range(0, 11, 2), ValueError, "step 1"),
    (slice(-1, None), ValueError, "not a range"),
    ((0, 3), TypeError, "range or a slice"),
    (slice(0.5, 2), TypeError, "integer"),
])
def test_bad_ranges(chunks, error, match):
    for method in (SPECTRUM.sample, SPECTRUM.sample_chunks):
        with pytest.raises(error, match=match):
            method(**RUN, chunks=chunks)
    with pytest.raises(error, match=match):
        SPECTRUM.histogram(edges=X_EDGES, **RUN, chunks=chunks)


def test_every_format_records_the_run(tmp_path):
    s = Spectrum(physical_param(rho=0.7), ["ffm0", "ffm1", "ffsp"], aldp=0.25,
                 precision="fast")
    run = dict(n=2500, polarization=0.3, charge=-1, rng=np.random.SeedSequence(5, spawn_key=(2,)),
               chunk=1000, chunks=range(1, 3))
    expected = {"version": kolvex_spectrum.__version__, "terms": ["ffm0", "ffm1", "ffsp"],
                "param": s.param.tolist(), "aldp": 0.25, "precision": "fast",
                "polarization": 0.3, "charge": -1, "seed": 5, "spawn_key": [2], "n": 2500,
                "chunk": 1000, "chunks": [[1, 3]], "events": 1500}
    for suffix in (".root", ".parquet"):
        path = tmp_path / f"e{suffix}"
        write_events(path, s.sample_chunks(**run), metadata={"site": "test"})
        record = read_metadata(path)
        assert record == expected | {"kind": "events", "site": "test",
                                     "columns": ["x", "cos_theta", "weight"]}
        # The parameters read back to the bit.
        assert np.array_equal(np.array(record["param"]), s.param)
    h = s.histogram(edges=X_EDGES, **run)
    # The axes' names and labels as the histogram carries them.
    h.axes[0].name, h.axes[0].label = "x", "x = E / W"
    for suffix in (".root", ".npz"):
        path = tmp_path / f"h{suffix}"
        write_histogram(path, h, metadata={"site": "test"})
        record = read_metadata(path)
        assert record == expected | {"kind": "histogram", "site": "test",
                                     "axes": [{"name": "x", "label": "x = E / W"}]}
    with uproot.open(tmp_path / "h.root") as f:
        th1 = f["spectrum"]
        # fEntries counts the events drawn, not the sum of the weights.
        assert th1.member("fEntries") == 1500.0
        assert "ffm0 ffm1 ffsp" in th1.title and "seed 5" in th1.title
    with uproot.open(tmp_path / "e.root") as f:
        assert "chunks 1:3" in f["events"].title


def test_the_record_refuses_what_it_cannot_hold(tmp_path):
    h = SPECTRUM.histogram(edges=X_EDGES, **RUN)
    with pytest.raises(TypeError, match="metadata values"):
        write_histogram(tmp_path / "h.npz", h, metadata={"when": object()})
    with pytest.raises(ValueError, match="finite"):
        write_events(tmp_path / "e.parquet", SPECTRUM.sample_chunks(**RUN),
                     metadata={"x": float("nan")})
    with pytest.raises(ValueError, match="the record's"):
        write_histogram(tmp_path / "h.root", h, name="metadata")
    assert os.listdir(tmp_path) == []
    # Files without a record: what was given, or a clear error.
    write_events(tmp_path / "plain.parquet", [whole()], metadata={"a": "b"})
    assert read_metadata(tmp_path / "plain.parquet")["a"] == "b"
    np.savez(tmp_path / "other.npz", values=np.zeros(3))
    with pytest.raises(ValueError, match="no metadata of kolvex"):
        read_metadata(tmp_path / "other.npz")


def write_ranges(folder, suffixes, kind, momenta=False):
    """One file per range of RANGES, in turn of the suffixes given."""
    paths = []
    for i, chunks in enumerate(RANGES):
        path = folder / f"part{i}{suffixes[i % len(suffixes)]}"
        if kind == "events":
            write_events(path, SPECTRUM.sample_chunks(**RUN, chunks=chunks), momenta=momenta,
                         rng=4)
        else:
            write_histogram(path, SPECTRUM.histogram(edges=X_EDGES, cos_edges=COS_EDGES, **RUN,
                                                     chunks=chunks))
        paths.append(path)
    return paths


@pytest.mark.parametrize("suffixes, output", [((".root",), ".root"), ((".npz",), ".npz"),
                                              ((".root", ".npz"), ".npz")])
def test_merged_histograms_are_the_run(tmp_path, suffixes, output):
    paths = write_ranges(tmp_path, suffixes, "histogram")
    whole_path = tmp_path / f"whole{output}"
    write_histogram(whole_path, SPECTRUM.histogram(edges=X_EDGES, cos_edges=COS_EDGES, **RUN))
    merged_path = tmp_path / f"merged{output}"
    h = merge(paths[::-1], merged_path)   # in any order
    expected = SPECTRUM.histogram(edges=X_EDGES, cos_edges=COS_EDGES, **RUN)
    flow = output == ".root" or suffixes == (".root",)
    assert np.array_equal(h.view(flow=flow), expected.view(flow=flow))
    merged, run = read_metadata(merged_path), read_metadata(whole_path)
    assert merged.pop("merged") == 4 and merged == run
    if output == ".root":
        with uproot.open(merged_path) as a, uproot.open(whole_path) as b:
            for method in ("values", "variances"):
                assert np.array_equal(getattr(a["spectrum"], method)(flow=True),
                                      getattr(b["spectrum"], method)(flow=True))
            assert a["spectrum"].member("fEntries") == 7300.0
            assert a["spectrum"].title == b["spectrum"].title
    else:
        with np.load(merged_path) as a, np.load(whole_path) as b:
            for key in ("values", "variances", "x_edges", "cos_edges"):
                assert np.array_equal(a[key], b[key])
    # Merges of merges: two partial halves, then the whole.
    halves = [tmp_path / f"half{i}{output}" for i in range(2)]
    merge(paths[:2], halves[0], partial=True)
    merge(paths[2:], halves[1], partial=True)
    again = merge(halves, tmp_path / f"again{output}")
    assert np.array_equal(again.view(flow=flow), expected.view(flow=flow))
    assert "partial" not in again.metadata and again.metadata["chunks"] == [[0, 11]]


@pytest.mark.parametrize("suffixes, output", [((".parquet",), ".parquet"),
                                              ((".root", ".parquet"), ".root")])
def test_merged_events_are_the_run(tmp_path, suffixes, output):
    paths = write_ranges(tmp_path, suffixes, "events", momenta=True)
    whole_path = tmp_path / f"whole{output}"
    write_events(whole_path, SPECTRUM.sample_chunks(**RUN), momenta=True, rng=4)
    merged_path = tmp_path / f"merged{output}"
    record = merge([paths[2], paths[0], paths[3], paths[1]], merged_path)
    assert record["merged"] == 4 and record["events"] == 7300
    names = ["x", "cos_theta", "weight", "E", "px", "py", "pz"]
    if output == ".parquet":
        a, b = (pq.read_table(p).to_pydict() for p in (merged_path, whole_path))
    else:
        with uproot.open(merged_path) as fa, uproot.open(whole_path) as fb:
            a, b = (f["events"].arrays(names, library="np") for f in (fa, fb))
    for name in names:
        # The four-momenta too: a chunk's azimuths do not depend on its range.
        np.testing.assert_array_equal(a[name], b[name])
    merged, run = read_metadata(merged_path), read_metadata(whole_path)
    assert merged.pop("merged") == 4 and merged == run
    # Other azimuths are another file.
    other = tmp_path / f"other{output}"
    write_events(other, SPECTRUM.sample_chunks(**RUN, chunks=RANGES[0]), momenta=True, rng=5)
    with pytest.raises(ValueError, match="their momenta_seed differ"):
        merge([other] + paths[1:], tmp_path / f"no{output}")


def other_run(path, **changes):
    """A histogram of range 0:1 of a run that differs from RUN as given."""
    spectrum = changes.pop("spectrum", SPECTRUM)
    edges = changes.pop("edges", X_EDGES)
    write_histogram(path, spectrum.histogram(edges=edges, cos_edges=COS_EDGES,
                                             **(RUN | {"chunks": range(0, 1)} | changes)))
    return path


@pytest.mark.parametrize("key, changes", [
    ("seed", {"rng": 12}),
    ("n", {"n": 7301}),
    ("chunk", {"chunk": 699}),
    ("polarization", {"polarization": -0.6}),
    ("charge", {"charge": -1}),
    ("terms", {"spectrum": Spectrum(physical_param(alpha=0.5), ["ffm0"])}),
    ("param", {"spectrum": Spectrum(physical_param(alpha=0.4), ["ffm0", "ffm1"])}),
    ("precision", {"spectrum": Spectrum(physical_param(alpha=0.5), ["ffm0", "ffm1"],
                                        precision="fast")}),
    ("edges", {"edges": X_EDGES + 0.01}),
])
def test_files_of_other_runs_are_refused(tmp_path, key, changes):
    paths = write_ranges(tmp_path, (".npz",), "histogram")
    odd = other_run(tmp_path / "odd.npz", **changes)
    with pytest.raises(ValueError, match=f"not of one run: their {key}"):
        merge(paths[1:] + [odd], tmp_path / "out.npz")
    assert not (tmp_path / "out.npz").exists()


def test_versions_kinds_and_ranges_are_checked(tmp_path):
    paths = write_ranges(tmp_path, (".npz",), "histogram")
    # Another version of kolvex, even where the bits agree.
    record = read_metadata(paths[0]) | {"version": "0.9"}
    write_histogram(tmp_path / "old.npz", SPECTRUM.histogram(
        edges=X_EDGES, cos_edges=COS_EDGES, **RUN, chunks=RANGES[0]), metadata=record)
    with pytest.raises(ValueError, match="their version differ"):
        merge([tmp_path / "old.npz"] + paths[1:], tmp_path / "out.npz")
    write_events(tmp_path / "e.parquet", SPECTRUM.sample_chunks(**RUN, chunks=RANGES[0]))
    with pytest.raises(ValueError, match="their kind differ"):
        merge([tmp_path / "e.parquet"] + paths[1:])
    with pytest.raises(ValueError, match="overlap"):
        merge(paths + [paths[2]])
    with pytest.raises(ValueError, match=r"chunks 1:6 of the run's 11 are in none"):
        merge([paths[0], paths[2], paths[3]], tmp_path / "out.npz")
    assert not (tmp_path / "out.npz").exists()
    # A partial run, when asked for, records the ranges it holds.
    h = merge([paths[3], paths[0]], tmp_path / "partial.npz", partial=True)
    assert h.metadata["partial"] is True and h.metadata["chunks"] == [[0, 1], [7, 11]]
    assert read_metadata(tmp_path / "partial.npz")["events"] == 700 + 3 * 700 + 300
    with pytest.raises(ValueError, match="needs an output"):
        merge([tmp_path / "e.parquet"])


def test_a_merge_past_2_to_the_53_is_refused(tmp_path):
    # Records of a run of 2^54 events in four chunks (no such run is drawn).
    h = SPECTRUM.histogram(edges=X_EDGES, **RUN, chunks=range(0, 1))
    for i in range(2):
        write_histogram(tmp_path / f"h{i}.npz", h, metadata={
            "n": 1 << 54, "chunk": 1 << 52, "chunks": [[2 * i, 2 * i + 2]], "events": 1 << 53})
    with pytest.raises(ValueError, match="above 2"):
        merge([tmp_path / "h0.npz", tmp_path / "h1.npz"], tmp_path / "out.npz")
    assert merge([tmp_path / "h0.npz"], partial=True).metadata["events"] == 1 << 53


@pytest.mark.parametrize("compression", [None, "lz4:1", "zlib:4", "lzma", "none"])
def test_root_compression_reads_back(tmp_path, compression):
    path = tmp_path / "e.root"
    write_events(path, SPECTRUM.sample_chunks(**RUN), compression=compression)
    with uproot.open(path) as f:
        np.testing.assert_array_equal(f["events"]["x"].array(library="np"), whole()[0])
        expected = {None: "LZ4(1)", "lz4:1": "LZ4(1)", "zlib:4": "ZLIB(4)", "lzma": "LZMA(1)",
                    "none": "None"}[compression]
        assert str(f.file.compression) == expected


@pytest.mark.parametrize("compression, codec", [(None, "SNAPPY"), ("zstd:3", "ZSTD"),
                                                ("gzip", "GZIP"), ("none", "UNCOMPRESSED")])
def test_parquet_compression_reads_back(tmp_path, compression, codec):
    path = tmp_path / "e.parquet"
    write_events(path, SPECTRUM.sample_chunks(**RUN), compression=compression)
    np.testing.assert_array_equal(pq.read_table(path)["x"].to_numpy(), whole()[0])
    with pq.ParquetFile(path) as f:
        assert f.metadata.row_group(0).column(0).compression == codec


@pytest.mark.parametrize("suffix, compression, match", [
    (".root", "gzip", "one of none, zlib"), (".root", "lz4:x", "level"),
    (".parquet", "lzma", "one of none, snappy"), (".root", 4, "string")])
def test_bad_compression(tmp_path, suffix, compression, match):
    with pytest.raises((ValueError, TypeError), match=match):
        write_events(tmp_path / f"e{suffix}", SPECTRUM.sample_chunks(**RUN),
                     compression=compression)
    assert os.listdir(tmp_path) == []


def test_a_missing_lz4_is_named(tmp_path, monkeypatch):
    import builtins
    real = builtins.__import__

    def without_lz4(name, *args, **kwargs):
        if name == "lz4":
            raise ImportError(name)
        return real(name, *args, **kwargs)
    monkeypatch.setattr(builtins, "__import__", without_lz4)
    with pytest.raises(ImportError, match=r"needs lz4.*kolvex\[root\]"):
        write_events(tmp_path / "e.root", SPECTRUM.sample_chunks(**RUN))
    assert json.loads(json.dumps(os.listdir(tmp_path))) == []


def test_histograms_of_other_variables_record_and_compare_them(tmp_path):
    m_e, m_mu = kolvex_spectrum._constants.ELECTRON_MASS, kolvex_spectrum._constants.MUON_MASS
    edges = np.linspace(5.0, 50.0, 7)
    run = dict(n=3000, rng=2, chunk=1000, variable="energy")
    parts = []
    for i, (chunks, scale) in enumerate([(range(0, 1), 1.0), (range(1, 3), 1.0),
                                         (range(1, 3), 1e-3)]):
        # The last in GeV: the same edges, other energies.
        h = SPECTRUM.histogram(edges=edges, **run, chunks=chunks, m_e=m_e * scale,
                               m_mu=m_mu * scale)
        parts.append(tmp_path / f"e{i}.npz")
        write_histogram(parts[-1], h)
    record = read_metadata(parts[0])
    assert record["variable"] == "energy" and record["masses"] == [m_e, m_mu]
    assert record["axes"][0]["name"] == "energy"
    assert merge(parts[:2]).metadata["events"] == 3000
    with pytest.raises(ValueError, match="their masses differ"):
        merge([parts[0], parts[2]])
