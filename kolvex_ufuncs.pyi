"""NumPy generalized ufuncs of the 41 kolvex functions, one per function and
of the same name, broadcasting x (and aldp) against param along its last axis
of length 11: signature (),(n)->() for the functions of x and param,
(),(),(n)->() for ffsp and ggsp, ()->() for the polylogarithms.  Each element
is the value of the kolvex function of that name.

Inputs are positional only, as for every ufunc.  Scalar inputs with a single
parameter vector give a NumPy float64 scalar, anything else an array.
"""

from collections.abc import Sequence
from typing import overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

@overload
def fff0(x: float, param: Sequence[float], /) -> np.float64:
    """Born (lowest-order) isotropic spectrum F(x) without mass terms; reads rho."""
@overload
def fff0(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Born (lowest-order) isotropic spectrum F(x) without mass terms; reads rho."""

@overload
def ggg0(x: float, param: Sequence[float], /) -> np.float64:
    """Born anisotropic spectrum G(x) without mass terms; reads xi and delta."""
@overload
def ggg0(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Born anisotropic spectrum G(x) without mass terms; reads xi and delta."""

@overload
def ffm0(x: float, param: Sequence[float], /) -> np.float64:
    """Born F(x) with electron-mass terms; reads rho, eta, aem2 and x0."""
@overload
def ffm0(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Born F(x) with electron-mass terms; reads rho, eta, aem2 and x0."""

@overload
def ggm0(x: float, param: Sequence[float], /) -> np.float64:
    """Born G(x) with electron-mass terms; reads xi, delta, aem2 and x0."""
@overload
def ggm0(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Born G(x) with electron-mass terms; reads xi, delta, aem2 and x0."""

@overload
def ffl1(x: float, param: Sequence[float], /) -> np.float64:
    """First-order QED correction to F, leading-logarithm part (proportional to L)."""
@overload
def ffl1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """First-order QED correction to F, leading-logarithm part (proportional to L)."""

@overload
def ggl1(x: float, param: Sequence[float], /) -> np.float64:
    """First-order QED correction to G, leading-logarithm part (proportional to L)."""
@overload
def ggl1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """First-order QED correction to G, leading-logarithm part (proportional to L)."""

@overload
def fff1(x: float, param: Sequence[float], /) -> np.float64:
    """Complete first-order QED correction to F (leading logarithm plus the terms without L)."""
@overload
def fff1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Complete first-order QED correction to F (leading logarithm plus the terms without L)."""

@overload
def ggg1(x: float, param: Sequence[float], /) -> np.float64:
    """Complete first-order QED correction to G (leading logarithm plus the terms without L)."""
@overload
def ggg1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Complete first-order QED correction to G (leading logarithm plus the terms without L)."""

@overload
def ffm1(x: float, param: Sequence[float], /) -> np.float64:
    """First-order QED correction to F with the electron mass kept in every term."""
@overload
def ffm1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """First-order QED correction to F with the electron mass kept in every term."""

@overload
def ggm1(x: float, param: Sequence[float], /) -> np.float64:
    """First-order QED correction to G with the electron mass kept in every term."""
@overload
def ggm1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """First-order QED correction to G with the electron mass kept in every term."""

@overload
def ffl2(x: float, param: Sequence[float], /) -> np.float64:
    """Second-order photonic correction to F, leading logarithm (L^2 / 2)."""
@overload
def ffl2(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Second-order photonic correction to F, leading logarithm (L^2 / 2)."""

@overload
def ggl2(x: float, param: Sequence[float], /) -> np.float64:
    """Second-order photonic correction to G, leading logarithm (L^2 / 2)."""
@overload
def ggl2(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Second-order photonic correction to G, leading logarithm (L^2 / 2)."""

@overload
def fnl2(x: float, param: Sequence[float], /) -> np.float64:
    """Second-order photonic correction to F, next-to-leading logarithm (proportional to L)."""
@overload
def fnl2(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Second-order photonic correction to F, next-to-leading logarithm (proportional to L)."""

@overload
def gnl2(x: float, param: Sequence[float], /) -> np.float64:
    """Second-order photonic correction to G, next-to-leading logarithm (proportional to L)."""
@overload
def gnl2(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Second-order photonic correction to G, next-to-leading logarithm (proportional to L)."""

@overload
def ffl3(x: float, param: Sequence[float], /) -> np.float64:
    """Third-order photonic correction to F, leading logarithm ((L - 1)^3 / 6)."""
@overload
def ffl3(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Third-order photonic correction to F, leading logarithm ((L - 1)^3 / 6)."""

@overload
def ggl3(x: float, param: Sequence[float], /) -> np.float64:
    """Third-order photonic correction to G, leading logarithm ((L - 1)^3 / 6)."""
@overload
def ggl3(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Third-order photonic correction to G, leading logarithm ((L - 1)^3 / 6)."""

@overload
def fns0(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to F, ns family, leading logarithm (L^2, second order)."""
@overload
def fns0(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to F, ns family, leading logarithm (L^2, second order)."""

@overload
def gns0(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to G, ns family, leading logarithm (L^2, second order)."""
@overload
def gns0(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to G, ns family, leading logarithm (L^2, second order)."""

@overload
def ffs0(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to F, s family, leading logarithm (L^2, second order)."""
@overload
def ffs0(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to F, s family, leading logarithm (L^2, second order)."""

@overload
def ggs0(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to G, s family, leading logarithm (L^2, second order)."""
@overload
def ggs0(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to G, s family, leading logarithm (L^2, second order)."""

@overload
def fns1(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to F, ns family, next-to-leading logarithm (L, second order)."""
@overload
def fns1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to F, ns family, next-to-leading logarithm (L, second order)."""

@overload
def gns1(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to G, ns family, next-to-leading logarithm (L, second order)."""
@overload
def gns1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to G, ns family, next-to-leading logarithm (L, second order)."""

@overload
def ffs1(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to F, s family, next-to-leading logarithm (L, second order)."""
@overload
def ffs1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to F, s family, next-to-leading logarithm (L, second order)."""

@overload
def ggs1(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to G, s family, next-to-leading logarithm (L, second order)."""
@overload
def ggs1(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to G, s family, next-to-leading logarithm (L, second order)."""

@overload
def fffi(x: float, param: Sequence[float], /) -> np.float64:
    """Interference of the s and ns pair families in F (L, second order)."""
@overload
def fffi(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Interference of the s and ns pair families in F (L, second order)."""

@overload
def gggi(x: float, param: Sequence[float], /) -> np.float64:
    """Interference of the s and ns pair families in G (L, second order)."""
@overload
def gggi(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Interference of the s and ns pair families in G (L, second order)."""

@overload
def f3ns(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to F, ns family, third order (L^3 / 6)."""
@overload
def f3ns(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to F, ns family, third order (L^3 / 6)."""

@overload
def g3ns(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to G, ns family, third order (L^3 / 6)."""
@overload
def g3ns(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to G, ns family, third order (L^3 / 6)."""

@overload
def f3ss(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to F, s family, third order (L^3 / 6)."""
@overload
def f3ss(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to F, s family, third order (L^3 / 6)."""

@overload
def g3ss(x: float, param: Sequence[float], /) -> np.float64:
    """Electron-pair correction to G, s family, third order (L^3 / 6)."""
@overload
def g3ss(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Electron-pair correction to G, s family, third order (L^3 / 6)."""

@overload
def ffsp(x: float, aldp: float, param: Sequence[float], /) -> np.float64:
    """Soft-pair term of F, cubic in L + 2 aldp (second order); zero from the pair threshold on."""
@overload
def ffsp(
    x: ArrayLike, aldp: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Soft-pair term of F, cubic in L + 2 aldp (second order); zero from the pair threshold on."""

@overload
def ggsp(x: float, aldp: float, param: Sequence[float], /) -> np.float64:
    """Soft-pair term of G, cubic in L + 2 aldp (second order); zero from the pair threshold on."""
@overload
def ggsp(
    x: ArrayLike, aldp: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Soft-pair term of G, cubic in L + 2 aldp (second order); zero from the pair threshold on."""

@overload
def ffvp(x: float, param: Sequence[float], /) -> np.float64:
    """Vacuum-polarization term of F, cubic in L (second order)."""
@overload
def ffvp(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Vacuum-polarization term of F, cubic in L (second order)."""

@overload
def ggvp(x: float, param: Sequence[float], /) -> np.float64:
    """Vacuum-polarization term of G, cubic in L (second order)."""
@overload
def ggvp(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Vacuum-polarization term of G, cubic in L (second order)."""

@overload
def fahe(x: float, param: Sequence[float], /) -> np.float64:
    """Exponentiated leading logarithms of second and higher order, times the Born F."""
@overload
def fahe(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Exponentiated leading logarithms of second and higher order, times the Born F."""

@overload
def gahe(x: float, param: Sequence[float], /) -> np.float64:
    """Exponentiated leading logarithms of second and higher order, times the Born G."""
@overload
def gahe(
    x: ArrayLike, param: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Exponentiated leading logarithms of second and higher order, times the Born G."""

@overload
def ddilog(x: float, /) -> np.float64:
    """Dilogarithm Li2(x) for every real x (the real part for x > 1), Chebyshev series."""
@overload
def ddilog(
    x: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Dilogarithm Li2(x) for every real x (the real part for x > 1), Chebyshev series."""

@overload
def trilog(x: float, /) -> np.float64:
    """Trilogarithm Li3(x) on (0, 1); 0 for x <= 0 and zeta(3) for x >= 1."""
@overload
def trilog(
    x: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Trilogarithm Li3(x) on (0, 1); 0 for x <= 0 and zeta(3) for x >= 1."""

@overload
def s12(x: float, /) -> np.float64:
    """Nielsen generalized polylogarithm S1,2(x) on (0, 1); 0 for x <= 0 and zeta(3) for x >= 1."""
@overload
def s12(
    x: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Nielsen generalized polylogarithm S1,2(x) on (0, 1); 0 for x <= 0 and zeta(3) for x >= 1."""

@overload
def spence(x: float, /) -> np.float64:
    """Dilogarithm Li2(x) for every real x (the real part for x > 1), used by the spectrum functions."""
@overload
def spence(
    x: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Dilogarithm Li2(x) for every real x (the real part for x > 1), used by the spectrum functions."""

@overload
def fspens(x: float, /) -> np.float64:
    """Partial sum x + x^2/4 + x^3/9 + ... of the dilogarithm series, up to the first term <= 1e-16."""
@overload
def fspens(
    x: ArrayLike, /, *, out: NDArray[np.float64] | None = ...
) -> NDArray[np.float64]:
    """Partial sum x + x^2/4 + x^3/9 + ... of the dilogarithm series, up to the first term <= 1e-16."""
