"""The numba recipe of docs/numba.md, read from the page and run: @njit code
calling the native entry points through the `_cpointer` capsules gives the
values of the ufuncs bit for bit."""
import re
from pathlib import Path

import numpy as np
import pytest

import kolvex_ufuncs as ku

numba = pytest.importorskip("numba", reason="numba is not installable for this NumPy")

# NaN raises the invalid flag in the native comparisons, which the ufuncs report.
pytestmark = pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")

PAGE = (Path(__file__).resolve().parents[2] / "docs" / "numba.md").read_text()
PARAM = np.array([0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0, 0, 0])


@pytest.fixture(scope="module")
def recipe():
    blocks = re.findall(r"^```python\n(.*?)^```$", PAGE, re.S | re.M)
    namespace = {"__name__": "numba_recipe"}
    exec(compile(blocks[0], "docs/numba.md", "exec"), namespace)
    return namespace


def bits(a):
    return np.asarray(a, dtype=np.float64).view(np.uint64)


XS = np.array([-1.0, 0.0, 0.005, 0.00967, 0.01, 0.3, 0.5, 0.999, 1.0, 2.0, np.nan])


def test_the_recipe_gives_the_ufunc_values(recipe):
    np.testing.assert_array_equal(bits(recipe["spectrum"](XS, PARAM)),
                                  bits(ku.ffm0(XS, PARAM) + ku.fff1(XS, PARAM)))


def test_every_kind_of_entry_point_from_njit(recipe):
    ffsp, ddilog = recipe["ffsp"], recipe["ddilog"]

    @numba.njit
    def both(xs, aldp, param):
        soft, li2 = np.empty_like(xs), np.empty_like(xs)
        x, a = np.empty(1), np.empty(1)
        a[0] = aldp
        for i in range(xs.size):
            x[0] = xs[i]
            soft[i] = ffsp(x.ctypes, a.ctypes, param.ctypes)
            li2[i] = ddilog(x.ctypes)
        return soft, li2

    soft, li2 = both(XS, 0.1, PARAM)
    np.testing.assert_array_equal(bits(soft), bits(ku.ffsp(XS, 0.1, PARAM)))
    np.testing.assert_array_equal(bits(li2), bits(ku.ddilog(XS)))
