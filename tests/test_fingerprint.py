"""Every value of the 41 functions on the fingerprint grid is unchanged."""

import subprocess
import sys
from pathlib import Path

import pytest

# Runs the fingerprint tool: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

TOOL = Path(__file__).resolve().parent.parent / "tools" / "fingerprint.py"


def test_every_function_keeps_its_bits():
    run = subprocess.run([sys.executable, str(TOOL), "--check"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr + run.stdout
