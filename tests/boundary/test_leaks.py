"""Leaks: many calls of each kind of argument, succeeding and failing, with the
process's memory and the arguments' reference counts the same at the end.

KOLVEX_LEAK_CALLS sets the calls per kind (default 100000; the reliability
script runs a million).  Run with -rP to see the figures of each kind."""
import contextlib
import gc
import importlib
import itertools
import os
import sys

import numpy as np
import pytest

from helpers import kolvex_error

CALLS = int(os.environ.get("KOLVEX_LEAK_CALLS", "100000"))
WARM_UP = 20000
P = [0.75, 0.1, 1.0, 0.75, 2.3e-5, 10.66, 1.2e-3, 9.7e-3, 0.0, 0.0, 0.0]
# A leak of one small object per call grows the heap by at least 16 bytes a
# call; memory that the allocator keeps for itself stays below this.
RSS_SLACK = 2 * 2**20 + 4 * CALLS
BLOCKS_SLACK = 200
ERROR = kolvex_error()

# Each kind: the function, its arguments, and the exception it raises, if any.
KINDS = {
    "kolvex": {
        "ndarray": ("fff1", (0.6, np.array(P)), None),
        "ndarray copied (float32)": ("ffm1", (0.6, np.array(P, dtype=np.float32)), None),
        "list": ("ffl2", (0.6, list(P)), None),
        "tuple": ("ggs1", (0.6, tuple(P)), None),
        "x and aldp through item 0 and .real": ("ffsp", ([0.5], 0.1 + 2j, list(P)), None),
        "failing x after param": ("ffl1", (None, list(P)), TypeError),
        "failing x after descent": ("fff0", ([[]], np.array(P)), IndexError),
        "failing aldp": ("ffsp", (0.5, "abc", list(P)), ValueError),
        "failing param (shape)": ("ffm0", (0.6, P[:10]), ERROR),
        "failing param (NumPy)": ("ggm0", (0.6, ["a"] * 11), ValueError),
        "polylog": ("spence", (0.3,), None),
    },
    "kolvex_ufuncs": {
        "ndarray": ("fff1", (np.linspace(0.1, 0.9, 8), np.array(P)), None),
        "list": ("ffl2", ([0.2, 0.6], list(P)), None),
        "tuple": ("ggs1", (0.6, tuple(P)), None),
        "rows of param": ("ffsp", (0.5, 0.1, np.array([P, P])), None),
        "failing x": ("ffl1", ("abc", list(P)), TypeError),
        "failing param (length)": ("ffm0", (0.6, P[:10]), ValueError),
        "polylog": ("spence", (np.array([0.3, 2.0]),), None),
    },
}
CASES = []
for _module, _kinds in KINDS.items():
    try:
        importlib.import_module(_module)
    except ImportError:
        continue
    CASES += [(_module, kind) for kind in _kinds] + [(_module, "docstring")]


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def under_asan():
    """AddressSanitizer holds freed memory back, so the RSS says nothing there."""
    with open("/proc/self/maps") as f:
        return any("asan" in line for line in f)


@contextlib.contextmanager
def stderr_discarded():
    """The diagnostic lines of rejected param, a million of them, go nowhere."""
    saved = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    os.close(null)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)


def loop(f, args, raises, n):
    if raises is None:
        for _ in itertools.repeat(None, n):
            f(*args)
    else:
        for _ in itertools.repeat(None, n):
            try:
                f(*args)
            except raises:
                pass


def watched(f, args):
    """The objects whose reference counts a call must leave alone."""
    items = [v for a in args if isinstance(a, (list, tuple)) for v in a]
    return [f, *args, *items]


@pytest.mark.parametrize("module_name, kind", CASES)
def test_calls_keep_memory_and_references(module_name, kind):
    module = importlib.import_module(module_name)
    if kind == "docstring":
        f = module.fff0
        objects = [f, type(f), f.__doc__]

        def run(n):
            for _ in itertools.repeat(None, n):
                f.__doc__
    else:
        name, args, raises = KINDS[module_name][kind]
        f = getattr(module, name)
        objects = watched(f, args)
        if raises is not None:
            with pytest.raises(raises):
                f(*args)

        def run(n):
            loop(f, args, raises, n)

    with stderr_discarded():
        run(WARM_UP)
        gc.collect()
        refs, blocks, memory = [sys.getrefcount(o) for o in objects], sys.getallocatedblocks(), rss()
        run(CALLS)
        gc.collect()
        refs_after, blocks_after, memory_after = ([sys.getrefcount(o) for o in objects],
                                                  sys.getallocatedblocks(), rss())
        # A leak grows the process in every window of calls; the allocator's
        # own one-off growth (a new arena, another thread's pages on a busy
        # machine) shows in one window only, so the smaller growth is judged.
        growth = memory_after - memory
        if not under_asan() and growth >= RSS_SLACK:
            run(CALLS)
            gc.collect()
            growth = min(growth, rss() - memory_after)
    print(f"{module_name} {kind}: {CALLS} calls, RSS {memory / 2**20:.2f} -> "
          f"{memory_after / 2**20:.2f} MiB, allocated blocks {blocks} -> {blocks_after}")
    assert refs_after == refs
    assert blocks_after - blocks < BLOCKS_SLACK
    if not under_asan():
        assert growth < RSS_SLACK
