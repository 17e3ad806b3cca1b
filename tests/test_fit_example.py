"""examples/fit.py: fits rho and delta back from its pseudo-data, in seconds."""
import re
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "fit.py"


def test_fit_finds_the_true_values():
    pytest.importorskip("iminuit", reason="iminuit is in the test and fit extras")
    run = subprocess.run([sys.executable, str(EXAMPLE), "--rho", "0.74", "--delta", "0.76"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    for name, true in (("rho", 0.74), ("delta", 0.76)):
        m = re.search(rf"^{name} +([\d.]+) +([\d.]+) +([\d.]+)$", run.stdout, re.MULTILINE)
        assert m, run.stdout
        assert float(m.group(1)) == true
        fitted, error = float(m.group(2)), float(m.group(3))
        assert 0 < error < 0.001 and abs(fitted - true) < 4 * error, run.stdout
