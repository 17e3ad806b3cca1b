"""The muon's polarization and charge, checked once for density, integrate and
sample."""

from __future__ import annotations

import numbers

import numpy as np


def muon(polarization: object, charge: object) -> tuple[float, int]:
    """(P, charge) as (float, int).

    TypeError: a polarization that is not a real number.  ValueError: a
    polarization NaN or outside [-1, 1], a charge other than -1 and +1.
    """
    if isinstance(polarization, (bool, np.bool_)) or not isinstance(
            polarization, (numbers.Real, np.floating, np.integer)):
        raise TypeError(f"polarization must be a real number in [-1, 1], got {polarization!r}")
    p = float(polarization)
    if not abs(p) <= 1.0:
        raise ValueError(f"polarization must be a real number in [-1, 1], got {p!r}")
    if isinstance(charge, (bool, np.bool_)) or not isinstance(
            charge, (numbers.Real, np.floating, np.integer)) or charge not in (-1, 1):
        raise ValueError(f"charge must be -1 (mu-) or +1 (mu+), got {charge!r}")
    return p, (-1 if charge == -1 else 1)
