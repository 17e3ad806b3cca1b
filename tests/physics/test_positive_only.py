"""The positive-only draw's bias per preset (tools/positive_only.py): its
closed forms over cos theta against a direct quadrature, and the table of
docs/simulation.md against the tool's own output."""
import importlib.util
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "positive_only.py"

# Runs a tool and reads a page: no sanitized code.
pytestmark = pytest.mark.no_sanitizer


@pytest.fixture(scope="module")
def tool():
    found = importlib.util.spec_from_file_location("positive_only", TOOL)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_negative_part_closed_forms(tool):
    # max(-(F + v c), 0) and c times it, integrated over c by the midpoint
    # rule on 2 10^6 points: a sign change either way, wholly negative,
    # wholly positive.
    F = np.array([0.3, 0.3, -0.2, 0.5, -0.1])
    v = np.array([0.8, -0.8, 0.1, 0.2, -0.7])
    n, cn = tool.negative_part(F, v)
    c = np.linspace(-1.0, 1.0, 2_000_001)
    c = (c[1:] + c[:-1]) / 2
    neg = np.maximum(-(F[:, None] + v[:, None] * c), 0.0)
    np.testing.assert_allclose(n, neg.sum(axis=1) * 1e-6, rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(cn, (neg * c).sum(axis=1) * 1e-6, rtol=1e-9, atol=1e-12)


def test_page_quotes_the_tool():
    out = subprocess.run([sys.executable, str(TOOL)], capture_output=True, text=True,
                         check=True).stdout
    page = (ROOT / "docs" / "simulation.md").read_text()
    rows = [line for line in out.splitlines() if line.startswith("| `")]
    assert len(rows) == 4
    for row in rows:
        assert row in page, row
