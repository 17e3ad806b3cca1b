"""Benchmarks of kolvex and kolvex_ufuncs, measured side by side in one run.

    python bench/run.py [--build DIR] [--quick]

DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON (default:
build-bench, configured and built first if it holds no build): its
libkolvex.so serves the native loop (bench/native_loop.cpp, compiled here
with the C++ compiler of $CXX, else c++), and its kolvex and kolvex_ufuncs
modules are the ones measured.
--quick takes fewer repeats (figures for a smoke test, not for the docs).

Needs numpy and scipy; the Dask section needs dask[array].
"""
import argparse
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import timeit

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The catalogue's Python copy; from the source tree where kolvex_spectrum is not installed.
sys.path.append(str(ROOT))
from kolvex_spectrum._catalogue import FUNCTIONS  # noqa: E402

ARGS = {f.name: f.args for f in FUNCTIONS}

# rho, eta, xi, delta, aem2, alme, coupling, x0, unused * 3: muon decay at
# its own masses (x0 = 2 m_e / m_mu, alme = ln(m_mu^2 / m_e^2), alpha / 2 pi).
PARAM = [0.75, 0.0, 1.0, 0.75, 2.3388e-05, 10.6634, 1.16141e-03, 9.6722e-03, 0.0, 0.0, 0.0]
ALDP = 0.1  # as bench/native_loop.cpp
ARRAY_POINTS = 10**6
DASK_POINTS = 10**7
ROUNDS = 3
ARRAY_FUNCTIONS = ["fff0", "fff1", "ggl2", "f3ns", "ffsp", "ddilog", "trilog"]


def parse():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(ROOT / "build-bench"), type=pathlib.Path)
    ap.add_argument("--quick", action="store_true")
    return ap.parse_args()


def best(fn, repeats):
    """Seconds of the fastest of `repeats` calls of fn()."""
    t = math.inf
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


def points(n):
    """n values of x spread over the range of every spectrum function."""
    x0 = PARAM[7]
    return x0 + (1 - x0) * (np.arange(n, dtype=np.float64) + 0.5) / n


def scalar_section(kolvex, repeats):
    x, y = 0.6, 0.3
    p_array = np.array(PARAM)
    p_list = list(PARAM)
    number = 200_000
    env = {"kolvex": kolvex, "math": math, "x": x, "y": y, "pa": p_array, "pl": p_list}

    def ns(stmt):
        return min(timeit.Timer(stmt, globals=env).repeat(repeats, number)) / number * 1e9

    floor = ns("math.atan2(x, y)")
    rows = [
        ("math.atan2(x, y), the floor", floor, None),
        ("kolvex.fff0(x, p), p ndarray", ns("kolvex.fff0(x, pa)"), 1.5),
        ("kolvex.fff0(x, p), p list", ns("kolvex.fff0(x, pl)"), 2.5),
    ]
    print("Scalar call                          ns/call   / floor   goal")
    for label, t, goal in rows:
        goal_text = f"<= {goal}" if goal else ""
        print(f"  {label:<34} {t:7.1f}   {t / floor:7.2f}   {goal_text}")


def compile_native(build, workdir):
    lib = build / "libkolvex.so"
    if not lib.exists():
        sys.exit(f"{lib} not found: build the project first (see --help)")
    exe = workdir / "native_loop"
    cxx = os.environ.get("CXX", "c++")
    subprocess.run(
        [cxx, "-std=c++17", "-O3", "-DNDEBUG", f"-I{ROOT}", str(ROOT / "bench/native_loop.cpp"),
         f"-L{build.resolve()}", "-lkolvex",
         f"-Wl,-rpath,{build.resolve()}", "-o", str(exe)],
        check=True)
    return exe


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
    print(f"\nArrays, {ARRAY_POINTS:.0e} points   ns/point: native   ufunc  | ufunc/native  "
          "python loop/ufunc  numpy+scipy/ufunc")
    for name in ARRAY_FUNCTIONS:
        t_loop = best(python_loop(name, getattr(kolvex, name), xs, p),
                      max(1, repeats // 4))
        t_native, t_ufunc = native[name], ufunc[name]
        numpy_text = ""
        if name == "fff1":
            numpy_text = f"{best(lambda: fff1_numpy(x, p), repeats) / t_ufunc:10.2f}"
        print(f"  {name:<30} {t_native / len(x) * 1e9:10.1f} {t_ufunc / len(x) * 1e9:7.1f}  |"
              f" {t_ufunc / t_native:10.3f}  {t_loop / t_ufunc:14.0f}     {numpy_text}")
    print("  goals: ufunc/native <= 1.10, python loop/ufunc >= 50")


def threads_section(ku, cores, repeats):
    """The same evaluation on a plain thread pool: what the loops allow."""
    from concurrent.futures import ThreadPoolExecutor

    slices = np.array_split(points(DASK_POINTS), 2 * cores)

    def run(workers):
        with ThreadPoolExecutor(workers) as pool:
            list(pool.map(lambda a: ku.fff1(a, PARAM), slices[:workers]))  # start the threads
            return best(lambda: list(pool.map(lambda a: ku.fff1(a, PARAM), slices)), repeats)

    t1, tn = run(1), run(cores)
    print(f"  plain threads, {len(slices)} slices: 1 thread {t1:.3f} s, {cores} threads {tn:.3f} s:"
          f" speed-up {t1 / tn:.1f}")


def dask_section(ku, repeats):
    cores = len(os.sched_getaffinity(0))
    try:
        import dask
        import dask.array as da
    except ImportError:
        print("\nDask: not installed (pip install 'dask[array]'), section skipped")
        return
    chunk = -(-DASK_POINTS // (2 * cores))
    x0 = PARAM[7]
    x = da.linspace(x0, 1, DASK_POINTS, endpoint=False, chunks=chunk)
    total = ku.fff1(x, PARAM).sum()

    def run(workers):
        return best(lambda: total.compute(scheduler="threads", num_workers=workers), repeats)

    run(cores)  # the first compute warms the pool and the graph
    t1, tn = run(1), run(cores)
    print(f"\nDask {dask.__version__}, fff1 over {DASK_POINTS:.0e} points in {len(x.chunks[0])} chunks, threads")
    print(f"  1 worker {t1:.3f} s, {cores} workers {tn:.3f} s: speed-up {t1 / tn:.1f}")
    threads_section(ku, cores, repeats)


def ensure_build(build):
    """Configure and build the project into `build` unless it is built there."""
    if (build / "libkolvex.so").exists() and any(build.glob("kolvex_ufuncs*.so")):
        return
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DKOLVEX_BUILD_PYTHON=ON",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--parallel"], check=True,
                   stdout=subprocess.DEVNULL)


def main():
    args = parse()
    build = args.build.resolve()
    ensure_build(build)
    if any(build.glob("kolvex_ufuncs*.so")):
        sys.path.insert(0, str(build))
    import kolvex
    import kolvex_ufuncs

    repeats = 3 if args.quick else 7
    print(f"kolvex benchmarks: Python {sys.version.split()[0]}, NumPy {np.__version__}, "
          f"{len(os.sched_getaffinity(0))} cores; modules from {pathlib.Path(kolvex.__file__).parent}")
    scalar_section(kolvex, 3 if args.quick else 7)
    with tempfile.TemporaryDirectory() as tmp:
        workdir = pathlib.Path(tmp)
        exe = compile_native(build, workdir)
        array_section(kolvex, kolvex_ufuncs, exe, repeats, workdir)
    dask_section(kolvex_ufuncs, 2 if args.quick else 5)


if __name__ == "__main__":
    main()
