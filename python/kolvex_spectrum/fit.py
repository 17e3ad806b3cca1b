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
dependency (``pip install kolvex[fit]``); this module asks for it by name when
it is missing.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum import _shifts
from kolvex_spectrum._checks import muon
from kolvex_spectrum._shifts import Shifts

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum
    from kolvex_spectrum._likelihood import ExtendedMichelNLL, MichelNLL, SignSplitNLL
    from kolvex_spectrum._templates import Templates

__all__ = ["MichelModel", "binned_nll", "shifts", "Shifts", "ExtendedMichelNLL", "MichelNLL",
           "SignSplitNLL"]
_COSTS = ("ExtendedMichelNLL", "MichelNLL", "SignSplitNLL")


def __getattr__(name: str) -> Any:
    # The cost classes derive from iminuit's, imported only when asked for.
    if name in _COSTS:
        _iminuit_cost()
        from kolvex_spectrum import _likelihood
        return getattr(_likelihood, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _iminuit_cost() -> Any:
    try:
        from iminuit import cost
    except ImportError:
        raise ImportError("kolvex_spectrum.fit needs iminuit: pip install iminuit "
                          "(or the project's extra: pip install \"kolvex[fit]\")") from None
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
               mask: ArrayLike | None = None, polarization: float = 1.0,
               split: bool = False) -> ExtendedMichelNLL | MichelNLL | SignSplitNLL:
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
    polarization : float, optional
        The polarization at which the expectation of the fitted bins is
        checked, with the templates' own Michel parameters (default 1, as
        `Templates.__call__`), and with `split` where the density's sign is
        taken.
    split : bool, optional
        False (default): iminuit's likelihood, of counts or, for weighted
        events, its scaled Poisson one; the fitted bins must have a positive
        expectation.  True: the sign-split likelihood of events weighted +1
        and -1 (`Spectrum.sample`, `Spectrum.histogram`), right where the
        density is negative: the events of weight +1 and of weight -1 of each
        bin are two Poisson counts, each from templates of its own part of
        the density (the parts split where the density at the templates' own
        parameters and `polarization` changes sign; docs/physics.md states
        the approximation and its size).  Extended only; `n` with the last
        axis of 2.

    Returns
    -------
    ExtendedMichelNLL, MichelNLL or SignSplitNLL
        For ``iminuit.Minuit(cost, rho=..., ...)``.  `ExtendedMichelNLL` and
        `MichelNLL` (``split=False``) are iminuit's `ExtendedBinnedNLL` and
        `BinnedNLL` whose value is +inf where the model is not positive in a
        fitted bin; `SignSplitNLL` (``split=True``) is an `iminuit.cost.Cost`
        of the same parameters and convention (twice the negative
        log-likelihood less the saturated one, +inf likewise) whose
        ``expectations(args)`` gives the two parts.  Its ``mask`` can be
        changed later, and is checked as here.

    Raises
    ------
    ImportError
        iminuit is not installed.
    TypeError
        A mask that is not an array of bool.
    ValueError
        Templates without cos(theta) bins; a histogram or mask of another
        shape; a count or a sum of weights that is not finite, a negative
        count, a variance that is not finite, is negative, or is 0 beside a
        sum of weights that is not; a mask that selects no bin; a fitted bin
        whose expectation at the templates' own parameters is not positive
        (with `split`: a part of a bin); with `split`, sums that are no whole
        numbers of events of weight +1 and -1, events of a sign the density
        does not take in their bin, or ``extended=False``.

    Examples
    --------
    >>> import numpy as np
    >>> from iminuit import Minuit
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> from kolvex_spectrum.fit import binned_nll
    >>> t = Spectrum(physical_param(), "first-order").templates(
    ...     np.linspace(0.3, 1.0, 15), np.linspace(-1, 1, 9), charge=+1)
    >>> expected = 1e6 * t(polarization=-0.9)          # noise-free pseudo-data
    >>> cost = binned_nll(t, expected, polarization=-0.9)
    >>> m = Minuit(cost, norm=1e6, rho=0.7, eta=0.0, delta=0.7, p_xi=-1.0)
    >>> m.fixed["eta"] = True
    >>> bool(m.migrad().valid), round(m.values["rho"], 4), round(m.values["p_xi"], 4)
    (True, 0.75, -0.9)
    >>> cost(1e6, 0.75, 0.0, 0.75, -40.0)               # negative in some bins
    inf
    """
    _iminuit_cost()
    from kolvex_spectrum import _likelihood

    model = MichelModel(templates, extended=extended)
    n = np.array(n, dtype=np.float64)
    shape = templates._shape
    if n.shape not in (shape, shape + (2,)):
        raise ValueError(f"the histogram must have the templates' shape {shape} (or {shape} "
                         f"+ (2,) for sums of weights and of squared weights), not {n.shape}")
    p, _ = muon(polarization, templates.charge)
    if split:
        if not extended:
            raise ValueError("the sign-split likelihood is extended: the numbers of events of "
                             "each sign are fitted, not their shape alone")
        return _likelihood.SignSplitNLL(templates, n, mask, p, model)
    _likelihood.check_counts(n, weighted=n.ndim == 3)
    checked = _likelihood.check_mask(mask, shape)
    reference = templates(polarization=p)
    xe = (templates.edges, templates.cos_edges)
    kind = _likelihood.ExtendedMichelNLL if extended else _likelihood.MichelNLL
    nll = kind(n, xe, model, reference)
    nll.mask = checked
    return nll


def shifts(truth: Spectrum | Sequence[Spectrum], fitted_with: Spectrum, edges: ArrayLike,
           cos_edges: ArrayLike, *,
           mask: ArrayLike | None = None, variable: str = "x", response: Any = None,
           free: Sequence[str] = ("rho", "delta", "p_xi"), polarization: float = 1.0,
           charge: int = -1) -> Shifts:
    """The shifts of the fitted Michel parameters when `truth` is fitted with
    `fitted_with`: what the difference of the two spectra is worth.

    The noise-free expectation of `truth` (its own Michel parameters, the
    polarization and charge given) in the bins of `edges` and `cos_edges` is
    fitted with the extended binned Poisson likelihood over the templates of
    `fitted_with`, in `MichelModel`'s parameters (the normalisation free,
    ``p_xi`` = P xi scaling the whole G, the parameters not in `free` fixed
    at `fitted_with`'s own values), to 10^10 decays in the table: Migrad with
    the likelihood's exact gradient, then Newton steps with its exact Hessian
    until the estimated distance to the minimum (EDM) is at most 1e-12.
    Bins whose true expectation is not positive are not fitted, nor those
    whose expectation at the optimum is not (left out one round at a time,
    until none is).

    Parameters
    ----------
    truth : Spectrum or sequence of Spectrum
        The spectrum of the data, or several whose expectations add (of the
        same Michel parameters): a term changed, say, as the sum of the
        spectrum without it and of the changed term alone.
    fitted_with : Spectrum
        The spectrum of the model.
    edges, cos_edges : array_like
        The bins, as for `Spectrum.templates`.
    mask : array_like of bool, optional
        The bins fitted, shape (x bins, cos(theta) bins); all by default.
    variable, response : optional
        Passed to `Spectrum.templates` for both spectra: the binning
        variable and the detector response (default: x, none).
    free : sequence of str, optional
        The Michel parameters fitted, among ``"rho"``, ``"eta"``,
        ``"delta"`` and ``"p_xi"`` (default rho, delta and P xi; the
        normalisation is always free).
    polarization : float, optional
        The muon polarization P of the data (default 1).
    charge : {-1, +1}, optional
        The muon's charge (default -1).

    Returns
    -------
    Shifts
        A mapping from each name in `free` to fitted less true (for
        ``"p_xi"``, of P xi), with the `fitted_values`, the `true_values`,
        the `mask` of the bins fitted at the end and the final `edm`.

    Raises
    ------
    ImportError
        iminuit is not installed.
    ValueError
        A name in `free` that is not a Michel parameter of the fit, or given
        twice; a mask of another shape or not of bool; what
        `Spectrum.templates` refuses.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> from kolvex_spectrum.fit import shifts
    >>> best = Spectrum(physical_param(), "best", aldp=0.0)
    >>> first = Spectrum(physical_param(), "first-order")
    >>> d = shifts(best, first, np.linspace(0.3, 1.0, 36), np.linspace(-1, 1, 11),
    ...            polarization=-1.0, charge=+1)
    >>> sorted(d), d.edm <= 1e-12
    (['delta', 'p_xi', 'rho'], True)
    >>> print(f"{d['rho']:+.2e}")
    +1.02e-03
    """
    _iminuit_cost()
    return _shifts.shifts(truth, fitted_with, edges, cos_edges, mask=mask, variable=variable,
                          response=response, free=free, polarization=polarization,
                          charge=charge)
