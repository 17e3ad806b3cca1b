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

ROOT = Path(__file__).resolve().parents[2]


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


def test_the_api_page_documents_public_paths_once(site):
    ids = re.findall(r'id="(kolvex_spectrum[^"]*)"', (site / "api.html").read_text())
    for name in ("TERMS", "PRESETS", "Templates", "Templates.__call__", "auxiliary_rng",
                 "Spectrum.histogram"):
        assert f"kolvex_spectrum.{name}" in ids, name
    assert len(ids) == len(set(ids))
    # neither a module named twice nor a private one (kolvex_spectrum._templates)
    assert not [i for i in ids if "kolvex_spectrum.kolvex_spectrum" in i or re.search(r"\._[a-z]", i)]


def test_the_pages_keep_numbers_whole_and_code_lines_wrapped(site):
    style = (site / "_static" / "kolvex.css").read_text()
    assert "pre-wrap" in style and ".kolvex-nowrap" in style
    assert all('href="_static/kolvex.css' in p.read_text() for p in site.glob("*.html"))
    physics = (site / "physics.html").read_text()
    assert '<span class="kolvex-nowrap">-3.77e-02</span>' in physics


# Injected into a copy of a page: what the browser laid out too wide, as JSON
# in the page's DOM.
MEASURE = """<script>
window.addEventListener('load', () => {
  const out = {code: [], numbers: []};
  for (const pre of document.querySelectorAll('pre'))
    if (pre.scrollWidth > pre.clientWidth + 1) out.code.push(pre.innerText.slice(0, 80));
  for (const cell of document.querySelectorAll('td, th')) {
    const walk = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let node; (node = walk.nextNode());)
      for (const m of node.data.matchAll(/\\S*\\d\\S*/g)) {
        const r = document.createRange();
        r.setStart(node, m.index); r.setEnd(node, m.index + m[0].length);
        const lines = new Set([...r.getClientRects()].filter(b => b.width > 0).map(b => Math.round(b.top)));
        if (lines.size > 1) out.numbers.push(m[0]);
      }
  }
  const d = document.createElement('div'); d.id = 'measured'; d.textContent = JSON.stringify(out);
  document.body.appendChild(d);
});
</script></body>"""


@pytest.mark.parametrize("width", [1280, 800])
def test_in_a_browser_no_code_line_is_cut_and_no_number_wrapped(site, tmp_path, width):
    """Headless chromium (the Debian package) lays out every page at the width:
    no code block is wider than its column, no number in a table is broken."""
    import html
    import json
    import shutil
    from concurrent.futures import ThreadPoolExecutor

    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        pytest.skip("no chromium: apt-get install chromium")
    copy = tmp_path / "html"
    shutil.copytree(site, copy)
    pages = sorted(p for p in copy.glob("*.html") if p.stem not in ("genindex", "search", "py-modindex"))
    for page in pages:
        page.write_text(page.read_text().replace("</body>", MEASURE, 1))

    def measure(page):
        dom = subprocess.run(
            [browser, "--headless", "--no-sandbox", "--disable-gpu", f"--window-size={width},1000",
             "--virtual-time-budget=3000", f"--user-data-dir={tmp_path / page.stem}", "--dump-dom",
             page.as_uri()], capture_output=True, text=True, timeout=120).stdout
        found = re.search(r'<div id="measured">(.*?)</div>', dom, re.S)
        assert found, f"{page.name}: not measured"
        return page.name, json.loads(html.unescape(found.group(1)))

    with ThreadPoolExecutor(2) as pool:
        results = dict(pool.map(measure, pages))
    assert len(results) == len(pages) >= 12
    wrong = {name: r for name, r in results.items() if r["code"] or r["numbers"]}
    assert not wrong, wrong
