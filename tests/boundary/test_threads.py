"""Threads: many threads calling a mix of all 41 functions at once, with good
and bad arguments, get exactly what one thread gets: the same bits, the same
exceptions with the same messages.  The interpreter is made to switch threads
as often as it can, so that calls interleave wherever the host lets them."""
import math
import random
import sys
import threading

import numpy as np
import pytest

import kolvex
from helpers import ARGS, P_MASSLESS, P, bits, modules

THREADS = 8
ROUNDS = 2

PARAMS = [P, tuple(P), np.array(P), np.array(P, dtype=np.float32), np.array([P]).T,
          P_MASSLESS,
          P[:10], ["a"] * 11]
XS = [0.05, 0.1, 0.25, 0.5, 0.75, 0.999, 1.0, -3.0, 2.0, math.nan, "0.5", [0.3], None, "abc"]
ALDPS = [0.0, 0.1, math.nan, []]
MODULES = modules()


def calls(module):
    """(function, arguments) pairs over every function; for the gufuncs x comes
    as arrays, so that their loops run long enough to overlap."""
    xs = XS if module is kolvex else [np.linspace(-0.5, 1.5, 301), np.array([0.5, math.nan]), "abc"]
    out = []
    for name, args in ARGS.items():
        f = getattr(module, name)
        for x in xs:
            if args == ["x"]:
                out.append((f, (x,)))
                continue
            for p in PARAMS:
                if args == ["x", "param"]:
                    out.append((f, (x, p)))
                else:
                    out.extend((f, (x, a, p)) for a in ALDPS)
    return out


def outcome(f, args):
    """The result's bits, or the exception's type and message."""
    try:
        r = f(*args)
    except Exception as e:
        return type(e), str(e)
    return np.asarray(r, dtype=np.float64).tobytes() if isinstance(r, np.ndarray) else bits(r)


@pytest.fixture
def fast_switching():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


@pytest.mark.filterwarnings("ignore:(invalid value|divide by zero) encountered:RuntimeWarning")
@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
def test_threads_get_what_one_thread_gets(module, fast_switching, capfd):
    work = calls(module)
    want = [outcome(f, args) for f, args in work]
    start = threading.Barrier(THREADS)
    differences = []

    def worker(seed):
        order = list(range(len(work)))
        random.Random(seed).shuffle(order)
        start.wait()
        for _ in range(ROUNDS):
            for i in order:
                f, args = work[i]
                got = outcome(f, args)
                if got != want[i]:
                    differences.append((repr(f), args, got, want[i]))
            module.fff0.__doc__

    threads = [threading.Thread(target=worker, args=(seed,)) for seed in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    capfd.readouterr()
    assert differences == []
