"""Bin integrals of a Spectrum: over x bins, and over x and cos(theta) bins."""


import numpy as np

from kolvex_spectrum import _integrate_core
from kolvex_spectrum._checks import muon, workers as _workers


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


def integrate(spectrum, edges, cos_edges=None, polarization=1.0, charge=-1, *, workers=1):
    """The integrals of the spectrum over bins.

    With x edges alone: (F_bins, G_bins), the integrals of the composed F and G
    over each bin.  With cos_edges as well: the table over x bins (rows) and
    cos(theta) bins (columns) of the integral of the density F + P cos G for
    charge -1, F - P cos G for charge +1, P the polarization.

    workers: the number of threads the bins are shared among, -1 for every
    core the process may use; the integrals are the same bits for every count
    (the tolerance's floor over all the bins is formed once per call).
    """
    # The spectrum's param, terms and aldp were checked when it was made.
    aldp = 0.0 if spectrum.aldp is None else spectrum.aldp
    pol, charge = muon(polarization, charge)
    w = _workers(workers)
    e = _edges(edges, "edges")
    c = None
    if cos_edges is not None:
        c = _edges(cos_edges, "cos_edges")
        _integrate_core.check_edges(c, -1.0, 1.0, "cos_edges", "")
    f, g = _integrate_core.integrate(tuple(spectrum.terms), spectrum.param, aldp, e,
                                     spectrum.precision == "fast", w)
    if c is None:
        return f, g
    # The integral over a cos bin of F + s P c G is F (c2 - c1) + s P G (c2^2 - c1^2) / 2.
    width = np.diff(c)
    moment = 0.5 * (c[1:] - c[:-1]) * (c[1:] + c[:-1])
    sign = -charge
    with np.errstate(invalid="ignore"):
        table = np.outer(f, width) + (sign * pol) * np.outer(g, moment)
    if not (np.isfinite(f[0]) and np.isfinite(g[0])):
        # x0 = 0 and the s family: the first x bin diverges with the 1/x of
        # F and G, so its sign in each cos bin is that of the same combination
        # of their 1/x coefficients (read off at a tiny x), not inf * 0.
        f_tiny, g_tiny = spectrum.evaluate(1e-100)
        lead = f_tiny * width + (sign * pol) * g_tiny * moment
        table[0] = np.where(lead != 0, np.copysign(np.inf, lead), np.nan)
    return table


def integrate_variable(spectrum, edges, cos_edges=None, polarization=1.0, charge=-1, *,
                       workers=1, variable="x", m_e=None, m_mu=None, response=None):
    """Spectrum.integrate over bins in x, energy or momentum, true or measured."""
    from kolvex_spectrum._variables import XBins, check_variable
    if response is not None:
        templates = spectrum.templates(edges, cos_edges, charge=charge, workers=workers,
                                       variable=variable, m_e=m_e, m_mu=m_mu, response=response)
        if cos_edges is None:
            return templates()
        pol, _ = muon(polarization, charge)
        return templates(polarization=pol)
    if check_variable(variable) == "x":
        if m_e is not None or m_mu is not None:
            raise TypeError('m_e and m_mu convert energies and momenta: they go with '
                            'variable="energy" or "momentum"')
        return integrate(spectrum, edges, cos_edges, polarization, charge, workers=workers)
    bins = XBins(spectrum, edges, variable, m_e, m_mu)
    if bins.edges.size:
        result = integrate(spectrum, bins.edges, cos_edges, polarization, charge,
                           workers=workers)
        if cos_edges is None:
            return bins.scatter(result[0]), bins.scatter(result[1])
        return bins.scatter(result)
    # No bin within the spectrum: zeros, the other arguments checked as ever.
    pol, charge = muon(polarization, charge)
    _workers(workers)
    if cos_edges is None:
        return bins.empty_like(None), bins.empty_like(None)
    c = _edges(cos_edges, "cos_edges")
    _integrate_core.check_edges(c, -1.0, 1.0, "cos_edges", "")
    return bins.empty_like(c.size - 1)
