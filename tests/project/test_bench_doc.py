"""bench/run.py writes docs/performance.md wholly from the figures of one run:
every benchmark's section, its goals judged against the measured ratios."""
import importlib.util
import re
import sys
from pathlib import Path

import pytest

from kolvex_spectrum._catalogue import FUNCTIONS

# Formats the benchmark page: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

ROOT = Path(__file__).resolve().parents[2]
BENCH = ROOT / "bench"
HEADINGS = ["# Performance", "## Reproducing", "## Scalar calls", "## Arrays: 10^6 points",
            "## numba: 10^6 points", "## Dask: 10^7 points",
            "## Fused evaluation: many terms at one point", "## Bin integrals",
            "## Linear templates", "## Event generation", "## Distributed event generation",
            "## Threads: workers=", "## The fast mode", "## Lanes, binning and the thread pool"]


@pytest.fixture(scope="module")
def bench():
    before = set(sys.modules)
    try:
        found = importlib.util.spec_from_file_location("bench_run", BENCH / "run.py")
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        module.machine = lambda: "a test machine"
        yield module
    finally:
        for name in set(sys.modules) - before:  # the scripts of bench/, imported by run.py
            if Path(getattr(sys.modules[name], "__file__", None) or "/").parent == BENCH:
                del sys.modules[name]


def fused_results():
    """Every function 50 ns over a bound of 40; pairs 60 ns but ffs0's 70; the
    fifteen pairs fused 200 ns in C++ (against 1500) and 300 ns in Python
    (against 600)."""
    names = [f.name for f in FUNCTIONS[:36]]
    times = {("set15", ""): 200.0}
    logs = {("logs", "set15"): 10.0}
    for n in names:
        times["entry", n], times["bound", n] = 50.0, 40.0
        logs["logs", n] = 3.0
    for n in names[::2]:
        times["pair", n] = 70.0 if n == "ffs0" else 60.0
        logs["logs", "pair:" + n] = 2.5
    return {"repeats": 9, "times": times, "logs": logs, "py_repeats": 7, "py_fused": 300.0,
            "py_separate": 600.0}


def results(bench):
    scalar = {label: 30.0 for label, *_ in bench.scalar_calls.ROWS}
    scalar["fff0(x, p), p the README's list (ints in slots 9 to 11)"] = 60.0  # 2.0: missed
    return {
        "scalar": {"repeats": 7, "number": 200000, "times": scalar},
        "arrays": [("fff0", 3.0, 3.1, 30.0, None), ("fff1", 68.0, 70.0, 2.0, 1.1)],
        "numba": {"version": "0", "numba": 70.5, "ufunc": 70.0},
        "dask": {"version": "0", "chunks": 30, "cores": 15, "t1": 0.8, "tn": 0.1,
                 "threads": (30, 0.7, 0.07)},
        "fused": fused_results(),
        "integrate": {"repeats": 15, "quad_repeats": 3, "ours": 0.0005, "quad": 0.02,
                      "quad_evals": 3297, "agree": 4e-13,
                      "cost": {(c, n): 1e-4 * c * n for c in (1, 5, 15) for n in bench.integrate.BINS},
                      "accuracy": {"fff0": [6.5e-16, 1.5e-5], "ffl1": [4.1e-12, 0.041]},
                      "calls": {"repeats": 40, "exact_repeats": 10, "modes": {
                          "fast": {"ms": 1.6, "eval_ms": 1.3, "calls": 76, "points": 7369,
                                   "single": 0},
                          "exact": {"ms": 3.1, "eval_ms": 2.8, "calls": 76, "points": 7369,
                                    "single": 2}}}},
        "templates": {"repeats": 7, "rows": [("100 x 34", 1e-3, 4e-6, 5e-4, 1e-18),
                                             ("70 x 12", 1e-3, 3e-6, 2e-4, 1e-18)],
                      "fit": {"templates": 7e-5, "rebuilt": 6e-4, "bins": 826, "agree": 4e-13}},
        "sample": {"n": 10**6, "repeats": 5,
                   "python": {"born+first": (0.2, 0.1, 0.19, 8e-4),
                              "second-order": (1.4, 0.3, 1.2, 4.7e-3)},
                   "cxx": {"born+first": (168.0, 202.0, 202.0, 0.976),
                           "second-order": (250.0, 260.0, 258.0, 0.975)},
                   "negative_n": 200000, "negative": [(1.0, "born+first", 0.0, 0.0)]},
        "cluster": {"cores": 4, "n": 16 << 20, "chunks": 16, "repeats": 2, "same": True, "load": 3.0,
                    "times": [(1, 8.0), (2, 4.2), (4, 3.0)]},
        "workers": {"cores": 4, "repeats": 5, "points": 10**7, "bins": 10**5, "events": 10**8,
                    "load": 1.0,
                    "evaluate": {1: 2.0, 2: 1.0, 4: 0.55}, "integrate": {1: 0.4, 2: 0.25, 4: 0.1},
                    "sample": {1: 20.0, 2: 10.0, 4: 8.0},
                    "fast": {"repeats": 7, "points": 10**6, "bins": 1000, "events": 10**6,
                             "times": {("evaluate", "exact"): 0.4, ("evaluate", "fast"): 0.1,
                                       ("integrate", "exact"): 0.006, ("integrate", "fast"): 0.003,
                                       ("sample", "exact"): 0.5, ("sample", "fast"): 0.5}}},
        "lanes": {"log_ns": 1.0, "repeats": 7, "load": 2.0, "lanes": "avx2", "exact": 250.0, "fast": 90.0,
                  "old": {"exact evaluate": 1.0, "fast evaluate": 1.0, "exact integrate": 1.0,
                          "fast integrate": 3.0},
                  "new": {"exact evaluate": 0.6, "fast evaluate": 0.7, "exact integrate": 1.1,
                          "fast integrate": 1.0},
                  "binning": [(100, 20, 20.0, 50.0)], "one_point": 1.1, "table": 0.5,
                  "latency": {"evaluate": 0.01, "sample": 0.6},
                  "chunk_latency": {10**5: 0.01, 3 * 10**7: 0.03}, "cores": 15, "sample8": 0.9},
    }


def headings(text):
    return re.findall(r"^#{1,2} .*$", text, re.M)


def test_the_page_holds_every_section_with_its_goals(bench):
    text = bench.page(results(bench))
    assert headings(text) == HEADINGS
    assert "One run on a test machine." in text
    for row in [
        # scalar calls: the goals against the floor and against the plain forms
        "| `fff0(x, p)`, p ndarray | 30.0 | 1.00 | `math.atan2(x, y)`, the floor | <= 1.5 (met) |",
        "| `fff0(x, p)`, p the README's list (ints in slots 9 to 11) | 60.0 | 2.00 "
        "| `fff0(x, p)`, p list of floats | <= 1.5 (missed) |",
        "| `fff1(x=x, param=p)` | 30.0 | 1.00 | `fff1(x, p)` | <= 2.0 (met) |",
        "| `fff1` | 68.0 | 70.0 | 1.03 | 2 | 1.10 |",
        # fused evaluation: log-heavy bound, pairs, the fifteen pairs in C++ and Python
        "| fnl2 | 3.00 | 3 | 50.0 | 40.0 | 1.25 |",
        "| ffs0 | 70.0 | 2.50 | 0 | 50.0 | 50.0 | 1.40 |",
        "| C++: `TermSet`, fused | 200 | 10.00 | 5 | 0.13 | <= 0.4 (met) |",
        "| Python: `Spectrum.evaluate` | 300 |  |  | 0.50 | <= 0.4 (missed) |",
        # bin integrals: the speed-up against quad, cost growth, accuracy
        "| `Spectrum.integrate`, F and G | 0.50 | 40.0 | >= 10 (met) |",
        "| 15 | 1.5 | 15 | 1.5e+02 | 1.5e+03 |",
        "| `ffl1` | 4.1e-12 | 0.041 |",
        # bin integrals: the evaluations of 10^3 bins and the integrator's own time
        "| fast | 1.60 | 76 | 7369 | 0 | 1.30 | 0.30 |",
        "| exact | 3.10 | 76 | 7369 | 2 | 2.80 | 0.30 |",
        # Dask and a plain thread pool on every core
        "| Dask | 0.800 s | 0.100 s | 8.0 | >= 7.5 (met) |",
        "| thread pool | 0.700 s | 0.070 s | 10.0 | >= 7.5 (met) |",
        # linear templates: a call against rebuilding and integrating
        "| 100 x 34 | 1.00 ms | 4.0 µs | 500 µs | 125 | 1.0e-18 | >= 100 (met) |",
        "| 70 x 12 | 1.00 ms | 3.0 µs | 200 µs | 67 | 1.0e-18 | >= 100 (missed) |",
        # event generation, Python and C++
        "| second order, 15 terms | 1.400 s | 0.300 s | 1.200 s | 4.00 | 8.3e5 | <= 3 (missed) |",
        "| `ffm0 ffm1` | 168 ns | 202 ns | 202 ns | 1.20 | 5e6 | <= 3 (met) |",
        # distributed event generation: efficiency against the goal
        "| 2 | 4.20 s | 1.90 | 0.95 | >= 0.8 (met) |",
        "| 4 | 3.00 s | 2.67 | 0.67 | >= 0.8 (missed) |",
        # threads: speed-up and its ratio to k, evaluate, integrate and sample
        "| 2 | 1.000 s | 2.00 | 1.00 | 250.0 ms | 1.60 | 0.80 | 10.00 s | 2.00 | 1.00 |",
        "| 4 | 0.550 s | 3.64 | 0.91 | 100.0 ms | 4.00 | 1.00 | 8.00 s | 2.50 | 0.62 |",
        # the fast mode against the exact one, per call
        "| `evaluate`, 10^6 points | 400.0 ms | 100.0 ms | 4.00 | >= 2 (met) |",
        "| `sample`, 10^6 events | 500.0 ms | 500.0 ms | 1.00 | >= 2 (missed) |",
        # lanes, binning and the pool: each goal judged
        "| exact \"best\" evaluate, this build / the earlier | 0.60 | <= 0.67 (met) |",
        "| fast \"best\" evaluate, per element, / numpy.log | 90 | <= 80 (missed) |",
        "| fast integrate of 10^3 bins, the earlier build / this | 3.00 | >= 2.5 (met) |",
        "| exact integrate of 10^3 bins, this build / the earlier | 1.10 | <= 1 (missed) |",
        "| binning 100 x 20 (20.0 ns an event) / boost_histogram fill (50.0 ns) | 0.40 "
        "| <= 0.5 (met) |",
        "| Ctrl-C answered, sample (workers=-1), s | 0.600 | <= 0.5 (missed) |",
        "| Ctrl-C in sample, chunks of 3e7 (0.030 s) / of 1e5 (0.010 s) | 3.00 | <= 2.0 (missed) |",
    ]:
        assert row in text, row
    prose = " ".join(text.split())
    assert "The eight log-heavy functions run at 1.25 to 1.25 times their bound (goal <= 1.3: met)" in prose
    assert "Seventeen of the eighteen pairs are within the goal (missed: `ffs0` 1.40)" in prose
    assert "at least 10 times faster than quad for F alone: 40.0 (met)" in prose
    assert "one run of 16 x 2^20 events (16 chunks;" in prose
    assert "The histograms of every cluster are bit-identical." in prose
    assert ("Worst speed-up / k: evaluate 0.91 (met), integrate 0.80 (met), sample 0.62 (missed) "
            "(goal >= 0.8)") in prose
    assert "takes 400 ns exact and 100 ns fast" in prose
    assert "Templates save 67 and 125 times per template call here, but less per fit call" in prose
    assert ("takes 70 µs with the templates' model against 600 µs with a model that rebuilds "
            "the spectrum and integrates it, 8.6 times") in prose
    assert "<!--" not in text.split("-->", 1)[1]  # one comment, no markers left


def test_optional_sections_are_left_out(bench):
    text = bench.page(dict(results(bench), numba=None, dask=None, cluster=None))
    assert headings(text) == [h for h in HEADINGS
                              if not h.startswith(("## numba", "## Dask", "## Distributed"))]


def test_optional_figures_are_left_out(bench):
    """Without a native build the evaluation counts, without iminuit the fit
    call: the rest of their sections stays."""
    r = results(bench)
    del r["integrate"]["calls"], r["templates"]["fit"]
    text = bench.page(r)
    assert headings(text) == HEADINGS
    assert "Evaluations of 10^3 bins" not in text and "per fit call" not in text
    assert "| 100 x 34 | 1.00 ms | 4.0 µs | 500 µs | 125 | 1.0e-18 | >= 100 (met) |" in text


def test_the_page_in_the_tree_is_the_generated_one():
    text = (ROOT / "docs" / "performance.md").read_text()
    assert text.startswith("# Performance\n\n<!-- Written by `python bench/run.py` from one run")
    assert headings(text) == HEADINGS


def test_the_runs_section_holds_its_goals():
    """bench/runs.py's section (docs/runs.md): efficiency, memory and ROOT
    writing, each against its goal."""
    found = importlib.util.spec_from_file_location("bench_runs", BENCH / "runs.py")
    runs = importlib.util.module_from_spec(found)
    found.loader.exec_module(runs)
    many = runs.CHUNKS
    text = runs.markdown({
        "cluster": {"chunks": many, "local": 20000, "per_task": 2500, "tasks": 40,
                    "local_rate": 3e6, "cluster_rate": 1.08e7, "one_rate": 4e5, "same": True,
                    "forced": 1, "load": 2.0,
                    "memory": [(None, 1000, 90e6, 95e6), (None, many, 91e6, 96e6),
                               (1, 1000, 90e6, 95e6), (1, many, 95e6, 250e6)]},
        "writing": {"events": 10**7, "repeats": 3,
                    "rows": [(".parquet", None, 2e7, 165e6), (".root", None, 1.6e7, 160e6),
                             (".root", "zlib:1", 2e6, 153e6), (".root", "none", 2e7, 240e6)]}})
    for row in ["| cluster, 2500 chunks a task | 1.08e+07 | 0.90 | >= 0.8 (met) |",
                "| default | 90 MB | 91 MB | 95 MB | 96 MB | <= 100 MB more (met) |",
                "| 1 | 90 MB | 95 MB | 95 MB | 250 MB | <= 100 MB more (missed) |",
                "| ROOT, lz4:1 (default) | 1.6e+07 | 160.0 MB | 0.80 | >= 0.85 (missed) |"]:
        assert row in text, row
    assert "bit-identical" in text
