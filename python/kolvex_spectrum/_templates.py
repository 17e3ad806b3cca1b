"""Linear templates: the bin integrals of a spectrum for any Michel parameters.

F is affine in (rho, eta) and G in (xi, xi delta): the Born terms are linear in
them, `fahe` and `gahe` multiply the massless Born F and G by a factor of their
own, and no other term reads slots 1 to 4.  The density F + s P cos G (s = -charge)
integrated over a bin of x and of cos(theta) is then

    F_bins (c2 - c1) + s P G_bins (c2^2 - c1^2) / 2,
    F_bins = F0 + rho F_rho + eta F_eta,   G_bins = G0 + xi G_xi + xi delta G_xd,

so three bin integrals of the spectrum, at (rho, eta, xi, delta) = (0, 0, 0, 0),
(1, 0, 1, 0) and (0, 1, 1, 1), give the six basis tables; a call is one product
of six coefficients with them.
"""

from __future__ import annotations

import math
import numbers
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike

from kolvex_spectrum._checks import muon

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

_MICHEL = ("rho", "eta", "xi", "delta")


def _michel(name: str, value: object) -> float:
    if type(value) is float and value - value == 0.0:
        return value
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    v = float(value)
    if not math.isfinite(v):
        raise ValueError(f"{name} must be finite, got {v!r}")
    return v


class Templates:
    """The bin integrals of one spectrum as a function of its Michel parameters.

    Built by `Spectrum.templates`, which describes the call.

    Attributes
    ----------
    edges : ndarray
        The x edges.
    cos_edges : ndarray or None
        The cos(theta) edges; None for templates of the F and G bins.
    charge : int
        The muon's charge, -1 or +1.
    basis : ndarray
        The basis bins, read-only, shape (6, len(edges) - 1): rows F0, F_rho,
        F_eta, G0, G_xi, G_xd, so that F_bins = F0 + rho F_rho + eta F_eta
        and G_bins = G0 + xi G_xi + xi delta G_xd.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, Templates, physical_param
    >>> t = Spectrum(physical_param(), "first-order").templates(np.linspace(0.3, 1, 8))
    >>> isinstance(t, Templates), t.basis.shape
    (True, (6, 7))
    """

    def __init__(self, spectrum: Spectrum, edges: ArrayLike, cos_edges: ArrayLike | None,
                 charge: int, workers: int = 1) -> None:
        _, charge = muon(1.0, charge)
        # Spectra of the same kind at other Michel parameters.
        make = type(spectrum)
        self._defaults = tuple(float(v) for v in spectrum.param[:4])

        def bins(rho: float, eta: float, xi: float, delta: float) -> Any:
            param = spectrum.param.copy()
            param[:4] = rho, eta, xi, delta
            return make(param, tuple(spectrum.terms), aldp=spectrum.aldp,
                        precision=spectrum.precision).integrate(
                edges, None, 1.0, charge, workers=workers)

        # The edges are checked by the integrals; cos_edges by a table of one bin row.
        f0, g0 = bins(0.0, 0.0, 0.0, 0.0)
        f1, g1 = bins(1.0, 0.0, 1.0, 0.0)
        f2, g2 = bins(0.0, 1.0, 1.0, 1.0)
        self.basis = np.array([f0, f1 - f0, f2 - f0, g0, g1 - g0, g2 - g1])
        self.basis.flags.writeable = False
        self.edges = np.array(edges, dtype=np.float64)
        self.charge = charge
        if cos_edges is None:
            self.cos_edges = None
            return
        c = np.asarray(cos_edges)
        make(spectrum.param, tuple(spectrum.terms), aldp=spectrum.aldp).integrate(
            self.edges[:2], c, 1.0, charge)
        c = np.array(c, dtype=np.float64)
        self.cos_edges = c
        width = np.diff(c)
        moment = 0.5 * (c[1:] - c[:-1]) * (c[1:] + c[:-1])
        self._shape = (len(self.edges) - 1, len(c) - 1)
        tables = [np.outer(b, width) for b in self.basis[:3]]
        tables += [(-charge) * np.outer(b, moment) for b in self.basis[3:]]
        self._tables = np.array(tables).reshape(6, -1)

    def __repr__(self) -> str:
        cos = "" if self.cos_edges is None else f", {len(self.cos_edges) - 1} cos(theta) bins"
        return f"<Templates: {len(self.edges) - 1} x bins{cos}, charge {self.charge:+d}>"

    def __call__(self, *, rho: float | None = None, eta: float | None = None,
                 xi: float | None = None, delta: float | None = None,
                 polarization: float | None = None) -> Any:
        """The bins at the given Michel parameters (and polarization).

        Parameters
        ----------
        rho, eta, xi, delta : float, optional
            The Michel parameters; those not given keep the spectrum's.
        polarization : float, optional
            The muon polarization P in [-1, 1] (default 1); only with
            cos(theta) bins.

        Returns
        -------
        ndarray or tuple of ndarray
            With cos(theta) bins, the table of shape (x bins, cos(theta) bins)
            that `Spectrum.integrate` gives; without, ``(F_bins, G_bins)``.

        Raises
        ------
        TypeError
            A parameter that is not a real number; a polarization without
            cos(theta) bins.
        ValueError
            A Michel parameter that is not finite; a polarization NaN or
            outside [-1, 1].

        Examples
        --------
        >>> import numpy as np
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> t = Spectrum(physical_param(), "born").templates(np.linspace(0.5, 1.0, 3))
        >>> F_bins, G_bins = t(rho=0.7)
        >>> F_bins.shape, G_bins.shape
        ((2,), (2,))
        """
        d_rho, d_eta, d_xi, d_delta = self._defaults
        rho = d_rho if rho is None else _michel("rho", rho)
        eta = d_eta if eta is None else _michel("eta", eta)
        xi = d_xi if xi is None else _michel("xi", xi)
        delta = d_delta if delta is None else _michel("delta", delta)
        if self.cos_edges is None:
            if polarization is not None:
                raise TypeError("polarization enters only the table over cos(theta) bins: "
                                "build the templates with cos_edges")
            b = self.basis
            return b[0] + rho * b[1] + eta * b[2], b[3] + xi * b[4] + (xi * delta) * b[5]
        if polarization is None:
            p = 1.0
        elif type(polarization) is float and -1.0 <= polarization <= 1.0:
            p = polarization
        else:
            p, _ = muon(polarization, self.charge)
        px = p * xi
        # ndarray.dot: the same product as @, with less dispatch on a call this small.
        return np.array((1.0, rho, eta, p, px, px * delta)).dot(self._tables).reshape(
            self._shape)
