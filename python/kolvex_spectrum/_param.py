"""The parameter vector: `physical_param` from the Michel parameters, the
masses and alpha, and the conversion of a vector given to a Spectrum."""

from __future__ import annotations

import numbers

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum import _core
from kolvex_spectrum._constants import ALPHA, ELECTRON_MASS, MUON_MASS

__all__ = ["physical_param"]

#: The values of the functions: float64 arrays.
FloatArray = NDArray[np.float64]


def physical_param(rho: float = 0.75, eta: float = 0.0, xi: float = 1.0,
                   delta: float = 0.75, *, m_e: float = ELECTRON_MASS,
                   m_mu: float = MUON_MASS, alpha: float = ALPHA) -> FloatArray:
    """The parameter vector of the functions for given Michel parameters and masses.

    Parameters
    ----------
    rho, eta, xi, delta : float, optional
        The Michel parameters (default: the Standard Model's 3/4, 0, 1, 3/4).
    m_e, m_mu : float, optional
        The electron and muon masses, in any one unit (default: the CODATA
        2022 values in MeV, 0.51099895069 and 105.6583755).
    alpha : float, optional
        The fine-structure constant (default: 1/137.035999177, CODATA 2022,
        at zero momentum transfer).

    Returns
    -------
    ndarray of float64, shape (11,)
        rho, eta, xi, delta; aem2 = (m_e / m_mu)^2; L = ln(m_mu^2 / m_e^2);
        the coupling factor alpha / (2 pi); x0 = 2 r / (1 + r^2) with
        r = m_e / m_mu, the lower end of x = E / W (moved up by a double where
        needed so that no function is NaN above it); three zeros.

    Raises
    ------
    ValueError
        Naming the argument: a Michel parameter that is not finite, a mass
        that is not positive and finite, m_e >= m_mu, an alpha that is not
        positive and finite or so large that the first order overflows.
    TypeError
        If an argument is not a real number.

    Examples
    --------
    >>> from kolvex_spectrum import physical_param
    >>> p = physical_param()
    >>> p.shape, p[:4].tolist()
    ((11,), [0.75, 0.0, 1.0, 0.75])
    >>> print(f"x0 = {p[7]:.7f}, L = {p[5]:.4f}")
    x0 = 0.0096724, L = 10.6632
    """
    values: list[float] = []
    for name, v in (("rho", rho), ("eta", eta), ("xi", xi), ("delta", delta),
                    ("m_e", m_e), ("m_mu", m_mu), ("alpha", alpha)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Real):
            raise TypeError(f"{name} must be a real number, not {type(v).__name__}")
        values.append(float(v))
    result: FloatArray = _core.physical_param(*values)
    return result


def as_param(values: ArrayLike) -> FloatArray:
    """values as a new read-only float64 array (the compiled rules check that
    it holds 11); TypeError for what is not real numbers (complex, strings,
    bools, dates, objects) and for masked arrays, whose mask a parameter
    vector cannot honour."""
    if isinstance(values, np.ma.MaskedArray):
        raise TypeError("param must be real numbers, not a masked array")
    a = np.asarray(values)
    if a.dtype.kind not in "iuf":
        raise TypeError(f"param must be real numbers, not {a.dtype}")
    result: FloatArray = np.array(a, dtype=np.float64)
    result.flags.writeable = False
    return result
