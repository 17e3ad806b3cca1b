"""The conversions of arguments for the physics layer, in one place: the
muon's polarization and charge, workers, arrays of points and edges, counts
and aldp.  Python converts types here; what the values must satisfy is
decided by the compiled layer's rules, whose words these errors carry."""

from __future__ import annotations

import numbers
from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum import _core

FloatArray = NDArray[np.float64]


def muon(polarization: object, charge: object) -> tuple[float, int]:
    """(P, charge) as (float, int).

    TypeError: a polarization that is not a real number.  ValueError: a
    polarization NaN or outside [-1, 1], a charge other than -1 and +1.
    """
    if isinstance(polarization, (bool, np.bool_)) or not isinstance(
            polarization, (numbers.Real, np.floating, np.integer)):
        raise TypeError(f"polarization must be a real number in [-1, 1], got {polarization!r}")
    p = float(polarization)
    # The values are the physics layer's to refuse; a charge that is no real
    # number is refused as any charge other than -1 and +1.
    q = 0.0
    if not isinstance(charge, (bool, np.bool_)) and isinstance(
            charge, (numbers.Real, np.floating, np.integer)):
        try:
            q = float(charge)
        except OverflowError:
            pass
    why = _core.muon_error(p, q)
    if why.startswith("charge"):
        # The charge as given, which may be no number at all.
        why = why.rsplit(", got ", 1)[0] + f", got {charge!r}"
    if why:
        raise ValueError(why)
    return p, (-1 if charge == -1 else 1)


def workers(value: object) -> int:
    """The workers argument as an int: a positive number of threads, or -1 for
    every core the process may use (its affinity mask, capped by its cgroup's
    CPU quota).

    A count is the most threads a call uses: it takes no more than the cores
    available or than it has work for, so any count beyond those is the
    same as -1 (and is passed on as the largest a C int holds, never
    wrapped).

    TypeError: not an integer (a bool is not one).  ValueError: 0, or
    negative other than -1.  OverflowError: beyond a C long, as before the
    compiled core took it.
    """
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (numbers.Integral, np.integer)):
        raise TypeError(f"workers must be an integer (-1: every core), got {value!r}")
    w = int(value)
    if w != -1 and w < 1:
        why = _core.workers_error(max(w, -2**63))
        raise ValueError(why.rsplit(" ", 1)[0] + f" {w}")
    if w >= 2**63:
        raise OverflowError("Python int too large to convert to C long")
    return min(w, 2**31 - 1)


def doubles(x: ArrayLike, name: str) -> FloatArray:
    """x as a C-contiguous float64 array; TypeError if it holds no real numbers."""
    a = np.asarray(x)
    if a.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be real numbers, not {a.dtype}")
    return np.asarray(a, dtype=np.float64, order="C")


def scalar(a: FloatArray) -> Any:
    """A 0-d result as a NumPy scalar, as the ufuncs return it."""
    return a[()] if a.ndim == 0 else a


def edges(values: object, name: str) -> FloatArray:
    """values as a 1-D float64 array; what the edges must satisfy is checked
    by the compiled part."""
    try:
        a = np.asarray(values)
    except (TypeError, ValueError) as exc:
        raise ValueError(f"{name} must be a sequence of numbers: {exc}") from None
    if a.dtype.kind not in "iuf":
        raise ValueError(f"{name} must be a sequence of real numbers, not of {a.dtype}")
    e = np.asarray(a, dtype=np.float64)
    if e.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {e.shape}")
    return np.ascontiguousarray(e)


def count(n: object, name: str = "n", what: str = "a number of events", low: int = 0) -> int:
    """n as an int >= low; TypeError if it is not an integer (a bool is not one)."""
    if isinstance(n, (bool, np.bool_)) or not isinstance(n, (numbers.Integral, np.integer)):
        raise TypeError(f"{name} must be an integer, {what}, got {n!r}")
    value = int(n)  # type: ignore[call-overload]
    if value < low:
        raise ValueError(f"{name} must be {what} >= {low}, got {value}")
    return value


def aldp(value: object) -> float | None:
    """aldp as a float, or None; TypeError if it is not a real number (the
    compiled rules refuse one that is not finite)."""
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"aldp must be a real number, not {type(value).__name__}")
    return float(value)
