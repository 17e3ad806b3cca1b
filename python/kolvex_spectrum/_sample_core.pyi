"""Types of the compiled core of kolvex_spectrum's event generation.  An
envelope is a capsule: the cells of (x0, 1) with bounds of |F| and |G|."""
from typing import Any, Tuple

import numpy as np
import numpy.typing as npt

_Floats = npt.NDArray[np.float64]

def envelope(terms: Tuple[str, ...], param: npt.ArrayLike, aldp: float, /) -> object: ...
def cells(envelope: object, /) -> Tuple[_Floats, _Floats, _Floats]: ...
def sample(envelope: object, n: int, polarization: float, charge: int, bitgen: Any,
           /) -> Tuple[_Floats, _Floats, _Floats]: ...
