"""The Python boundary against hostile objects: argument objects whose own
conversions delete, resize or raise what the call is using, exceptions that
cannot be rebuilt, a standard error that nobody reads.  Also what makes a
function object behave like a Python function (pickling, copying, names,
signature) and the parsing of keyword calls, held against the host's own
argument parser."""
import copy
import ctypes
import functools
import gc
import inspect
import multiprocessing
import os
import pickle
import select
import struct
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import kolvex
from helpers import traced_growth
from kolvex_spectrum._catalogue import FUNCTIONS

ARGS = {f.name: f.args for f in FUNCTIONS}
NAMES = list(ARGS)
P = [0.8, 0.3, 0.9, 0.7, 0.01, 4.0, 0.05, 0.1, 0.0, 0.0, 0.0]
Q = [0.7, 0.1, 0.6, 0.8, 0.02, 5.0, 0.04, 0.05, 0.0, 0.0, 0.0]


def bits(v):
    return struct.pack("<d", v)


def x_message(name):
    return f"kolvex.{name}() 1st argument (x) can't be converted to double"


# -- arguments that user code takes away or changes during the call ---------

class DropsFromKeywords:
    """A scalar whose float conversion deletes `victim` from every keyword
    dictionary that refers to it, leaving the call the only holder."""

    def __init__(self, victim):
        self.victim = victim

    def __float__(self):
        for d in gc.get_referrers(self):
            if isinstance(d, dict) and self.victim in d:
                del d[self.victim]
        return 0.5


@pytest.mark.parametrize("name, hostile, victim", [
    ("fff0", "x", "param"),    # x is converted first, param after it
    ("ggsp", "x", "aldp"),     # param, x, then aldp
    ("ffsp", "aldp", "x"),     # param, aldp, then x
])
def test_a_call_owns_its_keyword_arguments(name, hostile, victim):
    fn = getattr(kolvex, name)
    want = fn(**{a: P if a == "param" else 0.5 for a in ARGS[name]})
    for call in (fn.__call__, fn):
        given = {a: (DropsFromKeywords(victim) if a == hostile
                     else [0.5] if a != "param" else list(P)) for a in ARGS[name]}
        assert bits(call(**given)) == bits(want)


class ChangesParam:
    """x whose float conversion changes the param array in place."""

    def __init__(self, change):
        self.change = change

    def __float__(self):
        self.change()
        return 0.5


class Holder:
    """A param that NumPy converts through __array__, handing over the very
    array it keeps."""

    def __init__(self, a):
        self.a = a

    def __array__(self, dtype=None, copy=None):
        return self.a


def grown(a):
    a.resize(10**6, refcheck=False)


def shrunk(a):
    a.resize(3, refcheck=False)


def rewritten(a):
    a[:] = Q


def reshaped(a):
    a.shape = (1, 11)


# ffm0 converts param first, then x.  The array is read when the native
# function is called: what x's conversion wrote is seen, and an array that no
# longer holds 11 doubles is converted again, as it is then.
@pytest.mark.parametrize("change, outcome", [
    (grown, "0-th dimension must be fixed to 11 but got 1000000\n"),
    (shrunk, "0-th dimension must be fixed to 11 but got 3\n"),
    (rewritten, Q),
    (reshaped, P),
], ids=lambda v: getattr(v, "__name__", ""))
@pytest.mark.parametrize("wrap", [lambda a: a, Holder], ids=["ndarray", "__array__"])
def test_param_array_changed_by_a_later_conversion(change, outcome, wrap, kolvex_error, capfd):
    a = np.array(P)
    x = ChangesParam(lambda: change(a))
    if isinstance(outcome, str):
        with pytest.raises(kolvex_error, match="failed in converting 2nd argument `param' of kolvex.ffm0"):
            kolvex.ffm0(x, wrap(a))
        assert capfd.readouterr().err == outcome
    else:
        assert bits(kolvex.ffm0(x, wrap(a))) == bits(kolvex.ffm0(0.5, outcome))
        assert capfd.readouterr() == ("", "")


# -- exceptions raised by the arguments' own conversions ---------------------

class Control(BaseException):
    """A user exception outside Exception, like KeyboardInterrupt."""


class TwoArguments(Exception):
    def __init__(self, what, why):
        super().__init__(what, why)


class FloatRaises(list):
    """A list (so the descent would take item 0, 0.5) whose own float
    conversion raises `error`."""

    def __init__(self, error):
        super().__init__([0.5])
        self.error = error

    def __float__(self):
        raise self.error


class FloatOnly:
    """No sequence: nothing to descend to after its float conversion raises."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


class ItemRaises:
    """A sequence without a float conversion whose item 0 raises `error`."""

    def __init__(self, error):
        self.error = error

    def __getitem__(self, i):
        raise self.error


# Interrupts, exits and MemoryError propagate at once, without the descent
# through item 0; an exception whose type cannot be built from the argument's
# message stands as it is, the message added as a note where there are notes.
STOPPING = [KeyboardInterrupt("stop"), SystemExit(3), MemoryError("no memory"), GeneratorExit(),
            Control("user control")]
UNBUILDABLE = [UnicodeDecodeError("utf-8", b"\xff", 0, 1, "invalid start byte"),
               TwoArguments("what", "why")]
STANDING = ([(e, make) for e in STOPPING for make in (FloatRaises, FloatOnly, ItemRaises)]
            + [(e, make) for e in UNBUILDABLE for make in (FloatOnly, ItemRaises)])


@pytest.mark.parametrize("error, make", STANDING,
                         ids=lambda v: getattr(v, "__name__", type(v).__name__))
@pytest.mark.parametrize("name, where", [("fff0", "x"), ("ffm0", "x"), ("ffsp", "aldp"),
                                         ("ddilog", "x")])
def test_original_exception_stands(name, where, error, make):
    given = {"x": 0.5, "aldp": 0.1, "param": P, where: make(error)}
    error.__notes__ = []
    with pytest.raises(type(error)) as info:
        getattr(kolvex, name)(*(given[a] for a in ARGS[name]))
    assert info.value is error
    nth = "1st" if where == "x" else "2nd"
    message = f"kolvex.{name}() {nth} argument ({where}) can't be converted to double"
    if error in UNBUILDABLE and sys.version_info >= (3, 11):
        assert error.__notes__ == [message]
    else:
        assert error.__notes__ == []


@pytest.mark.parametrize("error, exc", [
    (ValueError("mine"), ValueError),
    (LookupError("mine"), LookupError),
    (UnicodeError("mine"), UnicodeError),
    (FileNotFoundError(2, "mine"), FileNotFoundError),
])
def test_buildable_types_still_carry_the_arguments_message(error, exc):
    for make in (ItemRaises, lambda e: [ItemRaises(e)]):
        with pytest.raises(exc) as info:
            kolvex.fff0(make(error), P)
        assert type(info.value) is exc and info.value.args == (x_message("fff0"),)
        assert info.value is not error and not getattr(info.value, "__notes__", [])


class InterruptedRebuild(Exception):
    """Its constructor, given the argument's message, is interrupted."""

    def __init__(self, *args):
        if args and str(args[0]).startswith("kolvex"):
            raise KeyboardInterrupt("while the error was rebuilt")
        super().__init__(*args)


def test_an_interrupt_while_the_error_is_rebuilt_propagates():
    with pytest.raises(KeyboardInterrupt, match="rebuilt"):
        kolvex.fff1(FloatOnly(InterruptedRebuild("original")), P)


def test_docstring_survives_a_key_that_replaces_the_dictionary():
    # The first __doc__ lookup compares keys; this one's __eq__ drops the
    # function's dictionary while the lookup runs (a use after free in the
    # sanitizer build before the lookup held its own reference).
    f = kolvex.ggs1

    class Key(str):
        __hash__ = str.__hash__
        armed = False

        def __eq__(self, other):
            if Key.armed:
                Key.armed = False
                f.__dict__ = {"_cpointer": f._cpointer}
            return str.__eq__(self, other)

    saved = dict(f.__dict__)
    try:
        f.__dict__[Key("__doc__")] = "user"
        Key.armed = True
        assert isinstance(f.__doc__, str)
    finally:
        f.__dict__ = saved


def test_descent_still_takes_item_0_after_other_errors():
    assert bits(kolvex.fff0(FloatRaises(ZeroDivisionError()), P)) == bits(kolvex.fff0(0.5, P))


# -- a standard error that nobody reads ---------------------------------------

BLOCKED_STDERR = textwrap.dedent("""\
    import os, sys, threading, time
    sys.path[:0] = {path!r}
    import kolvex

    def reject_for_ever():
        while True:
            try:
                kolvex.fff0(0.5, [0.5] * 10)
            except Exception:
                pass

    threading.Thread(target=reject_for_ever, daemon=True).start()
    time.sleep(1.0)  # the pipe (64 KiB, some 1500 lines) is full long before
    print("alive", flush=True)
    """)


def test_a_blocked_diagnostic_write_stops_only_its_own_thread():
    script = BLOCKED_STDERR.format(path=[os.path.dirname(kolvex.__file__)])
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        ready, _, _ = select.select([child.stdout], [], [], 30)
        assert ready and child.stdout.readline() == b"alive\n"
        # and the interpreter exits, the blocked thread a daemon: no lock of
        # the standard error stream is held by the blocked write
        assert child.wait(timeout=30) == 0
    finally:
        child.kill()
        child.wait()
        child.stdout.close()
        child.stderr.close()


# -- the host's argument parser -----------------------------------------------

def host_parser_error(name, args, kwargs):
    """What the host's own parser says for these arguments under this
    function's format ("OO:kolvex.fff0"), or None if it accepts them."""
    names = ARGS[name]
    parse = ctypes.pythonapi.PyArg_ParseTupleAndKeywords
    parse.restype = ctypes.c_int
    kwlist = (ctypes.c_char_p * (len(names) + 1))(*[n.encode() for n in names], None)
    out = [ctypes.c_void_p() for _ in names]
    try:
        parse(ctypes.py_object(tuple(args)), ctypes.py_object(kwargs) if kwargs else None,
              f"{'O' * len(names)}:kolvex.{name}".encode(), kwlist, *map(ctypes.byref, out))
    except TypeError as e:
        return str(e)
    return None


def argument_lists(name):
    """Every count of positional arguments up to one too many, with every
    choice of up to three keywords: the function's own, a foreign one, ''."""
    values = {"x": 0.5, "aldp": 0.1, "param": P}
    positional = [values[a] for a in ARGS[name]] + [0.3, 0.4]
    keywords = list(ARGS[name]) + ["y", "params", ""]
    for n in range(len(ARGS[name]) + 2):
        for mask in range(1 << len(keywords)):
            chosen = [k for i, k in enumerate(keywords) if mask >> i & 1]
            if len(chosen) <= 3:
                yield positional[:n], {k: values.get(k, 1.0) for k in chosen}


@pytest.mark.parametrize("name", ["fff0", "ffm0", "ffsp", "ggsp", "ddilog"])
def test_argument_lists_are_judged_as_the_hosts_parser_judges_them(name):
    fn = getattr(kolvex, name)
    for args, kwargs in argument_lists(name):
        message = host_parser_error(name, args, kwargs)
        for call in (fn, fn.__call__, functools.partial(fn)):
            if message is None:
                assert type(call(*args, **kwargs)) is float
            else:
                with pytest.raises(TypeError) as info:
                    call(*args, **kwargs)
                assert str(info.value) == message, (args, kwargs)


class Key(str):
    pass


@pytest.mark.parametrize("kwargs", [{Key("param"): P}, {Key("x"): 0.5}, {Key("y"): P}])
def test_keywords_of_a_str_subclass_take_the_hosts_parser(kwargs):
    message = host_parser_error("fff0", (0.5,), kwargs)
    for call in (kolvex.fff0, kolvex.fff0.__call__):
        if message is None:
            assert bits(call(0.5, **kwargs)) == bits(kolvex.fff0(0.5, P))
        else:
            with pytest.raises(TypeError) as info:
                call(0.5, **kwargs)
            assert str(info.value) == message


@pytest.mark.parametrize("name", NAMES)
def test_keyword_calls_give_the_positional_bits(name):
    fn = getattr(kolvex, name)
    values = {"x": 0.3, "aldp": 0.1, "param": np.array(P)}
    args = [values[a] for a in ARGS[name]]
    want = bits(fn(*args))
    for n in range(len(args) + 1):
        keywords = {a: values[a] for a in ARGS[name][n:]}
        assert bits(fn(*args[:n], **keywords)) == want
        assert bits(fn(*args[:n], **dict(reversed(keywords.items())))) == want


# -- function objects like Python functions -----------------------------------

@pytest.mark.parametrize("name", NAMES)
def test_names_signature_pickle_and_copy(name):
    fn = getattr(kolvex, name)
    assert (fn.__name__, fn.__qualname__, fn.__module__) == (name, name, "kolvex")
    assert str(inspect.signature(fn)) == f"({', '.join(ARGS[name])})"
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(fn, protocol)) is fn
    assert copy.copy(fn) is fn and copy.deepcopy(fn) is fn
    assert copy.deepcopy([fn, {"f": fn}]) == [fn, {"f": fn}]


FRESH_STATE = textwrap.dedent("""\
    import inspect, pickle, sys
    sys.path[:0] = {path!r}
    import kolvex
    f = kolvex.ffsp
    pickle.dumps(f), f.__name__, f.__qualname__, f.__module__, inspect.signature(f)
    print(sorted(vars(f)))
    f.__doc__
    print(sorted(vars(f)))
    print(len([k for k in vars(kolvex) if not k.startswith("__")]))
    """)


def test_the_new_attributes_keep_no_state():
    """Only `__doc__` is stored, on first access; the namespace is unchanged."""
    run = subprocess.run([sys.executable, "-c", FRESH_STATE.format(path=[os.path.dirname(kolvex.__file__)])],
                         capture_output=True, text=True, timeout=60)
    assert run.stdout == f"['_cpointer']\n['__doc__', '_cpointer']\n{len(FUNCTIONS)}\n", run.stderr


def test_names_are_read_only():
    with pytest.raises(AttributeError):
        kolvex.fff1.__name__ = "other"
    assert kolvex.fff1.__name__ == "fff1"


def pool_values(xs, p):
    context = multiprocessing.get_context("spawn")
    with context.Pool(2) as pool:
        return pool.map_async(functools.partial(kolvex.fff1, param=p), xs).get(timeout=120)


def test_pool_map_in_spawned_workers():
    xs = [0.1, 0.3, 0.5, 0.7, 0.9, 0.99]
    assert [bits(v) for v in pool_values(xs, P)] == [bits(kolvex.fff1(x, P)) for x in xs]


def test_dask_distributed_worker_processes():
    distributed = pytest.importorskip(
        "distributed", reason="distributed is not installed (a test dependency: pip install '.[test]')")
    xs = [0.1, 0.3, 0.5, 0.7, 0.9, 0.99]
    # No dashboard; the scheduler's own HTTP server on a free port, not 8787,
    # which another run on the machine may hold.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40,
                                  scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        futures = client.map(functools.partial(kolvex.fff1, param=P), xs)
        got = [f.result(timeout=120) for f in futures]
        pids = set(client.run(os.getpid).values())
    assert [bits(v) for v in got] == [bits(kolvex.fff1(x, P)) for x in xs]
    assert os.getpid() not in pids


# -- ints read directly -------------------------------------------------------

class ListSub(list):
    """Not an exact list: NumPy's conversion takes it."""


# Ints at the rounding boundaries of doubles, either side of 2**63 and 2**64,
# and the largest that converts.
INTS = [0, -7, 2**53 + 1, -(2**53 + 3), 2**63 - 1, 2**63 + 1, -2**63 - 1, 2**64 + 2**11 + 1,
        2**100 + 2**47, 2**100 + 2**47 + 1, 2**1024 - 2**970 - 1]


@pytest.mark.parametrize("n", INTS)
def test_ints_as_numpy_and_float_convert_them(n):
    assert np.array([n], dtype=np.float64).tobytes() == bits(float(n))
    for make in (list, tuple):
        param = make([n] + P[1:])
        assert bits(kolvex.fff0(0.5, param)) == bits(kolvex.fff0(0.5, ListSub(param)))
    assert bits(kolvex.ddilog(n)) == bits(kolvex.ddilog(float(n)))


def test_too_large_ints_give_numpys_and_floats_overflow_error():
    big = 2**1024 - 2**970
    with pytest.raises(OverflowError) as numpy_says:
        np.array([big], dtype=np.float64)
    with pytest.raises(OverflowError) as info:
        kolvex.fff0(0.5, P[:10] + [big])
    assert info.value.args == numpy_says.value.args
    with pytest.raises(OverflowError) as info:
        kolvex.ddilog(big)
    assert info.value.args == ("kolvex.ddilog() 1st argument (x) can't be converted to double",)


# -- no leaks on the new paths ------------------------------------------------

class FreshError:
    """x whose float conversion raises a new `make()` each time."""

    def __init__(self, make):
        self.make = make

    def __float__(self):
        raise self.make()


def shrinking_call():
    a = np.array(P)
    kolvex.ffm0(ChangesParam(lambda: shrunk(a)), a)


PA = np.array(P)
README_PARAM = [0.75, 0.0, 1.0, 0.75, 2.339e-05, 10.6, 0.00116, 0.00967, 0, 0, 0]
LEAK_CASES = {
    "keywords": lambda: kolvex.ffsp(0.6, param=PA, aldp=0.1),
    "keywords to the host's parser": lambda: kolvex.fff1(0.6, x=0.6),
    "__call__ with a dictionary": lambda: kolvex.fff1.__call__(**{"x": 0.6, "param": PA}),
    "ints in param": lambda: kolvex.fff0(0.5, README_PARAM),
    "too large an int in param": lambda: kolvex.fff0(0.5, P[:10] + [10**400]),
    "int x": lambda: kolvex.fff0(1, PA),
    "too large an int x": lambda: kolvex.fff0(10**400, PA),
    "unbuildable exception": lambda: kolvex.fff0(FreshError(lambda: TwoArguments("a", "b")), PA),
    "interrupt": lambda: kolvex.fff0(FreshError(KeyboardInterrupt), PA),
    "param converted again": shrinking_call,
    "signature and pickle": lambda: (inspect.signature(kolvex.ffsp), pickle.dumps(kolvex.ffsp)),
}


@pytest.mark.parametrize("case", LEAK_CASES)
def test_no_reference_or_memory_leaks(case, capfd):
    def attempt():
        try:
            LEAK_CASES[case]()
        except BaseException:
            pass

    watched = [kolvex.fff0, kolvex.fff1, kolvex.ffsp, kolvex.ffm0, PA, README_PARAM,
               TypeError, OverflowError, TwoArguments, KeyboardInterrupt]
    for _ in range(200):
        attempt()
    gc.collect()
    counts = [sys.getrefcount(o) for o in watched]
    # Caches of the interpreter's own settle first (a few thousand calls with
    # the system allocator); a leak of one small object a call then still
    # grows the traced memory by 64 KiB.
    assert traced_growth(attempt, 4000, settle=4000) < 16384
    assert [sys.getrefcount(o) for o in watched] == counts
    capfd.readouterr()
