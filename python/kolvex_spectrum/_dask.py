"""Dask arrays through the methods of Spectrum: one helper, `blockwise`, that
applies a function of NumPy blocks chunk by chunk.  Dask is never imported
here unless the caller passed a Dask array (it is an optional dependency)."""

from __future__ import annotations

import string
import sys
from collections.abc import Callable, Sequence
from types import ModuleType
from typing import Any

import numpy as np


def dask_array(*values: object) -> ModuleType | None:
    """dask.array if one of the values is a Dask array, else None."""
    da = sys.modules.get("dask.array")
    if da is None:
        return None
    return da if any(isinstance(v, da.Array) for v in values) else None


def blockwise(da: ModuleType, func: Callable[..., Any], arrays: Sequence[Any],
              new_axes: tuple[int, ...] = (), **kwargs: Any) -> Any:
    """func(*blocks, **kwargs) over the chunks of arrays broadcast together,
    each call giving a float64 block of the blocks' shape followed by
    new_axes (whole, one chunk each)."""
    arrays = da.broadcast_arrays(*(da.asarray(a) for a in arrays))
    ndim = arrays[0].ndim
    letters = string.ascii_letters
    index = letters[:ndim]
    extra = letters[ndim:ndim + len(new_axes)]
    pairs = [item for a in arrays for item in (a, index)]
    return da.blockwise(func, index + extra, *pairs, new_axes=dict(zip(extra, new_axes)),
                        dtype=np.float64,
                        meta=np.empty((0,) * (ndim + len(new_axes)), dtype=np.float64),
                        **kwargs)
