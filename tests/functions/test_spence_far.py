"""spence far out on the negative axis, x below about -1.34e154 where x * x
overflows: the same values in every rounding mode as in round-to-nearest, and
no floating-point exception raised, neither by the native entry point nor by
the ufunc (no FloatingPointError under np.errstate(over="raise")).  The
rounding mode is set with libm's fesetround."""
import contextlib
import ctypes
import ctypes.util
import math
import platform
import sys

import mpmath
import numpy as np
import pytest

import kolvex

ku = pytest.importorskip("kolvex_ufuncs")

# <fenv.h> of the platforms the modes are known for.
FENV = {
    "x86_64": {"modes": {"nearest": 0x000, "downward": 0x400, "upward": 0x800, "toward zero": 0xc00},
               "overflow": 0x08},
    "aarch64": {"modes": {"nearest": 0x000000, "upward": 0x400000, "downward": 0x800000,
                          "toward zero": 0xc00000},
                "overflow": 0x04},
}
FENV["AMD64"] = FENV["x86_64"]
FENV["arm64"] = FENV["aarch64"]
if platform.machine() not in FENV or not sys.platform.startswith("linux"):
    pytest.skip("rounding-mode constants known for Linux on x86_64 and aarch64 only",
                allow_module_level=True)
MODES = FENV[platform.machine()]["modes"]
FE_OVERFLOW = FENV[platform.machine()]["overflow"]

libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("fesetround", "feclearexcept", "fetestexcept"):
    getattr(libm, _name).argtypes, getattr(libm, _name).restype = [ctypes.c_int], ctypes.c_int
libm.fegetround.argtypes, libm.fegetround.restype = [], ctypes.c_int

_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype, _capsule_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
NATIVE = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.POINTER(ctypes.c_double))(
    _capsule_pointer(kolvex.spence._cpointer, None))

DBL_MAX = sys.float_info.max
ROOT_MAX = math.sqrt(DBL_MAX)  # 1.3407807929942596e154: x * x overflows beyond
FAR = ([-1e300, -DBL_MAX, -np.nextafter(DBL_MAX, 0), -1e307, -1e250, -1e200, -1e155, -1.35e154]
       + [-ROOT_MAX * (1 + k * 2.0**-52) for k in range(-3, 4)] + [-1.3e154, -1e154, -1e100])


@contextlib.contextmanager
def rounding(mode):
    assert libm.fegetround() == MODES["nearest"]
    assert libm.fesetround(MODES[mode]) == 0
    try:
        yield
    finally:
        libm.fesetround(MODES["nearest"])


def native(x):
    return NATIVE(ctypes.byref(ctypes.c_double(x)))


def li2(x):
    """Li2(x) for x < -1 by the inversion formula, at 40 digits."""
    with mpmath.workdps(40):
        x = mpmath.mpf(x)
        return float(-mpmath.pi**2 / 6 - mpmath.log(-x)**2 / 2 - mpmath.polylog(2, 1 / x))


NEAREST = {x: native(x) for x in FAR}


def test_round_to_nearest_values_are_the_dilogarithm():
    for x in FAR:
        assert NEAREST[x] == pytest.approx(li2(x), rel=1e-15), x
    assert NEAREST[-1e300] == pytest.approx(-238587.06, rel=1e-8)


@pytest.mark.parametrize("mode", MODES)
def test_every_rounding_mode_gives_the_round_to_nearest_values(mode):
    with rounding(mode):
        got = [native(x) for x in FAR]
        arrays = ku.spence(np.array(FAR))
    for x, v, a in zip(FAR, got, arrays):
        assert math.isfinite(v) and v == pytest.approx(NEAREST[x], rel=1e-14), (mode, x, v)
        assert a == v


@pytest.mark.parametrize("mode", MODES)
def test_no_overflow_flag(mode):
    with rounding(mode):
        for x in FAR:
            libm.feclearexcept(FE_OVERFLOW)
            native(x)
            assert not libm.fetestexcept(FE_OVERFLOW), (mode, x)
        with np.errstate(over="raise"):
            ku.spence(np.array(FAR))
            for x in FAR:
                ku.spence(x)
