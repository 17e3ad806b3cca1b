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
# Each unit of the lanes (src/lanes_<set>.cpp) with its instruction set's flag.
SET_FLAGS = {"lanes_avx2.cpp": ["-mavx2"], "lanes_avx512.cpp": ["-mavx512f"]}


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
    out = tmp_path_factory.mktemp("fused")
    sources = sorted((ROOT / "src").glob("*.cpp"))
    if not X86:
        sources = [p for p in sources if p.name not in SET_FLAGS]
    common = ["-O2", "-std=c++17", "-ffp-contract=off", "-Wall", "-Wextra", "-Werror",
              f"-I{ROOT / 'include'}"] + (["-DKOLVEX_LANES_X86"] if X86 else [])
    objects = []
    for source in [ROOT / "tests" / "native" / "fused.cpp", *sources]:
        obj = out / (source.stem + ".o")
        build = subprocess.run([cxx, *common, *SET_FLAGS.get(source.name, []), "-c", str(source),
                                "-o", str(obj)], capture_output=True, text=True)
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
