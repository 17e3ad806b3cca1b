"""kolvex's fast call path: positional calls by vectorcall, exact floats, a
float64 param used in place and lists or tuples of 11 floats read directly,
observably the same as the full conversion through NumPy."""
import functools
import math

import numpy as np
import pytest

import kolvex
from helpers import P, bits

# Values whose bits must survive: -0.0, NaN, infinities, a subnormal.
ODD = [0.75, -0.0, 1.0, 0.75, 5e-324, 10.0, math.inf, 0.1, math.nan, -math.inf, 1e308]


class ListSub(list):
    """Not an exact list: NumPy's conversion takes it."""


@pytest.mark.parametrize("values", [P, ODD], ids=["plain", "odd"])
@pytest.mark.parametrize("make", [
    list,
    tuple,
    np.array,
    lambda v: [np.float64(v[0])] + list(v[1:]),    # a float subclass among the items
    lambda v: [1] + list(v[1:]),                   # an int among the items
    lambda v: [True] + list(v[1:]),
    lambda v: np.array(v)[None, :],                # shape (1, 11): the full conversion
], ids=["list", "tuple", "ndarray", "np.float64 item", "int item", "bool item", "(1, 11)"])
def test_param_forms_agree_with_numpys_conversion(values, make):
    param = make(values)
    reference = ListSub(np.asarray(make(values), dtype=np.float64).ravel().tolist())
    for name in ("fff0", "ffm0", "ggl2", "fahe"):
        for x in (0.5, 0.05, math.nan):
            assert bits(getattr(kolvex, name)(x, param)) == bits(getattr(kolvex, name)(x, reference))
    assert bits(kolvex.ffsp(0.5, 0.1, param)) == bits(kolvex.ffsp(0.5, 0.1, reference))


@pytest.mark.parametrize("param", [tuple(P[:10]), P + [0.0], (P[0],)], ids=len)
def test_near_misses_still_take_the_diagnostic_and_error(param, kolvex_error, capfd):
    with pytest.raises(kolvex_error, match="failed in converting 2nd argument `param' of kolvex.fff0"):
        kolvex.fff0(0.5, param)
    assert capfd.readouterr().err == f"0-th dimension must be fixed to 11 but got {len(param)}\n"


def test_float_subclass_x_takes_its_stored_value():
    class Odd(float):
        def __float__(self):
            return 0.25

    assert bits(kolvex.ffl1(Odd(0.5), P)) == bits(kolvex.ffl1(0.5, P))
    assert bits(kolvex.ffsp(0.5, Odd(0.1), P)) == bits(kolvex.ffsp(0.5, 0.1, P))


def test_every_calling_convention_gives_the_same_value():
    p = np.array(P)
    want = bits(kolvex.ggg1(0.4, p))
    for got in (kolvex.ggg1(*(0.4, p)), kolvex.ggg1(**{"x": 0.4, "param": p}),
                kolvex.ggg1.__call__(0.4, p), functools.partial(kolvex.ggg1, 0.4)(p),
                functools.partial(kolvex.ggg1, param=p)(0.4), next(map(kolvex.ggg1, [0.4], [p]))):
        assert bits(got) == want
