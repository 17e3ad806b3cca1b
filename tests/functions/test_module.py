"""The extension module: import, namespace, docstrings, argument parsing and
conversion, errors and diagnostics, native entry points, reference counts."""
import ctypes
import fractions
import gc
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import kolvex
from helpers import (ARGS, NAMES, ORDER, SPECTRUM, P, bits, capsule_address, conversion_message,
                     native, traced_growth)


def good_args(name, x=0.5, aldp=0.1, param=P):
    return {"x": x, "aldp": aldp, "param": list(param)}


def call(name, **given):
    """Call a function positionally with the table's argument order."""
    args = good_args(name)
    args.update(given)
    return getattr(kolvex, name)(*(args[a] for a in ARGS[name]))


def x_message(name):
    return conversion_message(name, "x")


def aldp_message(name):
    return conversion_message(name, "aldp")


def param_message(name):
    return conversion_message(name, "param")


# -- the module ---------------------------------------------------------------

def test_namespace_holds_the_functions_version_and_doc(kolvex_error):
    public = {k for k in vars(kolvex) if not k.startswith("__")}
    assert public == set(NAMES)
    assert kolvex.__version__ == "$Revision: $"
    assert "error" not in vars(kolvex)
    assert kolvex_error.__qualname__ == "error" and kolvex_error.__module__ == "kolvex"
    assert kolvex_error.__bases__ == (Exception,)


def test_module_docstring_lists_every_signature_in_table_order():
    title, rest = kolvex.__doc__.split("\n", 1)
    assert "kolvex" in title
    lines = "".join(f"  {n} = {n}({','.join(ARGS[n])})\n" for n in NAMES)
    assert rest == "Functions:\n" + lines + "."


@pytest.mark.parametrize("name", NAMES)
def test_function_docstring(name):
    fn = getattr(kolvex, name)
    doc = {
        "x": "  x : input float\n",
        "aldp": "  aldp : input float\n",
        "param": "  param : input rank-1 array('d') with bounds (11)\n",
    }
    expected = (f"{name} - Function signature:\n  {name} = {name}({','.join(ARGS[name])})\n"
                "Required arguments:\n" + "".join(doc[a] for a in ARGS[name])
                + f"Return objects:\n  {name} : float\n")
    assert fn.__doc__ == expected
    assert vars(fn)["__doc__"] is fn.__doc__


HELP_OF_EACH = textwrap.dedent("""\
    import io, pydoc, sys
    sys.path[:0] = {path!r}
    import kolvex
    for name in {names!r}:
        out = io.StringIO()
        pydoc.Helper(output=out).help(getattr(kolvex, name))  # before any other look at __doc__
        print(repr(out.getvalue()))
    """)


def test_help_shows_each_functions_signature_and_doc_first():
    """help() in a fresh process, each function's first look-up of its __doc__:
    its call line and its own text, not the help of the functions' type."""
    run = subprocess.run([sys.executable, "-c", HELP_OF_EACH.format(
        path=[os.path.dirname(kolvex.__file__)], names=NAMES)],
        capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    shown = [eval(line) for line in run.stdout.splitlines()]
    assert len(shown) == len(NAMES) == 41
    for name, text in zip(NAMES, shown):
        doc = getattr(kolvex, name).__doc__
        body = "".join(f"    {line}\n" for line in doc.splitlines())
        head = f"Help on function in module kolvex:\n\n{name}({', '.join(ARGS[name])})\n"
        assert text.startswith(head + body), text
        assert "A function of kolvex" not in text


def test_doc_can_be_replaced_and_made_again():
    f = kolvex.ggsp
    original = f.__doc__
    try:
        f.__doc__ = "replaced"
        assert f.__doc__ == "replaced" and vars(f)["__doc__"] == "replaced"
        del f.__doc__
        assert "__doc__" not in vars(f)
        assert f.__doc__ == original
        del f.__doc__
        with pytest.raises(AttributeError, match="__doc__"):
            del f.__doc__
    finally:
        f.__doc__ = original
    assert f.__doc__ == original


def test_a_function_as_a_class_attribute_is_itself():
    class Holder:
        g = kolvex.ddilog
    assert Holder.g is kolvex.ddilog and Holder().g is kolvex.ddilog
    assert Holder().g(0.5) == kolvex.ddilog(0.5)


def test_ddilog_docstring_verbatim():
    assert kolvex.ddilog.__doc__ == (
        "ddilog - Function signature:\n  ddilog = ddilog(x)\nRequired arguments:\n"
        "  x : input float\nReturn objects:\n  ddilog : float\n")


# -- native entry points ------------------------------------------------------

@pytest.mark.parametrize("name", NAMES)
def test_cpointer_is_the_exported_entry_point_and_gives_the_same_bits(name):
    fn = getattr(kolvex, name)
    address = capsule_address(fn._cpointer)
    exported = getattr(ctypes.CDLL(kolvex.__file__), name + "_")
    assert address == ctypes.cast(exported, ctypes.c_void_p).value
    for x in (0.05, 0.3, 0.7, 0.95):
        values = {"x": x, "aldp": 0.1, "param": P}
        assert bits(native(name, [values[a] for a in ARGS[name]])) == bits(call(name, x=x))


# -- calling ------------------------------------------------------------------

def test_positional_keyword_and_mixed_calls_agree():
    p = list(P)
    ref = kolvex.ffsp(0.5, 0.1, p)
    for result in (kolvex.ffsp(param=p, aldp=0.1, x=0.5), kolvex.ffsp(0.5, param=p, aldp=0.1),
                   kolvex.ffsp(0.5, 0.1, param=p)):
        assert bits(result) == bits(ref)
    ref = kolvex.fff0(0.5, p)
    for result in (kolvex.fff0(0.5, param=p), kolvex.fff0(param=p, x=0.5)):
        assert bits(result) == bits(ref)
    assert bits(kolvex.ddilog(x=0.5)) == bits(kolvex.ddilog(0.5))


@pytest.mark.parametrize("name, args, kwargs", [
    ("fff0", (0.5,), {}),
    ("fff0", (0.5, P, 1), {}),
    ("fff0", (), {}),
    ("fff0", (0.5, P), {"y": 1}),
    ("fff0", (0.5,), {"x": 0.5, "param": P}),
    ("ffsp", (0.5, P), {}),
    ("ggsp", (0.5, 0.1), {"aldp": 0.1, "param": P}),
    ("ddilog", (0.5, 1), {}),
    ("ddilog", (), {"param": P}),
])
def test_bad_argument_lists_raise_the_hosts_type_error(name, args, kwargs):
    with pytest.raises(TypeError) as info:
        getattr(kolvex, name)(*args, **kwargs)
    assert f"kolvex.{name}" in str(info.value)


@pytest.mark.parametrize("x", [0.0, 1.0, -3.0, 2.0, math.inf, -math.inf])
@pytest.mark.parametrize("name", SPECTRUM)
def test_outside_the_range_is_a_float_zero(name, x):
    result = call(name, x=x)
    assert type(result) is float and result == 0.0


@pytest.mark.parametrize("name", ["fff0", "ffm0", "ggm0"])
def test_nan_is_returned_as_a_float(name):
    result = call(name, x=math.nan)
    assert type(result) is float and math.isnan(result)


def test_callers_objects_are_left_unchanged():
    plist = list(P)
    parr = np.array(P)
    pswap = np.array(P, dtype=">f8")
    xlist = [0.5, 7]
    for p in (plist, parr, pswap):
        kolvex.ffm0(xlist, p)
        kolvex.fff0(xlist, p)
    assert plist == P and xlist == [0.5, 7]
    assert parr.tolist() == P and parr.dtype == np.float64 and parr.flags.writeable
    assert pswap.tolist() == P and pswap.dtype == np.dtype(">f8")


# -- scalar conversion --------------------------------------------------------

class WithFloat:
    def __init__(self, v):
        self.v = v

    def __float__(self):
        return self.v

    def __repr__(self):  # the test ids: the same in every process (pytest-xdist)
        return f"WithFloat({self.v!r})"


class LyingFloat(float):
    def __float__(self):
        return 0.9


class Raising:
    """Both the float conversion and the first item raise `exc_type`."""
    def __init__(self, exc_type):
        self.exc_type = exc_type

    def __repr__(self):  # the test ids: the same in every process (pytest-xdist)
        return f"Raising({self.exc_type.__name__})"

    def __float__(self):
        raise self.exc_type("from __float__")

    def __getitem__(self, i):
        raise self.exc_type("from __getitem__")


class ItemOnly:
    """A sequence without a float conversion of its own."""
    def __init__(self, item):
        self.item = item

    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        return self.item


class Endless:
    def __getitem__(self, i):
        return self


def self_containing_list():
    lst = []
    lst.append(lst)
    return lst


def nested(depth, v):
    for _ in range(depth):
        v = [v]
    return v


@pytest.mark.parametrize("obj, value", [
    (0.5, 0.5),
    ("0.5", 0.5),
    (" 0.25 ", 0.25),
    (b"0.5", 0.5),
    (0.5 + 2j, 0.5),
    ([0.5, 7], 0.5),
    ((0.25, "abc"), 0.25),
    (nested(10, 0.25), 0.25),
    ([0.25 + 9j], 0.25),
    (["0.25"], 0.25),
    (fractions.Fraction(1, 4), 0.25),
    (np.float32(0.25), 0.25),
    (np.array(0.25), 0.25),
    (np.array([0.25, 0.5]), 0.25),
    (WithFloat(0.25), 0.25),
    (LyingFloat(0.25), 0.25),
    (ItemOnly(0.25), 0.25),
])
def test_scalar_conversion(obj, value):
    assert bits(kolvex.fff0(obj, P)) == bits(kolvex.fff0(value, P))
    assert bits(kolvex.ffsp(0.5, obj, P)) == bits(kolvex.ffsp(0.5, value, P))


@pytest.mark.parametrize("obj, value", [(1, 1.0), (True, 1.0), (-3, -3.0), (2**60, 2.0**60)])
def test_integers_convert_to_double(obj, value):
    assert bits(kolvex.ddilog(obj)) == bits(kolvex.ddilog(value))


@pytest.mark.parametrize("obj, exc", [
    (None, TypeError),
    ("abc", ValueError),
    ("", ValueError),
    ("5x", ValueError),
    (b"5x", ValueError),
    ([], IndexError),
    ((), IndexError),
    ([None], TypeError),
    ([[]], IndexError),
    ({}, TypeError),
    ({0: 0.5}, TypeError),
    (10**400, OverflowError),
    ([10**400], OverflowError),
    (self_containing_list(), TypeError),
    (Endless(), TypeError),
    (nested(1000, 0.5), TypeError),
    (Raising(ZeroDivisionError), ZeroDivisionError),
    (WithFloat("0.5"), TypeError),
    (ItemOnly(Raising(KeyError)), KeyError),
    (np.array([]), IndexError),
    (np.array(["abc"]), ValueError),
])
def test_scalar_conversion_failures(obj, exc, capfd):
    for name in NAMES:
        with pytest.raises(exc) as info:
            call(name, x=obj)
        assert type(info.value) is exc and info.value.args == (x_message(name),)
    for name in ("ffsp", "ggsp"):
        with pytest.raises(exc) as info:
            call(name, aldp=obj)
        assert type(info.value) is exc and info.value.args == (aldp_message(name),)
    assert capfd.readouterr() == ("", "")


# -- the param array ----------------------------------------------------------

def shaped(shape):
    """An array of the given shape holding P in order where it has 11 elements."""
    size = math.prod(shape)
    return (np.array(P) if size == 11 else np.zeros(size)).reshape(shape)


def readonly(a):
    a.flags.writeable = False
    return a


def strided():
    a = np.zeros(22)
    a[::2] = P
    return a[::2]


class SubArray(np.ndarray):
    pass


@pytest.mark.parametrize("param", [
    P,
    tuple(P),
    [str(v) for v in P],
    np.array(P),
    np.array(P, dtype=">f8"),
    np.array(P, dtype=object),
    np.array(P, dtype=np.longdouble),
    readonly(np.array(P)),
    strided(),
    np.array(P).view(SubArray),
    shaped((1, 11)),
    shaped((11, 1)),
    shaped((1, 11, 1, 1)),
    np.asfortranarray(shaped((11, 1))),
    shaped((11, 1)).T.copy().T,
    [[v] for v in P],
    [P],
], ids=lambda p: type(p).__name__)
def test_accepted_params_give_the_same_result_and_no_diagnostic(param, capfd):
    for name in ("ffm0", "ggm0", "fff0", "ggg0"):
        assert bits(getattr(kolvex, name)(0.5, param)) == bits(getattr(kolvex, name)(0.5, P))
    assert capfd.readouterr() == ("", "")


def test_param_values_are_cast_to_double():
    ints = [1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0]
    for param in (ints, np.array(ints, dtype=np.int8), np.array(ints, dtype=bool),
                  np.array(P, dtype=np.float32)):
        expected = np.asarray(param, dtype=float).tolist()
        assert bits(kolvex.ffm0(0.5, param)) == bits(kolvex.ffm0(0.5, expected))


CONFUSED = "confused: size=11, arr_size={}, rank=1, effrank={}, arr.nd={}, dims=[ 11 ], arr.dims=[{} ]\n"


@pytest.mark.parametrize("param, line", [
    (0.5, "0-th dimension must be 11 but got 0 (not defined).\n"),
    (None, "0-th dimension must be 11 but got 0 (not defined).\n"),
    (np.array(0.5), "0-th dimension must be 11 but got 0 (not defined).\n"),
    (P[:10], "0-th dimension must be fixed to 11 but got 10\n"),
    (P + [0.0], "0-th dimension must be fixed to 11 but got 12\n"),
    ([0.5], "0-th dimension must be fixed to 11 but got 1\n"),
    ([], "0-th dimension must be fixed to 11 but got 0\n"),
    (np.zeros(0), "0-th dimension must be fixed to 11 but got 0\n"),
    (np.zeros(10, dtype=">f8"), "0-th dimension must be fixed to 11 but got 10\n"),
    (shaped((11, 2)), "too many axes: 2 (effrank=2), expected rank=1\n"),
    (shaped((2, 3, 4)), "too many axes: 3 (effrank=3), expected rank=1\n"),
    (shaped((0, 2, 3)), "too many axes: 3 (effrank=2), expected rank=1\n"),
    (shaped((2, 1)), "0-th dimension must be fixed to 11 but got 2 (real index=0)\n"),
    (shaped((1, 1, 5)), "0-th dimension must be fixed to 11 but got 5 (real index=2)\n"),
    ([P[:10]], "0-th dimension must be fixed to 11 but got 10 (real index=1)\n"),
    (shaped((1, 1)), CONFUSED.format(1, 0, 2, " 1 1")),
    (shaped((1, 0)), CONFUSED.format(0, 0, 2, " 1 0")),
    (shaped((1, 1, 1)), CONFUSED.format(1, 0, 3, " 1 1 1")),
    (shaped((0, 11)), CONFUSED.format(0, 1, 2, " 0 11")),
    (np.zeros((11, 1, 0)), CONFUSED.format(0, 1, 3, " 11 1 0")),
], ids=repr)
def test_rejected_shapes(param, line, kolvex_error, capfd):
    for name in SPECTRUM:
        with pytest.raises(kolvex_error) as info:
            call(name, param=param)
        assert str(info.value) == param_message(name)
        assert capfd.readouterr() == ("", line)


def self_containing_param():
    p = list(P)
    p.append(p)
    return p


@pytest.mark.parametrize("param", [
    "abc",
    [0.5] * 10 + ["abc"],
    [[0.5, 0.5], [0.5]],
    [10**400] * 11,
    [1j] * 11,
    [None] * 10 + [object()],
    self_containing_param(),
    np.array([None] * 10 + [object()], dtype=object),
    np.array(["x"] * 11),
], ids=lambda p: repr(p)[:30])
def test_numpy_errors_propagate_unchanged(param, capfd):
    with pytest.raises(Exception) as expected:
        np.array(param, dtype=np.float64)
    for name in SPECTRUM:
        with pytest.raises(type(expected.value)) as info:
            call(name, param=param)
        assert type(info.value) is type(expected.value)
        assert info.value.args == expected.value.args
    assert capfd.readouterr() == ("", "")


def test_complex_param_array_casts_with_numpys_warning():
    param = np.array(P, dtype=complex) + 1j
    with pytest.warns(np.exceptions.ComplexWarning):
        assert bits(kolvex.ffm0(0.5, param)) == bits(kolvex.ffm0(0.5, P))


# -- conversion order ---------------------------------------------------------

@pytest.mark.parametrize("name", NAMES)
def test_conversion_order_decides_the_error(name, kolvex_error, capfd):
    """Every argument bad: the first in the row's order is the one reported."""
    first = ORDER[name][0]
    if first == "param":
        with pytest.raises(kolvex_error) as info:
            call(name, x=None, aldp=None, param=P[:10])
        assert str(info.value) == param_message(name)
        assert capfd.readouterr().err == "0-th dimension must be fixed to 11 but got 10\n"
    else:
        with pytest.raises(TypeError) as info:
            call(name, x=None, aldp=None, param=P[:10])
        assert str(info.value) == x_message(name)
        assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("name, message", [("ffsp", aldp_message("ffsp")),
                                           ("ggsp", x_message("ggsp"))])
def test_aldp_functions_report_their_first_bad_scalar(name, message):
    with pytest.raises(ValueError) as info:
        call(name, x="bad x", aldp="bad aldp")
    assert str(info.value) == message


def test_x_bad_first_leaves_param_unexamined(capfd):
    """fff0 converts x first: its error, and no line for the bad param."""
    with pytest.raises(TypeError) as info:
        kolvex.fff0(None, P[:10])
    assert str(info.value) == x_message("fff0")
    assert capfd.readouterr() == ("", "")


# -- reference counts and memory ----------------------------------------------

def attempt(fn, *args):
    def run():
        try:
            fn(*args)
        except Exception:
            pass
    return run


@pytest.mark.parametrize("name, args", [
    ("ffm0", (0.5, list(P))),
    ("ffm0", (0.5, np.array(P))),
    ("ffm0", (0.5, np.array(P, dtype=">f8"))),
    ("ffm0", ([0.5], shaped((11, 1)))),
    ("ffsp", (WithFloat(0.5), "0.1", tuple(P))),
    ("ffm0", (None, list(P))),
    ("ffm0", (self_containing_list(), np.array(P))),
    ("ffm0", (Raising(RuntimeError), np.array(P))),
    ("ffm0", (0.5, P[:10])),
    ("ffm0", (0.5, shaped((2, 3)))),
    ("ffm0", (0.5, np.zeros(10, dtype=">f8"))),
    ("ffm0", (0.5, ["abc"] * 11)),
    ("ffm0", (0.5, np.array(["abc"] * 11))),
    ("fff0", ("abc", P[:10])),
    ("ddilog", ([[]],)),
], ids=repr)
def test_no_reference_or_memory_leaks(name, args, capfd, kolvex_error):
    fn = getattr(kolvex, name)
    watched = [o for o in (fn, *args, kolvex_error, TypeError, ValueError, IndexError,
                           RuntimeError) if o is not None]
    gc.collect()
    counts = [sys.getrefcount(o) for o in watched]
    assert traced_growth(attempt(fn, *args), 2000, settle=100) < 16384
    assert [sys.getrefcount(o) for o in watched] == counts
    capfd.readouterr()


# -- import failures ----------------------------------------------------------

FAKE_CORES = {
    "no array core": None,
    "core without the table": "",
    "table not a capsule": "_ARRAY_API = 42\n",
    "table of NumPy 1": textwrap.dedent("""\
        import ctypes
        _version = ctypes.CFUNCTYPE(ctypes.c_uint)(lambda: 0x1000009)
        _table = (ctypes.c_void_p * 1)(ctypes.cast(_version, ctypes.c_void_p).value)
        _new = ctypes.pythonapi.PyCapsule_New
        _new.restype = ctypes.py_object
        _new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
        _ARRAY_API = _new(ctypes.addressof(_table), None, None)
        """),
}


@pytest.mark.parametrize("case, printed", [
    ("no array core", "ModuleNotFoundError"),
    ("core without the table", "AttributeError"),
    ("table not a capsule", None),
    ("table of NumPy 1", "RuntimeError: module compiled against version 2000000 of C-API"
                         " but this version of numpy is 1000009"),
])
def test_import_without_a_usable_numpy(case, printed, tmp_path):
    core = tmp_path / "numpy" / "_core"
    core.mkdir(parents=True)
    (tmp_path / "numpy" / "__init__.py").write_text("")
    if FAKE_CORES[case] is not None:
        (core / "__init__.py").write_text("")
        (core / "_multiarray_umath.py").write_text(FAKE_CORES[case])
    script = textwrap.dedent(f"""\
        import sys
        sys.path[:0] = [{str(tmp_path)!r}, {os.path.dirname(kolvex.__file__)!r}]
        try:
            import kolvex
        except ImportError as e:
            print(type(e).__name__, e)
        """)
    run = subprocess.run([sys.executable, "-I", "-c", script],
                         capture_output=True, text=True, timeout=60)
    assert run.stdout == "ImportError numpy.core.multiarray failed to import\n"
    if printed is None:
        assert run.stderr == ""
    else:
        assert printed in run.stderr
