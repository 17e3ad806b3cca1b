"""bench/run.py writes its figures into docs/performance.md between its
markers and keeps every other section of the page as it is."""
import importlib.util
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]


@pytest.fixture
def bench(tmp_path, monkeypatch):
    spec = importlib.util.spec_from_file_location("bench_run", ROOT / "bench" / "run.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    monkeypatch.setattr(module, "DOC", tmp_path / "performance.md")
    monkeypatch.setattr(module, "machine", lambda: "a test machine")
    return module


RESULTS = {
    "scalar": {"floor": 50.0, "rows": [("math.atan2(x, y), the floor", 50.0, None),
                                       ("kolvex.fff0(x, p), p list", 60.0, 2.5)]},
    "arrays": [("fff0", 3.0, 3.1, 30.0, None), ("fff1", 68.0, 70.0, 2.0, 1.1)],
    "numba": {"version": "0", "numba": 70.5, "ufunc": 70.0},
    "dask": {"version": "0", "chunks": 30, "cores": 15, "t1": 0.8, "tn": 0.1,
             "threads": (30, 0.7, 0.07)},
}


def test_the_generated_part_is_replaced_and_the_rest_kept(bench):
    other = "## Bin integrals\n\nA section another benchmark wrote.\n"
    bench.DOC.write_text(f"# Performance\n\nintro\n\n{bench.BEGIN}\nold figures\n{bench.END}\n\n{other}")
    bench.write_doc(bench.markdown(RESULTS))
    text = bench.DOC.read_text()
    assert text.startswith("# Performance\n\nintro\n\n" + bench.BEGIN)
    assert text.endswith(bench.END + "\n\n" + other)
    assert "old figures" not in text and text.count(bench.BEGIN) == 1
    assert "| `kolvex.fff0(x, p)`, p list | 60.0 | 1.20 | <= 2.5 (met) |" in text
    assert "| `fff1` | 68.0 | 70.0 | 1.03 | 2 | 1.10 |" in text
    # Rewriting from the same figures changes nothing.
    bench.write_doc(bench.markdown(RESULTS))
    assert bench.DOC.read_text() == text


def test_a_page_without_markers_gets_the_part_appended(bench):
    bench.DOC.write_text("# Performance\n\nhand-written\n")
    bench.write_doc(bench.markdown(dict(RESULTS, numba=None, dask=None)))
    text = bench.DOC.read_text()
    assert text.startswith("# Performance\n\nhand-written\n\n" + bench.BEGIN)
    assert "### Dask" not in text and "### numba" not in text


def test_the_page_in_the_tree_has_one_generated_part():
    text = (ROOT / "docs" / "performance.md").read_text()
    assert text.count("<!-- bench/run.py: begin -->") == text.count("<!-- bench/run.py: end -->") == 1
