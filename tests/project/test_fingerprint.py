"""Every value of the 41 functions on the fingerprint grid is unchanged, and so
are the physics layer's sums, per-term values, densities, bin integrals and
the events of its fixed seeds."""

import subprocess
import sys
from pathlib import Path

import pytest

# Runs the fingerprint tool: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

TOOL = Path(__file__).resolve().parents[2] / "tools" / "fingerprint.py"


def test_every_function_and_physics_record_keeps_its_bits():
    run = subprocess.run([sys.executable, str(TOOL), "--check"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr + run.stdout
