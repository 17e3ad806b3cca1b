"""Energy and momentum of the decay electron from x = E / W and back.

W = (m_mu^2 + m_e^2) / (2 m_mu) is the largest electron energy in the decay of a
muon at rest, so x = E / W runs from m_e / W = 2 r / (1 + r^2), r = m_e / m_mu,
at rest, to 1 at the largest momentum p_max = (m_mu^2 - m_e^2) / (2 m_mu).  The
maps are exact, E = W x and p^2 = E^2 - m_e^2, each computed in the form that
keeps its digits where it matters: below E = W / 2 from the electron's rest
energy, p^2 = (E - m_e)(E + m_e); above it from the end point,
p^2 = p_max^2 - (W - E)(W + E), so that p_max and x = 1 map onto each other
exactly.  The masses may be given in any one unit: they are scaled by a power
of two, which is exact, so that no square overflows or underflows.  They work
elementwise on arrays, as NumPy ufuncs do, and give NumPy scalars for
scalars.
"""

from __future__ import annotations

import math
import numbers
from typing import Any, NamedTuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum._constants import ELECTRON_MASS, MUON_MASS


class _Masses(NamedTuple):
    """The masses' quantities in units of 2**e, e the binary exponent of m_mu:
    scaling by a power of two is exact, so for masses whose squares are
    finite the results are the bits of the unscaled formulas, and for any
    others (1e300 MeV, say) the squares neither overflow nor underflow."""

    e: int
    m_e: float    # m_e / 2**e
    w: float      # W / 2**e, W = (m_mu^2 + m_e^2) / (2 m_mu)
    p_max: float  # p_max / 2**e, p_max = (m_mu^2 - m_e^2) / (2 m_mu)


def _masses(m_e: float, m_mu: float) -> _Masses:
    """The scaled quantities of the two masses, checked as physical_param checks them."""
    for name, v in (("m_e", m_e), ("m_mu", m_mu)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Real):
            raise TypeError(f"{name} must be a real number, not {type(v).__name__}")
        if not (v > 0 and math.isfinite(v)):
            raise ValueError(f"{name} must be positive and finite, got {v!r}")
    m_e, m_mu = float(m_e), float(m_mu)
    if not m_e < m_mu:
        raise ValueError(f"m_e must be below m_mu, got m_e = {m_e!r}, m_mu = {m_mu!r}")
    e = math.frexp(m_mu)[1]
    m_e, m_mu = math.ldexp(m_e, -e), math.ldexp(m_mu, -e)
    return _Masses(e, m_e, (m_mu * m_mu + m_e * m_e) / (2 * m_mu),
                   (m_mu * m_mu - m_e * m_e) / (2 * m_mu))


def lower_end(m_e: float, m_mu: float) -> float:
    """x0 = 2 r / (1 + r^2), r = m_e / m_mu, as physical_param forms it before
    it moves x0 up to where the first order is finite: no x of the decay
    lies below it."""
    r = float(m_e) / float(m_mu)
    return 2 * r / (1 + r * r)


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
    m = _masses(m_e, m_mu)
    return _result(np.ldexp(_reals(energy, "energy"), -m.e) / m.w)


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
    m = _masses(m_e, m_mu)
    return _result(np.ldexp(m.w * _reals(x, "x"), m.e))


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
        x, of the shape of `momentum`; NaN where p < 0 or p is NaN, above 1
        for p above the end point, inf for an infinite p.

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
    m = _masses(m_e, m_mu)
    p = np.ldexp(_reals(momentum, "momentum"), -m.e)
    energy = np.hypot(p, m.m_e)
    # Above W / 2: x = 1 - (W - E) / W, W - E = (p_max - p)(p_max + p) / (W + E),
    # but where that overflows (p far above the end point, inf) E / W, which
    # has no cancellation there.
    with np.errstate(over="ignore", invalid="ignore"):
        from_end = 1 - (m.p_max - p) * (m.p_max + p) / ((m.w + energy) * m.w)
    x = np.where((energy > 0.5 * m.w) & np.isfinite(from_end), from_end, energy / m.w)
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
    m = _masses(m_e, m_mu)
    x = _reals(x, "x")
    energy = m.w * x
    above = energy - m.m_e
    from_rest = np.where(above >= 0, above * (energy + m.m_e), np.nan)
    from_end = m.p_max * m.p_max - (m.w * (1 - x)) * (m.w * (1 + x))
    squared = np.where(x > 0.5, from_end, from_rest)
    return _result(np.ldexp(np.sqrt(np.where(squared >= 0, squared, np.nan)), m.e))
