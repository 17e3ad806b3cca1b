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
that of xi = 1), so that P xi is one fitted parameter, unbounded.

With a detector response (`kolvex_spectrum.response`) the templates are the
expected contents of the measured bins; with ``scale=True`` the response's
energy scale is a fitted parameter ``scale``, the folded basis tables then
a Chebyshev series in it (exact to 1e-14 of the total over its limits).
`fisher` gives the covariance the Fisher information of the same model
predicts.  Where the density is negative, ``binned_nll(..., split=True)``
fits the events of weight +1 and -1 of each bin as two Poisson counts;
`shifts` gives what fitting one spectrum with another's templates does to
the Michel parameters.  iminuit is an optional
dependency (``python -m pip install ".[fit]"``); this module asks for it by name when
it is missing.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Mapping, Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum import _shifts
from kolvex_spectrum._checks import muon
from kolvex_spectrum._shifts import Shifts

if TYPE_CHECKING:
    from kolvex_spectrum._likelihood import ExtendedMichelNLL, MichelNLL, SignSplitNLL
    from kolvex_spectrum._spectrum import Spectrum
    from kolvex_spectrum._templates import Templates
    from kolvex_spectrum.response import Fold, Response

#: The model's parameters after the points, in order (``scale`` with ``scale=True``).
PARAMETERS = ("norm", "rho", "eta", "delta", "p_xi", "scale")

__all__ = ["MichelModel", "binned_nll", "fisher", "shifts", "Shifts", "theory_nuisances",
           "ExtendedMichelNLL", "MichelNLL",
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
                          "(or the project's extra, from its checkout: "
                          "python -m pip install \".[fit]\")") from None
    return cost


def _with_response(templates: Templates, response: Response | None) -> Templates:
    """The templates folded with `response` (the templates themselves without one)."""
    if response is None:
        return templates
    if templates.response is not None:
        raise ValueError("the templates are already folded with a response: give the "
                         "response once, to Spectrum.templates or to the model")
    from kolvex_spectrum._templates import Templates
    m_e, m_mu = templates.masses or (None, None)
    return Templates(templates._spectrum, templates.edges, templates.cos_edges,
                     templates.charge, templates._workers, templates.variable, m_e, m_mu,
                     response)


def _scale_fold(templates: Templates, limits: tuple[float, float] | None) -> Fold:
    """The fold of the templates' Gaussian response as a series in the scale."""
    from kolvex_spectrum.response import SCALE_RANGE, Fold, Gaussian
    response = templates.response
    if not isinstance(response, Gaussian):
        raise ValueError("a fitted scale needs a Gaussian response: give response="
                         "kolvex_spectrum.response.Gaussian(...)")
    if limits is None:
        limits = (response.scale * (1 - SCALE_RANGE), response.scale * (1 + SCALE_RANGE))
    lo, hi = (float(v) for v in limits)
    if not (0 < lo < hi and np.isfinite(hi)):
        raise ValueError(f"scale_limits must be two increasing positive numbers, got {limits!r}")
    fold = Fold(templates._spectrum, templates.edges, templates.variable, templates.masses,
                response, (lo, hi), templates.charge, templates._workers)
    fold.build_series()
    return fold


def _cumulative(tables: NDArray[np.float64]) -> NDArray[np.float64]:
    """Tables of shape (k, nx, nc) as their cumulatives (k, nx + 1, nc + 1) from 0."""
    k, nx, nc = tables.shape
    c = np.zeros((k, nx + 1, nc + 1))
    np.cumsum(tables, axis=1, out=c[:, 1:, 1:])
    np.cumsum(c[:, 1:, 1:], axis=2, out=c[:, 1:, 1:])
    return c


def _nuisances(nuisances: Mapping[str, tuple[Any, ...]] | None, taken: Tuple[str, ...],
               shape: Tuple[int, ...]) -> dict[str, tuple[NDArray[np.float64], float, float]]:
    """The nuisance parameters checked: name -> (template, width, value)."""
    out: dict[str, tuple[NDArray[np.float64], float, float]] = {}
    for name, entry in (nuisances or {}).items():
        if not isinstance(name, str) or not name.isidentifier() or name in taken:
            raise ValueError(f"a nuisance parameter needs a name of its own, not {name!r}")
        if not isinstance(entry, tuple) or len(entry) not in (2, 3):
            raise ValueError(f"nuisance {name!r}: give (template, width) or "
                             "(template, width, value)")
        template = np.array(entry[0], dtype=np.float64)
        width, value = float(entry[1]), float(entry[2]) if len(entry) == 3 else 0.0
        if template.shape != shape or not np.all(np.isfinite(template)):
            raise ValueError(f"nuisance {name!r}: the template must be finite, of the "
                             f"templates' shape {shape}, not {template.shape}")
        if not (width > 0 and np.isfinite(width)) or not np.isfinite(value):
            raise ValueError(f"nuisance {name!r}: the width must be positive and finite and "
                             f"the value finite, got {width!r} and {value!r}")
        template.flags.writeable = False
        out[name] = (template, width, value)
    return out


class MichelModel:
    """The expected bin contents of a spectrum in iminuit's binned-model form.

    Called as ``model(xe, norm, rho, eta, delta, p_xi)`` (extended) or
    ``model(xe, rho, eta, delta, p_xi)``, with ``scale`` after them when it
    is fitted and the nuisance parameters last, it returns the cumulative of
    the expected contents at the points `xe` of the templates' edge grid,
    the form iminuit's `ExtendedBinnedNLL` (scaled) and `BinnedNLL`
    (normalised to unity over the histogram) expect.  Expected content of a
    bin: ``norm`` times the integral of the density over it (through the
    response, if any), for Michel parameters rho, eta, delta and
    polarization times xi ``p_xi`` (any finite value).

    Parameters
    ----------
    templates : Templates
        From `Spectrum.templates` with `cos_edges`, in any variable.
    extended : bool, optional
        True (default): with the parameter ``norm`` (events per unit integral
        of the density), for `ExtendedBinnedNLL`; False: normalised, for
        `BinnedNLL`.
    response : kolvex_spectrum.response.Gaussian or Matrix, optional
        A detector response to fold into templates built without one: their
        edges are then the measured bins.
    scale : bool, optional
        Fit the Gaussian response's energy scale as the parameter ``scale``
        (default False), within `scale_limits`.
    scale_limits : (float, float), optional
        The range of the fitted scale, where the folded tables are a series
        in it (default: the response's scale within 1 %); the model gives
        them to iminuit as the parameter's limits.
    nuisances : mapping, optional
        Nuisance parameters, each ``name: (template, width)`` or ``name:
        (template, width, value)``: the parameter adds ``name`` times
        `template` (shape (bins, cos(theta) bins), the change of the
        expected contents per unit of it, in the templates' normalisation,
        so that ``norm`` scales it too) to the bins, and `binned_nll`
        constrains it by a Gaussian of centre `value` (default 0) and
        standard deviation `width`.  `theory_nuisances` gives the templates
        of the order table's pieces.

    Attributes
    ----------
    nuisances : dict
        The nuisance parameters' (template, width, value), by name.

    Raises
    ------
    ValueError
        Templates built without cos(theta) edges; a response given twice;
        ``scale=True`` without a Gaussian response; a nuisance named as
        another parameter, or whose template has another shape or is not
        finite, or whose width is not positive and finite or value not
        finite.

    Notes
    -----
    Minuit's first step of a parameter is 1 % of its starting value unless
    told: for the scale that is a hundred of its errors at 10^6 events, and
    a fit may lose its way.  Set ``m.errors["scale"]`` to about the
    resolution divided by 10 (examples/detector_fit.py).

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

    def __init__(self, templates: Templates, *, extended: bool = True,
                 response: Response | None = None, scale: bool = False,
                 scale_limits: tuple[float, float] | None = None,
                 nuisances: Mapping[str, tuple[Any, ...]] | None = None) -> None:
        if templates.cos_edges is None:
            raise ValueError("the model needs templates over x and cos(theta) bins: "
                             "build them with cos_edges")
        templates = _with_response(templates, response)
        self.templates = templates
        self.extended = extended
        self.scale = bool(scale)
        # The first argument, the points, is iminuit's xe.
        names: Tuple[str, ...] = ("xe", "norm") if extended else ("xe",)
        names += ("rho", "eta", "delta", "p_xi")
        limits: dict[str, Optional[Tuple[float, float]]] = {"norm": (0.0, np.inf)}
        self._fold: Optional[Fold] = None
        if self.scale:
            self._fold = _scale_fold(templates, scale_limits)
            names += ("scale",)
            limits["scale"] = (self._fold.lo, self._fold.hi)
        self.nuisances = _nuisances(nuisances, names, templates._shape)
        names += tuple(self.nuisances)
        self._parameters = {name: limits.get(name) for name in names}
        cos_edges = templates.cos_edges
        assert cos_edges is not None
        self._grid = np.vstack([g.ravel() for g in np.meshgrid(templates.edges, cos_edges,
                                                               indexing="ij")])
        self._checked: Optional[NDArray[np.float64]] = None
        nx, nc = templates._shape
        self._shape = (nx + 1, nc + 1)
        # The cumulative is linear in the tables: the basis tables' cumulatives,
        # formed once, serve every call.
        self._cumulative_tables = _cumulative(templates._tables.reshape(6, nx, nc)).reshape(6, -1)
        w = templates._cos_weights
        self._cos_cumulative = np.concatenate(
            [np.zeros((6, 1)), np.cumsum(np.repeat(w, 3, axis=0), axis=1)], axis=1)
        self._efficiency = templates._efficiency
        k = len(self.nuisances)
        self._nuisance_cumulative = _cumulative(
            np.array([v[0] for v in self.nuisances.values()]).reshape(k, nx, nc)).reshape(
                k, (nx + 1) * (nc + 1))

    def __repr__(self) -> str:
        kind = "extended" if self.extended else "normalised"
        scale = ", scale fitted" if self.scale else ""
        return f"<MichelModel ({kind}{scale}) over {self.templates!r}>"

    def _check(self, xe: NDArray[np.float64]) -> None:
        if xe is self._checked:
            return
        if np.shape(xe) != self._grid.shape or not np.array_equal(xe, self._grid):
            raise ValueError("the model gives the cumulative on the edges of its templates: "
                             "build the cost with templates.edges and templates.cos_edges")
        self._checked = xe

    def _scaled(self, coefficients: NDArray[np.float64], s: float) -> NDArray[np.float64]:
        """The cumulative table at scale s, shape (nx + 1, nc + 1)."""
        assert self._fold is not None
        c, _ = self._fold.series(s)
        along = c - c[:, :1]
        if self._efficiency is None:
            # Separable: the cumulative over x of each basis row times the
            # cumulative of its cos(theta) weights.
            result: NDArray[np.float64] = (coefficients[:, None] * along).T @ \
                self._cos_cumulative
            return result
        bins = np.diff(along, axis=1)
        w = self.templates._cos_weights
        table = np.einsum("k,kx,kc->xc", coefficients, bins, np.repeat(w, 3, axis=0))
        return _cumulative((table * self._efficiency)[None])[0]

    def __call__(self, xe: NDArray[np.float64], *args: float) -> NDArray[np.float64]:
        """The cumulative of the expected contents at the edge grid.

        Parameters
        ----------
        xe : ndarray
            The grid of edges iminuit passes, shape (2, points): the edges
            and cos(theta) edges of the templates in ``meshgrid(...,
            indexing="ij")`` order.
        *args : float
            norm (extended only), rho, eta, delta, p_xi, scale when it is
            fitted, then the nuisance parameters.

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
        k = len(self.nuisances)
        if k:
            theta = np.array(args[-k:])
            args = args[:-k]
        s = 1.0
        if self.scale:
            s, args = args[-1], args[:-1]
        if self.extended:
            norm, rho, eta, delta, p_xi = args
        else:
            norm, (rho, eta, delta, p_xi) = 1.0, args
        coefficients = np.array((1.0, rho, eta, p_xi, p_xi, p_xi * delta))
        if self.scale:
            c = self._scaled(coefficients, s).ravel()
        else:
            c = coefficients.dot(self._cumulative_tables)
        if k:
            c = c + theta.dot(self._nuisance_cumulative)
        scale = norm if self.extended else 1.0 / c[-1]
        result: NDArray[np.float64] = scale * c
        return result


def binned_nll(templates: Templates, n: ArrayLike, *, extended: bool = True,
               mask: ArrayLike | None = None, response: Response | None = None,
               scale: bool = False, scale_limits: tuple[float, float] | None = None,
               polarization: float = 1.0, split: bool = False,
               nuisances: Mapping[str, tuple[Any, ...]] | None = None
               ) -> ExtendedMichelNLL | MichelNLL | SignSplitNLL:
    """iminuit's binned likelihood of a histogram against a spectrum's templates.

    Parameters
    ----------
    templates : Templates
        From `Spectrum.templates` with `cos_edges`: the histogram's bins.
    n : array_like
        The histogram, shape (bins, cos(theta) bins), or with a last axis
        of 2 the sums of weights and of squared weights of weighted events.
    extended : bool, optional
        True (default): `iminuit.cost.ExtendedBinnedNLL`, parameters norm,
        rho, eta, delta, p_xi; False: `iminuit.cost.BinnedNLL`, the shape
        alone, without norm.
    mask : array_like of bool, optional
        The bins fitted (the fiducial region), shape (bins, cos(theta)
        bins); all by default.
    response, scale, scale_limits : optional
        As for `MichelModel`: a detector response to fold in, and whether
        its energy scale is the fitted parameter ``scale``.
    polarization : float, optional
        The polarization at which the expectation of the fitted bins is
        checked, with the templates' own Michel parameters (and the
        response's own scale; default 1, as `Templates.__call__`), and with
        `split` where the density's sign is taken.
    nuisances : mapping, optional
        As for `MichelModel`: nuisance parameters ``name: (template, width)``
        (or with a third item, the constraint's centre), each constrained
        by a Gaussian term ((value - centre) / width)^2 added to the cost;
        not with `split`.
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
        axis of 2; templates in x, without a response.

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
        does not take in their bin, ``extended=False``, templates in
        another variable or with a response; as `MichelModel`.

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

    model = MichelModel(templates, extended=extended, response=response, scale=scale,
                        scale_limits=scale_limits, nuisances=nuisances)
    templates = model.templates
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
        if model.nuisances:
            raise ValueError("the sign-split likelihood takes no nuisance parameters")
        if templates.variable != "x" or templates.response is not None:
            raise ValueError("the sign-split likelihood takes templates in x without a "
                             "response (the sign of the density is taken at x)")
        return _likelihood.SignSplitNLL(templates, n, mask, p, model)
    _likelihood.check_counts(n, weighted=n.ndim == 3)
    checked = _likelihood.check_mask(mask, shape)
    reference = templates(polarization=p) + sum(
        (v[2] * v[0] for v in model.nuisances.values()), np.zeros(shape))
    xe = (templates.edges, templates.cos_edges)
    kind = _likelihood.ExtendedMichelNLL if extended else _likelihood.MichelNLL
    nll = kind(n, xe, model, reference)
    nll.mask = checked
    return nll



def fisher(templates: Templates, n_events: float, *, mask: ArrayLike | None = None,
           free: Tuple[str, ...] = ("norm", "rho", "delta", "p_xi"), polarization: float = 1.0,
           response: Response | None = None, scale_limits: tuple[float, float] | None = None,
           **true_values: float) -> tuple[tuple[str, ...], NDArray[np.float64]]:
    """The covariance of the fitted parameters that the Fisher information predicts.

    For `n_events` decays in the whole table (of which the mask's share is
    fitted), the Poisson information of the masked bins,
    ``I_ab = sum (d mu / d a)(d mu / d b) / mu``, from the basis tables of the
    model that `binned_nll` fits (extended), at the true values; its inverse
    is the covariance an unbiased fit reaches for many events.

    Parameters
    ----------
    templates : Templates
        From `Spectrum.templates` with `cos_edges` (and a response, or give
        `response`).
    n_events : float
        The expected decays in all the bins of the table, > 0.
    mask : array_like of bool, optional
        The bins fitted, shape (bins, cos(theta) bins); all by default.
    free : tuple of str, optional
        The free parameters, among ``norm``, ``rho``, ``eta``, ``delta``,
        ``p_xi`` and (with a Gaussian response) ``scale``.
    polarization : float, optional
        P in [-1, 1] (default 1): the true ``p_xi`` is P xi unless
        ``p_xi`` is given.
    response, scale_limits : optional
        As for `MichelModel`.
    **true_values : float
        The true rho, eta, xi, delta (default the spectrum's), p_xi (any
        finite value), scale (default the response's).

    Returns
    -------
    names : tuple of str
        `free`, the order of the covariance's rows.
    covariance : ndarray, shape (len(free), len(free))

    Raises
    ------
    ValueError
        An unknown name in `free` or `true_values`, ``scale`` without a
        Gaussian response, no bin with a positive expectation, a singular
        information (parameters that the bins cannot tell apart).
    TypeError, ValueError
        Values refused as by calling the templates.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> from kolvex_spectrum.fit import fisher
    >>> t = Spectrum(physical_param(), "born").templates(
    ...     np.linspace(0.3, 1.0, 15), np.linspace(-1, 1, 9), charge=+1)
    >>> names, cov = fisher(t, 1e8, polarization=-0.9)
    >>> names, np.sqrt(np.diag(cov)).round(6).tolist()
    (('norm', 'rho', 'delta', 'p_xi'), [10518.082199, 0.000157, 0.000435, 0.000507])
    """
    from kolvex_spectrum._templates import _michel
    from kolvex_spectrum._checks import muon
    templates = _with_response(templates, response)
    if templates.cos_edges is None:
        raise ValueError("the information needs templates over cos(theta) bins: "
                         "build them with cos_edges")
    names = tuple(free)
    unknown = [p for p in names if p not in PARAMETERS] + [
        k for k in true_values if k not in ("rho", "eta", "xi", "delta", "p_xi", "scale")]
    if unknown or len(set(names)) != len(names):
        raise ValueError(f"unknown or repeated parameters {unknown or list(names)}: free takes "
                         f"{', '.join(PARAMETERS)}; the true values rho, eta, xi, delta, "
                         "p_xi and scale")
    d = dict(zip(("rho", "eta", "xi", "delta"), templates._defaults))
    v = {k: _michel(k, true_values.get(k, d[k])) for k in ("rho", "eta", "xi", "delta")}
    if "p_xi" in true_values:
        p_xi = _michel("p_xi", true_values["p_xi"])
    else:
        p, _ = muon(polarization, templates.charge)
        p_xi = p * v["xi"]
    n_events = _michel("n_events", n_events)
    if not n_events > 0:
        raise ValueError(f"n_events must be positive, got {n_events!r}")
    nx, nc = templates._shape
    use_scale = "scale" in names or "scale" in true_values
    if use_scale:
        fold = _scale_fold(templates, scale_limits)
        s = _michel("scale", true_values.get("scale", templates.response.scale))
        if not fold.lo <= s <= fold.hi:
            raise ValueError(f"the true scale {s!r} lies outside the limits "
                             f"({fold.lo!r}, {fold.hi!r})")
        c, dc = fold.series(s)
        w = np.repeat(templates._cos_weights, 3, axis=0)
        eff = 1.0 if templates._efficiency is None else templates._efficiency
        tables = np.einsum("kx,kc->kxc", np.diff(c, axis=1), w) * eff
        d_tables = np.einsum("kx,kc->kxc", np.diff(dc, axis=1), w) * eff
        tables, d_tables = tables.reshape(6, -1), d_tables.reshape(6, -1)
    else:
        tables, d_tables = templates._tables, None
    rho, eta, delta = v["rho"], v["eta"], v["delta"]
    coefficients = np.array((1.0, rho, eta, p_xi, p_xi, p_xi * delta))
    shape = coefficients @ tables
    norm = n_events / shape.sum()
    mu = norm * shape
    derivative = {
        "norm": shape,
        "rho": norm * tables[1],
        "eta": norm * tables[2],
        "delta": norm * p_xi * tables[5],
        "p_xi": norm * (tables[3] + tables[4] + delta * tables[5]),
    }
    if d_tables is not None:
        derivative["scale"] = norm * (coefficients @ d_tables)
    keep = np.ones(nx * nc, dtype=bool) if mask is None else np.asarray(mask, dtype=bool)
    if keep.shape not in ((nx, nc), (nx * nc,)) and mask is not None:
        raise ValueError(f"mask must have the templates' shape {(nx, nc)}, not {keep.shape}")
    keep = keep.ravel() & (mu > 0)
    if not keep.any():
        raise ValueError("no fitted bin has a positive expectation")
    jac = np.array([derivative[p][keep] for p in names])
    information = (jac / mu[keep]) @ jac.T
    # Singular where the parameters' derivatives are linearly dependent: the
    # correlation form of the information then has an eigenvalue at rounding.
    d = np.sqrt(np.diag(information))
    if not (d > 0).all() or np.linalg.eigvalsh(information / np.outer(d, d))[0] < 1e-12:
        raise ValueError(f"the information of {names} is singular: the bins cannot tell "
                         "those parameters apart")
    covariance: NDArray[np.float64] = np.linalg.inv(information)
    return names, covariance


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


def theory_nuisances(edges: ArrayLike, cos_edges: ArrayLike, *, polarization: float = 1.0,
                     charge: int = -1, variable: str = "x", response: Response | None = None,
                     param: ArrayLike | None = None
                     ) -> dict[str, tuple[NDArray[np.float64], float]]:
    """Templates of the theory's uncertainties, for `MichelModel`'s nuisances.

    Each template is the change of the expected contents of the bins (per
    unit integral of the density, as the templates' tables) when the
    `"best"` spectrum (``aldp`` = 0) has one piece left out or changed, the
    pieces of the order table: so that a nuisance parameter at 1 moves the
    model by that whole piece.  The width given is 1 (the piece's own size)
    for each; choose others as the analysis judges.

    =========================  ==================================================
    ``third_order``            best less the second-order preset: the third-order
                               logarithms ffl3, f3ns, f3ss (the last order
                               included, standing for the first one left out)
    ``pairs``                  the electron pairs fns0 ffs0 fns1 ffs1 fffi f3ns
                               f3ss
    ``aldp``                   aldp from 0 to 1
    ``l_cubed``                L^3 in place of ffl3's (L - 1)^3
    ``massless_first_order``   fff1 in place of ffm1
    =========================  ==================================================

    The tables are fixed at the given polarization and the spectrum's own
    Michel parameters: how a piece would change with the fitted parameters
    is of second order in two small quantities, and left out.

    Parameters
    ----------
    edges, cos_edges : array_like
        The bins, as for `Spectrum.templates`.
    polarization : float, optional
        The muon polarization P (default 1).
    charge : {-1, +1}, optional
        The muon's charge (default -1).
    variable, response : optional
        As for `Spectrum.templates` (default: x, no response).
    param : array_like, optional
        The parameter vector (default `physical_param()`).

    Returns
    -------
    dict
        ``name: (template, 1.0)`` for the five pieces, each template of
        shape (bins, cos(theta) bins), ready for ``nuisances=``.

    Raises
    ------
    ValueError
        What `Spectrum.templates` refuses; a polarization outside [-1, 1]
        or a charge other than -1 and +1.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum.fit import theory_nuisances
    >>> edges, cos_edges = np.linspace(0.36, 0.96, 31), np.linspace(-0.96, 0.96, 33)
    >>> nuisances = theory_nuisances(edges, cos_edges, polarization=-1.0, charge=+1)
    >>> sorted(nuisances)
    ['aldp', 'l_cubed', 'massless_first_order', 'pairs', 'third_order']
    >>> template, width = nuisances["pairs"]
    >>> template.shape, width
    ((30, 32), 1.0)
    """
    from kolvex_spectrum import _theory
    return _theory.theory_nuisances(edges, cos_edges, polarization=polarization, charge=charge,
                                    variable=variable, response=response, param=param)
