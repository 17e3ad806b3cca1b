"""The exact mode's series across vector lanes, the fast kernel, histogram
binning and the thread pool, against their goals, in one run.

    python bench/lanes.py [--build DIR] [--quick] [--baseline SITE]

Prints its section of docs/performance.md (bench/run.py writes the page).
The reference is numpy.log on an array of 10^5 doubles, timed in the same
run.  SITE is a directory holding another build's modules (kolvex,
kolvex_ufuncs, kolvex_spectrum, as a wheel installs them): the calls the
goals compare with an earlier build are then timed in both, in child
processes taking turns; without it those rows are left out.
"""
import argparse
import importlib
import json
import os
import subprocess
import sys

import numpy as np

from timing import ALDP, README_PARAM, SECOND_ORDER, best, section, table, use_build, verdict

POINTS = 10**5
EVENTS = 2 * 10**6
GOAL_EXACT_LOG, GOAL_EXACT_OLD = 300, 0.67
GOAL_FAST_LOG = 80
GOAL_FAST_INTEGRATE_OLD = 2.5
GOAL_BINNING = 0.5
GOAL_ONE_POINT, GOAL_TABLE = 1.2, 1.0
GOAL_LATENCY, GOAL_LATENCY_GROWTH = 0.5, 2.0
GOAL_SAMPLE8 = 0.85

PROSE = """\
## Lanes, binning and the thread pool

The exact mode sums the polylogarithms' series of a block of points across
vector lanes and runs each term's formulas over the block's points in them
({lanes} here; `include/kolvex/lanes.hpp`, the same bits on every
instruction set), the fast mode the same term loops; both add the terms up
where they are formed; histograms bin an event on equal-width edges by
computing its bin and correcting it against the edges; the threads come
from one pool kept between calls. The reference is `numpy.log` on an array
of 10^5 doubles ({log_ns:.2f} ns an element in this run). "best" is the
fifteen second-order pairs at the fingerprint's fixed vector, `aldp` = {aldp},
at 10^5 points spread over (x0, 1); the earlier build{baseline} is timed in a
child process, the two taking turns. Best of {repeats}, the machine shared
with other work: its load average was {load:.1f} when the measurement began,
which the thread figures feel most."""


# The snippets timed in child processes (the earlier build and this one),
# each printing seconds: the best of `repeats`.
CHILD = """\
import json, sys, time, numpy as np
from kolvex_spectrum import Spectrum
p = np.array({param!r}); terms = {terms!r}
def best(f, r):
    t = float("inf")
    for _ in range(r):
        t0 = time.perf_counter(); f(); t = min(t, time.perf_counter() - t0)
    return t
x = p[7] + (1 - p[7]) * np.random.default_rng(1).random({points})
edges = np.linspace(p[7], 1.0, 1001)
out = {{}}
for prec in ("exact", "fast"):
    s = Spectrum(p, list(terms), aldp={aldp}, precision=prec)
    s.evaluate(x); s.integrate(edges)
    out[prec + " evaluate"] = best(lambda: s.evaluate(x), {repeats})
    out[prec + " integrate"] = best(lambda: s.integrate(edges), {repeats})
print(json.dumps(out))
"""


def child(site, repeats):
    env = dict(os.environ)
    if site:
        env["PYTHONPATH"] = os.pathsep.join([site, env.get("PYTHONPATH", "")])
    code = CHILD.format(param=list(map(float, README_PARAM)), terms=SECOND_ORDER, aldp=ALDP,
                        points=POINTS, repeats=repeats)
    run = subprocess.run([sys.executable, "-c", code], env=env, check=True, capture_output=True,
                         text=True)
    return json.loads(run.stdout)


def side_by_side(baseline, rounds, repeats):
    """Best times of the earlier build and of this one, taking turns."""
    old, new = {}, {}
    for _ in range(rounds):
        for store, site in ((old, baseline), (new, None)):
            for k, v in child(site, repeats).items():
                store[k] = min(store.get(k, v), v)
    return old, new


def interrupt_latency(call):
    """Seconds from a KeyboardInterrupt raised in the main thread, 0.3 s into
    call(), to the call's end."""
    import _thread
    import signal
    import threading
    import time

    fired = []
    def fire():
        fired.append(time.perf_counter())
        _thread.interrupt_main()
    # A process started in the background by a shell ignores Ctrl-C.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.3, fire)
    timer.start()
    try:
        call()
    except KeyboardInterrupt:
        return time.perf_counter() - fired[0]
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    return float("nan")  # ended before the interrupt


def measure(ks, quick, baseline=None):
    import boost_histogram as bh

    repeats = 3 if quick else 7
    load = os.getloadavg()[0]
    p = np.array(README_PARAM, float)
    x0 = p[7]
    x = x0 + (1 - x0) * np.random.default_rng(1).random(POINTS)
    arr = np.random.default_rng(2).random(POINTS)
    log_s = best(lambda: np.log(arr), 20 * repeats)
    r = {"log_ns": log_s / POINTS * 1e9, "repeats": repeats, "load": load}
    for prec in ("exact", "fast"):
        s = ks.Spectrum(p, list(SECOND_ORDER), aldp=ALDP, precision=prec)
        s.evaluate(x)
        r[prec] = best(lambda: s.evaluate(x), repeats) / log_s
    if baseline:
        old, new = side_by_side(baseline, 2 if quick else 3, repeats)
        r["old"], r["new"] = old, new

    # Binning: the histogram's time less the sample's, against
    # boost_histogram's fill of the same events into the same axes.
    s = ks.Spectrum(ks.physical_param(), ["ffm0", "ffm1"])
    events = EVENTS // (10 if quick else 1)
    r["binning"] = []
    for nx, nc in ((100, 20), (1000, 100)):
        xe, ce = np.linspace(s.param[7], 1, nx + 1), np.linspace(-1, 1, nc + 1)
        t_sample = best(lambda: s.sample(events, rng=1), repeats)
        t_hist = best(lambda: s.histogram(events, xe, ce, rng=1), repeats)
        ex, ec, ew = s.sample(events, rng=1)
        h = bh.Histogram(bh.axis.Variable(xe), bh.axis.Variable(ce), storage=bh.storage.Weight())
        t_fill = best(lambda: h.fill(ex, ec, weight=ew), repeats)
        r["binning"].append((nx, nc, (t_hist - t_sample) / events * 1e9, t_fill / events * 1e9))

    # Threads.
    best2 = ks.Spectrum(p, list(SECOND_ORDER), aldp=ALDP)
    one = np.array([0.5])
    r["one_point"] = (best(lambda: best2.evaluate(one, workers=-1), 200 * repeats)
                      / best(lambda: best2.evaluate(one, workers=1), 200 * repeats))
    xe, ce = np.linspace(x0, 1, 101), np.linspace(-1, 1, 35)
    r["table"] = (best(lambda: best2.integrate(xe, ce, workers=-1), repeats)
                  / best(lambda: best2.integrate(xe, ce, workers=1), repeats))
    long_x = np.linspace(x0, 1, 20_000_000)
    physical = ks.Spectrum(ks.physical_param(), list(SECOND_ORDER), aldp=ALDP)
    calls = {
        "evaluate": lambda: best2.evaluate(long_x, workers=-1),
        "terms": lambda: best2.terms(long_x, workers=-1),
        "density": lambda: best2.density(long_x, 0.3, workers=-1),
        "integrate": lambda: best2.integrate(np.linspace(x0, 1, 4_000_001), workers=-1),
        "sample": lambda: physical.sample(10**8, rng=1, workers=-1),
    }
    r["latency"] = {name: interrupt_latency(call) for name, call in calls.items()}
    born = ks.Spectrum(ks.physical_param(), ["ffm0", "ffm1"])
    r["chunk_latency"] = {
        chunk: interrupt_latency(lambda c=chunk: born.sample(3 * 10**8, rng=1, chunk=c, workers=4))
        for chunk in (10**5, 3 * 10**7)}
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    r["cores"] = cores
    if cores >= 8:
        n = 2 * 10**7 // (10 if quick else 1)
        t1 = best(lambda: born.sample(n, rng=1, chunk=1 << 18, workers=1), 2)
        t8 = best(lambda: born.sample(n, rng=1, chunk=1 << 18, workers=8), 2)
        r["sample8"] = t1 / t8 / 8
    r["lanes"] = os.environ.get("KOLVEX_LANES") or "the widest the machine has"
    return r


def markdown(r):
    baseline = " (the build before this page's lanes, binning and pool)" if "old" in r else ""
    prose = PROSE.format(lanes=r["lanes"], log_ns=r["log_ns"], aldp=ALDP, baseline=baseline,
                         repeats=r["repeats"], load=r["load"])
    rows = [["exact \"best\" evaluate, per element, / numpy.log", f"{r['exact']:.0f}",
             f"<= {GOAL_EXACT_LOG} ({verdict(r['exact'], GOAL_EXACT_LOG)})"],
            ["fast \"best\" evaluate, per element, / numpy.log", f"{r['fast']:.0f}",
             f"<= {GOAL_FAST_LOG} ({verdict(r['fast'], GOAL_FAST_LOG)})"]]
    if "old" in r:
        old, new = r["old"], r["new"]
        e = new["exact evaluate"] / old["exact evaluate"]
        f = old["fast integrate"] / new["fast integrate"]
        i = new["exact integrate"] / old["exact integrate"]
        rows += [["exact \"best\" evaluate, this build / the earlier", f"{e:.2f}",
                  f"<= {GOAL_EXACT_OLD} ({verdict(e, GOAL_EXACT_OLD)})"],
                 ["fast integrate of 10^3 bins, the earlier build / this", f"{f:.2f}",
                  f">= {GOAL_FAST_INTEGRATE_OLD} ({verdict(f, GOAL_FAST_INTEGRATE_OLD, False)})"],
                 ["exact integrate of 10^3 bins, this build / the earlier", f"{i:.2f}",
                  f"<= 1 ({verdict(i, 1.0)})"]]
    for nx, nc, ns, fill in r["binning"]:
        ratio = ns / fill
        rows.append([f"binning {nx} x {nc} ({ns:.1f} ns an event) / boost_histogram fill "
                     f"({fill:.1f} ns)", f"{ratio:.2f}",
                     f"<= {GOAL_BINNING} ({verdict(ratio, GOAL_BINNING)})"])
    rows += [["one-point evaluate, workers=-1 / workers=1", f"{r['one_point']:.2f}",
              f"<= {GOAL_ONE_POINT} ({verdict(r['one_point'], GOAL_ONE_POINT)})"],
             ["integrate 100 x 34 bins, workers=-1 / workers=1", f"{r['table']:.2f}",
              f"<= {GOAL_TABLE} ({verdict(r['table'], GOAL_TABLE)})"]]
    for name, latency in r["latency"].items():
        rows.append([f"Ctrl-C answered, {name} (workers=-1), s", f"{latency:.3f}",
                     f"<= {GOAL_LATENCY} ({verdict(latency, GOAL_LATENCY)})"])
    small, large = r["chunk_latency"][10**5], r["chunk_latency"][3 * 10**7]
    growth = large / small
    rows.append([f"Ctrl-C in sample, chunks of 3e7 ({large:.3f} s) / of 1e5 ({small:.3f} s)",
                 f"{growth:.2f}",
                 f"<= {GOAL_LATENCY_GROWTH} ({verdict(growth, GOAL_LATENCY_GROWTH)})"])
    if "sample8" in r:
        rows.append(["sample of 2 10^7 events (chunks of 2^18), speed-up at 8 threads / 8",
                     f"{r['sample8']:.2f}",
                     f">= {GOAL_SAMPLE8} ({verdict(r['sample8'], GOAL_SAMPLE8, False)})"])
    return section(prose, table(["measure", "ratio", "goal"], rows))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", help="a build tree whose modules to time")
    ap.add_argument("--quick", action="store_true", help="fewer repeats")
    ap.add_argument("--baseline", help="a directory of an earlier build's modules")
    args = ap.parse_args()
    if args.build:
        use_build(os.path.abspath(args.build))
    print(markdown(measure(importlib.import_module("kolvex_spectrum"), args.quick,
                           args.baseline)))


if __name__ == "__main__":
    main()
