"""Types of the compiled core of kolvex_spectrum's evaluation."""
from typing import Optional, Tuple

import numpy as np
import numpy.typing as npt

_Floats = npt.NDArray[np.float64]

def physical_param(rho: float, eta: float, xi: float, delta: float, m_e: float, m_mu: float,
                   alpha: float, /) -> _Floats: ...
def check(terms: Tuple[str, ...], has_aldp: bool, /) -> None: ...
def sums(x: npt.ArrayLike, param: npt.ArrayLike, terms: Tuple[str, ...],
         aldp: Optional[float], /) -> _Floats: ...
def terms(x: npt.ArrayLike, param: npt.ArrayLike, terms: Tuple[str, ...],
          aldp: Optional[float], /) -> _Floats: ...
def density(x: npt.ArrayLike, cos_theta: npt.ArrayLike, param: npt.ArrayLike,
            terms: Tuple[str, ...], aldp: Optional[float], polarization: float, charge: int,
            /) -> _Floats: ...
