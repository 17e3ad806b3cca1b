"""The rendered reference: Sphinx (numpydoc, MyST, matplotlib's plot
directive) builds docs/ warning-free (-W), from the installed packages'
docstrings and the Markdown pages, with the example plots."""
import re
import subprocess
import sys
from pathlib import Path

import pytest

from kolvex_spectrum._catalogue import FUNCTIONS

for _module in ("sphinx", "numpydoc", "myst_parser", "matplotlib"):
    pytest.importorskip(_module, reason=f"{_module} is not installed: pip install '.[docs]'")

# Runs Sphinx in another process: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

ROOT = Path(__file__).resolve().parents[1]


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    out = tmp_path_factory.mktemp("docs")
    proc = subprocess.run(
        [sys.executable, "-m", "sphinx", "-W", "--keep-going", "-q", "-b", "html",
         "-d", str(out / "doctrees"), str(ROOT / "docs"), str(out / "html")],
        cwd=ROOT, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert not proc.stderr.strip(), proc.stderr
    return out / "html"


def test_every_page_is_built(site):
    pages = {p.stem for p in (ROOT / "docs").glob("*.md")} | {
        p.stem for p in (ROOT / "docs").glob("*.rst")}
    assert pages <= {p.stem for p in site.glob("*.html")}


def test_reference_holds_the_api_from_the_docstrings(site):
    api = (site / "api.html").read_text()
    for name in ("physical_param", "Spectrum.evaluate", "Spectrum.density", "Spectrum.integrate",
                 "Spectrum.sample", "Spectrum.asymmetry", "plotting.plot_spectrum"):
        assert f'id="kolvex_spectrum.{name}"' in api, name
    for f in FUNCTIONS:
        assert f'id="kolvex_ufuncs.{f.name}"' in api, f.name
    assert api.count("Parameters") > len(FUNCTIONS)     # numpydoc sections rendered


def test_example_plots_are_drawn(site):
    images = sorted((site / "_images").glob("example-*.png"))
    assert len(images) == 2
    assert all(p.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" for p in images)


def test_every_rendered_table_row_has_its_headers_cells(site):
    wrong = []
    for page in sorted(site.glob("*.html")):
        for table in re.findall(r"<table.*?</table>", page.read_text(), re.S):
            rows = [len(re.findall(r"<t[hd][ >]", tr)) for tr in re.findall(r"<tr.*?</tr>", table, re.S)]
            wrong += [f"{page.name}: a row of {n} cells under a header of {rows[0]}"
                      for n in rows[1:] if n != rows[0]]
    assert not wrong, "\n".join(wrong)
