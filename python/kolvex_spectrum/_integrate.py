"""Bin integrals of a Spectrum: over x bins, and over x and cos(theta) bins."""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np
from numpy.typing import NDArray

from kolvex_spectrum._checks import edges as _edges
from kolvex_spectrum._checks import muon
from kolvex_spectrum._checks import workers as _workers

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

FloatArray = NDArray[np.float64]


def integrate(spectrum: Spectrum, edges: object, cos_edges: object = None,
              polarization: object = 1.0, charge: object = -1, *,
              workers: object = 1) -> tuple[FloatArray, FloatArray] | FloatArray:
    """The integrals of the spectrum over bins, by the native spectrum.

    With x edges alone: (F_bins, G_bins), the integrals of the composed F and G
    over each bin.  With cos_edges as well: the table over x bins (rows) and
    cos(theta) bins (columns) of the integral of the density F + P cos G for
    charge -1, F - P cos G for charge +1, P the polarization.

    workers: the number of threads the bins are shared among, -1 for every
    core the process may use; the integrals are the same bits for every count
    (the tolerance's floor over all the bins is formed once per call).
    """
    pol, q = muon(polarization, charge)
    w = _workers(workers)
    e = _edges(edges, "edges")
    if cos_edges is None:
        bins: tuple[FloatArray, FloatArray] = spectrum._core.integrate(e, w)
        return bins
    table: FloatArray = spectrum._core.table(e, _edges(cos_edges, "cos_edges"), pol, q, w)
    return table

