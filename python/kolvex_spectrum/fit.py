"""Fits of the Michel parameters with iminuit's cost functions.

A histogram of decay electrons in x and cos(theta) is fitted with iminuit's
`BinnedNLL` or `ExtendedBinnedNLL` and a model built on `Spectrum.templates`:
the model returns, as iminuit's binned costs expect, the cumulative of the
expected bin contents at the histogram's edges, here from the templates'
basis tables, so that a call costs one product of a few coefficients with
them.  Histograms of events weighted +1 and -1 (`Spectrum.sample`) enter as
iminuit takes weighted histograms: an extra last axis holding the sums of
weights and of squared weights.

The polarization P and xi enter the density only as the product P xi: the
model scales the whole G with the parameter ``p_xi`` (the corrections' G is
that of xi = 1), so that P xi is one fitted parameter.  iminuit is an optional
dependency (``python -m pip install ".[fit]"``); this module asks for it by name when
it is missing.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Optional, Tuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

if TYPE_CHECKING:
    from kolvex_spectrum._templates import Templates

__all__ = ["MichelModel", "binned_nll"]


def _iminuit_cost() -> Any:
    try:
        from iminuit import cost
    except ImportError:
        raise ImportError("kolvex_spectrum.fit needs iminuit: pip install iminuit "
                          "(or the project's extra, from its checkout: "
                          "python -m pip install \".[fit]\")") from None
    return cost


class MichelModel:
    """The expected bin contents of a spectrum in iminuit's binned-model form.

    Called as ``model(xe, norm, rho, eta, delta, p_xi)`` (extended) or
    ``model(xe, rho, eta, delta, p_xi)``, it returns the cumulative of the
    expected contents at the points `xe` of the templates' edge grid, the
    form iminuit's `ExtendedBinnedNLL` (scaled) and `BinnedNLL` (normalised
    to unity over the histogram) expect.  Expected content of a bin:
    ``norm`` times the integral of the density over it, for Michel
    parameters rho, eta, delta and polarization times xi ``p_xi``.

    Parameters
    ----------
    templates : Templates
        From `Spectrum.templates` with `cos_edges`.
    extended : bool, optional
        True (default): with the parameter ``norm`` (events per unit integral
        of the density), for `ExtendedBinnedNLL`; False: normalised, for
        `BinnedNLL`.

    Raises
    ------
    ValueError
        Templates built without cos(theta) edges.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> from kolvex_spectrum.fit import MichelModel
    >>> t = Spectrum(physical_param(), "born").templates(
    ...     np.linspace(0.5, 1.0, 6), np.linspace(-1, 1, 3), charge=+1)
    >>> model = MichelModel(t)
    >>> from iminuit.util import describe
    >>> describe(model)
    ['xe', 'norm', 'rho', 'eta', 'delta', 'p_xi']
    >>> xe = np.vstack([g.ravel() for g in np.meshgrid(t.edges, t.cos_edges, indexing="ij")])
    >>> cdf = model(xe, 1.0, 0.75, 0.0, 0.75, -0.9).reshape(6, 3)
    >>> bool(np.allclose(np.diff(np.diff(cdf, axis=0), axis=1), t(polarization=-0.9, xi=1.0)))
    True
    """

    def __init__(self, templates: Templates, *, extended: bool = True) -> None:
        if templates.cos_edges is None:
            raise ValueError("the model needs templates over x and cos(theta) bins: "
                             "build them with cos_edges")
        self.templates = templates
        self.extended = extended
        # The first argument, the points, is iminuit's xe.
        names: Tuple[str, ...] = ("xe", "norm") if extended else ("xe",)
        names += ("rho", "eta", "delta", "p_xi")
        self._parameters = {name: (0.0, np.inf) if name == "norm" else None for name in names}
        self._tables = templates._tables
        self._grid = np.vstack([g.ravel() for g in np.meshgrid(templates.edges,
                                                               templates.cos_edges,
                                                               indexing="ij")])
        self._checked: Optional[NDArray[np.float64]] = None
        nx, nc = templates._shape
        self._cumulative = np.zeros((nx + 1, nc + 1))

    def __repr__(self) -> str:
        kind = "extended" if self.extended else "normalised"
        return f"<MichelModel ({kind}) over {self.templates!r}>"

    def _check(self, xe: NDArray[np.float64]) -> None:
        if xe is self._checked:
            return
        if np.shape(xe) != self._grid.shape or not np.array_equal(xe, self._grid):
            raise ValueError("the model gives the cumulative on the edges of its templates: "
                             "build the cost with templates.edges and templates.cos_edges")
        self._checked = xe

    def __call__(self, xe: NDArray[np.float64], *args: float) -> NDArray[np.float64]:
        """The cumulative of the expected contents at the edge grid.

        Parameters
        ----------
        xe : ndarray
            The grid of edges iminuit passes, shape (2, points): the x and
            cos(theta) edges of the templates in ``meshgrid(..., indexing="ij")``
            order.
        *args : float
            norm (extended only), rho, eta, delta, p_xi.

        Returns
        -------
        ndarray
            The cumulative at each point, shape (points,).

        Raises
        ------
        ValueError
            A grid other than the templates' edges.

        Examples
        --------
        >>> import numpy as np
        >>> from kolvex_spectrum import Spectrum, physical_param
        >>> from kolvex_spectrum.fit import MichelModel
        >>> t = Spectrum(physical_param(), "born").templates([0.5, 1.0], [-1.0, 1.0])
        >>> xe = np.array([[0.5, 0.5, 1.0, 1.0], [-1.0, 1.0, -1.0, 1.0]])
        >>> MichelModel(t, extended=False)(xe, 0.75, 0.0, 0.75, 1.0).tolist()
        [0.0, 0.0, 0.0, 1.0]
        """
        self._check(xe)
        if self.extended:
            norm, rho, eta, delta, p_xi = args
        else:
            norm, (rho, eta, delta, p_xi) = 1.0, args
        s = p_xi
        table = np.array((1.0, rho, eta, s, s, s * delta)).dot(self._tables).reshape(
            self._cumulative.shape[0] - 1, -1)
        c = self._cumulative.copy()
        np.cumsum(table, axis=0, out=c[1:, 1:])
        np.cumsum(c[1:, 1:], axis=1, out=c[1:, 1:])
        scale = norm if self.extended else 1.0 / c[-1, -1]
        return (scale * c).ravel()


def binned_nll(templates: Templates, n: ArrayLike, *, extended: bool = True,
               mask: ArrayLike | None = None) -> Any:
    """iminuit's binned likelihood of a histogram against a spectrum's templates.

    Parameters
    ----------
    templates : Templates
        From `Spectrum.templates` with `cos_edges`: the histogram's bins.
    n : array_like
        The histogram, shape (x bins, cos(theta) bins), or with a last axis
        of 2 the sums of weights and of squared weights of weighted events.
    extended : bool, optional
        True (default): `iminuit.cost.ExtendedBinnedNLL`, parameters norm,
        rho, eta, delta, p_xi; False: `iminuit.cost.BinnedNLL`, the shape
        alone, without norm.
    mask : array_like of bool, optional
        The bins fitted (the fiducial region), shape (x bins, cos(theta)
        bins); all by default.

    Returns
    -------
    iminuit.cost.ExtendedBinnedNLL or iminuit.cost.BinnedNLL
        For ``iminuit.Minuit(cost, rho=..., ...)``; its ``mask`` can be
        changed later, as iminuit allows.

    Raises
    ------
    ImportError
        iminuit is not installed.
    ValueError
        Templates without cos(theta) bins; a histogram or mask of another
        shape.

    Examples
    --------
    >>> import numpy as np
    >>> from iminuit import Minuit
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> from kolvex_spectrum.fit import binned_nll
    >>> t = Spectrum(physical_param(), "first-order").templates(
    ...     np.linspace(0.3, 1.0, 15), np.linspace(-1, 1, 9), charge=+1)
    >>> expected = 1e6 * t(polarization=-0.9)          # noise-free pseudo-data
    >>> m = Minuit(binned_nll(t, expected), norm=1e6, rho=0.7, eta=0.0, delta=0.7, p_xi=-1.0)
    >>> m.fixed["eta"] = True
    >>> bool(m.migrad().valid), round(m.values["rho"], 4), round(m.values["p_xi"], 4)
    (True, 0.75, -0.9)
    """
    cost = _iminuit_cost()
    model = MichelModel(templates, extended=extended)
    n = np.asarray(n, dtype=np.float64)
    shape = templates._shape
    if n.shape not in (shape, shape + (2,)):
        raise ValueError(f"the histogram must have the templates' shape {shape} (or {shape} "
                         f"+ (2,) for sums of weights and of squared weights), not {n.shape}")
    xe = (templates.edges, templates.cos_edges)
    nll = (cost.ExtendedBinnedNLL if extended else cost.BinnedNLL)(n, xe, model)
    if mask is not None:
        mask = np.asarray(mask, dtype=bool)
        if mask.shape != shape:
            raise ValueError(f"mask must have the templates' shape {shape}, not {mask.shape}")
        nll.mask = mask
    return nll
