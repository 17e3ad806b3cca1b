"""Benchmarks of kolvex and kolvex_ufuncs, measured side by side in one run.

    python bench/run.py [--build DIR] [--quick]

DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON (default:
build-bench, configured and built first if it holds no build): its
libkolvex.so serves the native loop (bench/native_loop.cpp, compiled here
with the C++ compiler of $CXX, else c++), and its kolvex and kolvex_ufuncs
modules are the ones measured.
--quick takes fewer repeats (figures for a smoke test, not for the docs).

A full run also writes its figures into docs/performance.md, between the
markers `<!-- bench/run.py: begin -->` and `<!-- bench/run.py: end -->`;
the rest of the page, other sections included, is kept as it is.  --no-doc
leaves the page alone.

Needs numpy and scipy; the Dask section needs dask[array], the numba section
numba (each is skipped without it).
"""
import argparse
import math
import os
import pathlib
import platform
import re
import subprocess
import sys
import tempfile
import timeit

import numpy as np
from timing import best  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The catalogue's Python copy; from the source tree where kolvex_spectrum is not installed.
sys.path.append(str(ROOT))
from kolvex_spectrum._catalogue import FUNCTIONS  # noqa: E402

ARGS = {f.name: f.args for f in FUNCTIONS}
DOC = ROOT / "docs" / "performance.md"
BEGIN, END = "<!-- bench/run.py: begin -->", "<!-- bench/run.py: end -->"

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
    ap.add_argument("--no-doc", action="store_true")
    return ap.parse_args()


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
    return {"floor": floor, "rows": rows}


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
    results = []
    print(f"\nArrays, {ARRAY_POINTS:.0e} points   ns/point: native   ufunc  | ufunc/native  "
          "python loop/ufunc  numpy+scipy/ufunc")
    for name in ARRAY_FUNCTIONS:
        t_loop = best(python_loop(name, getattr(kolvex, name), xs, p),
                      max(1, repeats // 4))
        t_native, t_ufunc = native[name], ufunc[name]
        numpy_ratio = None
        numpy_text = ""
        if name == "fff1":
            numpy_ratio = best(lambda: fff1_numpy(x, p), repeats) / t_ufunc
            numpy_text = f"{numpy_ratio:10.2f}"
        print(f"  {name:<30} {t_native / len(x) * 1e9:10.1f} {t_ufunc / len(x) * 1e9:7.1f}  |"
              f" {t_ufunc / t_native:10.3f}  {t_loop / t_ufunc:14.0f}     {numpy_text}")
        results.append((name, t_native / len(x) * 1e9, t_ufunc / len(x) * 1e9,
                        t_loop / t_ufunc, numpy_ratio))
    print("  goals: ufunc/native <= 1.10, python loop/ufunc >= 50")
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
    print(f"  plain threads, {len(slices)} slices: 1 thread {t1:.3f} s, {cores} threads {tn:.3f} s:"
          f" speed-up {t1 / tn:.1f}")
    return len(slices), t1, tn


def dask_section(ku, repeats):
    cores = len(os.sched_getaffinity(0))
    try:
        import dask
        import dask.array as da
    except ImportError:
        print("\nDask: not installed (pip install 'dask[array]'), section skipped")
        return None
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
    return {"version": dask.__version__, "chunks": len(x.chunks[0]), "cores": cores,
            "t1": t1, "tn": tn, "threads": threads_section(ku, cores, repeats)}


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
        print("\nnumba: not installed (pip install numba), section skipped")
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
    print(f"\nnumba {numba.__version__}, fff1 over {n:.0e} points from @njit: "
          f"{t_numba / n * 1e9:.1f} ns/point, ufunc {t_ufunc / n * 1e9:.1f} ns/point")
    return {"version": numba.__version__, "numba": t_numba / n * 1e9, "ufunc": t_ufunc / n * 1e9}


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
    cxx = os.environ.get("CXX", "c++")
    compiler = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    load = os.getloadavg()[0]
    return (f"{cpu}, {len(os.sched_getaffinity(0))} cores, {platform.system()}, "
            f"{', '.join(versions)}, {compiler}; load average {load:.1f} at the end of the run")


def markdown(results):
    """The generated part of docs/performance.md."""
    scalar = results["scalar"]
    lines = [
        BEGIN,
        "<!-- Written by bench/run.py from one run; edit the script, not this part. -->",
        "",
        "## Figures",
        "",
        f"One run of `python bench/run.py` on {machine()}.",
        "",
        f"Parameters: rho = {PARAM[0]}, eta = {PARAM[1]}, xi = {PARAM[2]}, delta = {PARAM[3]}, "
        f"aem2 = {PARAM[4]}, L = {PARAM[5]}, coupling {PARAM[6]}, x0 = {PARAM[7]} "
        f"(muon decay at its own masses); aldp = {ALDP} for `ffsp`.",
        "",
        "### Scalar calls",
        "",
        "`kolvex.fff0(0.6, p)` against the cheapest comparable call, a two-argument builtin "
        "(timeit, ns per call including timeit's own loop):",
        "",
        "| call | ns/call | / floor | goal |",
        "|---|---|---|---|",
    ]
    for label, t, goal in scalar["rows"]:
        ratio = t / scalar["floor"]
        verdict = "" if goal is None else f"<= {goal} ({'met' if ratio <= goal else 'missed'})"
        call, note = label.split("), ", 1)
        lines.append(f"| `{call})`, {note} | {t:.1f} | {ratio:.2f} | {verdict} |")
    arrays = results["arrays"]
    lines += [
        "",
        f"### Arrays: {ARRAY_POINTS:.0e} points".replace("1e+06", "10^6"),
        "",
        "x spread evenly over (x0, 1), one `param` row, `out=` given; ns per point. The native "
        "loop is `bench/native_loop.cpp`, a C++ loop calling the same entry points; the Python "
        "loop is `[kolvex.f(v, p) for v in xs]` with p an ndarray; NumPy + SciPy is `fff1` "
        "written in plain NumPy with `scipy.special.spence` (not bit for bit kolvex's value).",
        "",
        "| function | native loop | ufunc | ufunc / native | Python loop / ufunc | NumPy + SciPy / ufunc |",
        "|---|---|---|---|---|---|",
    ]
    for name, native, ufunc, loop, numpy_ratio in arrays:
        numpy_text = "" if numpy_ratio is None else f"{numpy_ratio:.2f}"
        lines.append(f"| `{name}` | {native:.1f} | {ufunc:.1f} | {ufunc / native:.2f} | "
                     f"{loop:.0f} | {numpy_text} |")
    worst = max(ufunc / native for _, native, ufunc, _, _ in arrays)
    loops = [loop for *_, loop, _ in arrays]
    lines += [
        "",
        f"- ufunc / native: at most {worst:.2f} (goal <= 1.10, "
        f"{'met' if worst <= 1.10 else 'missed'}): per point the ufunc loop does a load, a "
        "store and an indirect call, as the C++ loop does; the cheapest rows, a nanosecond or "
        "two per point, vary most from run to run.",
        f"- Python loop / ufunc: {min(loops):.0f} to {max(loops):.0f} (goal >= 50, "
        f"{'met' if min(loops) >= 50 else 'missed'}). The ratio is bounded by (call + "
        "evaluation) / evaluation: a Python loop cannot go below one call per point "
        f"(the floor above, {scalar['floor']:.0f} ns), so a ratio of 50 needs an evaluation "
        f"under {scalar['floor'] / 49:.1f} ns; for the costlier terms the evaluation dominates both.",
    ]
    nb = results["numba"]
    if nb:
        lines += [
            "",
            f"### numba: {ARRAY_POINTS:.0e} points".replace("1e+06", "10^6"),
            "",
            f"`fff1` from `@njit` code through its entry point, the recipe of "
            f"[numba.md](numba.md) (numba {nb['version']}), against the ufunc, as above:",
            "",
            "| | ns/point |",
            "|---|---|",
            f"| `@njit` loop of entry-point calls | {nb['numba']:.1f} |",
            f"| `kolvex_ufuncs.fff1(x, p, out=out)` | {nb['ufunc']:.1f} |",
            f"| numba / ufunc | {nb['numba'] / nb['ufunc']:.2f} |",
        ]
    dk = results["dask"]
    if dk:
        slices, t1, tn = dk["threads"]
        lines += [
            "",
            f"### Dask: {DASK_POINTS:.0e} points".replace("1e+07", "10^7"),
            "",
            f"`kolvex_ufuncs.fff1(x, p).sum()` with x a Dask array in {dk['chunks']} chunks, "
            f"p a list, on the threaded scheduler (Dask {dk['version']}):",
            "",
            "| workers | wall time |",
            "|---|---|",
            f"| 1 | {dk['t1']:.3f} s |",
            f"| {dk['cores']} | {dk['tn']:.3f} s |",
            f"| speed-up | {dk['t1'] / dk['tn']:.1f} |",
            "",
            f"The loops run without the interpreter lock, so chunks are evaluated in parallel. "
            f"The same {slices} slices on a plain pool of {dk['cores']} threads: {tn:.3f} s "
            f"against {t1:.3f} s on one (speed-up {t1 / tn:.1f}); the rest is Dask's scheduling.",
        ]
    return "\n".join(lines + ["", END])


def write_doc(section):
    """Replace the generated part of the page, keeping everything around it."""
    text = DOC.read_text()
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        text = head + section + rest.split(END, 1)[1]
    else:
        text = text.rstrip("\n") + "\n\n" + section + "\n"
    DOC.write_text(text)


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
    results = {"scalar": scalar_section(kolvex, 3 if args.quick else 7)}
    with tempfile.TemporaryDirectory() as tmp:
        workdir = pathlib.Path(tmp)
        exe = compile_native(build, workdir)
        results["arrays"] = array_section(kolvex, kolvex_ufuncs, exe, repeats, workdir)
    results["numba"] = numba_section(kolvex_ufuncs, repeats)
    results["dask"] = dask_section(kolvex_ufuncs, 2 if args.quick else 5)
    if not (args.quick or args.no_doc):
        write_doc(markdown(results))
        print(f"\nfigures written to {DOC.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
