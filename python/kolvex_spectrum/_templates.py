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


# The Michel parameters (rho, eta, xi, delta) of the three spectra whose
# differences are the basis.
_BASIS_POINTS = ((0.0, 0.0, 0.0, 0.0), (1.0, 0.0, 1.0, 0.0), (0.0, 1.0, 1.0, 1.0))


def basis_spectra(spectrum: Spectrum) -> list[Spectrum]:
    """The spectrum at the three basis points of the Michel parameters."""
    make = type(spectrum)
    spectra = []
    for point in _BASIS_POINTS:
        param = spectrum.param.copy()
        param[:4] = point
        spectra.append(make(param, tuple(spectrum.terms), aldp=spectrum.aldp,
                                precision=spectrum.precision))
    return spectra


def _differences(f0: Any, g0: Any, f1: Any, g1: Any, f2: Any, g2: Any) -> Any:
    """Rows F0, F_rho, F_eta, G0, G_xi, G_xd of the three spectra's F and G."""
    return np.array([f0, f1 - f0, f2 - f0, g0, g1 - g0, g2 - g1])


def basis_integrals(spectrum: Spectrum, edges: ArrayLike, charge: int, workers: int) -> Any:
    """The six basis rows integrated over x bins, shape (6, bins)."""
    out: list[Any] = []
    for s in basis_spectra(spectrum):
        out += s.integrate(edges, None, 1.0, charge, workers=workers)
    return _differences(*out)


def basis_values(spectrum: Spectrum, x: ArrayLike, workers: int = 1) -> Any:
    """The six basis densities at points x in (x0, 1), shape (6, points)."""
    out: list[Any] = []
    for s in basis_spectra(spectrum):
        out += s.evaluate(x, workers=workers)
    return _differences(*out)


class Templates:
    """The bin integrals of one spectrum as a function of its Michel parameters.

    Built by `Spectrum.templates`, which describes the call.

    Attributes
    ----------
    edges : ndarray
        The edges, in `variable` (with a response, the measured bins).
    cos_edges : ndarray or None
        The cos(theta) edges; None for templates of the F and G bins.
    charge : int
        The muon's charge, -1 or +1.
    basis : ndarray
        The basis bins, read-only, shape (6, len(edges) - 1): rows F0, F_rho,
        F_eta, G0, G_xi, G_xd, so that F_bins = F0 + rho F_rho + eta F_eta
        and G_bins = G0 + xi G_xi + xi delta G_xd (with a response, of the
        measured bins, an efficiency per bin of x alone included).
    variable : str
        ``"x"``, ``"energy"`` or ``"momentum"``.
    masses : tuple of float or None
        (m_e, m_mu) of an energy or momentum; None for x.
    response : kolvex_spectrum.response.Gaussian or Matrix or None
        The response folded in.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, Templates, physical_param
    >>> t = Spectrum(physical_param(), "first-order").templates(np.linspace(0.3, 1, 8))
    >>> isinstance(t, Templates), t.basis.shape
    (True, (6, 7))
    """

    def __init__(self, spectrum: Spectrum, edges: ArrayLike, cos_edges: ArrayLike | None,
                 charge: int, workers: int = 1, variable: str = "x",
                 m_e: float | None = None, m_mu: float | None = None,
                 response: Any = None) -> None:
        from kolvex_spectrum._variables import XBins, check_masses, check_variable, no_masses_for_x
        _, charge = muon(1.0, charge)
        # Spectra of the same kind at other Michel parameters.
        make = type(spectrum)
        self._defaults = tuple(float(v) for v in spectrum.param[:4])
        self._spectrum = spectrum
        self._workers = workers
        self.variable = check_variable(variable)
        no_masses_for_x(self.variable, m_e, m_mu)
        self.response = response
        if response is None:
            bins = XBins(spectrum, edges, variable, m_e, m_mu)
            self.masses = bins.masses
            # The edges are checked by the integrals; cos_edges by a table of one bin row.
            basis = (basis_integrals(spectrum, bins.edges, charge, workers) if bins.edges.size
                     else np.zeros((6, 0)))
            self.basis = bins.scatter(basis.T).T.copy()
        else:
            if not callable(getattr(response, "_fold_basis", None)):
                raise TypeError("response must be a kolvex_spectrum.response.Gaussian or "
                                f"Matrix, not {type(response).__name__}")
            self.masses = (None if self.variable == "x"
                           else check_masses(spectrum, m_e, m_mu))
            self.basis = response._fold_basis(self, spectrum, edges, charge, workers)
        self.basis.flags.writeable = False
        self.edges = np.array(edges, dtype=np.float64)
        self.charge = charge
        if cos_edges is None:
            if response is not None and response.cos is not None:
                raise ValueError("a response over cos(theta) needs the templates' cos_edges")
            self.cos_edges = None
            self._efficiency = None if response is None else response._efficiency(
                len(self.edges) - 1, None)
            if self._efficiency is not None:
                self.basis = self.basis * self._efficiency
                self.basis.flags.writeable = False
            return
        c = np.asarray(cos_edges)
        make(spectrum.param, tuple(spectrum.terms), aldp=spectrum.aldp).integrate(
            np.array([spectrum.param[7], 1.0]), c, 1.0, charge)
        c = np.array(c, dtype=np.float64)
        self.cos_edges = c
        cos_true = c if response is None or response.cos is None else response.cos.true_edges
        width = np.diff(cos_true)
        moment = 0.5 * (cos_true[1:] - cos_true[:-1]) * (cos_true[1:] + cos_true[:-1])
        if response is not None and response.cos is not None:
            response.cos._check_measured(c, "cos_edges")
            width, moment = width @ response.cos.matrix, moment @ response.cos.matrix
        self._cos_weights = np.array([width, (-charge) * moment])
        self._shape = (len(self.edges) - 1, len(c) - 1)
        self._efficiency = None if response is None else response._efficiency(*self._shape)
        tables = [np.outer(b, width) for b in self.basis[:3]]
        tables += [(-charge) * np.outer(b, moment) for b in self.basis[3:]]
        t = np.array(tables)
        if self._efficiency is not None:
            t = t * self._efficiency
        self._tables = t.reshape(6, -1)

    def __repr__(self) -> str:
        cos = "" if self.cos_edges is None else f", {len(self.cos_edges) - 1} cos(theta) bins"
        return f"<Templates: {len(self.edges) - 1} x bins{cos}, charge {self.charge:+d}>"

    def _coefficients(self, rho: float | None, eta: float | None, xi: float | None,
                      delta: float | None, polarization: float | None,
                      p_xi: float | None) -> tuple[float, ...]:
        """The six coefficients of the basis rows in the table, after the checks."""
        d_rho, d_eta, d_xi, d_delta = self._defaults
        rho = d_rho if rho is None else _michel("rho", rho)
        eta = d_eta if eta is None else _michel("eta", eta)
        delta = d_delta if delta is None else _michel("delta", delta)
        if p_xi is not None:
            if xi is not None or polarization is not None:
                raise TypeError("p_xi is the product of the polarization and xi: give it "
                                "alone, or xi and polarization")
            # The whole G scales with P xi, as in the fit's model.
            s = _michel("p_xi", p_xi)
            return (1.0, rho, eta, s, s, s * delta)
        xi = d_xi if xi is None else _michel("xi", xi)
        if polarization is None:
            p = 1.0
        elif type(polarization) is float and -1.0 <= polarization <= 1.0:
            p = polarization
        else:
            p, _ = muon(polarization, self.charge)
        px = p * xi
        return (1.0, rho, eta, p, px, px * delta)

    def __call__(self, *, rho: float | None = None, eta: float | None = None,
                 xi: float | None = None, delta: float | None = None,
                 polarization: float | None = None, p_xi: float | None = None) -> Any:
        """The bins at the given Michel parameters (and polarization).

        Parameters
        ----------
        rho, eta, xi, delta : float, optional
            The Michel parameters; those not given keep the spectrum's.
        polarization : float, optional
            The muon polarization P in [-1, 1] (default 1); only with
            cos(theta) bins.
        p_xi : float, optional
            Instead of `xi` and `polarization`: the product P xi, any finite
            value, scaling the whole G (the fit's parameter ``p_xi``); only
            with cos(theta) bins.

        Returns
        -------
        ndarray or tuple of ndarray
            With cos(theta) bins, the table of shape (bins, cos(theta) bins)
            that `Spectrum.integrate` gives; without, ``(F_bins, G_bins)``.

        Raises
        ------
        TypeError
            A parameter that is not a real number; a polarization or p_xi
            without cos(theta) bins; p_xi with xi or polarization.
        ValueError
            A Michel parameter or p_xi that is not finite; a polarization
            NaN or outside [-1, 1].

        Examples
        --------
        >>> import numpy as np
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> t = Spectrum(physical_param(), "born").templates(np.linspace(0.5, 1.0, 3))
        >>> F_bins, G_bins = t(rho=0.7)
        >>> F_bins.shape, G_bins.shape
        ((2,), (2,))
        """
        if self.cos_edges is None:
            if polarization is not None or p_xi is not None:
                raise TypeError("polarization enters only the table over cos(theta) bins: "
                                "build the templates with cos_edges")
            _, rho_, eta_, _, xi_, xd = self._coefficients(rho, eta, xi, delta, None, None)
            b = self.basis
            return b[0] + rho_ * b[1] + eta_ * b[2], b[3] + xi_ * b[4] + xd * b[5]
        c = self._coefficients(rho, eta, xi, delta, polarization, p_xi)
        # ndarray.dot: the same product as @, with less dispatch on a call this small.
        return np.array(c).dot(self._tables).reshape(self._shape)

    def moments(self, order: int = 2, *, rho: float | None = None, eta: float | None = None,
                xi: float | None = None, delta: float | None = None,
                polarization: float | None = None, p_xi: float | None = None) -> Any:
        """The moments of cos(theta) in each bin: the integrals of cos^k times the density.

        Over each bin and the whole cos(theta) range of the templates
        (from the first to the last of `cos_edges`, or [-1, 1] without
        them), ``m_k = F_bin (c^(k+1) / (k+1)) + s P G_bin (c^(k+2) / (k+2))``
        between its ends, s = -charge: m_0 the events, m_1 / m_0 the mean
        cos(theta) of the bin, m_2 / m_0 - (m_1 / m_0)^2 its variance.

        Parameters
        ----------
        order : int, optional
            The highest k (default 2).
        rho, eta, xi, delta, polarization, p_xi : float, optional
            As for calling the templates (`p_xi` instead of `xi` and
            `polarization`).

        Returns
        -------
        ndarray, shape (order + 1, bins)
            Row k holds m_k.

        Raises
        ------
        ValueError
            Templates whose cos(theta) bins are measured through a response
            matrix (their moments are not those of the true cos(theta));
            an order below 0.
        TypeError, ValueError
            Parameters refused as by the call.

        Examples
        --------
        >>> import numpy as np
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> t = Spectrum(physical_param(), "born").templates(np.linspace(0.5, 1.0, 3))
        >>> m = t.moments(1, polarization=1.0)
        >>> (m[1] / m[0]).round(4)                 # the mean cos(theta): mu- against the spin
        array([-0.0549, -0.2103])
        """
        if self.response is not None and self.response.cos is not None:
            raise ValueError("the templates' cos(theta) bins are measured through a matrix: "
                             "their moments are not those of cos(theta)")
        if isinstance(order, (bool, np.bool_)) or not isinstance(order, numbers.Integral) \
                or order < 0:
            raise ValueError(f"order must be an integer >= 0, got {order!r}")
        lo, hi = (-1.0, 1.0) if self.cos_edges is None else (
            float(self.cos_edges[0]), float(self.cos_edges[-1]))
        c = self._coefficients(rho, eta, xi, delta, polarization, p_xi)
        b = self.basis
        f = c[0] * b[0] + c[1] * b[1] + c[2] * b[2]
        g = c[3] * b[3] + c[4] * b[4] + c[5] * b[5]
        sign = -self.charge
        rows = []
        for k in range(int(order) + 1):
            a = (hi ** (k + 1) - lo ** (k + 1)) / (k + 1)
            d = (hi ** (k + 2) - lo ** (k + 2)) / (k + 2)
            rows.append(f * a + sign * g * d)
        return np.array(rows)
