"""The Markdown tables of the pages (docs/, the README and the project's other
pages): every row has as many cells as its header, so that no cell is split
by a bare | (such as |x|) and no figure falls out of its column. A pipe
splits a cell even inside backticks; within a cell it is written \\|."""
import re
from pathlib import Path

import pytest

# Reads files only: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

ROOT = Path(__file__).resolve().parents[1]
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
