"""Energy and momentum of the decay electron from x = E / W and back.

W = (m_mu^2 + m_e^2) / (2 m_mu) is the largest electron energy in the decay of a
muon at rest, so x = E / W runs from m_e / W = 2 r / (1 + r^2), r = m_e / m_mu,
at rest, to 1 at the largest momentum p_max = (m_mu^2 - m_e^2) / (2 m_mu).  The
maps are exact, E = W x and p^2 = E^2 - m_e^2, each computed in the form that
keeps its digits where it matters: below E = W / 2 from the electron's rest
energy, p^2 = (E - m_e)(E + m_e); above it from the end point,
p^2 = p_max^2 - (W - E)(W + E), so that p_max and x = 1 map onto each other
exactly.  They work elementwise on arrays, as NumPy ufuncs do, and give NumPy
scalars for scalars.
"""

from __future__ import annotations

import math
import numbers
from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum._constants import ELECTRON_MASS, MUON_MASS


def _masses(m_e: float, m_mu: float) -> tuple[float, float, float]:
    """(m_e, W, p_max) for the two masses, checked as physical_param checks them."""
    for name, v in (("m_e", m_e), ("m_mu", m_mu)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Real):
            raise TypeError(f"{name} must be a real number, not {type(v).__name__}")
        if not (v > 0 and math.isfinite(v)):
            raise ValueError(f"{name} must be positive and finite, got {v!r}")
    m_e, m_mu = float(m_e), float(m_mu)
    if not m_e < m_mu:
        raise ValueError(f"m_e must be below m_mu, got m_e = {m_e!r}, m_mu = {m_mu!r}")
    return (m_e, (m_mu * m_mu + m_e * m_e) / (2 * m_mu),
            (m_mu * m_mu - m_e * m_e) / (2 * m_mu))


def _reals(values: ArrayLike, name: str) -> NDArray[np.float64]:
    a = np.asarray(values)
    if a.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be real numbers, not {a.dtype}")
    return a.astype(np.float64, copy=False)


def _result(a: NDArray[np.float64]) -> Any:
    return a[()] if a.ndim == 0 else a


def x_from_energy(energy: ArrayLike, *, m_e: float = ELECTRON_MASS,
                  m_mu: float = MUON_MASS) -> Any:
    """x = E / W for electron energies E.

    Parameters
    ----------
    energy : array_like
        Electron energies, in the unit of the masses (MeV by default).
    m_e, m_mu : float, optional
        The electron and muon masses; the defaults are those of
        `physical_param` (CODATA 2022, MeV).  Any one unit if both are given.

    Returns
    -------
    ndarray or numpy.float64
        x, of the shape of `energy`; W = (m_mu^2 + m_e^2) / (2 m_mu).

    Raises
    ------
    TypeError
        Energies that are not real numbers, masses that are not real numbers.
    ValueError
        A mass that is not positive and finite, m_e >= m_mu.

    Examples
    --------
    >>> from kolvex_spectrum import x_from_energy
    >>> float(x_from_energy(52.83))
    0.99999...
    """
    _, w, _ = _masses(m_e, m_mu)
    return _result(_reals(energy, "energy") / w)


def energy_from_x(x: ArrayLike, *, m_e: float = ELECTRON_MASS,
                  m_mu: float = MUON_MASS) -> Any:
    """The electron energy E = W x for x = E / W.

    Parameters
    ----------
    x : array_like
        Reduced energies.
    m_e, m_mu : float, optional
        The electron and muon masses (defaults of `physical_param`, MeV).

    Returns
    -------
    ndarray or numpy.float64
        E in the unit of the masses, of the shape of `x`.

    Raises
    ------
    TypeError
        x or a mass not real numbers.
    ValueError
        A mass that is not positive and finite, m_e >= m_mu.

    Examples
    --------
    >>> from kolvex_spectrum import energy_from_x
    >>> float(energy_from_x(1.0))
    52.83042...
    """
    _, w, _ = _masses(m_e, m_mu)
    return _result(w * _reals(x, "x"))


def x_from_momentum(momentum: ArrayLike, *, m_e: float = ELECTRON_MASS,
                    m_mu: float = MUON_MASS) -> Any:
    """x = sqrt(p^2 + m_e^2) / W for electron momenta p.

    1 at the largest momentum (m_mu^2 - m_e^2) / (2 m_mu) and m_e / W =
    2 r / (1 + r^2) at p = 0, to rounding.

    Parameters
    ----------
    momentum : array_like
        Momentum magnitudes p >= 0, in the unit of the masses (MeV by default).
    m_e, m_mu : float, optional
        The electron and muon masses (defaults of `physical_param`, MeV).

    Returns
    -------
    ndarray or numpy.float64
        x, of the shape of `momentum`; NaN where p < 0 or p is NaN.

    Raises
    ------
    TypeError
        Momenta or a mass not real numbers.
    ValueError
        A mass that is not positive and finite, m_e >= m_mu.

    Examples
    --------
    >>> from kolvex_spectrum import x_from_momentum
    >>> m_mu, m_e = 105.6583755, 0.51099895069
    >>> float(x_from_momentum((m_mu**2 - m_e**2) / (2 * m_mu)))
    1.0
    """
    m_e, w, p_max = _masses(m_e, m_mu)
    p = _reals(momentum, "momentum")
    energy = np.hypot(p, m_e)
    # Above W / 2: x = 1 - (W - E) / W, W - E = (p_max - p)(p_max + p) / (W + E).
    from_end = 1 - (p_max - p) * (p_max + p) / ((w + energy) * w)
    x = np.where(energy > 0.5 * w, from_end, energy / w)
    return _result(np.where(p >= 0, x, np.nan))


def momentum_from_x(x: ArrayLike, *, m_e: float = ELECTRON_MASS,
                    m_mu: float = MUON_MASS) -> Any:
    """The electron momentum p = sqrt(E^2 - m_e^2), E = W x, for x = E / W.

    Parameters
    ----------
    x : array_like
        Reduced energies, x >= m_e / W.
    m_e, m_mu : float, optional
        The electron and muon masses (defaults of `physical_param`, MeV).

    Returns
    -------
    ndarray or numpy.float64
        p in the unit of the masses, of the shape of `x`; NaN below the
        electron's rest energy (x < m_e / W) and for NaN.

    Raises
    ------
    TypeError
        x or a mass not real numbers.
    ValueError
        A mass that is not positive and finite, m_e >= m_mu.

    Examples
    --------
    >>> from kolvex_spectrum import momentum_from_x
    >>> float(momentum_from_x(1.0))
    52.82795...
    """
    m_e, w, p_max = _masses(m_e, m_mu)
    x = _reals(x, "x")
    energy = w * x
    above = energy - m_e
    from_rest = np.where(above >= 0, above * (energy + m_e), np.nan)
    from_end = p_max * p_max - (w * (1 - x)) * (w * (1 + x))
    squared = np.where(x > 0.5, from_end, from_rest)
    return _result(np.sqrt(np.where(squared >= 0, squared, np.nan)))
