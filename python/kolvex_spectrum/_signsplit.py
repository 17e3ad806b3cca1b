"""The positive and negative parts of each bin of a table, for the sign-split
likelihood.

Events drawn where the density is negative carry the weight -1: in a bin the
numbers of events of weight +1 and of weight -1 are independent Poisson
counts, of means the integrals over the bin of the density's positive part
and of its negative part.  Those parts are not linear in the Michel
parameters: the sign boundary moves with them.  They are computed here at
each point of the parameters, in the x bins of the rows where the density
changes sign at a reference point (the templates' own parameters and a
polarization) or comes within a tenth of its largest magnitude in the row of
doing so, and in the three rows on either side; in every other row the
density has one sign at the reference, and its bins are kept whole in the
part of that sign, exactly linear (an approximation only where a fit moves
the boundary that far: `frozen_rows_changing` counts such rows).

The density is linear in cos(theta) at each x, so its integral over the part
of a cos bin on either side of the root is exact; the x integral is a
Gauss-Legendre rule of 8 points on 16 pieces of each bin, the end pieces at
x0 and at 1 cut again geometrically 30 times (the square-root threshold, the
logarithms at x = 1).  The smaller part of a bin comes from that rule; the
larger is the bin's exact content (from the templates) less it, so that the
two parts always differ by the bin's content exactly.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np
from numpy.typing import NDArray

if TYPE_CHECKING:
    from kolvex_spectrum._templates import Templates

_PIECES = 16
_GRADED = 30
_NODES, _WEIGHTS = np.polynomial.legendre.leggauss(8)


def _pieces(a: float, b: float, graded_low: bool, graded_high: bool) -> NDArray[np.float64]:
    """The points cutting [a, b] into pieces, the end pieces graded on request."""
    cuts = list(np.linspace(a, b, _PIECES + 1))
    h = (b - a) / _PIECES
    if graded_low:
        cuts += [a + h * 2.0 ** -k for k in range(1, _GRADED + 1)]
    if graded_high:
        cuts += [b - h * 2.0 ** -k for k in range(1, _GRADED + 1)]
    return np.unique(np.array(cuts))


def _nodes(edges: NDArray[np.float64], x0: float) -> tuple[NDArray[np.float64], NDArray[np.float64],
                                                          NDArray[np.intp]]:
    """Quadrature nodes and weights of every bin, and the bin of each node."""
    xs: list[NDArray[np.float64]] = []
    ws: list[NDArray[np.float64]] = []
    bins: list[NDArray[np.intp]] = []
    for i, (a, b) in enumerate(zip(edges[:-1], edges[1:])):
        cuts = _pieces(a, b, a <= x0, b >= 1.0)
        lo, hi = cuts[:-1, None], cuts[1:, None]
        half = 0.5 * (hi - lo)
        xs.append((lo + half * (1.0 + _NODES)).ravel())
        ws.append((half * _WEIGHTS).ravel())
        bins.append(np.full(xs[-1].size, i, dtype=np.intp))
    return np.concatenate(xs), np.concatenate(ws), np.concatenate(bins)


def _basis_at(templates: Templates, x: NDArray[np.float64]) -> NDArray[np.float64]:
    """The six basis functions at the points x, shape (6, points)."""
    from kolvex_spectrum import Spectrum

    spectrum = templates._spectrum

    def at(rho: float, eta: float, xi: float, delta: float) -> tuple[NDArray, NDArray]:
        param = spectrum.param.copy()
        param[:4] = rho, eta, xi, delta
        f, g = Spectrum(param, tuple(spectrum.terms), aldp=spectrum.aldp,
                        precision=spectrum.precision).evaluate(x)
        return np.asarray(f), np.asarray(g)

    f0, g0 = at(0.0, 0.0, 0.0, 0.0)
    f1, g1 = at(1.0, 0.0, 1.0, 0.0)
    f2, g2 = at(0.0, 1.0, 1.0, 1.0)
    return np.array([f0, f1 - f0, f2 - f0, g0, g1 - g0, g2 - g1])


def reference_coefficients(templates: Templates, polarization: float) -> NDArray[np.float64]:
    """The coefficients of the basis tables at the templates' own parameters."""
    rho, eta, xi, delta = templates._defaults
    p = polarization
    return np.array([1.0, rho, eta, p, p * xi, p * xi * delta])


def _parts(f: NDArray[np.float64], a: NDArray[np.float64],
           c: NDArray[np.float64]) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """Per point x and cos bin, the c integrals of the positive part and of the
    negative part of f + a c, both >= 0; shape (points, cos bins)."""
    with np.errstate(divide="ignore", invalid="ignore"):
        r = (-f / a)[:, None]
    c1, c2 = c[None, :-1], c[None, 1:]
    fa, aa = f[:, None], a[:, None]
    # The negative interval [lo, hi] of each cos bin: below the root where a > 0,
    # above it where a < 0, all of it where a = 0 and f < 0.
    lo = np.where(aa < 0, np.clip(r, c1, c2), c1)
    hi = np.where(aa > 0, np.clip(r, c1, c2), np.where((aa < 0) | (fa < 0), c2, c1))
    neg = np.maximum(-(fa * (hi - lo) + aa * (0.5 * (hi - lo) * (hi + lo))), 0.0)
    whole = fa * (c2 - c1) + aa * (0.5 * (c2 - c1) * (c2 + c1))
    return np.maximum(whole + neg, 0.0), neg


class SignParts:
    """The expected events of weight +1 and -1 of every bin of a table.

    Built from the templates and the reference polarization; called with
    MichelModel's coefficients (1, rho, eta, p_xi, p_xi, p_xi delta), it
    returns the two parts per unit norm, shape (x bins, cos bins) each.
    """

    def __init__(self, templates: Templates, polarization: float) -> None:
        assert templates.cos_edges is not None
        edges, self._c = templates.edges, templates.cos_edges
        self._s = -templates.charge
        nx, nc = len(edges) - 1, len(self._c) - 1
        self._table = templates._tables.reshape(6, nx, nc)
        x0 = float(templates._spectrum.param[7])
        x, w, where = _nodes(edges, x0)
        b = _basis_at(templates, x)
        coef = reference_coefficients(templates, polarization)
        f = coef[:3] @ b[:3]
        a = self._s * (coef[3:] @ b[3:])
        pos, neg = _parts(f, a, self._c)
        starts = np.searchsorted(where, np.arange(nx))
        has_pos = np.add.reduceat((pos > 0).astype(float), starts, axis=0) > 0
        has_neg = np.add.reduceat((neg > 0).astype(float), starts, axis=0) > 0
        # Rows where the density changes sign, or comes within a tenth of its
        # largest magnitude in the row of doing so (at cos = +-1, its extremes).
        ends = np.abs(np.stack([f - a, f + a]))
        near = np.minimum.reduceat(ends.min(axis=0), starts) \
            < 0.1 * np.maximum.reduceat(ends.max(axis=0), starts)
        changing = np.flatnonzero((has_pos & has_neg).any(axis=1)
                                  | (has_pos.any(axis=1) & has_neg.any(axis=1)) | near)
        rows = np.zeros(nx, dtype=bool)
        for i in changing:
            rows[max(i - 3, 0):i + 4] = True
        self.rows = rows
        # Rows of one sign: the bins whole in the part of their sign.
        self._one_negative = has_neg & ~has_pos & ~rows[:, None]
        self._one_positive = ~self._one_negative & ~rows[:, None]
        keep = rows[where]
        self._frozen_b, self._frozen_where = b[:, ~keep], where[~keep]
        self._b = b[:, keep]
        self._w = w[keep]
        self._rows = np.flatnonzero(rows)
        kept = where[keep]
        self._starts = np.searchsorted(kept, self._rows)

    def __call__(self, coef: NDArray[np.float64]) -> tuple[NDArray[np.float64],
                                                           NDArray[np.float64]]:
        total = np.tensordot(coef, self._table, axes=1)
        plus = np.where(self._one_positive, total, 0.0)
        minus = np.where(self._one_negative, -total, 0.0)
        if self._rows.size:
            b = self._b
            f = coef[:3] @ b[:3]
            a = self._s * (coef[3:] @ b[3:])
            pos, neg = _parts(f, a, self._c)
            qp = np.add.reduceat(self._w[:, None] * pos, self._starts, axis=0)
            qn = np.add.reduceat(self._w[:, None] * neg, self._starts, axis=0)
            exact = total[self._rows]
            # The larger part takes the bin's exact content less the smaller one.
            smaller_neg = qn <= qp
            plus[self._rows] = np.where(smaller_neg, np.maximum(exact + qn, 0.0), qp)
            minus[self._rows] = np.where(smaller_neg, qn, np.maximum(qp - exact, 0.0))
        return plus, minus

    def frozen_rows_changing(self, coef: NDArray[np.float64]) -> int:
        """How many of the rows kept whole see the density change sign at `coef`
        (0 where the approximation holds)."""
        b = self._frozen_b
        f = coef[:3] @ b[:3]
        a = self._s * (coef[3:] @ b[3:])
        lo = np.minimum(f - a, f + a)
        hi = np.maximum(f - a, f + a)
        rows_neg = np.unique(self._frozen_where[lo < 0])
        rows_pos = np.unique(self._frozen_where[hi > 0])
        return int(np.intersect1d(rows_neg, rows_pos).size)
