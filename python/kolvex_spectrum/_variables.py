"""Bins in the electron's energy or momentum: their x edges for a spectrum.

A histogram of an experiment is binned in the measured energy or momentum
(MeV), not in x = E / W.  The spectrum lives on x0 <= x <= 1, so a bin in
energy or momentum is the x bin between its edges' images under the
package's converters (`x_from_energy`, `x_from_momentum`), each clipped to
[x0, 1]: a bin wholly above the end point (or below the electron's rest
energy) is empty and holds 0, a bin straddling it is integrated up to it.
The masses are those the converters take; they must be the spectrum's, whose
aem2 = (m_e / m_mu)^2 they reproduce to 1e-12 relative, or the edges would
map onto another spectrum's x.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum._checks import edges as _edges
from kolvex_spectrum._checks import muon
from kolvex_spectrum._constants import ELECTRON_MASS, MUON_MASS
from kolvex_spectrum._integrate import integrate
from kolvex_spectrum._kinematics import _masses, x_from_energy, x_from_momentum

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

#: The variables a spectrum's bins may be given in.
VARIABLES = ("x", "energy", "momentum")

#: How far (relative) the masses' (m_e / m_mu)^2 may lie from the spectrum's aem2.
MASS_RATIO_TOLERANCE = 1e-12


def check_variable(variable: object) -> str:
    if not isinstance(variable, str) or variable not in VARIABLES:
        raise ValueError(f'variable must be "x", "energy" or "momentum", got {variable!r}')
    return variable


def no_masses_for_x(variable: str, m_e: float | None, m_mu: float | None) -> None:
    if variable == "x" and (m_e is not None or m_mu is not None):
        raise TypeError('m_e and m_mu convert energies and momenta: they go with '
                        'variable="energy" or "momentum"')


def check_masses(spectrum: Spectrum, m_e: float | None, m_mu: float | None
                 ) -> tuple[float, float]:
    """The masses (the converters' defaults where None), refused where their
    ratio is not the spectrum's."""
    m_e = ELECTRON_MASS if m_e is None else m_e
    m_mu = MUON_MASS if m_mu is None else m_mu
    _masses(m_e, m_mu)                       # checked as the converters check them
    m_e, m_mu = float(m_e), float(m_mu)
    ratio2 = (m_e / m_mu) ** 2
    aem2 = float(spectrum.param[4])
    if not abs(ratio2 - aem2) <= MASS_RATIO_TOLERANCE * abs(aem2):
        raise ValueError(f"the masses m_e = {m_e!r}, m_mu = {m_mu!r} give (m_e / m_mu)^2 = "
                         f"{ratio2!r}, not the spectrum's aem2 = {aem2!r} (to 1e-12 relative): "
                         "pass the masses the spectrum was built with")
    return m_e, m_mu


def edges_array(values: ArrayLike, name: str) -> NDArray[np.float64]:
    """values as 1-D float64 edges, at least two, finite, strictly increasing."""
    e = _edges(values, name)
    if e.size < 2:
        raise ValueError(f"{name} must hold at least two edges, got {e.size}")
    if not np.isfinite(e).all():
        raise ValueError(f"{name} must be finite")
    if not (np.diff(e) > 0).all():
        raise ValueError(f"{name} must be strictly increasing")
    return e


def to_x(values: NDArray[np.float64], variable: str, m_e: float, m_mu: float) -> Any:
    """The x of energies or momenta (x itself for "x"); momenta must be >= 0."""
    if variable == "x":
        return values
    if variable == "energy":
        return np.asarray(x_from_energy(values, m_e=m_e, m_mu=m_mu))
    if (values < 0).any():
        raise ValueError("momentum edges must be >= 0")
    return np.asarray(x_from_momentum(values, m_e=m_e, m_mu=m_mu))


def from_x(x: NDArray[np.float64], variable: str, m_e: float, m_mu: float) -> Any:
    """The energy or momentum of x (x itself for "x"); 0 momentum below x0."""
    from kolvex_spectrum._kinematics import energy_from_x, momentum_from_x
    if variable == "x":
        return x
    if variable == "energy":
        return np.asarray(energy_from_x(x, m_e=m_e, m_mu=m_mu))
    return np.nan_to_num(np.asarray(momentum_from_x(x, m_e=m_e, m_mu=m_mu)), nan=0.0)


class XBins:
    """The x bins of bins in a variable: `edges` (strictly increasing, in
    [x0, 1]) cover the bins `first` to `first + len(edges) - 2` of `n`; the
    others are empty."""

    def __init__(self, spectrum: Spectrum, edges: ArrayLike, variable: str,
                 m_e: float | None, m_mu: float | None, name: str = "edges") -> None:
        variable = check_variable(variable)
        self.variable = variable
        if variable == "x":
            # The integrator's own checks and words: x edges above 1 are refused.
            self.edges = _edges(edges, name)
            self.n = max(self.edges.size - 1, 0)
            self.first = 0
            self.masses = None
            return
        self.masses = check_masses(spectrum, m_e, m_mu)
        given = edges_array(edges, name)
        self.n = given.size - 1
        x0 = float(spectrum.param[7])
        x = np.clip(to_x(given, variable, *self.masses), x0, 1.0)
        # Clipping merges edges at the two ends alone: the bins of positive
        # width are one run of consecutive bins.
        wide = np.flatnonzero(x[1:] > x[:-1])
        if wide.size == 0:
            self.first = 0
            self.edges = np.empty(0)
            return
        self.first = int(wide[0])
        self.edges = np.ascontiguousarray(x[wide[0]:wide[-1] + 2])
        if not (np.diff(self.edges) > 0).all():
            raise ValueError(f"{name} must map onto strictly increasing x: two edges are "
                             "closer than the double precision of x resolves")

    def scatter(self, values: NDArray[np.float64]) -> NDArray[np.float64]:
        """Values over the non-empty bins (first axis) placed among zeros."""
        if self.variable == "x":
            return values
        out = np.zeros((self.n,) + values.shape[1:])
        out[self.first:self.first + values.shape[0]] = values
        return out

    def empty_like(self, cos_bins: int | None) -> NDArray[np.float64]:
        return np.zeros((self.n,) if cos_bins is None else (self.n, cos_bins))


def integrate_variable(spectrum: Spectrum, edges: ArrayLike, cos_edges: ArrayLike | None = None,
                       polarization: float = 1.0, charge: int = -1, *, workers: int = 1,
                       variable: str = "x", m_e: float | None = None,
                       m_mu: float | None = None, response: Any = None) -> Any:
    """Spectrum.integrate over bins in x, energy or momentum, true or measured."""
    if response is not None:
        templates = spectrum.templates(edges, cos_edges, charge=charge, workers=workers,
                                       variable=variable, m_e=m_e, m_mu=m_mu, response=response)
        if cos_edges is None:
            return templates()
        pol, _ = muon(polarization, charge)
        return templates(polarization=pol)
    if check_variable(variable) == "x":
        no_masses_for_x(variable, m_e, m_mu)
        return integrate(spectrum, edges, cos_edges, polarization, charge, workers=workers)
    bins = XBins(spectrum, edges, variable, m_e, m_mu)
    if bins.edges.size:
        result: Any = integrate(spectrum, bins.edges, cos_edges, polarization, charge,
                                workers=workers)
        if cos_edges is None:
            return bins.scatter(result[0]), bins.scatter(result[1])
        return bins.scatter(result)
    # No bin within the spectrum: zeros, the other arguments checked as ever
    # (by a table over the whole x range).
    whole = integrate(spectrum, np.array([spectrum.param[7], 1.0]), cos_edges, polarization,
                      charge, workers=workers)
    if cos_edges is None:
        return bins.empty_like(None), bins.empty_like(None)
    return bins.empty_like(np.shape(whole)[1])
