"""Every benchmark of kolvex in one run, and docs/performance.md written from it.

    python bench/run.py [--build DIR] [--quick] [--no-doc]

DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON (default:
build-bench, configured first if it holds no build, and brought up to date):
its kolvex, kolvex_ufuncs and kolvex_spectrum modules are the ones measured,
and its libkolvex.so serves the native programs compiled here with the C++
compiler of $CXX, else c++ (bench/native_loop.cpp, bench/fused.cpp,
bench/integrate_calls.cpp; bench/sample.cpp is compiled with the numerical
sources).

The sections, each from its own script (each also runs alone and prints its
section): scalar calls (bench/scalar_calls.py); arrays against native loops,
numba and Dask (here); fused evaluation (bench/fused.py); bin integrals
(bench/integrate.py); linear templates (bench/templates.py); event generation
(bench/sample.py); distributed event generation (bench/cluster.py); threads and
the fast mode (bench/workers.py); lanes, binning and the thread pool
(bench/lanes.py, against an earlier build with --baseline).

A full run rewrites docs/performance.md wholly from its figures and prints
it; --no-doc only prints it; --quick takes fewer repeats and smaller sizes
(a smoke run: its figures are not for the docs) and writes nothing.

Needs numpy and scipy; the Dask section needs dask[array], the numba section
numba, the distributed section distributed (each is left out without it).
"""
import argparse
import math
import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import cluster
import fused
import integrate
import lanes
import sample
import scalar_calls
import templates
import workers
from timing import best, compile_cxx, cxx, section, table, use_build, verdict

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "performance.md"

# rho, eta, xi, delta, aem2, alme, coupling, x0, unused * 3: muon decay at
# its own masses (x0 = 2 m_e / m_mu, alme = ln(m_mu^2 / m_e^2), alpha / 2 pi).
PARAM = [0.75, 0.0, 1.0, 0.75, 2.3388e-05, 10.6634, 1.16141e-03, 9.6722e-03, 0.0, 0.0, 0.0]
ALDP = 0.1  # as bench/native_loop.cpp
ARRAY_POINTS = 10**6
DASK_POINTS = 10**7
ROUNDS = 3
ARRAY_FUNCTIONS = ["fff0", "fff1", "ggl2", "f3ns", "ffsp", "ddilog", "trilog"]
GOAL_UFUNC, GOAL_LOOP = 1.10, 50
# Speed-up on all the cores, as a fraction of their number, with Dask and on a
# plain thread pool: the loops run without the interpreter lock.
GOAL_PARALLEL = 0.5
ARGS = {}  # argument names by function, from the catalogue of the build measured

INTRO = """\
# Performance

<!-- Written by `python bench/run.py` from one run; edit the scripts in bench/, not this page. -->

kolvex can be evaluated two ways from Python: one value per call through the
module `kolvex`, or whole arrays through the NumPy ufuncs of `kolvex_ufuncs`
(same names, same native code, bit for bit the same values); the physics
layer `kolvex_spectrum` composes terms, integrates them over bins and draws
events, over header-only C++ layers usable from C++ too. This page gives the
measured cost of each, against the goals set for it, and how to reproduce
the figures."""

REPRODUCE = """\
## Reproducing

In the environment of the set-up (`. .venv/bin/activate` first):

```sh
python -m pip install ".[bench]" && python bench/run.py   # a few minutes; --quick for a smoke run
```

`bench/run.py` builds the project into `build-bench/` (`--build DIR` names
another CMake build), imports `kolvex`, `kolvex_ufuncs` and
`kolvex_spectrum` from there, compiles the native programs of `bench/`
against the build's `libkolvex.so` with `c++ -O3` (or `$CXX`), runs every
benchmark below and rewrites this page from that one run (`--no-doc` prints
it instead; `--quick` never writes). Each section's script also runs alone
and prints its section (`python bench/fused.py`, ...). Times are the best of
several repeats, and every ratio is taken within the run; the machine is
shared, so a figure of a few ns moves from run to run more than a ratio of
costlier ones.

One run on {machine}."""

ARRAYS_PROSE = """\
## Arrays: 10^6 points

x spread evenly over (x0, 1), one `param` row (rho = {p[0]}, eta = {p[1]}, xi
= {p[2]}, delta = {p[3]}, aem2 = {p[4]}, L = {p[5]}, coupling {p[6]}, x0 =
{p[7]}: muon decay at its own masses; aldp = {aldp} for `ffsp`), `out=` given;
ns per point. The native loop is `bench/native_loop.cpp`, a C++ loop calling
the same entry points; the Python loop is `[kolvex.f(v, p) for v in xs]` with
p an ndarray; NumPy + SciPy is `fff1` written in plain NumPy with
`scipy.special.spence` (not bit for bit kolvex's value). The array timings
alternate native sweeps and ufunc calls in {rounds} rounds, so that a change
of machine load weighs on both."""


def parse():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(ROOT / "build-bench"), type=pathlib.Path)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--no-doc", action="store_true")
    ap.add_argument("--baseline", help="an earlier build's modules (a site directory), for "
                                       "bench/lanes.py's side-by-side goals")
    return ap.parse_args()


def points(n):
    """n values of x spread over the range of every spectrum function."""
    x0 = PARAM[7]
    return x0 + (1 - x0) * (np.arange(n, dtype=np.float64) + 0.5) / n


def native_seconds(exe, x, repeats, names, workdir):
    xfile, pfile = workdir / "x.bin", workdir / "param.bin"
    x.tofile(xfile)
    np.array(PARAM).tofile(pfile)
    out = subprocess.run([str(exe), str(xfile), str(pfile), str(repeats), *names],
                         check=True, capture_output=True, text=True).stdout
    return {name: float(t) for name, t in (line.split() for line in out.splitlines())}


def fff1_numpy(x, p):
    """fff1 in plain NumPy, with scipy's spence: spence(1 - x) is Li2(x)."""
    from scipy.special import spence

    out = np.zeros_like(x)
    inside = ~((x <= p[7]) | (x >= 1))
    x = x[inside]
    alme2 = p[5] / 2
    r = p[7] / x
    fctr = (1 - r * r) * (1 + p[4]) ** 4
    alx = np.log(x)
    dl1x = np.log(1 - x)
    rx = (2 * spence(1 - x) - 3.28986813369646 - 2 + alme2 * (2 * np.log((1 - x) / x) + 1.5)
          - (2 * alx - 1) * alx + (3 * alx - 1 - 1 / x) * dl1x)
    ffks = ((6 - 4 * x) * rx + 6 * (1 - x) * alx
            + ((1 - x) / (3 * x * x)) * ((5 + 17 * x - 34 * x * x) * (alme2 + alx) - 22 * x + 34 * x * x))
    out[inside] = ffks * p[6] * x * x * fctr
    return out


def ufunc_call(name, u, x, p, out):
    if ARGS[name] == ("x",):
        return lambda: u(x, out=out)
    if ARGS[name] == ("x", "param"):
        return lambda: u(x, p, out=out)
    return lambda: u(x, ALDP, p, out=out)


def python_loop(name, f, xs, p):
    if ARGS[name] == ("x",):
        return lambda: [f(v) for v in xs]
    if ARGS[name] == ("x", "param"):
        return lambda: [f(v, p) for v in xs]
    return lambda: [f(v, ALDP, p) for v in xs]


def array_section(kolvex, ku, exe, repeats, workdir):
    x = points(ARRAY_POINTS)
    p = np.array(PARAM)
    out = np.empty_like(x)
    # Rounds of native sweeps and ufunc calls in turn, so that a change of the
    # machine's load between them weighs on both; the best of all counts.
    native = dict.fromkeys(ARRAY_FUNCTIONS, math.inf)
    ufunc = dict.fromkeys(ARRAY_FUNCTIONS, math.inf)
    for _ in range(ROUNDS):
        for name, t in native_seconds(exe, x, repeats, ARRAY_FUNCTIONS, workdir).items():
            native[name] = min(native[name], t)
        for name in ARRAY_FUNCTIONS:
            call = ufunc_call(name, getattr(ku, name), x, p, out)
            ufunc[name] = min(ufunc[name], best(call, repeats))
    xs = x.tolist()
    results = []
    for name in ARRAY_FUNCTIONS:
        t_loop = best(python_loop(name, getattr(kolvex, name), xs, p),
                      max(1, repeats // 4))
        t_native, t_ufunc = native[name], ufunc[name]
        numpy_ratio = None
        if name == "fff1":
            numpy_ratio = best(lambda: fff1_numpy(x, p), repeats) / t_ufunc
        results.append((name, t_native / len(x) * 1e9, t_ufunc / len(x) * 1e9,
                        t_loop / t_ufunc, numpy_ratio))
    return results


def threads_section(ku, cores, repeats):
    """The same evaluation on a plain thread pool: what the loops allow."""
    from concurrent.futures import ThreadPoolExecutor

    slices = np.array_split(points(DASK_POINTS), 2 * cores)

    def run(workers):
        with ThreadPoolExecutor(workers) as pool:
            list(pool.map(lambda a: ku.fff1(a, PARAM), slices[:workers]))  # start the threads
            return best(lambda: list(pool.map(lambda a: ku.fff1(a, PARAM), slices)), repeats)

    t1, tn = run(1), run(cores)
    return len(slices), t1, tn


def dask_section(ku, repeats):
    cores = len(os.sched_getaffinity(0))
    try:
        import dask
        import dask.array as da
    except ImportError:
        print("Dask: not installed (pip install 'dask[array]'), section left out", file=sys.stderr)
        return None
    chunk = -(-DASK_POINTS // (2 * cores))
    x0 = PARAM[7]
    x = da.linspace(x0, 1, DASK_POINTS, endpoint=False, chunks=chunk)
    total = ku.fff1(x, PARAM).sum()

    def run(workers):
        return best(lambda: total.compute(scheduler="threads", num_workers=workers), repeats)

    run(cores)  # the first compute warms the pool and the graph
    t1, tn = run(1), run(cores)
    return {"version": dask.__version__, "chunks": len(x.chunks[0]), "cores": cores,
            "t1": t1, "tn": tn, "threads": threads_section(ku, cores, repeats)}


def cluster_section(ks, quick):
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("distributed: not installed (pip install distributed), section left out", file=sys.stderr)
        return None
    return cluster.measure(ks, quick)


def numba_recipe():
    """The recipe of docs/numba.md, run from the page as a reader would."""
    page = (ROOT / "docs" / "numba.md").read_text()
    code = re.search(r"^```python\n(.*?)^```$", page, re.S | re.M).group(1)
    namespace = {"__name__": "numba_recipe"}
    exec(compile(code, "docs/numba.md", "exec"), namespace)
    return namespace


def numba_section(ku, repeats):
    """fff1 over the array points from @njit code through its entry point."""
    try:
        import numba
    except ImportError:
        print("numba: not installed (pip install numba), section left out", file=sys.stderr)
        return None
    fff1 = numba_recipe()["fff1"]

    @numba.njit
    def loop(xs, param, out):
        x = np.empty(1)
        for i in range(xs.size):
            x[0] = xs[i]
            out[i] = fff1(x.ctypes, param.ctypes)

    x = points(ARRAY_POINTS)
    p = np.array(PARAM)
    out = np.empty_like(x)
    loop(x[:10], p, out[:10])  # compile
    t_numba = t_ufunc = math.inf
    for _ in range(ROUNDS):
        t_numba = min(t_numba, best(lambda: loop(x, p, out), repeats))
        t_ufunc = min(t_ufunc, best(lambda: ku.fff1(x, p, out=out), repeats))
    n = len(x)
    return {"version": numba.__version__, "numba": t_numba / n * 1e9, "ufunc": t_ufunc / n * 1e9}


def compile_native(build, workdir):
    lib = build / "libkolvex.so"
    if not lib.exists():
        sys.exit(f"{lib} not found: build the project first (see --help)")
    return compile_cxx("native_loop.cpp", workdir / "native_loop", f"-L{build}", "-lkolvex",
                       f"-Wl,-rpath,{build}")


def arrays_markdown(arrays, floor):
    rows = [(f"`{name}`", f"{native:.1f}", f"{ufunc:.1f}", f"{ufunc / native:.2f}", f"{loop:.0f}",
             "" if numpy_ratio is None else f"{numpy_ratio:.2f}")
            for name, native, ufunc, loop, numpy_ratio in arrays]
    worst = max(ufunc / native for _, native, ufunc, _, _ in arrays)
    loops = [loop for *_, loop, _ in arrays]
    return section(
        ARRAYS_PROSE.format(p=PARAM, aldp=ALDP, rounds=ROUNDS),
        table(("function", "native loop", "ufunc", "ufunc / native", "Python loop / ufunc",
               "NumPy + SciPy / ufunc"), rows),
        f"- ufunc / native: at most {worst:.2f} (goal <= {GOAL_UFUNC:.2f}, "
        f"{verdict(worst, GOAL_UFUNC)}): per point the ufunc loop does a load, a store and an "
        "indirect call, as the C++ loop does; the cheapest rows, a nanosecond or two per point, "
        "vary most from run to run.\n"
        f"- Python loop / ufunc: {min(loops):.0f} to {max(loops):.0f} (goal >= {GOAL_LOOP}, "
        f"{verdict(min(loops), GOAL_LOOP, at_most=False)}). The ratio is bounded by (call + "
        "evaluation) / evaluation: a Python loop cannot go below one call per point (the floor "
        f"of the scalar calls, {floor:.0f} ns), so a ratio of {GOAL_LOOP} needs an evaluation under "
        f"{floor / (GOAL_LOOP - 1):.1f} ns; for the costlier terms the evaluation dominates both.")


def numba_markdown(nb):
    return section(
        "## numba: 10^6 points",
        "`fff1` from `@njit` code through its entry point, the recipe of [numba.md](numba.md) "
        f"(numba {nb['version']}), against the ufunc, on the points of the arrays above:",
        table(("", "ns/point"), [
            ("`@njit` loop of entry-point calls", f"{nb['numba']:.1f}"),
            ("`kolvex_ufuncs.fff1(x, p, out=out)`", f"{nb['ufunc']:.1f}"),
            ("numba / ufunc", f"{nb['numba'] / nb['ufunc']:.2f}"),
        ]))


def dask_markdown(dk):
    slices, t1, tn = dk["threads"]
    goal = GOAL_PARALLEL * dk["cores"]
    speedup, pool_speedup = dk["t1"] / dk["tn"], t1 / tn
    return section(
        "## Dask: 10^7 points",
        f"`kolvex_ufuncs.fff1(x, p).sum()` with x a Dask array in {dk['chunks']} chunks, p a "
        f"list, on the threaded scheduler (Dask {dk['version']}), and the same {slices} slices "
        f"on a plain pool of threads; wall time:",
        table(("", "1 worker", f"{dk['cores']} workers", "speed-up", "goal"), [
            ("Dask", f"{dk['t1']:.3f} s", f"{dk['tn']:.3f} s", f"{speedup:.1f}",
             f">= {goal:.1f} ({verdict(speedup, goal, at_most=False)})"),
            ("thread pool", f"{t1:.3f} s", f"{tn:.3f} s", f"{pool_speedup:.1f}",
             f">= {goal:.1f} ({verdict(pool_speedup, goal, at_most=False)})")]),
        "The loops run without the interpreter lock, so chunks are evaluated in parallel. "
        f"Goal: a speed-up of at least {GOAL_PARALLEL} times the number of workers; what the "
        "plain pool gains over Dask is Dask's scheduling.")


def machine():
    """One line naming the machine and the versions measured."""
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    versions = [f"Python {platform.python_version()}", f"NumPy {np.__version__}"]
    for module, name in (("scipy", "SciPy"), ("dask", "Dask"), ("numba", "numba")):
        try:
            versions.append(f"{name} {__import__(module).__version__}")
        except ImportError:
            pass
    compiler = subprocess.run([cxx(), "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    load = os.getloadavg()[0]
    return (f"{cpu}, {len(os.sched_getaffinity(0))} cores, {platform.system()}, "
            f"{', '.join(versions)}, {compiler}; load average {load:.1f} at the end of the run")


def page(results):
    """docs/performance.md from the results of one run."""
    sections = [INTRO, REPRODUCE.format(machine=machine()),
                scalar_calls.markdown(results["scalar"]),
                arrays_markdown(results["arrays"], results["scalar"]["times"][scalar_calls.FLOOR])]
    if results.get("numba"):
        sections.append(numba_markdown(results["numba"]))
    if results.get("dask"):
        sections.append(dask_markdown(results["dask"]))
    sections += [fused.markdown(results["fused"]), integrate.markdown(results["integrate"]),
                 templates.markdown(results["templates"]), sample.markdown(results["sample"])]
    if results.get("cluster"):
        sections.append(cluster.markdown(results["cluster"]))
    sections.append(workers.markdown(results["workers"]))
    sections.append(lanes.markdown(results["lanes"]))
    return section(*sections) + "\n"


def cache_serves(cache):
    """Whether a CMake cache can build again for this interpreter: the CMake,
    build tool and Python it names are there (a virtual environment deleted
    since takes them away) and its Python is this one."""
    entries = dict(line.split("=", 1) for line in cache.read_text().splitlines()
                   if "=" in line and not line.startswith(("#", "//")))
    named = {key.split(":")[0]: value for key, value in entries.items()}
    for key in ("CMAKE_COMMAND", "CMAKE_MAKE_PROGRAM", "Python_EXECUTABLE"):
        if named.get(key) and shutil.which(named[key]) is None:
            return False
    python = named.get("Python_EXECUTABLE")
    return not python or pathlib.Path(python).resolve() == pathlib.Path(sys.executable).resolve()


def ensure_build(build):
    """Configure the project into `build` unless a configuration there can
    serve, and bring the build up to date."""
    cache = build / "CMakeCache.txt"
    if cache.exists() and not cache_serves(cache):
        print(f"{build}: configured anew (its CMake cache names programs that are gone or "
              "another Python)", file=sys.stderr)
        cache.unlink()
        shutil.rmtree(build / "CMakeFiles", ignore_errors=True)
    if not cache.exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DKOLVEX_BUILD_PYTHON=ON",
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--parallel", "4"], check=True,
                   stdout=subprocess.DEVNULL)


def main():
    args = parse()
    build = args.build.resolve()
    ensure_build(build)
    use_build(build)
    import kolvex
    import kolvex_spectrum
    import kolvex_ufuncs
    from kolvex_spectrum._catalogue import FUNCTIONS

    if not pathlib.Path(kolvex_spectrum.__file__).resolve().is_relative_to(build):
        sys.exit(f"kolvex_spectrum comes from {kolvex_spectrum.__file__}, not from {build}")
    ARGS.update((f.name, f.args) for f in FUNCTIONS)
    quick = args.quick
    repeats = 3 if quick else 7
    start = time.perf_counter()
    print(f"kolvex benchmarks: Python {sys.version.split()[0]}, NumPy {np.__version__}, "
          f"{len(os.sched_getaffinity(0))} cores; modules from {build}", file=sys.stderr)

    def step(name, fn, *a):
        print(f"  {name} ({time.perf_counter() - start:.0f} s)", file=sys.stderr)
        return fn(*a)

    results = {"scalar": step("scalar calls", scalar_calls.measure, kolvex, quick)}
    with tempfile.TemporaryDirectory() as tmp:
        workdir = pathlib.Path(tmp)
        exe = compile_native(build, workdir)
        results["arrays"] = step("arrays", array_section, kolvex, kolvex_ufuncs, exe, repeats, workdir)
    results["numba"] = step("numba", numba_section, kolvex_ufuncs, repeats)
    results["dask"] = step("dask", dask_section, kolvex_ufuncs, 2 if quick else 5)
    results["fused"] = step("fused evaluation", fused.measure, build, kolvex_spectrum, kolvex_ufuncs,
                            quick)
    results["integrate"] = step("bin integrals", integrate.measure, kolvex, kolvex_spectrum, quick,
                                build)
    results["templates"] = step("linear templates", templates.measure, kolvex_spectrum, quick)
    results["sample"] = step("event generation", sample.measure, kolvex_spectrum, kolvex_ufuncs, quick)
    results["cluster"] = step("distributed event generation", cluster_section, kolvex_spectrum, quick)
    results["workers"] = step("threads", workers.measure, kolvex_spectrum, quick)
    results["lanes"] = step("lanes, binning and the pool", lanes.measure, kolvex_spectrum, quick,
                            args.baseline)
    print(f"  done ({time.perf_counter() - start:.0f} s)", file=sys.stderr)
    text = page(results)
    print(text)
    if not (quick or args.no_doc):
        DOC.write_text(text)
        print(f"{DOC.relative_to(ROOT)} written", file=sys.stderr)


if __name__ == "__main__":
    main()
