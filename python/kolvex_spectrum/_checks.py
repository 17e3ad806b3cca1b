"""The muon's polarization and charge, checked once for density, integrate and
sample."""

from __future__ import annotations

import numbers

import numpy as np

from kolvex_spectrum import _evaluate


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
    why = _evaluate.muon_error(p, q)
    if why:
        raise ValueError(f"{why}, got {p if why.startswith('polarization') else charge!r}")
    return p, (-1 if charge == -1 else 1)


def workers(value: object) -> int:
    """The workers argument as an int: a positive number of threads, or -1 for
    every core the process may use (its affinity mask, capped by its cgroup's
    CPU quota).

    TypeError: not an integer (a bool is not one).  ValueError: 0, or
    negative other than -1.
    """
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (numbers.Integral, np.integer)):
        raise TypeError(f"workers must be an integer (-1: every core), got {value!r}")
    w = int(value)
    if w != -1 and w < 1:
        raise ValueError(f"workers must be a positive number of threads or -1 (every core), "
                         f"got {w}")
    return w
