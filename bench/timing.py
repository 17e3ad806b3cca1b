"""What the benchmarks share: the best of repeated timings."""

import math
import time


def best(fn, repeats):
    """Seconds of the fastest of `repeats` calls of fn()."""
    t = math.inf
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t
