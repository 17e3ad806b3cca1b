"""The terms that a Spectrum may add, as the catalogue lists them: `Term`,
`TERMS`, and the tuple of a spectrum's term names that gives their values
when called."""

from __future__ import annotations

import types
from collections.abc import Mapping
from typing import TYPE_CHECKING, NamedTuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum._catalogue import FUNCTIONS
from kolvex_spectrum._checks import workers as _workers
from kolvex_spectrum._dask import blockwise, dask_array

if TYPE_CHECKING:
    from kolvex_spectrum._spectrum import Spectrum

__all__ = ["TERMS", "Term"]


class Term(NamedTuple):
    """One F/G pair of the catalogue, as `TERMS` lists it.

    Attributes
    ----------
    name : str
        The F function's name, the key of `TERMS`.
    twin : str
        The G function's name.
    order : int
        The power of the coupling factor alpha / (2 pi) the term starts at.
    log_power : int
        The highest power of the large logarithm L it holds (-1: every power).
    slots : tuple of int
        The slots of param its F and G read, counted from 1.
    meaning : str
        What the term is.

    Examples
    --------
    >>> from kolvex_spectrum import TERMS
    >>> TERMS["ffm1"].twin, TERMS["ffm1"].order, TERMS["ffm1"].slots
    ('ggm1', 1, (5, 6, 7, 8))
    """
    name: str
    twin: str
    order: int
    log_power: int
    slots: tuple[int, ...]
    meaning: str


Term.__module__ = "kolvex_spectrum"


def _terms() -> Mapping[str, Term]:
    by_name = {f.name: f for f in FUNCTIONS}
    terms = {}
    for f in FUNCTIONS:
        if f.family != "polylog" and f.name.startswith("f"):
            assert f.twin is not None
            g = by_name[f.twin]
            terms[f.name] = Term(f.name, f.twin, f.order, f.log_power,
                                 tuple(sorted(set(f.slots) | set(g.slots))), f.meaning)
    return types.MappingProxyType(terms)


#: The terms by F name, in catalogue order (a read-only mapping to `Term`).
TERMS: Mapping[str, Term] = _terms()


class TermNames(tuple[str, ...]):
    """The names of a spectrum's terms; called with x, their values."""

    _spectrum: Spectrum

    def __call__(self, x: ArrayLike, *, workers: int = 1) -> NDArray[np.float64]:
        """F and G of each term at x.

        Parameters
        ----------
        x : array_like or dask.array.Array
            Reduced electron energies E / W.
        workers : int, optional
            Threads to share the points among (default 1), -1 for every core
            the process may use; the values are the same bits for every
            count.

        Returns
        -------
        ndarray of float64, shape x.shape + (len(terms), 2)
            ``[..., i, 0]`` the F and ``[..., i, 1]`` the G of the i-th term,
            each the value of the kolvex function of that name, bit for bit but
            for the sign of a NaN where a slot of param is NaN (it depends on
            the compiler); a Dask array for a Dask x.

        Notes
        -----
        The result takes 16 bytes per term and point, all at once: 15 terms
        at 1e8 points are 24 GB (22.4 GiB).  For inputs that large, call it
        on slices of x, or on a Dask array, whose chunks are evaluated one at
        a time.
        """
        s = self._spectrum
        w = _workers(workers)
        da = dask_array(x)
        if da is not None:
            result: NDArray[np.float64] = blockwise(da, s._terms_block, [x], (len(self), 2),
                                                    workers=w)
            return result
        return s._terms_block(x, w)
