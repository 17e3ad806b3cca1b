"""The fused evaluation of kolvex/terms.hpp against the entry points: a C++
program (tests/native/fused.cpp) built from the library's sources with the
library's floating-point flags checks every value of the 18 terms, alone and
in sets, bit for bit on a dense grid under eight parameter vectors, once
for each instruction set of the polylogarithms' lanes the machine has."""
import os
import platform
import shutil
import subprocess
from pathlib import Path

import pytest

# Builds and runs a C++ program: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

ROOT = Path(__file__).resolve().parents[2]


X86 = platform.machine() in ("x86_64", "AMD64", "amd64")
# Each unit of the lanes (src/lanes_<set>.cpp) with its instruction set's
# flag, and the exact evaluation over blocks with the options CMakeLists.txt
# gives it (its loops across lanes).
BLOCK_OPTIONS = ["-fno-math-errno", "-fno-trapping-math", "-fno-tree-slp-vectorize"]
GCC_BLOCK_OPTIONS = ["--param=early-inlining-insns=200"]
UNIT_FLAGS = {"lanes_avx2.cpp": ["-mavx2"], "lanes_avx512.cpp": ["-mavx512f"],
              "exact_blocks.cpp": BLOCK_OPTIONS}
LANE_UNITS = ("lanes_avx2.cpp", "lanes_avx512.cpp")


def cpu_has(flag):
    try:
        return flag in Path("/proc/cpuinfo").read_text().split()
    except OSError:
        return False


# The instruction sets KOLVEX_LANES can ask for, and whether this machine has
# each: the others cannot run here, and are skipped.
LANE_SETS = [("scalar", True), ("sse2", X86), ("avx2", X86 and cpu_has("avx2")),
             ("avx512", X86 and cpu_has("avx512f"))]


@pytest.fixture(scope="module")
def fused_program(tmp_path_factory):
    cxx = shutil.which("c++") or shutil.which("g++")
    if cxx is None:
        pytest.fail("no C++ compiler on PATH: the fused evaluation is a C++ header")
    version = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout
    gcc = "clang" not in version
    out = tmp_path_factory.mktemp("fused")
    # The library's units (the fast evaluation is a library of its own), as
    # the release build compiles them.
    sources = [p for p in sorted((ROOT / "src").glob("*.cpp")) if p.name != "fast.cpp"]
    if not X86:
        sources = [p for p in sources if p.name not in LANE_UNITS]
    common = ["-O3", "-std=c++17", "-ffp-contract=off", "-Wall", "-Wextra", "-Werror",
              f"-I{ROOT / 'include'}"] + (["-DKOLVEX_LANES_X86"] if X86 else [])
    objects = []
    for source in [ROOT / "tests" / "native" / "fused.cpp", *sources]:
        obj = out / (source.stem + ".o")
        own = UNIT_FLAGS.get(source.name, [])
        if gcc and own is BLOCK_OPTIONS:
            own = own + GCC_BLOCK_OPTIONS
        build = subprocess.run([cxx, *common, *own, "-c", str(source), "-o", str(obj)],
                               capture_output=True, text=True)
        assert build.returncode == 0, build.stderr
        objects.append(str(obj))
    exe = out / "fused"
    link = subprocess.run([cxx, *objects, "-o", str(exe)], capture_output=True, text=True)
    assert link.returncode == 0, link.stderr
    return exe


@pytest.mark.parametrize("lanes, present", LANE_SETS, ids=[s for s, _ in LANE_SETS])
def test_fused_terms_are_the_entry_points_bit_for_bit(fused_program, lanes, present):
    if not present:
        pytest.skip(f"this machine has no {lanes}")
    run = subprocess.run([str(fused_program)], capture_output=True, text=True,
                         env={**os.environ, "KOLVEX_LANES": lanes})
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.splitlines()[0] == f"lanes: {lanes}"
    assert run.stdout.rstrip().endswith(" 0 mismatches"), run.stdout
