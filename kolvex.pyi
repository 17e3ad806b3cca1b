"""Electron energy spectrum of polarized muon decay and its QED radiative
corrections, term by term, as the isotropic function F(x) and the anisotropic
function G(x) of the reduced electron energy x.

Every spectrum function reads the parameter vector ``param`` of 11 numbers:
(1) rho, (2) eta, (3) xi, (4) delta, (5) aem2, the squared electron-to-muon
mass ratio, (6) L, the large logarithm, (7) the coupling factor, (8) x0, the
lower end of the x range; slots 9 to 11 are read by none.  Outside
x0 < x < 1 a spectrum function returns 0.0.  A correction term of order n
carries the coupling factor to the power n; the library never adds terms.
"""

from collections.abc import Sequence
from typing import Any

from numpy.typing import NDArray
from typing_extensions import TypeAlias

_Param: TypeAlias = Sequence[float] | NDArray[Any]

__version__: str

def fff0(x: float, param: _Param) -> float:
    """Born (lowest-order) isotropic spectrum F(x) without mass terms; reads rho."""

def ggg0(x: float, param: _Param) -> float:
    """Born anisotropic spectrum G(x) without mass terms; reads xi and delta."""

def ffm0(x: float, param: _Param) -> float:
    """Born F(x) with electron-mass terms; reads rho, eta, aem2 and x0."""

def ggm0(x: float, param: _Param) -> float:
    """Born G(x) with electron-mass terms; reads xi, delta, aem2 and x0."""

def ffl1(x: float, param: _Param) -> float:
    """First-order QED correction to F, leading-logarithm part (proportional to L)."""

def ggl1(x: float, param: _Param) -> float:
    """First-order QED correction to G, leading-logarithm part (proportional to L)."""

def fff1(x: float, param: _Param) -> float:
    """Complete first-order QED correction to F (leading logarithm plus the terms without L)."""

def ggg1(x: float, param: _Param) -> float:
    """Complete first-order QED correction to G (leading logarithm plus the terms without L)."""

def ffm1(x: float, param: _Param) -> float:
    """First-order QED correction to F with the electron mass kept in every term."""

def ggm1(x: float, param: _Param) -> float:
    """First-order QED correction to G with the electron mass kept in every term."""

def ffl2(x: float, param: _Param) -> float:
    """Second-order photonic correction to F, leading logarithm (L^2 / 2)."""

def ggl2(x: float, param: _Param) -> float:
    """Second-order photonic correction to G, leading logarithm (L^2 / 2)."""

def fnl2(x: float, param: _Param) -> float:
    """Second-order photonic correction to F, next-to-leading logarithm (proportional to L)."""

def gnl2(x: float, param: _Param) -> float:
    """Second-order photonic correction to G, next-to-leading logarithm (proportional to L)."""

def ffl3(x: float, param: _Param) -> float:
    """Third-order photonic correction to F, leading logarithm ((L - 1)^3 / 6)."""

def ggl3(x: float, param: _Param) -> float:
    """Third-order photonic correction to G, leading logarithm ((L - 1)^3 / 6)."""

def fns0(x: float, param: _Param) -> float:
    """Electron-pair correction to F, ns family, leading logarithm (L^2, second order)."""

def gns0(x: float, param: _Param) -> float:
    """Electron-pair correction to G, ns family, leading logarithm (L^2, second order)."""

def ffs0(x: float, param: _Param) -> float:
    """Electron-pair correction to F, s family, leading logarithm (L^2, second order)."""

def ggs0(x: float, param: _Param) -> float:
    """Electron-pair correction to G, s family, leading logarithm (L^2, second order)."""

def fns1(x: float, param: _Param) -> float:
    """Electron-pair correction to F, ns family, next-to-leading logarithm (L, second order)."""

def gns1(x: float, param: _Param) -> float:
    """Electron-pair correction to G, ns family, next-to-leading logarithm (L, second order)."""

def ffs1(x: float, param: _Param) -> float:
    """Electron-pair correction to F, s family, next-to-leading logarithm (L, second order)."""

def ggs1(x: float, param: _Param) -> float:
    """Electron-pair correction to G, s family, next-to-leading logarithm (L, second order)."""

def fffi(x: float, param: _Param) -> float:
    """Interference of the s and ns pair families in F (L, second order)."""

def gggi(x: float, param: _Param) -> float:
    """Interference of the s and ns pair families in G (L, second order)."""

def f3ns(x: float, param: _Param) -> float:
    """Electron-pair correction to F, ns family, third order (L^3 / 6)."""

def g3ns(x: float, param: _Param) -> float:
    """Electron-pair correction to G, ns family, third order (L^3 / 6)."""

def f3ss(x: float, param: _Param) -> float:
    """Electron-pair correction to F, s family, third order (L^3 / 6)."""

def g3ss(x: float, param: _Param) -> float:
    """Electron-pair correction to G, s family, third order (L^3 / 6)."""

def ffsp(x: float, aldp: float, param: _Param) -> float:
    """Soft-pair term of F, cubic in L + 2 aldp (second order); zero from the pair threshold on."""

def ggsp(x: float, aldp: float, param: _Param) -> float:
    """Soft-pair term of G, cubic in L + 2 aldp (second order); zero from the pair threshold on."""

def ffvp(x: float, param: _Param) -> float:
    """Vacuum-polarization term of F, cubic in L (second order)."""

def ggvp(x: float, param: _Param) -> float:
    """Vacuum-polarization term of G, cubic in L (second order)."""

def fahe(x: float, param: _Param) -> float:
    """Exponentiated leading logarithms of second and higher order, times the Born F."""

def gahe(x: float, param: _Param) -> float:
    """Exponentiated leading logarithms of second and higher order, times the Born G."""

def ddilog(x: float) -> float:
    """Dilogarithm Li2(x) for every real x (the real part for x > 1), Chebyshev series."""

def trilog(x: float) -> float:
    """Trilogarithm Li3(x) on (0, 1); 0 for x <= 0 and zeta(3) for x >= 1."""

def s12(x: float) -> float:
    """Nielsen generalized polylogarithm S1,2(x) on (0, 1); 0 for x <= 0 and zeta(3) for x >= 1."""

def spence(x: float) -> float:
    """Dilogarithm Li2(x) for every real x (the real part for x > 1), used by the spectrum functions."""

def fspens(x: float) -> float:
    """Partial sum x + x^2/4 + x^3/9 + ... of the dilogarithm series, up to the first term <= 1e-16."""
