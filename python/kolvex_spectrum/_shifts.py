"""The shifts of the fitted Michel parameters when one spectrum is fitted with
another: `kolvex_spectrum.fit.shifts`.

The noise-free expectation of the true spectrum, scaled to 10^10 decays in the
table, is fitted by the extended binned Poisson likelihood with the model of
`MichelModel` over the other spectrum's templates (normalisation free, P xi
one parameter scaling the whole G): Migrad with the likelihood's exact
gradient, then Newton steps with its exact Hessian (the linear response)
until the estimated distance to the minimum is below 1e-12 in the cost.  A
fitted bin whose expectation is not positive at the optimum is left out and
the fit repeated, until every fitted bin's is positive.
"""

from __future__ import annotations

from collections.abc import Mapping
from typing import TYPE_CHECKING, Any, Dict, Iterator, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

EVENTS = 1e10
EDM_GOAL = 1e-12
_NAMES = ("norm", "rho", "eta", "delta", "p_xi")
_MICHEL = ("rho", "eta", "delta", "p_xi")
# Below this fraction of a bin's data its Poisson term continues as its
# quadratic there, so that a trial point with a negative expectation has a
# finite cost (such bins are left out at the optimum).
_FLOOR = 1e-3


class Shifts(Mapping[str, float]):
    """The shift of each fitted Michel parameter: fitted less true.

    A read-only mapping from the names of the free parameters (``"rho"``,
    ``"eta"``, ``"delta"``, ``"p_xi"``) to fitted minus true, P xi for
    ``"p_xi"``.

    Attributes
    ----------
    fitted_values : dict
        The fitted parameters, ``norm`` (events per unit integral, for 10^10
        decays in the table) among them.
    true_values : dict
        The true spectrum's rho, eta, delta and P xi.
    mask : ndarray of bool
        The bins fitted at the end: those asked for whose expectations, the
        true one and the model's at the optimum, are positive.
    edm : float
        The estimated distance to the minimum at the end, in the cost (twice
        the negative log-likelihood) at 10^10 decays.
    """

    def __init__(self, shifts: Dict[str, float], values: Dict[str, float],
                 true_values: Dict[str, float], mask: NDArray[np.bool_], edm: float) -> None:
        self._shifts = shifts
        self.fitted_values = values
        self.true_values = true_values
        self.mask = mask
        self.edm = edm

    def __getitem__(self, name: str) -> float:
        return self._shifts[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self._shifts)

    def __len__(self) -> int:
        return len(self._shifts)

    def __repr__(self) -> str:
        inner = ", ".join(f"{k}: {v:+.3e}" for k, v in self._shifts.items())
        return f"Shifts({{{inner}}})"


class _Poisson:
    """Twice the extended Poisson negative log-likelihood of noise-free data less
    that of the saturated model, with its exact gradient and Hessian in (norm,
    rho, eta, delta, p_xi)."""

    def __init__(self, tables: NDArray[np.float64], n: NDArray[np.float64]) -> None:
        self.tables, self.n = tables, n
        self.floor = _FLOOR * n

    def _mu(self, p: Sequence[float] | NDArray[np.float64]) -> Tuple[NDArray[np.float64], NDArray[np.float64],
                                               NDArray[np.float64]]:
        norm, rho, eta, delta, p_xi = p
        coef = np.array((1.0, rho, eta, p_xi, p_xi, p_xi * delta))
        m = coef @ self.tables
        # d m / d (rho, eta, delta, p_xi)
        dm = np.array([self.tables[1], self.tables[2], p_xi * self.tables[5],
                       self.tables[3] + self.tables[4] + delta * self.tables[5]])
        return m, dm, coef

    def terms(self, p: Sequence[float] | NDArray[np.float64]
              ) -> Tuple[float, NDArray[np.float64], NDArray[np.float64]]:
        """The cost, its gradient and its Hessian."""
        norm = p[0]
        m, dm, _ = self._mu(p)
        mu = norm * m
        n, e = self.n, self.floor
        low = mu < e
        safe = np.where(low, e, mu)
        t1 = 1.0 - n / safe            # d term / d mu at mu (or at the floor)
        t2 = n / safe**2
        # The deviance mu - n - n log(mu / n) as n (r - log(1 + r)), r = mu / n - 1:
        # no cancellation between terms of the size of n.
        r = (safe - n) / n
        at = n * (r - np.log1p(r))
        value = np.where(low, at + t1 * (mu - e) + 0.5 * t2 * (mu - e)**2, at)
        d1 = np.where(low, t1 + t2 * (mu - e), t1)
        # d mu / d (norm, rho, eta, delta, p_xi)
        jac = np.vstack([m, norm * dm])
        grad = jac @ d1
        hess = (jac * t2) @ jac.T
        # The one second derivative of mu: norm and the others, and delta with p_xi.
        cross = dm @ d1
        hess[0, 1:] += cross
        hess[1:, 0] += cross
        h_dp = norm * (self.tables[5] @ d1)
        hess[3, 4] += h_dp
        hess[4, 3] += h_dp
        return 2.0 * float(value.sum()), 2.0 * grad, 2.0 * hess


def _fit(cost: _Poisson, start: Dict[str, float], free: Tuple[str, ...]) -> Tuple[
        Dict[str, float], float]:
    from iminuit import Minuit

    index = [_NAMES.index(k) for k in ("norm",) + free]

    def fcn(*p: float) -> float:
        return cost.terms(p)[0]

    def grad(*p: float) -> NDArray[np.float64]:
        return cost.terms(p)[1]

    fcn.errordef = 1.0  # type: ignore[attr-defined]
    m = Minuit(fcn, *(start[k] for k in _NAMES), grad=grad, name=_NAMES)
    m.errors["norm"] = 1e-3 * start["norm"]
    for k in _MICHEL:
        m.fixed[k] = k not in free
        m.errors[k] = 1e-3
    m.strategy = 2
    for _ in range(5):
        m.migrad()
        if m.valid:
            break
    p = np.array([m.values[k] for k in _NAMES])
    # Newton steps on the free parameters: the linear response of the optimum.
    edm = np.inf
    for _ in range(20):
        value, g, h = cost.terms(p)
        g, h = g[index], h[np.ix_(index, index)]
        try:
            step = np.linalg.solve(h, -g)
        except np.linalg.LinAlgError:
            break
        edm = float(-0.5 * g @ step)
        if edm <= EDM_GOAL or edm < 0:
            break
        if edm < 1e-3:
            # Where the cost is quadratic to its rounding: the full step.
            p[index] += step
            continue
        # Halved until the cost does not rise: a step from where the
        # quadratic model does not hold.
        for _ in range(30):
            trial = p.copy()
            trial[index] += step
            if cost.terms(trial)[0] <= value:
                p = trial
                break
            step *= 0.5
        else:
            break
    return dict(zip(_NAMES, (float(v) for v in p))), edm


def shifts(truth: Spectrum | Sequence[Spectrum], fitted_with: Spectrum, edges: ArrayLike,
           cos_edges: ArrayLike, *,
           mask: ArrayLike | None = None, variable: str = "x", response: Any = None,
           free: Sequence[str] = ("rho", "delta", "p_xi"), polarization: float = 1.0,
           charge: int = -1) -> Shifts:
    from kolvex_spectrum._checks import muon

    p, q = muon(polarization, charge)
    free = tuple(free)
    for k in free:
        if k not in _MICHEL:
            raise ValueError(f"free holds {k!r}: the Michel parameters fitted are among "
                             f"{', '.join(_MICHEL)} (the normalisation is always free)")
    if len(set(free)) != len(free):
        raise ValueError(f"free names a parameter twice: {free}")
    extra: Dict[str, Any] = {}
    if variable != "x":
        extra["variable"] = variable
    if response is not None:
        extra["response"] = response
    parts = [truth] if not isinstance(truth, Sequence) else list(truth)
    if not parts:
        raise ValueError("truth holds no spectrum")
    michel = parts[0].param[:4]
    if any(not np.array_equal(s.param[:4], michel) for s in parts):
        raise ValueError("the spectra of truth must have the same Michel parameters")
    model_t = fitted_with.templates(edges, cos_edges, charge=q, **extra)
    data: NDArray[np.float64] = np.asarray(model_t(polarization=p)) * 0.0
    for s in parts:
        data = data + np.asarray(s.templates(edges, cos_edges, charge=q, **extra)(polarization=p))
    shape = data.shape
    if mask is None:
        asked = np.ones(shape, dtype=bool)
    else:
        asked = np.asarray(mask)
        if asked.dtype != np.bool_ or asked.shape != shape:
            raise ValueError(f"mask must be an array of bool of the table's shape {shape}")
    scale = EVENTS / float(np.abs(data).sum())
    n = scale * data
    rho_t, eta_t, xi_t, delta_t = (float(v) for v in michel)
    true_values = {"rho": rho_t, "eta": eta_t, "delta": delta_t, "p_xi": p * xi_t}
    rho, eta, xi, delta = (float(v) for v in fitted_with.param[:4])
    start = {"norm": scale, "rho": rho, "eta": eta, "delta": delta, "p_xi": p * xi}
    tables = model_t._tables
    own = np.asarray(model_t(polarization=p)).ravel()
    fitted = asked.ravel() & (n.ravel() > 0) & (own > 0)
    for _ in range(len(fitted)):
        cost = _Poisson(tables[:, fitted], n.ravel()[fitted])
        values, edm = _fit(cost, start, free)
        coef = np.array((1.0, values["rho"], values["eta"], values["p_xi"], values["p_xi"],
                         values["p_xi"] * values["delta"]))
        mu = values["norm"] * (coef @ tables)
        gone = fitted & ~(mu > 0)
        if not gone.any():
            break
        fitted &= ~gone
        start = values
    result = {k: values[k] - true_values[k] for k in free}
    return Shifts(result, values, true_values, fitted.reshape(shape), edm)
