"""The accuracy tool (python -m tools.accuracy): the committed page and header
tables pass its quick check, and the check fails when a header table departs
from the page or when a committed figure is below what the code measures.

The full measurement (--check without --quick, a minute) is run outside the
suite, like --write."""
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PAGE = Path("docs") / "accuracy.md"
HEADERS = Path("include") / "kolvex"
SPENCE = HEADERS / "polylog" / "spence.hpp"
DDILOG = HEADERS / "polylog" / "ddilog.hpp"
SPENCE_ROW = "1e-300 <= |x| <= 0.5       relative  "
DDILOG_PEAK = r"| `ddilog` | 0.1 <= \|x\| <= 2 | relative | "


def quick_check(root):
    return subprocess.run([sys.executable, "-m", "tools.accuracy", "--quick", "--check",
                           "--root", str(root)], cwd=ROOT, capture_output=True, text=True)


@pytest.fixture
def tree(tmp_path):
    """A copy of the page and of the formula headers."""
    (tmp_path / "docs").mkdir()
    shutil.copy(ROOT / PAGE, tmp_path / PAGE)
    for folder in ("polylog", "spectrum"):
        shutil.copytree(ROOT / HEADERS / folder, tmp_path / HEADERS / folder)
    return tmp_path


def replace_figure(path, before, figure):
    """path with the figure that follows `before` replaced."""
    text = path.read_text()
    start = text.index(before) + len(before)
    end = start + len("0.0e-00")
    path.write_text(text[:start] + figure + text[end:])


def test_the_committed_tables_pass():
    run = quick_check(ROOT)
    assert run.returncode == 0, run.stderr
    assert "agree with the quick measurement" in run.stdout


def test_a_header_table_unlike_the_page_fails(tree):
    replace_figure(tree / SPENCE, SPENCE_ROW, "9.9e-16")
    run = quick_check(tree)
    assert run.returncode == 1
    assert f"{SPENCE}: its accuracy table differs from {PAGE}" in run.stderr
    assert "ddilog.hpp" not in run.stderr


def test_a_figure_below_the_measured_peak_fails(tree):
    # the page and the header agree, and claim more than ddilog delivers
    replace_figure(tree / PAGE, DDILOG_PEAK, "1.0e-16")
    replace_figure(tree / DDILOG, "0.1 <= |x| <= 2       relative  ", "1.0e-16")
    run = quick_check(tree)
    assert run.returncode == 1
    assert "differs from" not in run.stderr
    assert "ddilog on 0.1 <= |x| <= 2: peak" in run.stderr
