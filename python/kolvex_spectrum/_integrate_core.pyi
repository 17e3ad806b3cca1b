"""Types of the compiled core of kolvex_spectrum's bin integrals."""
from typing import Tuple

import numpy as np
import numpy.typing as npt

_Floats = npt.NDArray[np.float64]

def integrate(terms: Tuple[str, ...], param: npt.ArrayLike, aldp: float,
              edges: npt.ArrayLike, fast: bool, workers: int, /) -> Tuple[_Floats, _Floats]: ...
def check_edges(edges: _Floats, low: float, high: float, name: str, low_name: str, /) -> None: ...
