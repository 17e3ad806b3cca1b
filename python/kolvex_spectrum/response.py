"""The detector's response: expected contents of measured bins.

A detector measures an electron's energy or momentum (or x) as v, not its
true value t.  `Gaussian` is a resolution and an energy scale: v = scale (1 +
sigma z) t with ``relative=True``, v = scale t + sigma z otherwise, z a
standard normal variable; `Matrix` is a response the experiment measured,
the probabilities of each true bin to land in each measured bin.  Either
may carry an efficiency per measured bin and a response over cos(theta) (a
`Matrix` over cos(theta) bins; without it cos(theta) passes through).
`Spectrum.templates(..., response=)` and `Spectrum.integrate(..., response=)`
then give the expected contents of the measured bins.

Method of the Gaussian fold.  A measured bin [e1, e2) holds, for each basis
density f of the templates, the integral over the true x of f(x) times the
probability P(e1 <= v < e2 | t(x)) = Phi(z2) - Phi(z1) of landing in it
(Phi the normal distribution function, z = (e / (scale t) - 1) / sigma or
(e - scale t) / sigma).  It is the difference of C(e2) - C(e1), C(e) the
integral of f times Phi at e.  Phi is 0 or 1 in double precision farther
than 9 standard deviations (Phi(-9) = 1.1e-19) from an edge: there C takes
the integrator's bin integrals of f (kolvex::integrate, 1e-12 of each bin),
and inside, where the kernel moves, a 16-point Gauss-Legendre rule on
panels one standard deviation wide, cut at x = 1/2 and halved geometrically
down to 2^-36 toward x0, the threshold of the first order's mass terms, that
of the soft pairs and the end point, where the densities carry square-root
thresholds and logarithms; the last 2^-36 next to each is the integrator's
integral (there the formulas' values are rounding noise, which a rule's
nodes would pick up).  The result equals an
independent adaptive quadrature in p to below 1e-13 of the table's total
(tests/physics/test_detector.py holds it to 1e-9); a flat weight inside each of
fine true bins would not reach that, and biases a fit of the scale.

For a fitted scale the edges' C are Chebyshev series in the scale over its
limits (a degree doubled until its last coefficients are below 1e-14 of the
total), so that a call costs one product of a few dozen coefficients.
"""

from __future__ import annotations

import math
import numbers
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum
    from kolvex_spectrum._templates import Templates

__all__ = ["Gaussian", "Matrix"]

FloatArray = NDArray[np.float64]

#: Standard deviations beyond which the normal distribution function is 0 or 1.
_Z_FLAT = 9.0
#: Gauss-Legendre points per panel, and panels per standard deviation.
_NODES, _WEIGHTS = np.polynomial.legendre.leggauss(16)
#: How near a singular point the panels are halved: the piece left the integrator's.
_END_PIECE = 2.0 ** -36
#: The Chebyshev series in the scale: first degree, largest, and tail.
_CHEB_FIRST, _CHEB_MAX, _CHEB_TAIL = 32, 1024, 1e-14
#: The relative width of the default limits of a fitted scale.
SCALE_RANGE = 0.01

_erfc = np.frompyfunc(math.erfc, 1, 1)


def _phi(z: FloatArray) -> FloatArray:
    """The normal distribution function, 0.5 erfc(-z / sqrt(2)), from libm's erfc."""
    return 0.5 * np.asarray(_erfc(-z * (1 / math.sqrt(2))), dtype=np.float64)


def _positive(name: str, value: object) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    v = float(value)
    if not (v > 0 and math.isfinite(v)):
        raise ValueError(f"{name} must be positive and finite, got {v!r}")
    return v


def _check_response(response: object) -> None:
    if not isinstance(response, Response):
        raise TypeError("response must be a kolvex_spectrum.response.Gaussian or Matrix, "
                        f"not {type(response).__name__}")


class Response:
    """What the responses share: an efficiency and a response over cos(theta)."""

    efficiency: FloatArray | None
    cos: Matrix | None

    def __init__(self, efficiency: ArrayLike | None, cos: Matrix | None) -> None:
        if efficiency is not None:
            eff = np.array(efficiency, dtype=np.float64)
            if eff.ndim not in (1, 2) or not (np.isfinite(eff) & (eff >= 0)).all():
                raise ValueError("efficiency must be finite numbers >= 0 per measured bin, of "
                                 "shape (bins,) or (bins, cos(theta) bins)")
            eff.flags.writeable = False
            efficiency = eff
        self.efficiency = efficiency
        if cos is not None:
            if not isinstance(cos, Matrix):
                raise TypeError(f"cos must be a Matrix over cos(theta) bins, not "
                                f"{type(cos).__name__}")
            if cos.efficiency is not None or cos.cos is not None:
                raise ValueError("the cos(theta) matrix carries no efficiency or cos of its own")
            if not (cos.true_edges[0] >= -1.0 and cos.true_edges[-1] <= 1.0):
                raise ValueError("the cos(theta) matrix's true edges must lie within [-1, 1]")
        self.cos = cos

    def _efficiency(self, bins: int, cos_bins: int | None) -> FloatArray | None:
        """The efficiency broadcast to the table's shape, checked against it."""
        eff = self.efficiency
        if eff is None:
            return None
        if cos_bins is None:
            if eff.shape != (bins,):
                raise ValueError(f"efficiency must have shape ({bins},) for templates without "
                                 f"cos(theta) bins, not {eff.shape}")
            return eff
        if eff.shape == (bins,):
            return np.repeat(eff[:, None], cos_bins, axis=1)
        if eff.shape != (bins, cos_bins):
            raise ValueError(f"efficiency must have shape ({bins},) or ({bins}, {cos_bins}), "
                             f"not {eff.shape}")
        return eff

    def _fold_basis(self, templates: Templates, spectrum: Spectrum, edges: ArrayLike,
                    charge: int, workers: int) -> FloatArray:
        raise NotImplementedError


class Matrix(Response):
    """A measured response: the probabilities of true bins to land in measured bins.

    Parameters
    ----------
    true_edges : array_like, shape (n + 1,)
        The true bins, strictly increasing, in the templates' variable (x,
        energy or momentum; cos(theta) for a matrix over cos(theta)).
    matrix : array_like, shape (n, m)
        ``matrix[i, j]``: the probability that an event of true bin i is
        measured in bin j of the m measured bins (a row may sum to less
        than 1: the events lost).
    efficiency : array_like, optional
        A factor per measured bin, shape (m,) or (m, cos(theta) bins).
    cos : Matrix, optional
        The response over cos(theta); without it cos(theta) passes through.

    Raises
    ------
    ValueError
        Edges that are not strictly increasing and finite, a matrix of
        another shape or with entries that are not finite and >= 0.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> from kolvex_spectrum.response import Matrix
    >>> s = Spectrum(physical_param(), "born")
    >>> r = Matrix([0.5, 0.75, 1.0], [[0.9, 0.1], [0.1, 0.9]])
    >>> F_bins, G_bins = s.integrate([0.5, 0.75, 1.0], response=r)
    >>> bool(np.allclose(F_bins, s.integrate([0.5, 0.75, 1.0])[0] @ r.matrix))
    True
    """

    def __init__(self, true_edges: ArrayLike, matrix: ArrayLike, *,
                 efficiency: ArrayLike | None = None, cos: Matrix | None = None) -> None:
        from kolvex_spectrum._variables import edges_array
        self.true_edges = edges_array(true_edges, "true_edges")
        self.true_edges.flags.writeable = False
        m = np.array(matrix, dtype=np.float64)
        n = self.true_edges.size - 1
        if m.ndim != 2 or m.shape[0] != n:
            raise ValueError(f"matrix must have shape ({n}, measured bins) for {n} true bins, "
                             f"not {m.shape}")
        if not (np.isfinite(m) & (m >= 0)).all():
            raise ValueError("matrix must hold finite probabilities >= 0")
        m.flags.writeable = False
        self.matrix = m
        super().__init__(efficiency, cos)

    def __repr__(self) -> str:
        n, m = self.matrix.shape
        return f"<Matrix: {n} true bins to {m} measured bins>"

    def _check_measured(self, edges: ArrayLike, name: str) -> None:
        n = np.size(edges) - 1
        if n != self.matrix.shape[1]:
            raise ValueError(f"{name} must give the matrix's {self.matrix.shape[1]} measured "
                             f"bins, not {n}")

    def _fold_basis(self, templates: Templates, spectrum: Spectrum, edges: ArrayLike,
                    charge: int, workers: int) -> FloatArray:
        from kolvex_spectrum._templates import basis_integrals
        from kolvex_spectrum._variables import XBins
        self._check_measured(edges, "edges")
        m_e, m_mu = templates.masses or (None, None)
        bins = XBins(spectrum, self.true_edges, templates.variable, m_e, m_mu, "true_edges")
        true = bins.scatter(basis_integrals(spectrum, bins.edges, charge, workers).T).T \
            if bins.edges.size else np.zeros((6, bins.n))
        result: FloatArray = true @ self.matrix
        return result


class Gaussian(Response):
    """A Gaussian resolution and an energy scale, folded exactly.

    The measured value of a true t (the templates' variable) is
    ``scale * (1 + sigma * z) * t`` (``relative=True``) or
    ``scale * t + sigma * z``, z standard normal.

    Parameters
    ----------
    sigma : float
        The resolution: relative (below 0.1), or in the variable's unit.
    relative : bool, optional
        Whether sigma is relative to the true value (default True).
    scale : float, optional
        The energy (momentum) scale, default 1; a fit may free it
        (`kolvex_spectrum.fit.MichelModel` with ``scale=True``).
    efficiency : array_like, optional
        A factor per measured bin, shape (bins,) or (bins, cos(theta) bins).
    cos : Matrix, optional
        The response over cos(theta); without it cos(theta) passes through.

    Raises
    ------
    TypeError
        sigma or scale not a real number.
    ValueError
        sigma or scale not positive and finite, a relative sigma of 0.1 or
        more.

    Notes
    -----
    Each basis table's measured bin is the integral of the basis density
    times the probability of landing in the bin, to the integrator's
    tolerance: the module's description gives the method.

    Examples
    --------
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, physical_param
    >>> from kolvex_spectrum.response import Gaussian
    >>> s = Spectrum(physical_param(), "born")
    >>> p = np.linspace(40.0, 56.0, 5)              # MeV/c, beyond the end point
    >>> true = s.integrate(p, variable="momentum")[0]
    >>> measured = s.integrate(p, variable="momentum", response=Gaussian(1e-2))[0]
    >>> true.round(4), measured.round(4)
    (array([0.0674, 0.0722, 0.075 , 0.0157]), array([0.0674, 0.0722, 0.0747, 0.0158]))
    """

    def __init__(self, sigma: float, *, relative: bool = True, scale: float = 1.0,
                 efficiency: ArrayLike | None = None, cos: Matrix | None = None) -> None:
        self.sigma = _positive("sigma", sigma)
        self.relative = bool(relative)
        if self.relative and not self.sigma < 0.1:
            raise ValueError(f"a relative sigma must be below 0.1, got {self.sigma!r}")
        self.scale = _positive("scale", scale)
        super().__init__(efficiency, cos)

    def __repr__(self) -> str:
        kind = "relative" if self.relative else "absolute"
        return f"<Gaussian: sigma {self.sigma!r} ({kind}), scale {self.scale!r}>"

    def _fold_basis(self, templates: Templates, spectrum: Spectrum, edges: ArrayLike,
                    charge: int, workers: int) -> FloatArray:
        fold = Fold(spectrum, edges, templates.variable, templates.masses, self,
                    (self.scale, self.scale), charge, workers)
        result: FloatArray = np.diff(fold.cumulative_at(self.scale), axis=1)
        return result


class Fold:
    """The integrals C(e) of the six basis densities times Phi at each measured
    edge e, for a Gaussian response at any scale in [lo, hi]."""

    def __init__(self, spectrum: Spectrum, edges: ArrayLike, variable: str,
                 masses: tuple[float, float] | None, gaussian: Gaussian,
                 scales: tuple[float, float], charge: int, workers: int) -> None:
        from kolvex_spectrum._templates import basis_integrals, basis_values
        from kolvex_spectrum._variables import edges_array, from_x, to_x
        e = edges_array(edges, "edges")
        self.edges = e
        self.gaussian = gaussian
        self.lo, self.hi = scales
        m_e, m_mu = masses or (0.0, 0.0)
        x0 = float(spectrum.param[7])
        t_of = (lambda x: from_x(x, variable, m_e, m_mu))
        t_end = float(t_of(np.array(1.0)))
        t_start = float(t_of(np.array(x0)))
        sigma, z = gaussian.sigma, _Z_FLAT
        self.relative = gaussian.relative
        # Each edge's true range where its kernel moves, over every scale.
        if self.relative:
            t_lo = e / (self.hi * (1 + z * sigma))
            t_hi = e / (self.lo * (1 - z * sigma))
        else:
            t_lo = np.minimum((e - z * sigma) / self.hi, (e - z * sigma) / self.lo)
            t_hi = np.maximum((e + z * sigma) / self.lo, (e + z * sigma) / self.hi)
        # Where the range lies wholly below the spectrum, the kernel is 0 at
        # every true value (C = 0); wholly above, 1 (C = the total).
        below = t_hi <= t_start
        above = t_lo >= t_end
        if self.relative:
            below |= e <= 0
        moving = ~(below | above)

        def x_of(t: FloatArray) -> FloatArray:
            tt = np.clip(t, max(t_start, 0.0), t_end)
            return np.clip(np.asarray(to_x(tt, variable, m_e, m_mu), dtype=np.float64), x0, 1.0)

        # Merge the moving ranges into intervals [a, b] of x.
        intervals: list[list[float]] = []
        owner = np.full(e.size, -1)
        for j in np.flatnonzero(moving):
            a, b = float(x_of(np.array(t_lo[j]))), float(x_of(np.array(t_hi[j])))
            if intervals and a <= intervals[-1][1]:
                intervals[-1][1] = max(intervals[-1][1], b)
            else:
                intervals.append([a, b])
            owner[j] = len(intervals) - 1
        # The pieces of [x0, 1]: flat ones between the intervals, integrated
        # exactly; the intervals by the panels' rule.
        cuts = [x0]
        for a, b in intervals:
            cuts += [a, b]
        cuts.append(1.0)
        cuts_arr = np.array(cuts)
        pieces = np.flatnonzero(cuts_arr[1:] > cuts_arr[:-1])
        exact = np.zeros((6, len(cuts) - 1))
        if pieces.size:
            keep = np.concatenate([cuts_arr[pieces], [cuts_arr[pieces[-1] + 1]]])
            exact[:, pieces] = basis_integrals(spectrum, keep, charge, workers)
        self.total = exact.sum(axis=1)
        # C below interval m: the pieces before it (piece 2 m + 1 is interval m).
        before = np.concatenate([np.zeros((6, 1)), np.cumsum(exact, axis=1)], axis=1)
        aem2 = float(spectrum.param[4])
        aem = math.sqrt(aem2)
        xm = 2 * aem / (1 + aem2)
        # The threshold of the soft pairs, as their terms form it: they vanish above.
        xxp = (1 - 4 * aem + 5 * aem2) / (1 - 2 * aem) / (1 + aem2)
        singular = sorted({x0, xm, xxp, 1.0})
        self._items = []
        for m, (a, b) in enumerate(intervals):
            x, w, ends = _panels(a, b, t_of, x_of, self.relative, sigma, self.hi, singular)
            wf = basis_values(spectrum, x, workers) * w if x.size else np.zeros((6, 0))
            # A piece next to a singular point enters as one point: its integral
            # at its middle's true value (the kernel moves by far less than
            # rounding over 2^-36 in x).
            if ends:
                mids = np.array([0.5 * (u + v) for u, v in ends])
                pieces_exact = np.concatenate(
                    [basis_integrals(spectrum, [u, v], charge, workers) for u, v in ends], axis=1)
                x = np.concatenate([x, mids])
                wf = np.concatenate([wf, pieces_exact], axis=1)
                order = np.argsort(x, kind="stable")
                x, wf = x[order], wf[:, order]
            t = np.asarray(t_of(x), dtype=np.float64)
            cum = np.concatenate([np.zeros((6, 1)), np.cumsum(wf, axis=1)], axis=1)
            self._items.append((t, wf, cum, before[:, 2 * m + 1]))
        self._owner = owner
        self._below, self._above = below, above
        self._t_lo, self._t_hi = t_lo, t_hi
        self._series: FloatArray | None = None

    def _direct(self, s: float) -> FloatArray:
        """C at scale s at every edge, shape (6, edges)."""
        out = np.zeros((6, self.edges.size))
        out[:, self._above] = self.total[:, None]
        sigma = self.gaussian.sigma
        for j in np.flatnonzero(self._owner >= 0):
            t, wf, cum, before = self._items[self._owner[j]]
            i0, i1 = np.searchsorted(t, (self._t_lo[j], self._t_hi[j]))
            tt = t[i0:i1]
            e = self.edges[j]
            z = (e / (s * tt) - 1) / sigma if self.relative else (e - s * tt) / sigma
            out[:, j] = before + cum[:, i0] + wf[:, i0:i1] @ _phi(z)
        return out

    def cumulative_at(self, s: float) -> FloatArray:
        """C at scale s, exactly (by the fold) or from the series once built."""
        if self._series is None or self.lo == self.hi:
            return self._direct(s)
        return self.series(s)[0]

    def build_series(self) -> None:
        """The Chebyshev series of C in the scale over [lo, hi]."""
        mid, half = 0.5 * (self.lo + self.hi), 0.5 * (self.hi - self.lo)
        size = float(np.abs(self.total).sum())
        n = _CHEB_FIRST
        while True:
            k = np.arange(n)
            nodes = mid + half * np.cos(np.pi * (k + 0.5) / n)
            values = np.array([self._direct(float(s)) for s in nodes]).reshape(n, -1)
            basis = np.cos(np.pi * np.outer(k, k + 0.5) / n)
            coeffs = (2.0 / n) * basis @ values
            coeffs[0] *= 0.5
            if np.abs(coeffs[-4:]).max() <= _CHEB_TAIL * size or n >= _CHEB_MAX:
                break
            n *= 2
        self._series = coeffs
        self._mid, self._half = mid, half
        self.degree = n

    def series(self, s: float) -> tuple[FloatArray, FloatArray]:
        """C and dC/ds at s from the series, each of shape (6, edges)."""
        assert self._series is not None
        u = (s - self._mid) / self._half
        n = self._series.shape[0]
        t = np.empty(n)
        d = np.empty(n)
        # T_k(u) and T_k'(u) = k U_{k-1}(u) by their recurrences.
        t[0], d[0] = 1.0, 0.0
        u_prev, u_cur = 0.0, 1.0           # U_{-1}, U_0
        if n > 1:
            t[1], d[1] = u, 1.0
        for k in range(2, n):
            t[k] = 2 * u * t[k - 1] - t[k - 2]
            u_prev, u_cur = u_cur, 2 * u * u_cur - u_prev
            d[k] = k * u_cur
        shape = (6, self.edges.size)
        return ((t @ self._series).reshape(shape),
                (d @ self._series).reshape(shape) / self._half)


def _panels(a: float, b: float, t_of: Any, x_of: Any, relative: bool, sigma: float,
            s_hi: float, singular: list[float]
            ) -> tuple[FloatArray, FloatArray, list[tuple[float, float]]]:
    """Gauss-Legendre nodes and weights in x over [a, b]: panels one standard
    deviation of the kernel wide, cut at x = 1/2, graded toward singular points;
    and the pieces next to those points, for the integrator."""
    ta, tb = float(t_of(np.array(a))), float(t_of(np.array(b)))
    if relative:
        lo = max(ta, 1e-300)
        steps = max(int(math.ceil(math.log(tb / lo) / sigma)), 1)
        t = lo * np.exp(np.linspace(0.0, math.log(tb / lo), steps + 1))
    else:
        steps = max(int(math.ceil((tb - ta) * s_hi / sigma)), 1)
        t = np.linspace(ta, tb, steps + 1)
    grid = np.asarray(x_of(t), dtype=np.float64)
    grid = grid[(grid > a) & (grid < b)]
    # A grid point near a singular point would leave a panel that nearly
    # touches it ungraded: the points within half a step of one are dropped.
    spacing = (b - a) / steps
    for p in singular:
        grid = grid[np.abs(grid - p) >= 0.5 * spacing] if grid.size else grid
    x = np.unique(np.concatenate([[a, b], grid, [p for p in [0.5] + singular if a < p < b]]))
    nodes, weights, exact = [], [], []
    for lo_x, hi_x in zip(x[:-1], x[1:]):
        segments, ends = _graded(float(lo_x), float(hi_x), singular)
        exact += ends
        for p, q in segments:
            h = 0.5 * (q - p)
            nodes.append(p + h * (1 + _NODES))
            weights.append(h * _WEIGHTS)
    if not nodes:
        return np.empty(0), np.empty(0), exact
    return np.concatenate(nodes), np.concatenate(weights), exact


def _graded(p: float, q: float, singular: list[float]
            ) -> tuple[list[tuple[float, float]], list[tuple[float, float]]]:
    """[p, q] halved geometrically toward an end that is a singular point, down
    to _END_PIECE from it: the segments for the rule, and the end pieces (there
    the formulas' values are rounding noise, and the integrator's treatment of
    them holds)."""
    at_p, at_q = p in singular, q in singular
    if not (at_p or at_q):
        return [(p, q)], []
    if at_p and at_q:
        m = 0.5 * (p + q)
        first, second = _graded(p, m, [p]), _graded(m, q, [q])
        return first[0] + second[0], first[1] + second[1]
    out = []
    w = q - p
    while w > 2 * _END_PIECE:
        w *= 0.5
        out.append((q - 2 * w, q - w) if at_q else (p + w, p + 2 * w))
    end = (q - w, q) if at_q else (p, p + w)
    return [(u, v) for u, v in out if v > u], [end] if end[1] > end[0] else []
