"""The Markdown pages (docs/, the README and the project's other pages) as
text. Their tables: every row has as many cells as its header, so that no
cell is split by a bare | (such as |x|) and no figure falls out of its column
(a pipe splits a cell even inside backticks; within a cell it is written
\\|). Their install lines: the README's set-up line installs every user
extra at once, and an extra is always named as the checkout's, ".[name]"
(kolvex[name] would send pip to the package index). And the README's
promise that the tests leave nothing behind: no .hypothesis/ folder."""
import re
from pathlib import Path

import pytest

# Reads files only: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

ROOT = Path(__file__).resolve().parents[2]
PAGES = sorted([*ROOT.glob("*.md"), *(ROOT / "docs").glob("*.md")])
DELIMITER = re.compile(r"^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$")
PIPE = re.compile(r"(?<!\\)\|")


def cells(line):
    """The cells of a table row, as a Markdown renderer splits them."""
    s = line.strip()
    s = s[1:] if s.startswith("|") else s
    s = s[:-1] if s.endswith("|") and not s.endswith("\\|") else s
    return PIPE.split(s)


def tables(text):
    """(line number, header cells, [(line number, row cells)]) of each table
    outside fenced code."""
    lines = text.splitlines()
    fenced = False
    for i, line in enumerate(lines):
        if line.lstrip().startswith("```"):
            fenced = not fenced
        if fenced or "|" not in line or i + 1 >= len(lines) or not DELIMITER.match(lines[i + 1]):
            continue
        rows = []
        j = i + 2
        while j < len(lines) and lines[j].strip().startswith("|"):
            rows.append((j + 1, cells(lines[j])))
            j += 1
        yield i + 1, cells(line), rows


@pytest.mark.parametrize("cases", [
    ("| a | b |", ["a", "b"]),
    ("| `f` | 1 <= \\|x\\| <= 2 | 3 |", ["`f`", "1 <= \\|x\\| <= 2", "3"]),
    ("| `f` | 1 <= |x| <= 2 | 3 |", ["`f`", "1 <= ", "x", " <= 2", "3"]),
    ("a | b", ["a", "b"]),
], ids=["plain", "escaped", "bare", "no outer pipes"])
def test_cells_split_as_a_renderer_does(cases):
    line, expected = cases
    assert [c.strip() for c in cells(line)] == [c.strip() for c in expected]


def test_the_pages_have_tables():
    found = {p.relative_to(ROOT).as_posix() for p in PAGES if any(tables(p.read_text()))}
    assert {"docs/accuracy.md", "docs/functions.md", "CONTRIBUTING.md"} <= found


@pytest.mark.parametrize("page", PAGES, ids=lambda p: p.relative_to(ROOT).as_posix())
def test_every_row_has_its_headers_cells(page):
    wrong = [f"{page.name}:{n}: {len(row)} cells under a header of {len(head)}"
             for start, head, rows in tables(page.read_text()) for n, row in rows
             if len(row) != len(head)]
    assert not wrong, "\n".join(wrong)


# The extras for developers; every other one is a user's.
DEVELOPER_EXTRAS = {"test", "docs", "bench"}


def extras():
    text = (ROOT / "pyproject.toml").read_text()
    table = text.split("[project.optional-dependencies]\n", 1)[1].split("\n[", 1)[0]
    return set(re.findall(r"^([a-z][a-z0-9-]*)\s*=", table, re.M))


def test_the_set_up_line_installs_every_user_extra():
    line = next(ln.strip() for ln in (ROOT / "README.md").read_text().splitlines()
                if ln.startswith("    python3 -m venv .venv && "))
    installed = re.findall(r'pip install "\.\[([a-z,-]+)\]"', line)
    assert len(installed) == 1, line
    user = extras() - DEVELOPER_EXTRAS
    assert {"plot", "fit", "root", "parquet", "dask"} <= user
    assert set(installed[0].split(",")) == user


def test_an_extra_is_named_as_the_checkouts():
    sources = [*PAGES, *(ROOT / "python" / "kolvex_spectrum").rglob("*.py"),
               *(ROOT / "examples").glob("*.py")]
    wrong = [f"{p.relative_to(ROOT)}: {m.group(0)}" for p in sources
             for m in re.finditer(r"pip install \\?[\"']?kolvex\[[^\]]*\]", p.read_text())]
    assert not wrong, "\n".join(wrong)


def test_the_suite_leaves_no_hypothesis_folder_in_the_working_directory(tmp_path):
    """The README's promise: hypothesis's cache (.hypothesis/ of the working
    directory by default) goes to a temporary folder."""
    import os
    import subprocess
    import sys
    env = {k: v for k, v in os.environ.items() if k != "HYPOTHESIS_STORAGE_DIRECTORY"}
    done = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "no:xdist",
         "--rootdir", str(ROOT), "-c", str(ROOT / "pyproject.toml"),
         str(ROOT / "tests" / "boundary" / "test_fuzz_boundary.py"), "-k", "test_any_arguments and fff0"],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "passed" in done.stdout
    assert sorted(p.name for p in tmp_path.iterdir()) == []
