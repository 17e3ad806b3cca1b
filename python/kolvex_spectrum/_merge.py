"""Merging the files of one run's chunk ranges: `merge`.

Histograms are added bin by bin (sums of weights, sums of squared weights,
flow bins included); their sums are exact integers, so the merge of every
range of a run is the run's histogram bit for bit.  Event files are
concatenated in the order of their chunks.  Files are merged only when their
records name one run (the keys of `_provenance.RUN_KEYS`, the kind, the
columns or the axes and edges) and their chunk ranges neither overlap nor,
unless a partial run is asked for, leave a gap.
"""

from __future__ import annotations

import os
from collections.abc import Iterator, Sequence
from typing import Any

import numpy as np

from kolvex_spectrum import _provenance
from kolvex_spectrum._files import (EVENT_FORMATS, HISTOGRAM_FORMATS, ROOT_COMPRESSION,
                                    _parquet_compression, _require, _root_compression, _suffix,
                                    read_metadata, write_columns, write_histogram)
from kolvex_spectrum._histogram import EXACT_EVENTS

#: Rows read from an event file at a time.
_ROWS = 1 << 20


def _records(paths: Sequence[str]) -> list[dict[str, Any]]:
    records = []
    for path in paths:
        record = read_metadata(path)
        missing = [k for k in ("kind", "chunks", "events") + _provenance.RUN_KEYS
                   if k not in record]
        if missing:
            raise ValueError(f"{path!r} holds no run of kolvex (its record lacks "
                             f"{', '.join(missing)})")
        records.append(record)
    return records


def _same_run(paths: Sequence[str], records: Sequence[dict[str, Any]], keys: Sequence[str]) -> None:
    first = records[0]
    for path, record in zip(paths[1:], records[1:]):
        for key in keys:
            if record.get(key) != first.get(key):
                raise ValueError(f"{paths[0]!r} and {path!r} are not of one run: their {key} "
                                 f"differ ({first.get(key)!r} against {record.get(key)!r})")


def _ranges(paths: Sequence[str], records: Sequence[dict[str, Any]],
            partial: bool) -> tuple[list[int], list[list[int]], bool]:
    """The order of the files by their chunks, the merged ranges and whether
    chunks of the run are missing; ValueError for overlaps, and for gaps
    unless partial."""
    total = -(-records[0]["n"] // records[0]["chunk"])
    held = sorted((a, b, i) for i, r in enumerate(records) for a, b in r["chunks"] if b > a)
    order: list[int] = []
    merged: list[list[int]] = []
    end, owner = 0, 0
    missing = []
    for a, b, i in held:
        if a < end:
            raise ValueError(f"chunks {a}:{b} of {paths[i]!r} overlap chunks of {paths[owner]!r} "
                             f"(up to {end})")
        if a > end:
            missing.append(f"{end}:{a}")
        if merged and merged[-1][1] == a:
            merged[-1][1] = b
        else:
            merged.append([a, b])
        if i not in order:
            order.append(i)
        end, owner = b, i
    if end < total:
        missing.append(f"{end}:{total}")
    order += [i for i in range(len(records)) if i not in order]
    if missing and not partial:
        raise ValueError(f"chunks {', '.join(missing)} of the run's {total} are in none of "
                         "the files; merge them as a partial run (partial=True, --partial) "
                         "if that is meant")
    return order, merged, bool(missing)


def _merged_record(records: Sequence[dict[str, Any]], ranges: list[list[int]],
                   is_partial: bool) -> dict[str, Any]:
    record = dict(records[0])
    record["chunks"] = ranges
    record["events"] = sum(r["events"] for r in records)
    record["merged"] = len(records)
    record.pop("partial", None)
    if is_partial:
        record["partial"] = True
    return record


def _read_histogram(path: str) -> tuple[list[Any], Any, Any, bool]:
    """(edges of each axis, sums, squared sums, whether flow bins are held)."""
    if path.lower().endswith(".npz"):
        with np.load(path) as f:
            edges = [f["x_edges"]] + ([f["cos_edges"]] if "cos_edges" in f.files else [])
            return edges, f["values"], f["variances"], False
    uproot = _require("uproot", "reading ROOT files", "root")
    with uproot.open(path) as f:
        names = [k for k, c in f.classnames(recursive=False).items()
                 if c.startswith(("TH1", "TH2"))]
        if len(names) != 1:
            raise ValueError(f"{path!r} must hold one histogram, holds {len(names)}")
        h = f[names[0]]
        edges = [a.edges() for a in h.axes]
        return edges, h.values(flow=True), h.variances(flow=True), True


def _merge_histograms(paths: Sequence[str], records: Sequence[dict[str, Any]], order: list[int],
                      record: dict[str, Any], output: str | None) -> Any:
    import boost_histogram as bh

    if record["events"] > EXACT_EVENTS:
        raise ValueError(f"the merge would hold {record['events']} events, above 2^53 = "
                         f"{EXACT_EVENTS}, where the sums of weights stop being exact")
    read = [_read_histogram(paths[i]) for i in order]
    edges = read[0][0]
    for (e, _, _, _), i in zip(read[1:], order[1:]):
        if len(e) != len(edges) or any(not np.array_equal(a, b) for a, b in zip(e, edges)):
            raise ValueError(f"{paths[order[0]]!r} and {paths[i]!r} are not of one run: "
                             "their edges differ")
    flow = all(f for _, _, _, f in read)
    if output is not None and not flow and output.lower().endswith(".root"):
        raise ValueError("npz files hold no flow bins: merge them into an .npz file")
    inner = tuple(slice(1, -1) for _ in edges)
    total = np.zeros(tuple(len(e) + (1 if flow else -1) for e in edges))
    total2 = np.zeros_like(total)
    for _, values, variances, has_flow in read:
        # Without flow bins in every file, the flow bins of those that have them are left out.
        total += values if flow or not has_flow else values[inner]
        total2 += variances if flow or not has_flow else variances[inner]
    labels = record.get("axes") or [{} for _ in edges]
    axes = [bh.axis.Variable(e, __dict__={k: v for k, v in a.items() if v})
            for e, a in zip(edges, labels)]
    h = bh.Histogram(*axes, storage=bh.storage.Weight())
    view = h.view(flow=flow)
    view["value"] = total
    view["variance"] = total2
    h.metadata = {k: v for k, v in record.items() if k != "axes"}
    if output is not None:
        write_histogram(output, h)
    return h


def _event_batches(path: str, names: Sequence[str], expected: int) -> Iterator[dict[str, Any]]:
    count = 0
    if path.lower().endswith(".parquet"):
        _require("pyarrow", "reading Parquet files", "parquet")
        import pyarrow.parquet as pq
        with pq.ParquetFile(path) as f:
            for batch in f.iter_batches(batch_size=_ROWS, columns=list(names)):
                columns = {name: batch.column(name).to_numpy() for name in names}
                count += len(columns[names[0]])
                yield columns
    else:
        uproot = _require("uproot", "reading ROOT files", "root")
        with uproot.open(path) as f:
            trees = [k for k, c in f.classnames(recursive=False).items() if c == "TTree"]
            if len(trees) != 1:
                raise ValueError(f"{path!r} must hold one TTree, holds {len(trees)}")
            for columns in f[trees[0]].iterate(list(names), step_size=_ROWS, library="np"):
                count += len(columns[names[0]])
                yield {name: columns[name] for name in names}
    if count != expected:
        raise ValueError(f"{path!r} holds {count} events where its record says {expected}")


def merge(inputs: Sequence[str | os.PathLike[str]], output: str | os.PathLike[str] | None = None,
          *, partial: bool = False, compression: str | None = None) -> Any:
    """Merge the files of chunk ranges of one run into the run's file.

    Parameters
    ----------
    inputs : sequence of str or os.PathLike
        Histogram files (``.root``, ``.npz``) or event files (``.root``,
        ``.parquet``) that kolvex wrote for ranges of one run (`Spectrum.histogram`,
        `Spectrum.sample_chunks` with ``chunks=``, or ``kolvex-spectrum
        --chunks``), in any order.
    output : str or os.PathLike, optional
        The file to write (its suffix gives its format; written as
        `write_histogram` and `write_events` write, replaced if it exists).
        Required for event files; without it, histograms are merged in
        memory only.
    partial : bool, optional
        Merge although chunks of the run are in none of the files: the
        record says ``partial`` and lists the ranges held.  Overlapping
        ranges are refused either way.
    compression : str, optional
        The compression of an event file written, as for `write_events`.

    Returns
    -------
    boost_histogram.Histogram or dict
        For histograms, the merged histogram (its ``metadata`` the merged
        record); for events, the merged record.

    Raises
    ------
    ValueError
        Files that are not of one run (terms, parameters, aldp, precision,
        polarization, charge, seed, n, chunk size, kolvex version, kind,
        columns or edges differ, naming the first difference), whose chunk
        ranges overlap, or leave chunks out without `partial`; a histogram
        merge of more than 2^53 events; event files without `output`; a file
        without kolvex's record.
    OSError
        A file cannot be read, or the output written (nothing is left at it).

    Notes
    -----
    The merge of every range of a run holds the bins, sums and events of
    the whole run bit for bit, and its record is the run's but for
    ``merged``, the number of files merged.  So a run whose chunks 0 to
    k - 1 are written resumes with the range ``k:`` and a merge.

    Examples
    --------
    >>> import os, tempfile
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, merge, physical_param, write_histogram
    >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
    >>> edges = np.linspace(0.01, 1, 11)
    >>> run = dict(n=10**5, edges=edges, rng=3, chunk=10**4)
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     parts = [os.path.join(folder, f"part{i}.npz") for i in range(2)]
    ...     write_histogram(parts[0], s.histogram(**run, chunks=range(0, 4)))
    ...     write_histogram(parts[1], s.histogram(**run, chunks=slice(4, None)))
    ...     h = merge(parts)
    >>> bool(np.array_equal(h.values(), s.histogram(**run).values())), h.metadata["merged"]
    (True, 2)
    """
    paths = [os.fspath(p) for p in inputs]
    if not paths:
        raise ValueError("merge needs at least one file")
    records = _records(paths)
    kind = records[0]["kind"]
    _same_run(paths, records, ("kind",) + _provenance.RUN_KEYS
              + (("axes", "variable", "masses") if kind == "histogram"
                 else ("columns", "spin", "masses", "momenta_seed")))
    target = None if output is None else os.fspath(output)
    if kind == "histogram":
        for path in paths:
            _suffix(path, HISTOGRAM_FORMATS, "a histogram")
        if target is not None:
            _suffix(target, HISTOGRAM_FORMATS, "a histogram")
    else:
        for path in paths:
            _suffix(path, EVENT_FORMATS, "an event")
        if target is None:
            raise ValueError("merging event files needs an output file")
        _suffix(target, EVENT_FORMATS, "an event")
    order, ranges, is_partial = _ranges(paths, records, partial)
    record = _merged_record(records, ranges, is_partial)
    if kind == "histogram":
        return _merge_histograms(paths, records, order, record, target)
    assert target is not None
    names = tuple(record["columns"])
    if target.lower().endswith(".root"):
        packed: Any = _root_compression(ROOT_COMPRESSION if compression is None else compression)
    else:
        packed = _parquet_compression("snappy" if compression is None else compression)

    def batches() -> Iterator[dict[str, Any]]:
        for i in order:
            yield from _event_batches(paths[i], names, records[i]["events"])

    write_columns(target, batches(), names, record, packed)
    return record
