"""Provenance: what every file kolvex writes records of the run it holds, and
`read_metadata`, which reads it back.

A run is defined by its spectrum (terms, parameter vector, aldp, precision),
its muon (polarization, charge), its root seed, its number of events n and
its chunk size; a file holds the events, or the histogram, of a set of its
chunks (`chunks`, a list of half-open ranges ``[first, stop]``, one unless a
partial merge left gaps).  The record is a JSON object, stored whole in each
format (the schema metadata of a Parquet file under the key ``kolvex``, a
``TObjString`` named ``metadata`` in a ROOT file, the 0-d string array
``metadata`` of an npz file), so that it reads back with its types: the
floats are written as their shortest round-trip decimal and read back to the
same bits.
"""

from __future__ import annotations

import json
import os
from collections.abc import Mapping
from typing import Any

import numpy as np

#: The key (Parquet), the object (ROOT) and the array (npz) of the record.
KEY = "kolvex"
OBJECT = "metadata"

#: What identifies a run: files that differ in one of these are not chunks
#: of one run and are never merged.
RUN_KEYS = ("version", "terms", "param", "aldp", "precision", "polarization", "charge",
            "seed", "spawn_key", "n", "chunk")


def version() -> str:
    from kolvex_spectrum import __version__
    return __version__


def run_record(run: Any, kind: str) -> dict[str, Any]:
    """The record of a run's chunks first .. stop - 1 (run.first, run.stop):
    kind is "events" or "histogram"."""
    s = run.spectrum
    seed = run.seed
    record: dict[str, Any] = {
        "kind": kind,
        "version": version(),
        "terms": list(s.terms),
        "param": [float(v) for v in s.param],
        "aldp": s.aldp,
        "precision": s.precision,
        "polarization": run.polarization,
        "charge": run.charge,
        "seed": seed_record(seed),
        "spawn_key": [int(k) for k in seed.spawn_key],
        "n": run.n,
        "chunk": run.chunk,
        "chunks": [[run.first, run.stop]] if run.stop > run.first else [],
        "events": run.start(run.stop) - run.start(run.first),
    }
    if seed.pool_size != 4:
        record["pool_size"] = int(seed.pool_size)
    return record


def seed_record(seed: np.random.SeedSequence) -> Any:
    """A SeedSequence's entropy: an int, or a list of them."""
    entropy = seed.entropy
    if isinstance(entropy, (list, tuple, np.ndarray)):
        return [int(e) for e in entropy]
    return int(entropy)


def axes_record(histogram: Any) -> list[dict[str, str]]:
    """The name and label of each axis of a boost histogram."""
    return [{"name": str(getattr(a, "name", "") or ""), "label": str(getattr(a, "label", "") or "")}
            for a in histogram.axes]


def encode(record: Mapping[str, Any]) -> str:
    """The record as one line of JSON; TypeError naming a value it cannot hold."""
    try:
        return json.dumps(dict(record), allow_nan=False, separators=(",", ":"),
                          default=_plain)
    except ValueError as exc:
        raise ValueError(f"metadata must hold finite numbers: {exc}") from None


def encode_value(value: Any) -> str:
    """One value as JSON."""
    return json.dumps(value, allow_nan=False, separators=(",", ":"), default=_plain)


def _plain(value: Any) -> Any:
    """NumPy scalars and arrays as Python numbers and lists; anything else refused."""
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, (tuple, range)):
        return list(value)
    raise TypeError(f"metadata values must be strings, numbers, lists or mappings of "
                    f"them, not {type(value).__name__}")


def decode(text: str | bytes) -> dict[str, Any]:
    record = json.loads(text)
    if not isinstance(record, dict):
        raise ValueError("the file's metadata is not a mapping")
    return record


def title(record: Mapping[str, Any]) -> str:
    """A one-line title of the run for a ROOT object: terms, muon, seed, events."""
    if "terms" not in record:
        return " ".join(f"{k}={v}" for k, v in record.items() if isinstance(v, (str, int, float)))
    ranges = record.get("chunks", [])
    held = ", ".join(f"{a}:{b}" for a, b in ranges) or "none"
    charge = "mu+" if record.get("charge") == 1 else "mu-"
    return (f"kolvex {record.get('kind', '')} of {' '.join(record['terms'])} "
            f"({record.get('precision', 'exact')}), {charge} P = {record.get('polarization')}, "
            f"seed {record.get('seed')}, n = {record.get('n')}, chunk {record.get('chunk')}, "
            f"chunks {held}; {record.get('events')} events")


def read_metadata(path: str | os.PathLike[str]) -> dict[str, Any]:
    """The provenance recorded in a file that kolvex wrote.

    Parameters
    ----------
    path : str or os.PathLike
        An event file (``.root``, ``.parquet``) or a histogram file
        (``.root``, ``.npz``).

    Returns
    -------
    dict
        ``kind`` ("events" or "histogram"); the run: ``version`` (of
        kolvex), ``terms``, ``param`` (the 11 numbers), ``aldp``,
        ``precision``, ``polarization``, ``charge``, ``seed`` and
        ``spawn_key`` (the root SeedSequence's entropy and spawn key),
        ``n``, ``chunk``; what the file holds: ``chunks`` (a list of
        half-open ranges ``[first, stop]`` of chunk indices) and ``events``
        (their number); ``axes`` (name and label of each, histograms) or
        ``columns`` (events; with four-momenta also ``spin``, ``masses``
        and, for a run's chunks, ``momenta_seed``, the azimuths' root); ``merged`` (the number of files merged into
        it) and ``partial`` (true when some chunks of the run are missing)
        after a `merge`; and the keys of the ``metadata=`` given when it was
        written.  Files written from batches that are not a kolvex run hold
        only what was given.

    Raises
    ------
    ValueError
        An unknown suffix, or a file without kolvex's record.
    OSError
        The file cannot be read.

    Examples
    --------
    >>> import os, tempfile
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, physical_param, read_metadata, write_histogram
    >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
    >>> h = s.histogram(10**5, np.linspace(0.01, 1, 11), rng=7, chunk=10**4, chunks=range(2, 5))
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     write_histogram(os.path.join(folder, "h.npz"), h)
    ...     record = read_metadata(os.path.join(folder, "h.npz"))
    >>> record["seed"], record["n"], record["chunk"], record["chunks"], record["events"]
    (7, 100000, 10000, [[2, 5]], 30000)
    """
    path = os.fspath(path)
    suffix = os.path.splitext(path)[1].lower()
    if suffix == ".parquet":
        from kolvex_spectrum._files import _require
        _require("pyarrow", "reading Parquet files", "parquet")
        import pyarrow.parquet as pq
        raw = pq.read_schema(path).metadata or {}
        text = raw.get(KEY.encode())
        if text is None:
            # A file of plain key=value metadata: given back as strings.
            if raw:
                return {k.decode(): v.decode() for k, v in raw.items()}
            raise ValueError(f"{path!r} holds no metadata of kolvex")
        return decode(text)
    if suffix == ".root":
        from kolvex_spectrum._files import _require
        uproot = _require("uproot", "reading ROOT files", "root")
        with uproot.open(path) as f:
            if OBJECT not in f:
                raise ValueError(f"{path!r} holds no metadata of kolvex")
            return decode(str(f[OBJECT]))
    if suffix == ".npz":
        with np.load(path) as f:
            if OBJECT not in f.files:
                raise ValueError(f"{path!r} holds no metadata of kolvex")
            return decode(str(f[OBJECT][()]))
    raise ValueError(f"file {path!r} must end in .root, .parquet or .npz")
