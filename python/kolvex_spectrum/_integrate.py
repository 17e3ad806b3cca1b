"""Bin integrals of a Spectrum: over x bins, and over x and cos(theta) bins."""


import numpy as np

from kolvex_spectrum import _integrate_core
from kolvex_spectrum._checks import muon


def _edges(values, name):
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


def integrate(spectrum, edges, cos_edges=None, polarization=1.0, charge=-1):
    """The integrals of the spectrum over bins.

    With x edges alone: (F_bins, G_bins), the integrals of the composed F and G
    over each bin.  With cos_edges as well: the table over x bins (rows) and
    cos(theta) bins (columns) of the integral of the density F + P cos G for
    charge -1, F - P cos G for charge +1, P the polarization.
    """
    # The spectrum's param, terms and aldp were checked when it was made.
    aldp = 0.0 if spectrum.aldp is None else spectrum.aldp
    pol, charge = muon(polarization, charge)
    e = _edges(edges, "edges")
    c = None
    if cos_edges is not None:
        c = _edges(cos_edges, "cos_edges")
        _integrate_core.check_edges(c, -1.0, 1.0, "cos_edges", "")
    f, g = _integrate_core.integrate(tuple(spectrum.terms), spectrum.param, aldp, e)
    if c is None:
        return f, g
    # The integral over a cos bin of F + s P c G is F (c2 - c1) + s P G (c2^2 - c1^2) / 2.
    width = np.diff(c)
    moment = 0.5 * (c[1:] - c[:-1]) * (c[1:] + c[:-1])
    sign = -charge
    return np.outer(f, width) + (sign * pol) * np.outer(g, moment)
