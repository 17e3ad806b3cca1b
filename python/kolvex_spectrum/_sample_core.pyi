"""Types of the compiled core of kolvex_spectrum's event generation.  An
envelope is a capsule: the cells of (x0, 1) with bounds of |F| and |G|."""
from typing import Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

_Floats = npt.NDArray[np.float64]

def envelope(terms: Tuple[str, ...], param: npt.ArrayLike, aldp: float, fast: bool = ...,
             /) -> object: ...
def cells(envelope: object, /) -> Tuple[_Floats, _Floats, _Floats]: ...
def draw(envelope: object, polarization: float, charge: int,
         bit_generators: Sequence[np.random.BitGenerator], sizes: Sequence[int], workers: int,
         x: _Floats, cos_theta: _Floats, weight: _Floats, /) -> None: ...
def fill(envelope: object, polarization: float, charge: int,
         bit_generators: Sequence[np.random.BitGenerator], sizes: Sequence[int], workers: int,
         x_edges: _Floats, cos_edges: Optional[_Floats], /) -> Tuple[_Floats, _Floats]: ...
def resolve_workers(workers: int, /) -> int: ...
