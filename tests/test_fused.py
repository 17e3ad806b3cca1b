"""The fused evaluation of kolvex/terms.hpp against the entry points: a C++
program (tests/native/fused.cpp) built from the library's sources with the
library's floating-point flags checks every value of the 18 terms, alone and
in sets, bit for bit on a dense grid under seven parameter vectors."""
import shutil
import subprocess
from pathlib import Path

import pytest

# Builds and runs a C++ program: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

ROOT = Path(__file__).resolve().parents[1]


def test_fused_terms_are_the_entry_points_bit_for_bit(tmp_path):
    cxx = shutil.which("c++") or shutil.which("g++")
    if cxx is None:
        pytest.fail("no C++ compiler on PATH: the fused evaluation is a C++ header")
    sources = sorted(str(p) for p in (ROOT / "src").glob("*.cpp"))
    exe = tmp_path / "fused"
    build = subprocess.run(
        [cxx, "-O2", "-std=c++17", "-ffp-contract=off", "-Wall", "-Wextra", "-Werror",
         f"-I{ROOT / 'include'}", str(ROOT / "tests" / "native" / "fused.cpp"), *sources,
         "-o", str(exe)],
        capture_output=True, text=True)
    assert build.returncode == 0, build.stderr
    run = subprocess.run([str(exe)], capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.rstrip().endswith(" 0 mismatches"), run.stdout
