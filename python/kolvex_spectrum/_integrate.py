"""Bin integrals of a Spectrum: over x bins, and over x and cos(theta) bins."""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np
from numpy.typing import NDArray

from kolvex_spectrum import _integrate_core
from kolvex_spectrum._checks import edges as _edges
from kolvex_spectrum._checks import muon
from kolvex_spectrum._checks import workers as _workers

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

FloatArray = NDArray[np.float64]


def integrate(spectrum: Spectrum, edges: object, cos_edges: object = None,
              polarization: object = 1.0, charge: object = -1, *,
              workers: object = 1) -> tuple[FloatArray, FloatArray] | FloatArray:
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
    pol, q = muon(polarization, charge)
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
    sign = -q
    with np.errstate(invalid="ignore"):
        table: FloatArray = np.outer(f, width) + (sign * pol) * np.outer(g, moment)
    if not (np.isfinite(f[0]) and np.isfinite(g[0])):
        # x0 = 0 and the s family: the first x bin diverges with the 1/x of
        # F and G, so its sign in each cos bin is that of the same combination
        # of their 1/x coefficients (read off at a tiny x), not inf * 0.
        f_tiny, g_tiny = spectrum.evaluate(1e-100)
        lead = f_tiny * width + (sign * pol) * g_tiny * moment
        table[0] = np.where(lead != 0, np.copysign(np.inf, lead), np.nan)
    return table
