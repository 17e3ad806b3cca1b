"""What the tests share: the catalogue of the functions, the parameter
vectors, exact comparison of doubles, slot replacement, the reference store,
the module's conversion messages, its native entry points and the memory
that repeated calls keep.

These are plain names rather than fixtures because the tests parametrize over
them while they are collected."""
import ctypes
import gc
import importlib
import math
import struct
import tracemalloc
from pathlib import Path
from typing import NamedTuple, Tuple

import numpy as np

import kolvex
import spectrum_mp
from kolvex_spectrum._catalogue import FUNCTIONS

TESTS = Path(__file__).resolve().parent
REFERENCE = TESTS / "reference.txt"

# ---- the catalogue ----

CATALOGUE = {f.name: f for f in FUNCTIONS}
NAMES = [f.name for f in FUNCTIONS]
ARGS = {f.name: list(f.args) for f in FUNCTIONS}
ORDER = {f.name: list(f.conversion) for f in FUNCTIONS}
SPECTRUM = [f.name for f in FUNCTIONS if f.family != "polylog"]
POLYLOGS = [f.name for f in FUNCTIONS if f.family == "polylog"]
WITH_ALDP = [f.name for f in FUNCTIONS if "aldp" in f.args]


def modules():
    """kolvex and, where it is built, kolvex_ufuncs."""
    found = []
    for name in ("kolvex", "kolvex_ufuncs"):
        try:
            found.append(importlib.import_module(name))
        except ImportError:
            pass
    return found


def kolvex_error():
    """kolvex.error: not in the module's namespace, found as Exception's subclass."""
    found = [c for c in Exception.__subclasses__()
             if c.__module__ == "kolvex" and c.__name__ == "error"]
    assert len(found) == 1
    return found[0]


# ---- parameter vectors and doubles ----

# Lists, as callers pass them; shared by every test module, so never changed
# in place (with_slots and list() copy them).  The slots: rho, eta, xi, delta,
# aem2, alme, coupling, x0, unused * 3.
# Distinct values in every slot, read or not, so that a slot read from the
# wrong place shows.
P = [0.8, 0.3, 0.9, 0.7, 0.01, 4.0, 0.05, 0.1, 0.0, 0.0, 0.0]
# The two vectors of the quoted tables: x0 = 0.1 with L = 5, and x0 = 0
# (threshold factor 1) with L = 10; the Standard Model's rho, xi, delta.
P_MASS = [0.75, 0.0, 1.0, 0.75, 0.001, 5.0, 1.0, 0.1, 0.0, 0.0, 0.0]
P_MASSLESS = [0.75, 0.0, 1.0, 0.75, 0.0, 10.0, 1.0, 0.0, 0.0, 0.0, 0.0]
# L = coupling = 1 and x0 = 0: the brackets themselves.
P_UNIT = [0.75, 0.0, 1.0, 0.75, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0]
# Physical values: (m_e/m_mu)^2, L = ln(m_mu^2/m_e^2), alpha/pi, x0; the
# high-precision transcription holds them.
P_PHYS = list(spectrum_mp.P_PHYS)


def bits(v):
    """The bytes of a double, so that -0.0 and NaNs compare exactly."""
    return struct.pack("<d", v)


def array_bits(a):
    """The bit patterns of float64 values, so that -0.0 and NaNs compare exactly."""
    return np.asarray(a, dtype=np.float64).view(np.uint64)


def with_slots(param, **slots):
    """param as a new list with slots replaced, given as s<k>=value (k counted from 1)."""
    p = list(param)
    for key, value in slots.items():
        p[int(key[1:]) - 1] = value
    return p


# Rows of param for the array tests: P, massless with x0 = 0, physical with
# the unread slots set, and a NaN x0.
PARAM_ROWS = np.array([
    P,
    P_MASSLESS,
    [0.75, 0.1, 1.0, 0.75, 2.3e-5, 10.66, 1.2e-3, 9.7e-3, 7.0, 8.0, 9.0],
    with_slots(P, s8=math.nan),
])
# x inside, on and outside the range of P, its edges, NaN and the infinities.
EDGE_XS = np.array([
    -1.0, -0.0, 0.0, 1e-300, 1e-8, P[7], np.nextafter(P[7], 1), 0.25, 0.5, 0.75,
    np.nextafter(1, 0), 1.0, np.nextafter(1, 2), 1.5, 2.0, 1e10, math.nan, math.inf, -math.inf])
EDGE_ALDPS = np.array([0.0, 0.1, -2.0, math.nan])


def call(name, x, param=None, aldp=0.0):
    """A function of kolvex on a double x (and aldp), with param as a list."""
    f = getattr(kolvex, name)
    if name in POLYLOGS:
        return f(x)
    if name in WITH_ALDP:
        return f(x, aldp, list(param))
    return f(x, list(param))


# ---- the reference store ----

class Reference(NamedTuple):
    """One check of tests/reference.txt: name(x, aldp, param) == expected to
    the relative tolerance rtol (0: exactly, the sign of a zero included)."""
    name: str
    x: float
    aldp: float
    param: Tuple[float, ...]
    expected: float
    rtol: float
    line: int

    @property
    def id(self):
        return f"{self.name}({self.x!r})-line{self.line}"


def references(path=REFERENCE):
    """Every check of the reference store, in file order."""
    out = []
    for number, text in enumerate(path.read_text().splitlines(), 1):
        if not text.strip() or text.startswith("#"):
            continue
        fields = text.split()
        assert len(fields) == 16, f"{path.name}:{number}: {len(fields)} fields"
        values = [float(v) for v in fields[1:]]
        out.append(Reference(fields[0], values[0], values[1], tuple(values[2:13]),
                             values[13], values[14], number))
    return out


# ---- the module's conversion messages ----

def nth(name, arg):
    return ("1st", "2nd", "3rd")[ARGS[name].index(arg)]


def conversion_message(name, arg):
    """The message of the exception raised when argument arg of name fails."""
    if arg == "param":
        return (f"failed in converting {nth(name, arg)} argument `param' of kolvex.{name}"
                " to C/Fortran array")
    return f"kolvex.{name}() {nth(name, arg)} argument ({arg}) can't be converted to double"


# ---- the native entry points behind the module's functions ----

_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_DP = ctypes.POINTER(ctypes.c_double)


def capsule_address(capsule):
    return _capsule_pointer(capsule, None)


def entry_point(name):
    """The native entry point of kolvex's function name, through its _cpointer."""
    address = capsule_address(getattr(kolvex, name)._cpointer)
    return ctypes.CFUNCTYPE(ctypes.c_double, *[_DP] * len(ARGS[name]))(address)


_ENTRY_POINTS = {}


def native(name, values):
    """The entry point itself on doubles, given in positional order (param as 11)."""
    if name not in _ENTRY_POINTS:
        _ENTRY_POINTS[name] = entry_point(name)
    refs = [(ctypes.c_double * 11)(*v) if arg == "param" else ctypes.byref(ctypes.c_double(v))
            for arg, v in zip(ARGS[name], values)]
    return _ENTRY_POINTS[name](*refs)


def traced_growth(fn, calls, settle=0):
    """Bytes by which the traced memory grows over `calls` calls of fn, once
    `settle` calls have let the interpreter's caches settle: the lesser of two
    such runs.  A leak grows both, while what another thread holds for a while
    (pytest-xdist's worker receiving its next tests) shows in one at most."""
    tracemalloc.start()
    try:
        for _ in range(settle):
            fn()
        growth = []
        for _ in range(2):
            gc.collect()
            before = tracemalloc.get_traced_memory()[0]
            for _ in range(calls):
                fn()
            gc.collect()
            growth.append(tracemalloc.get_traced_memory()[0] - before)
        return min(growth)
    finally:
        tracemalloc.stop()
