"""The Python boundary under arbitrary objects: every function of kolvex (and
of kolvex_ufuncs, where it is built) called with whatever hypothesis draws for
each argument.  A kolvex call must give exactly what the conversions define:
the float of the native entry point at the converted values, or the exception
of the first argument (in the function's conversion order) that fails, with
its exact message.  A gufunc call must give float64 values, bit for bit the
native ones, or one of NumPy's exceptions.  No call changes the caller's
objects or their reference counts.

KOLVEX_FUZZ_EXAMPLES sets the examples per function and module (default 25)."""
import ctypes
import decimal
import fractions
import gc
import os
import sys

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import kolvex
from helpers import ARGS, NAMES, ORDER, bits, conversion_message, kolvex_error, modules, native

MODULES = modules()

EXAMPLES = int(os.environ.get("KOLVEX_FUZZ_EXAMPLES", "25"))

ERROR = kolvex_error()

_sequence_check = ctypes.pythonapi.PySequence_Check
_sequence_check.restype, _sequence_check.argtypes = ctypes.c_int, [ctypes.py_object]
_get_item = ctypes.pythonapi.PySequence_GetItem
_get_item.restype, _get_item.argtypes = ctypes.py_object, [ctypes.py_object, ctypes.c_ssize_t]


# ---- the module's conversions, modelled in Python ----

class Fails:
    """A failed conversion: the type of the error pending (None when there is
    none: a rejected shape) and, for NumPy's own errors, their text."""

    def __init__(self, kind, text=None):
        self.kind, self.text = kind, text


def scalar(obj):
    """The scalar conversion: a float, or Fails with the pending error's type."""
    seen = []
    while True:
        if isinstance(obj, float):
            return float(obj)
        try:
            return float(obj)
        except Exception as e:
            pending = type(e)
        if any(o is obj for o in seen):
            return Fails(pending)
        seen.append(obj)
        if isinstance(obj, complex):
            obj = obj.real
        elif isinstance(obj, (str, bytes)):
            return Fails(pending)
        elif _sequence_check(obj):
            try:
                obj = _get_item(obj, 0)
            except Exception as e:
                return Fails(type(e))
        else:
            return Fails(pending)


def shape_fits(shape):
    if len(shape) == 1:
        return shape[0] == 11
    long = [d for d in shape if d > 1]
    return len(long) == 1 and long[0] == 11 and np.prod(shape) == 11


def array(obj):
    """The conversion of param: its 11 doubles, Fails(None) for a rejected
    shape, or Fails with NumPy's own exception."""
    try:
        if isinstance(obj, np.ndarray):
            if not shape_fits(obj.shape):
                return Fails(None)
            return np.array(obj, dtype=np.float64).reshape(-1)
        arr = np.asarray(obj, dtype=np.float64)
    except Exception as e:
        return Fails(type(e), str(e))
    return arr.reshape(-1) if shape_fits(arr.shape) else Fails(None)


def expected(name, given):
    """A float's bits, or the (type, message) that the call must raise."""
    values = {}
    for arg in ORDER[name]:
        got = array(given[arg]) if arg == "param" else scalar(given[arg])
        if isinstance(got, Fails):
            if arg == "param" and got.kind is not None:
                return got.kind, got.text
            return got.kind or ERROR, conversion_message(name, arg)
        values[arg] = got
    return bits(native(name, [values[a] for a in ARGS[name]]))


# ---- the caller's objects, before and after a call ----

def snapshot(obj, memo=None):
    """What a call must not change: every reachable object's identity, value
    and reference count (of the objects whose count is the caller's own)."""
    memo = set() if memo is None else memo
    if id(obj) in memo:
        return ("seen", id(obj))
    memo.add(id(obj))
    # Singletons, cached and interned objects: their counts are everyone's.
    shared = (obj is None or obj is Ellipsis or isinstance(obj, (bool, int, str, bytes, np.bool_))
              or (isinstance(obj, tuple) and not obj))
    head = (type(obj), id(obj), None if shared else sys.getrefcount(obj))
    if isinstance(obj, np.ndarray):
        data = (tuple(snapshot(v, memo) for v in obj.flat) if obj.dtype == object
                else obj.tobytes())
        return head + (obj.dtype.str, obj.shape, obj.strides, obj.flags.writeable, data)
    if isinstance(obj, (list, tuple)):
        return head + tuple(snapshot(v, memo) for v in obj)
    if isinstance(obj, bytearray):
        return head + (bytes(obj),)
    if isinstance(obj, float):
        return head + (bits(obj),)
    if isinstance(obj, complex):
        return head + (bits(obj.real), bits(obj.imag))
    return head + (repr(obj),)


def state(given):
    memo = set()
    return [snapshot(v, memo) for v in given.values()]


# ---- arbitrary objects ----

class OwnError(Exception):
    """Raised by the argument objects' own methods."""


class FloatRaises:
    def __float__(self):
        raise OwnError("no float")

    def __repr__(self):
        return "FloatRaises()"


class FloatNotFloat:
    def __float__(self):
        return "0.5"

    def __repr__(self):
        return "FloatNotFloat()"


class Index:
    def __index__(self):
        return 3

    def __repr__(self):
        return "Index()"


class Items:
    """A sequence by __getitem__ alone, item 0 first."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        return len(self.items)

    def __repr__(self):
        return f"Items({self.items!r})"


class ItemRaises:
    def __getitem__(self, i):
        raise OwnError("no item")

    def __len__(self):
        return 1

    def __repr__(self):
        return "ItemRaises()"


class SubFloat(float):
    pass


class SubList(list):
    pass


class SubArray(np.ndarray):
    pass


def self_containing(items):
    items.append(items)
    return items


finite = st.floats(allow_nan=False, allow_infinity=False)
numbers = (st.floats() | st.integers() | st.integers(-10**400, 10**400)
           | st.sampled_from([0.5, -0.0, 5e-324, 1.7976931348623157e308, 1e-300, 0.9999999999999999]))
texts = (st.sampled_from(["0.5", " 1e3 ", "nan", "-inf", "1_0", "abc", "", "0x1p-2"])
         | st.text(max_size=6))
leaves = st.one_of(
    st.none(), st.booleans(), numbers, st.complex_numbers(), texts,
    st.binary(max_size=4), texts.map(str.encode), texts.map(lambda s: bytearray(s.encode())),
    st.fractions(), st.decimals(), st.sampled_from([decimal.Decimal("sNaN"), fractions.Fraction(1, 3)]),
    st.builds(object), st.builds(FloatRaises), st.builds(FloatNotFloat), st.builds(Index),
    st.builds(ItemRaises), finite.map(SubFloat), st.just(Ellipsis), st.just(range(0)),
    st.sampled_from([np.float64(0.25), np.float32(0.5), np.int8(-3), np.uint64(2**64 - 1),
                     np.complex64(0.5 + 1j), np.bool_(True), np.str_("0.5"), np.bytes_(b"x"),
                     np.longdouble(0.75), np.datetime64("2000-01-01")]),
)

SHAPES = [(), (0,), (1,), (10,), (11,), (12,), (1, 11), (11, 1), (1, 11, 1), (2, 1),
          (1, 1), (11, 2), (0, 11), (11, 0), (3, 4)]
DTYPES = ["<f8", ">f8", "<f4", "<f2", "<i4", ">i8", "u1", "?", "<c16", "<U4", "S3", "O",
          "<M8[s]", "<m8[s]"]


@st.composite
def arrays(draw):
    """ndarrays of any dtype and of the interesting shapes and layouts: copies,
    views with gaps, byte-swapped, read-only, Fortran-ordered, misaligned."""
    dtype = np.dtype(draw(st.sampled_from(DTYPES)))
    shape = draw(st.sampled_from(SHAPES))
    if dtype == object:
        arr = np.empty(shape, dtype=object)
        for index in np.ndindex(shape):
            arr[index] = draw(leaves)
    else:
        arr = draw(hnp.arrays(dtype, shape))
    layout = draw(st.sampled_from(["plain", "gaps", "readonly", "fortran", "misaligned",
                                   "subclass"]))
    if layout == "gaps" and arr.ndim:
        wide = np.repeat(arr, 2, axis=-1)
        arr = wide[..., ::2]
    elif layout == "readonly":
        arr.setflags(write=False)
    elif layout == "fortran":
        arr = np.asfortranarray(arr)
    elif layout == "misaligned" and dtype != object and arr.size:
        raw = np.zeros(arr.nbytes + 1, dtype=np.uint8)
        arr = raw[1:].view(dtype).reshape(shape)
        arr[...] = draw(hnp.arrays(dtype, shape))
    elif layout == "subclass":
        arr = arr.view(SubArray)
    return arr


objects = st.recursive(
    leaves | arrays(),
    lambda inner: st.one_of(
        st.lists(inner, max_size=12), st.lists(inner, max_size=12).map(tuple),
        st.lists(inner, max_size=3).map(SubList), st.lists(inner, max_size=3).map(Items),
        st.dictionaries(st.integers(0, 3), inner, max_size=2),
        st.frozensets(st.integers(), max_size=2), st.lists(inner, max_size=2).map(self_containing)),
    max_leaves=14)
# Objects that often pass a conversion, so that later arguments are reached.
scalars = finite | st.sampled_from([0.5, 0.01, 0.999, 1.0, float("nan")]) | objects
params = st.one_of(
    st.lists(finite | st.integers(-5, 5), min_size=11, max_size=11),
    st.lists(finite, min_size=11, max_size=11).map(tuple),
    hnp.arrays(st.sampled_from(["<f8", ">f8", "<f4", "<i8"]), st.sampled_from([(11,), (1, 11), (11, 1)])),
    arrays(), objects)


def strategy(arg):
    return params if arg == "param" else scalars


# ---- the tests ----

def call(module, name, given, form):
    f = getattr(module, name)
    args = [given[a] for a in ARGS[name]]
    if form == "keywords":
        return f(**given)
    if form == "mixed":
        return f(*args[:-1], **{ARGS[name][-1]: args[-1]})
    return f(*args)


def outcome(module, name, given, form):
    try:
        return call(module, name, given, form)
    except Exception as e:
        return type(e), str(e)


SETTINGS = settings(max_examples=EXAMPLES, deadline=None, database=None,
                    suppress_health_check=list(HealthCheck))


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
@pytest.mark.parametrize("name", NAMES)
@SETTINGS
@given(data=st.data())
def test_any_arguments(module, name, data):
    given = {a: data.draw(strategy(a), label=a) for a in ARGS[name]}
    gufunc = module is not kolvex
    form = "positional" if gufunc else data.draw(
        st.sampled_from(["positional", "keywords", "mixed"]), label="form")
    # No collection in between: freeing garbage that refers to the arguments
    # would change their counts.
    gc.disable()
    try:
        before = state(given)
        got = outcome(module, name, given, form)
        after = state(given)
    finally:
        gc.enable()
    assert after == before, "the call changed its arguments"

    if not gufunc:
        want = expected(name, given)
        assert (bits(got) if isinstance(got, float) else got) == want
        assert type(got) in (float, tuple)
        return
    if isinstance(got, tuple):
        assert issubclass(got[0], (TypeError, ValueError, OverflowError, OwnError)), got
        return
    assert isinstance(got, (np.ndarray, np.float64)) and got.dtype == np.float64
    inputs = [np.asarray(given[a], dtype=np.float64) for a in ARGS[name]]
    if ARGS[name][-1] == "param":
        rows = inputs[-1].reshape(-1, 11)[..., :]
        inputs[-1] = np.arange(len(rows)).reshape(inputs[-1].shape[:-1])
        cells = np.broadcast(*inputs)
        want = [native(name, list(c[:-1]) + [rows[int(c[-1])]]) for c in cells]
    else:
        want = [native(name, list(c)) for c in np.broadcast(*inputs)]
    assert np.asarray(got).reshape(-1).tobytes() == np.array(want, dtype=np.float64).tobytes()


@pytest.mark.parametrize("name", NAMES)
@settings(SETTINGS, max_examples=max(EXAMPLES // 5, 5))
@given(data=st.data())
def test_wrong_calls_raise_the_hosts_type_error(name, data):
    f = getattr(kolvex, name)
    args = [data.draw(scalars) for _ in range(data.draw(st.integers(0, 4)))]
    keywords = data.draw(st.dictionaries(st.sampled_from(ARGS[name] + ["y", "params", ""]),
                                         scalars, max_size=3))
    names = ARGS[name][:len(args)] + list(keywords)
    if len(args) <= len(ARGS[name]) and sorted(names) == sorted(ARGS[name]):
        return  # a well-formed call: test_any_arguments covers these
    with pytest.raises(TypeError, match=rf"kolvex\.{name}\b"):
        f(*args, **keywords)
