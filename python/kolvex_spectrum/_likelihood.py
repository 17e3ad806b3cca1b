"""The binned likelihoods of `kolvex_spectrum.fit`: iminuit's, guarded, and the
sign-split one for events of weight +1 and -1.

iminuit's binned costs take the logarithm of an expectation that is not
positive as 0, so that a model negative in a fitted bin lowers the cost
without bound.  Here such a point of the parameters costs +inf (Migrad steps
back from it), and the inputs are checked once: the counts, the variances, the
mask (also when assigned later) and the expectation of the fitted bins at the
templates' own parameters.  Imported by `kolvex_spectrum.fit` only once
iminuit is there.
"""

from __future__ import annotations

import math
from typing import Any, Dict, Optional, Sequence, Tuple

import numpy as np
from iminuit import cost
from numpy.typing import NDArray

from kolvex_spectrum import _signsplit


def check_mask(mask: object, shape: Tuple[int, ...]) -> Optional[NDArray[np.bool_]]:
    """The mask as a boolean array of the histogram's shape, or None."""
    if mask is None:
        return None
    m = np.asarray(mask)
    if m.dtype != np.bool_:
        raise TypeError(f"mask must be an array of bool (the bins fitted), not of {m.dtype}")
    if m.shape != shape:
        raise ValueError(f"mask must have the templates' shape {shape}, not {m.shape}")
    if not m.any():
        raise ValueError("mask selects no bin")
    return m.copy()


def check_counts(n: NDArray[np.float64], weighted: bool) -> None:
    """Refuse counts and variances that no histogram holds."""
    values = n[..., 0] if weighted else n
    if not np.all(np.isfinite(values)):
        raise ValueError("the histogram holds a value that is not finite")
    if not weighted:
        if np.any(values < 0):
            raise ValueError("the histogram holds a negative count (events weighted "
                             "+1 and -1 go in with a last axis of sums of weights and of "
                             "squared weights)")
        return
    variances = n[..., 1]
    if not np.all(np.isfinite(variances)):
        raise ValueError("the histogram holds a variance that is not finite")
    # An empty bin holds 0 and 0; a variance of 0 beside a sum that is not 0,
    # or below 0, is no histogram's.
    if np.any(variances < 0) or np.any((variances == 0) & (values != 0)):
        raise ValueError("the histogram holds a variance that is not positive where its "
                         "sum of weights is not 0")


def signed_counts(n: NDArray[np.float64]) -> Tuple[NDArray[np.float64], NDArray[np.float64]]:
    """The numbers of events of weight +1 and -1 in each bin, from the sums of
    weights and of squared weights."""
    if n.shape[-1:] != (2,):
        raise ValueError("the sign-split likelihood takes the sums of weights and of squared "
                         "weights of each bin (a last axis of 2)")
    check_counts(n, weighted=True)
    plus = 0.5 * (n[..., 1] + n[..., 0])
    minus = 0.5 * (n[..., 1] - n[..., 0])
    if np.any(plus < 0) or np.any(minus < 0) or np.any(plus != np.round(plus)) \
            or np.any(minus != np.round(minus)):
        raise ValueError("the sign-split likelihood needs events of weight +1 and -1: the "
                         "sums of weights and of squared weights give no whole numbers of "
                         "them")
    return plus, minus


def _refuse_region(reference: NDArray[np.float64], mask: Optional[NDArray[np.bool_]]) -> None:
    fitted = reference if mask is None else reference[mask]
    bad = int(np.count_nonzero(~(fitted > 0)))
    if bad:
        raise ValueError(f"the expectation at the templates' own parameters is not positive in "
                         f"{bad} fitted bins: leave them out with mask, or fit with "
                         f"split=True (events weighted +1 and -1)")


class _Guarded:
    """+inf for an expectation that is not positive in a fitted bin; the mask
    checked when assigned; the Gaussian constraints of the nuisance
    parameters (the last arguments) added."""

    _shape: Tuple[int, ...]
    _reference: NDArray[np.float64]
    _centres: NDArray[np.float64]
    _widths: NDArray[np.float64]

    def _guard(self, reference: NDArray[np.float64], model: Any) -> None:
        self._shape = reference.shape
        self._reference = reference
        values = list(model.nuisances.values())
        self._centres = np.array([v[2] for v in values])
        self._widths = np.array([v[1] for v in values])

    @property
    def mask(self) -> Optional[NDArray[np.bool_]]:
        return self._mask  # type: ignore[attr-defined,no-any-return]

    @mask.setter
    def mask(self, mask: object) -> None:
        m = check_mask(mask, self._shape)
        _refuse_region(self._reference, m)
        cost.MaskedCost.mask.fset(self, m)  # type: ignore[attr-defined]

    _held: Optional[Tuple[Sequence[float], NDArray[np.float64]]] = None

    def _pred(self, args: Sequence[float]) -> NDArray[np.float64]:
        # The expectation _value has just checked, not computed again.
        held = self._held
        if held is not None and held[0] is args:
            return held[1]
        return super()._pred(args)  # type: ignore[misc,no-any-return]

    def _value(self, args: Sequence[float]) -> float:
        with np.errstate(all="ignore"):
            mu = self._pred(args)
            m = self._mask  # type: ignore[attr-defined]
            fitted = mu if m is None else mu[m]
            if not np.all(fitted > 0) or not np.all(np.isfinite(fitted)):
                return math.inf
            self._held = (args, mu)
            try:
                value = float(super()._value(args))  # type: ignore[misc]
            finally:
                self._held = None
        k = self._centres.size
        if k:
            value += float(np.sum(((np.asarray(args[-k:]) - self._centres) / self._widths)**2))
        return value


class ExtendedMichelNLL(_Guarded, cost.ExtendedBinnedNLL):  # type: ignore[misc]
    """iminuit's `ExtendedBinnedNLL` over a `MichelModel`, +inf where the model
    is not positive in a fitted bin, with the Gaussian constraints of its
    nuisance parameters."""

    def __init__(self, n: NDArray[np.float64], xe: Any, model: Any,
                 reference: NDArray[np.float64]) -> None:
        self._guard(reference, model)
        cost.ExtendedBinnedNLL.__init__(self, n, xe, model)


class MichelNLL(_Guarded, cost.BinnedNLL):  # type: ignore[misc]
    """iminuit's `BinnedNLL` over a `MichelModel`, +inf where the model is not
    positive in a fitted bin, with the Gaussian constraints of its nuisance
    parameters."""

    def __init__(self, n: NDArray[np.float64], xe: Any, model: Any,
                 reference: NDArray[np.float64]) -> None:
        self._guard(reference, model)
        cost.BinnedNLL.__init__(self, n, xe, model)


class SignSplitNLL(cost.Cost):  # type: ignore[misc]
    """The extended binned likelihood of events weighted +1 and -1.

    The events of weight +1 and of weight -1 of each bin are two Poisson
    counts, of means ``norm`` times the bin's integrals of the positive and of
    the negative part of the density (`kolvex_spectrum._signsplit` computes
    them as the boundary moves).  The cost is iminuit's convention: twice the
    negative log-likelihood less that of the saturated model, +inf where a
    fitted part holding events expects none or a part is negative; ``mask``
    selects the bins, as for iminuit's costs.
    """

    def __init__(self, templates: Any, n: NDArray[np.float64], mask: object,
                 polarization: float, model: Any) -> None:
        self._shape = templates._shape
        self._plus, self._minus = signed_counts(n)
        self._parts = _signsplit.SignParts(templates, polarization)
        coef = _signsplit.reference_coefficients(templates, polarization)
        self._reference = self._parts(coef)
        names = model._parameters
        parameters: Dict[str, Optional[Tuple[float, float]]] = {
            k: v for k, v in names.items() if k != "xe"}
        self._mask: Optional[NDArray[np.bool_]] = None
        cost.Cost.__init__(self, parameters, 0)
        self.mask = mask

    @property
    def mask(self) -> Optional[NDArray[np.bool_]]:
        """The bins fitted, shape (x bins, cos(theta) bins), or None (all)."""
        return self._mask

    @mask.setter
    def mask(self, mask: object) -> None:
        m = check_mask(mask, self._shape)
        sel = np.ones(self._shape, dtype=bool) if m is None else m
        n = np.concatenate([self._plus[sel], self._minus[sel]])
        ref = np.concatenate([self._reference[0][sel], self._reference[1][sel]])
        bad = int(np.count_nonzero((n > 0) & ~(ref > 0)))
        if bad:
            raise ValueError(f"{bad} fitted bins hold events of a sign whose expectation at the "
                             f"templates' own parameters is not positive there: build the "
                             f"templates nearer to the data, or leave the bins out with mask")
        if not np.any(ref > 0):
            raise ValueError("the expectation at the templates' own parameters is not positive "
                             "in any fitted bin")
        self._mask, self._sel, self._n = m, sel, n
        held = n > 0
        self._held = held
        self._n_log_n = float(np.sum(n[held] * np.log(n[held])) - n.sum())

    def expectations(self, args: Sequence[float]) -> Tuple[NDArray[np.float64],
                                                           NDArray[np.float64]]:
        """The expected events of weight +1 and of weight -1 of every bin at the
        parameters `args` (norm, rho, eta, delta, p_xi)."""
        norm, rho, eta, delta, p_xi = args
        plus, minus = self._parts(np.array((1.0, rho, eta, p_xi, p_xi, p_xi * delta)))
        return norm * plus, norm * minus

    def frozen_rows_changing(self, args: Sequence[float]) -> int:
        """How many x rows kept in one part (those more than three bins from
        where the density changes sign at the templates' own parameters) see
        it change sign at `args`: 0 where the likelihood is exact."""
        norm, rho, eta, delta, p_xi = args
        return self._parts.frozen_rows_changing(
            np.array((1.0, rho, eta, p_xi, p_xi, p_xi * delta)))

    def _value(self, args: Sequence[float]) -> float:
        with np.errstate(all="ignore"):
            plus, minus = self.expectations(args)
            mu = np.concatenate([plus[self._sel], minus[self._sel]])
            if not (np.all(mu >= 0) and np.all(mu[self._held] > 0) and np.all(np.isfinite(mu))):
                return math.inf
            n = self._n[self._held]
            return float(2.0 * (mu.sum() - np.sum(n * np.log(mu[self._held])) + self._n_log_n))

    def _grad(self, args: Sequence[float]) -> NDArray[np.float64]:
        raise NotImplementedError  # pragma: no cover  (has_grad is False)

    def _has_grad(self) -> bool:
        return False

    def _ndata(self) -> int:
        return 2 * int(np.count_nonzero(self._sel))
