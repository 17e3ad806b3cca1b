"""kolvex_ufuncs: the 41 functions as NumPy ufuncs (bit for bit the scalar
functions of kolvex: the polylogarithms here, the spectrum functions in
test_contract.py), with broadcasting, out=, casting, the length check of
param and loops that run without the interpreter lock."""
import inspect
import pydoc
import re
import threading

import numpy as np
import pytest

import kolvex
import kolvex_ufuncs as ku
from kolvex_spectrum._catalogue import FUNCTIONS
from helpers import ARGS, EDGE_ALDPS, EDGE_XS, NAMES, PARAM_ROWS, POLYLOGS, P, array_bits

# NaN arguments raise the invalid flag in the native comparisons (and infinities
# divide by zero), which NumPy reports as warnings, as for any ufunc.
pytestmark = pytest.mark.filterwarnings(
    "ignore:(invalid value|divide by zero) encountered:RuntimeWarning")

NARGS = {name: len(args) for name, args in ARGS.items()}
POLYLOG_XS = np.concatenate([EDGE_XS, [-1e10, -3.0, -1.5, -0.5, 0.49, 0.51, 1.0001, 4.0, 1e300]])


def scalar(name, *args):
    """kolvex's own value, taking param as a list of Python floats."""
    *scalars, last = args
    if NARGS[name] == 1:
        return getattr(kolvex, name)(float(last))
    return getattr(kolvex, name)(*map(float, scalars), [float(v) for v in last])


def test_module_offers_every_function_with_its_signature():
    assert [n for n in NAMES if hasattr(ku, n)] == NAMES
    want = {1: None, 2: "(),(n)->()", 3: "(),(),(n)->()"}
    for name in NAMES:
        u = getattr(ku, name)
        assert isinstance(u, np.ufunc) and u.__name__ == name
        assert (u.nin, u.nout, u.signature) == (NARGS[name], 1, want[NARGS[name]])
        assert u.types == ["d" * NARGS[name] + "->d"]


CATALOGUE = {f.name: f for f in FUNCTIONS}


@pytest.mark.parametrize("name", NAMES)
def test_docstring_opens_with_the_call_and_says_what_it_computes(name):
    """help() shows __doc__: the real argument names, then the catalogue's meaning."""
    u, f = getattr(ku, name), CATALOGUE[name]
    doc = u.__doc__
    if hasattr(u, "__dict__"):
        assert "x1" not in pydoc.render_doc(u, renderer=pydoc.plaintext)
    else:  # NumPy 2.1 sets its own line (x1, x2, ...) before every ufunc docstring
        doc = doc.split("\n\n", 1)[1]
    head, meaning, rest = doc.split("\n\n", 2)
    keywords = ("casting='same_kind', order='K', dtype=None, subok=True[, signature, axes, axis])"
                if u.signature else
                "where=True, casting='same_kind', order='K', dtype=None, subok=True[, signature])")
    assert head == f"{name}({', '.join(f.args)}, /, out=None, *, {keywords}"
    assert meaning == f.meaning
    rest, sections = rest.split("\n\nParameters\n----------\n", 1)
    assert rest.endswith(f"bit for bit the float kolvex.{name}({', '.join(f.args)}) returns.")
    # numpydoc: every argument described, then the result and an example.
    described = re.findall(r"^(\w+) : ", sections.split("\n\nReturns\n", 1)[0], re.M)
    assert described == list(f.args) + ["out"]
    assert "\n\nReturns\n-------\n" in sections and "\n\nExamples\n--------\n>>> " in sections
    if f.slots:
        assert f"reads slots {', '.join(map(str, f.slots))} of param" in rest
    if hasattr(u, "__signature__"):
        assert list(inspect.signature(u).parameters)[:u.nin] == list(f.args)


@pytest.mark.parametrize("name", POLYLOGS)
def test_polylog_ufunc_matches_scalar_bit_for_bit(name):
    got = getattr(ku, name)(POLYLOG_XS)
    np.testing.assert_array_equal(array_bits(got), array_bits([scalar(name, x) for x in POLYLOG_XS]))


def strided_rows(rows):
    """The same rows, every value two doubles apart (the gathered path)."""
    wide = np.zeros(rows.shape[:-1] + (22,))
    wide[..., ::2] = rows
    return wide[..., ::2]


@pytest.mark.parametrize("make_param", [
    lambda r: r,
    np.asfortranarray,                    # rows with stride 8 * n_rows along param
    strided_rows,
    lambda r: r.astype(">f8"),            # byte-swapped: cast into a buffer
], ids=["contiguous", "fortran", "strided", "byteswapped"])
@pytest.mark.parametrize("x_shape, p_shape, out_shape", [
    ((5,), (11,), (5,)),                  # many x, one param
    ((), (4, 11), (4,)),                  # one x, many rows
    ((3, 1), (4, 11), (3, 4)),
    ((2, 3), (2, 1, 11), (2, 3)),
    ((0,), (11,), (0,)),
])
def test_broadcasting(make_param, x_shape, p_shape, out_shape):
    rng = np.random.default_rng(8)
    x = rng.uniform(-0.1, 1.1, x_shape)
    rows = np.broadcast_to(PARAM_ROWS[rng.integers(0, len(PARAM_ROWS), p_shape[:-1])], p_shape).copy()
    got = ku.fff1(x, make_param(rows))
    assert got.shape == out_shape and got.dtype == np.float64
    xb, pb = np.broadcast_arrays(x[..., None], rows)
    want = [scalar("fff1", xv, pv) for xv, pv in zip(xb[..., 0].ravel(), pb.reshape(-1, 11))]
    np.testing.assert_array_equal(array_bits(got).ravel(), array_bits(want))


def test_broadcasting_three_inputs():
    got = ku.ggsp(EDGE_XS[:, None, None], EDGE_ALDPS[:, None], PARAM_ROWS[1:3])
    assert got.shape == (len(EDGE_XS), len(EDGE_ALDPS), 2)
    every_row = ku.ggsp(EDGE_XS[:, None, None], EDGE_ALDPS[:, None], PARAM_ROWS)
    np.testing.assert_array_equal(array_bits(got), array_bits(every_row[..., 1:3]))


def test_out_is_written_and_returned():
    out = np.full(2 * len(EDGE_XS), 7.0)
    view = out[::2]
    assert ku.ffl2(EDGE_XS, PARAM_ROWS[0], out=view) is view
    np.testing.assert_array_equal(array_bits(view), array_bits(ku.ffl2(EDGE_XS, PARAM_ROWS[0])))
    assert (out[1::2] == 7.0).all()
    polylog_out = np.empty(len(EDGE_XS))
    assert ku.trilog(EDGE_XS, polylog_out) is polylog_out
    np.testing.assert_array_equal(array_bits(polylog_out), array_bits(ku.trilog(EDGE_XS)))


def test_out_of_wrong_shape_is_refused():
    with pytest.raises(ValueError):
        ku.fff1(EDGE_XS, P, out=np.empty(len(EDGE_XS) + 1))


@pytest.mark.parametrize("dtype", [np.float16, np.float32, np.int8, np.int64, np.uint32, np.bool_])
def test_real_dtypes_are_cast_to_float64(dtype):
    x = np.array([0, 1, 0.5, 0.25, 3], dtype=dtype)
    rows = np.array([[1, 0, 1, 1, 0, 4, 1, 0, 0, 0, 0], PARAM_ROWS[0]]).astype(dtype)[:, None, :]
    got = ku.ggl1(x, rows)
    assert got.dtype == np.float64
    want = ku.ggl1(x.astype(np.float64), rows.astype(np.float64))
    np.testing.assert_array_equal(array_bits(got), array_bits(want))
    np.testing.assert_array_equal(array_bits(ku.spence(x)), array_bits(ku.spence(x.astype(np.float64))))


def test_python_scalars_and_lists():
    assert array_bits(ku.fff0(0.5, P)) == array_bits(kolvex.fff0(0.5, P))
    assert array_bits(ku.ffsp(0.5, 0.1, P)) == array_bits(kolvex.ffsp(0.5, 0.1, P))
    assert array_bits(ku.s12(0.5)) == array_bits(kolvex.s12(0.5))


@pytest.mark.parametrize("name", ["fff0", "ggm1", "ffsp", "gahe"])
@pytest.mark.parametrize("length", [0, 1, 10, 12])
def test_param_of_wrong_length_is_a_value_error(name, length):
    x = np.linspace(0.2, 0.8, 4)
    args = (x, 0.1) if NARGS[name] == 3 else (x,)
    message = f"kolvex_ufuncs.{name}: param must hold 11 values along its last axis, not {length}"
    for p in (np.ones(length), np.ones((3, length)), [0.5] * length):
        with pytest.raises(ValueError) as info:
            getattr(ku, name)(*args, p)
        assert str(info.value) == message
    with pytest.raises(ValueError, match=message):  # even with nothing to evaluate
        getattr(ku, name)(*(a[:0] if isinstance(a, np.ndarray) else a for a in args), np.ones(length))
    # Only a row of one value, where the caller ignores invalid values (Dask's
    # dtype inference on its one-element stand-ins), gives NaN, as an invalid
    # operation does; any other wrong row is refused in every error state.
    with np.errstate(invalid="ignore"):
        got = getattr(ku, name)(*args, np.ones((3, 1, 1)))
        assert got.shape == (3, 4) and np.isnan(got).all()
        if length != 1:
            with pytest.raises(ValueError, match=message):
                getattr(ku, name)(*args, np.ones(length))
    with np.errstate(all="warn", invalid="raise"), pytest.raises(ValueError, match=message):
        getattr(ku, name)(*args, np.ones(length))


def test_loops_run_without_the_interpreter_lock():
    """A second Python thread runs while one long ufunc call is in its loop: it
    sees the output written in part."""
    x = np.linspace(0.05, 0.95, 2_000_000)
    p = np.array(P)

    def part_written_seen():
        out = np.full_like(x, np.nan)
        worker = threading.Thread(target=ku.fff1, args=(x, p), kwargs={"out": out})
        seen = False
        worker.start()
        while worker.is_alive() and not seen:
            seen = not np.isnan(out[0]) and np.isnan(out[-1])
        worker.join()
        assert not np.isnan(out).any()
        return seen

    # Holding the lock through the loop would let this thread look only before
    # or after it, every time; on a loaded machine one call may pass unseen.
    assert any(part_written_seen() for _ in range(5))
