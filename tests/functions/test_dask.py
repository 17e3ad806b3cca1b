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


@pytest.mark.parametrize("name, args", [("fff1", ()), ("ffsp", (0.1,))])
def test_param_as_physical_param_returns_it(name, args):
    # Dask infers the output type by a call on one-element stand-ins of every
    # array argument, an ndarray param included, under errstate "ignore".
    from kolvex_spectrum import physical_param
    param = physical_param()
    x = np.linspace(0.0, 1.0, 1001)
    u = getattr(ku, name)
    lazy = u(da.from_array(x, chunks=250), *args, param)
    assert isinstance(lazy, da.Array) and lazy.dtype == np.float64
    np.testing.assert_array_equal(array_bits(lazy.compute()), array_bits(u(x, *args, param)))


@pytest.mark.parametrize("lazy_rows", [False, True])
def test_param_rows_as_ndarray_or_dask_array(lazy_rows):
    rng = np.random.default_rng(8)
    x = rng.uniform(0, 1, (40, 1))
    rows = np.tile(P, (6, 1))
    rows[:, 5] = np.linspace(1, 11, 6)
    given = da.from_array(rows, chunks=(3, 11)) if lazy_rows else rows
    lazy = ku.ggl2(da.from_array(x, chunks=(10, 1)), given)
    assert lazy.shape == (40, 6)
    np.testing.assert_array_equal(array_bits(lazy.compute()), array_bits(ku.ggl2(x, rows)))
    explicit = da.apply_gufunc(ku.ggl2, ku.ggl2.signature, da.from_array(x, chunks=(10, 1)),
                               given, output_dtypes=float)
    np.testing.assert_array_equal(array_bits(explicit.compute()), array_bits(ku.ggl2(x, rows)))

