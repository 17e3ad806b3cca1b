"""examples/fit.py and tools/order_table.py: a few short toys close on the
true values; a coarse run of the order table gives its rows."""
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def run(script, *args):
    pytest.importorskip("iminuit", reason="iminuit is in the test and fit extras")
    done = subprocess.run([sys.executable, "-W", "error", str(ROOT / script), *args],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_one_fit_finds_the_true_values():
    out = run("examples/fit.py", "--events", "300000", "--rho", "0.74", "--delta", "0.76",
              "--seed", "3")
    for name, true in (("rho", 0.74), ("delta", 0.76), ("p_xi", -0.9)):
        m = re.search(rf"^{name} +(-?[\d.]+) +(-?[\d.]+) +([\d.]+)$", out, re.M)
        assert m, out
        assert float(m.group(1)) == true
        fitted, error = float(m.group(2)), float(m.group(3))
        assert 0 < error < 0.02 and abs(fitted - true) < 4 * error, out


def test_toys_close():
    out = run("examples/fit.py", "--toys", "8", "--events", "100000", "--free-eta",
              "--seed", "11")
    assert out.startswith("8 toys of 100000 events, best")
    for name in ("rho", "delta", "p_xi", "eta"):
        m = re.search(rf"^{name} +(-?[\d.]+) +(-?[\d.]+) +([\d.]+) +([\d.]+)$", out, re.M)
        assert m, out
        mean, width = float(m.group(2)), float(m.group(3))
        # 8 toys (fixed seeds): a mean within about 4 / sqrt(8) of 0 and a width
        # of order 1; a wrong model or sign gives pulls of many units.
        assert abs(mean) < 1.5 and 0.25 < width < 2.0, out


def test_order_table_smoke_run():
    out = run("tools/order_table.py", "--coarse")
    rows = [line.split(" | ") for line in out.splitlines() if line.startswith("| `")]
    # The shifts, then the same in units of the statistical error.
    assert len(rows) == 2 * 2 * 9
    rows, units = rows[:18], rows[18:]
    assert [r[:2] for r in rows] == [r[:2] for r in units]
    first_order = [r for r in rows if r[0] == "| `first-order`" and r[1] == "fiducial"][0]
    assert 1e-4 < float(first_order[2]) < 1e-3  # rho moves by about 5e-4


def test_detector_toys_close_with_the_scale_free():
    out = run("examples/detector_fit.py", "--toys", "6", "--events", "2e5", "--seed", "4")
    assert out.startswith("6 toys of 200000 decays, best, mu+")
    for name in ("rho", "delta", "p_xi", "scale"):
        m = re.search(rf"^{name} +(-?[\d.]+) +(-?[\d.]+) +[\d.]+ +([\d.]+) ", out, re.M)
        assert m, out
        mean, width = float(m.group(2)), float(m.group(3))
        # 6 toys (fixed seeds): a wrong fold or scale gives pulls of many units.
        assert abs(mean) < 1.8 and 0.25 < width < 2.2, out


@pytest.mark.parametrize("script", ["examples/spectrum.py", "examples/fit.py",
                                    "examples/detector_fit.py"])
def test_an_examples_help_gives_its_whole_first_paragraph(script):
    import ast
    doc = ast.get_docstring(ast.parse((ROOT / script).read_text()))
    first = " ".join(doc.split("\n\n")[0].split())
    done = subprocess.run([sys.executable, str(ROOT / script), "--help"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert first.endswith(".") and first in " ".join(done.stdout.split())


def test_the_fit_example_takes_counts_as_the_command_line_does():
    import argparse
    import runpy
    count = runpy.run_path(str(ROOT / "examples" / "fit.py"))["count"]
    assert [count(t) for t in ("1e6", "1000000", "2.5e5", "100")] == [10**6, 10**6, 250_000, 100]
    for bad in ("1.5", "1e6.5", "ten", "inf", "nan"):
        with pytest.raises(argparse.ArgumentTypeError):
            count(bad)
    done = subprocess.run([sys.executable, str(ROOT / "examples" / "fit.py"), "--events", "1.5"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and "--events" in done.stderr
