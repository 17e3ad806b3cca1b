"""kolvex_ufuncs on Dask arrays: dispatched through __array_ufunc__, evaluated
chunk by chunk on the threaded scheduler, the same values as with NumPy."""

import numpy as np
import pytest

import kolvex_ufuncs as ku
from helpers import P, array_bits

da = pytest.importorskip(
    "dask.array", reason="dask is not installed (an optional test dependency: pip install 'dask[array]')")

@pytest.mark.parametrize("name, args", [
    ("fff1", (P,)),
    ("ffsp", (0.1, P)),
    ("ddilog", ()),
])
def test_same_values_as_numpy(name, args):
    x = np.linspace(-0.5, 1.5, 10_001)
    u = getattr(ku, name)
    lazy = u(da.from_array(x, chunks=1000), *args)
    assert isinstance(lazy, da.Array) and lazy.numblocks == (11,)
    np.testing.assert_array_equal(array_bits(lazy.compute(scheduler="threads")), array_bits(u(x, *args)))


def test_param_rows_as_dask_array():
    # Dask infers the output type by a call on one-element stand-ins, which an
    # ndarray param of 1 value fails; apply_gufunc takes the type instead.
    rng = np.random.default_rng(8)
    x = rng.uniform(0, 1, (40, 1))
    rows = np.tile(P, (6, 1))
    rows[:, 5] = np.linspace(1, 11, 6)
    lazy = da.apply_gufunc(ku.ggl2, ku.ggl2.signature, da.from_array(x, chunks=(10, 1)),
                           da.from_array(rows, chunks=(3, 11)), output_dtypes=float)
    np.testing.assert_array_equal(array_bits(lazy.compute()), array_bits(ku.ggl2(x, rows)))
