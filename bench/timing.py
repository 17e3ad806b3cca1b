"""What the benchmarks share: timings, the spectra and parameters they use, C++
builds of their native parts, and the markdown of their sections."""

import argparse
import importlib
import math
import os
import pathlib
import platform
import textwrap
import subprocess
import sys
import time
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The parameter vector of the README (ints in the three unread slots), with
# aem2 to full precision: rho, eta, xi, delta, aem2, L, coupling, x0.
README_PARAM = [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0, 0, 0]
ALDP = 0.1  # the number ffsp reads, wherever it is evaluated
# The fifteen F/G pairs of the second-order spectrum.
SECOND_ORDER = ("ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1", "fffi",
                "f3ns", "f3ss", "ffsp", "ffvp", "fahe")


def best(fn, repeats):
    """Seconds of the fastest of `repeats` calls of fn()."""
    t = math.inf
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


def ns_per_call(stmt, env, repeats, number):
    """ns per execution of the statement stmt, best of `repeats` timeit runs
    of `number` executions each (timeit's own loop included)."""
    return min(timeit.Timer(stmt, globals=env).repeat(repeats, number)) / number * 1e9


def run_alone(doc, module, measure, markdown):
    """A benchmark script run by itself: times `module` (the installed one, or
    that of the build tree --build) and prints its section; --quick takes
    fewer repeats."""
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=pathlib.Path, help="a build tree whose modules to time")
    ap.add_argument("--quick", action="store_true", help="fewer repeats")
    args = ap.parse_args()
    if args.build:
        use_build(args.build.resolve())
    print(markdown(measure(importlib.import_module(module), args.quick)))


def use_build(build):
    """Runs this script again with the modules of the build tree `build`
    first on the import path (PYTHONPATH), unless it already runs so."""
    build = os.fspath(build)
    path = os.environ.get("PYTHONPATH", "")
    if path.split(os.pathsep)[0] != build:
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in (build, path) if p))
        os.execve(sys.executable, [sys.executable, *sys.argv], env)


def cxx():
    return os.environ.get("CXX", "c++")


def compile_cxx(source, exe, *flags):
    """Compile one bench/ C++ source with the library's floating-point flags
    (contraction off, as every numerical unit), -O3, against the tree's headers."""
    subprocess.run([cxx(), "-std=c++17", "-O3", "-DNDEBUG", "-ffp-contract=off", f"-I{ROOT}/include",
                    os.path.join(ROOT, "bench", source), "-o", str(exe), *flags], check=True)
    return exe


# The units of the lanes' instruction sets take their sets' flags, as
# CMakeLists.txt gives them; the baseline's unit is told that it has them.
_SET_FLAGS = {"lanes_avx2.cpp": ["-mavx2"], "lanes_avx512.cpp": ["-mavx512f"]}


def library_objects(workdir):
    """The library's units (src/*.cpp) compiled as CMakeLists.txt compiles
    them, into workdir: the object files, to link into a bench program."""
    x86 = platform.machine() in ("x86_64", "AMD64", "amd64")
    objects = []
    for source in sorted(pathlib.Path(ROOT, "src").glob("*.cpp")):
        if source.name in _SET_FLAGS and not x86:
            continue
        obj = pathlib.Path(workdir) / (source.stem + ".o")
        subprocess.run([cxx(), "-std=c++17", "-O3", "-DNDEBUG", "-ffp-contract=off", "-DKOLVEX_BUILDING",
                        *(["-DKOLVEX_LANES_X86"] if x86 else []), *_SET_FLAGS.get(source.name, []),
                        f"-I{ROOT}/include", "-c", str(source), "-o", str(obj)], check=True)
        objects.append(str(obj))
    return objects


def ufunc_sums(ku, twin, terms, param, x):
    """F and G of the terms at x as the ufuncs give them: two calls per term,
    added in the order named."""
    f, g = 0.0, 0.0
    for name in terms:
        args = (x, ALDP, param) if name == "ffsp" else (x, param)
        f += getattr(ku, name)(*args)  # a new array the first time, in place after
        g += getattr(ku, twin[name])(*args)
    return f, g


def verdict(value, goal, at_most=True):
    """'met' or 'missed' for a measured ratio against its goal."""
    return "met" if (value <= goal if at_most else value >= goal) else "missed"


def table(header, rows):
    """A markdown table: a header row and rows of cells (str() of each)."""
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join("" if c is None else str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def reflow(block):
    """A paragraph filled to 80 columns, a list item by item; headings, tables,
    code and comments as they are."""
    if block.startswith(("#", "|", "```", "<!--")):
        return block
    wrap = dict(width=80, break_long_words=False, break_on_hyphens=False)
    if block.startswith("- "):
        items = ("\n" + block).split("\n- ")[1:]
        return "\n".join(textwrap.fill("- " + " ".join(i.split()), subsequent_indent="  ", **wrap)
                         for i in items)
    return textwrap.fill(" ".join(block.split()), **wrap)


def section(*parts):
    """Paragraphs and tables of a section, separated by blank lines, the
    paragraphs filled (the figures put into them make lines of any length)."""
    blocks = [b.strip("\n") for p in parts if p for b in p.strip("\n").split("\n\n")]
    return "\n\n".join(reflow(b) for b in blocks)
