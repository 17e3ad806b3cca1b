"""Provenance: what every file kolvex writes records of the run it holds
(`kolvex_spectrum._files.read_metadata` reads it back).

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
    entropy: Any = seed.entropy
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
