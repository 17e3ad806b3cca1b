"""The term tables of the documentation held to the catalogue: the table of
terms of docs/functions.md (the F and G names, the order, the slots read) and
the terms and presets of docs/physics.md, so that a term or preset added to
the catalogue cannot be left out of the pages, nor a page's fact drift."""
import re
from pathlib import Path

import pytest

from kolvex_spectrum import PRESETS, TERMS
from kolvex_spectrum._catalogue import FUNCTIONS

pytestmark = pytest.mark.no_sanitizer   # reads files

DOCS = Path(__file__).resolve().parents[2] / "docs"
SLOTS = {f.name: f.slots for f in FUNCTIONS}


def rows(page, header):
    """The rows of the table of a page whose header line starts with `header`,
    each a list of its cells."""
    lines = (DOCS / page).read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(header))
    table = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        table.append([cell.strip() for cell in line.strip("|").split("|")])
    return table


def numbers(text):
    return tuple(sorted({int(n) for n in re.findall(r"\b\d+\b", text)}))


def test_the_functions_page_lists_every_term_with_its_catalogue_facts():
    table = rows("functions.md", "| order | term | F | G | slots read |")
    assert [r[2].strip("`") for r in table] == list(TERMS)
    for order, _, f, g, slots in table:
        term = TERMS[f.strip("`")]
        assert g.strip("`") == term.twin
        assert order == ("Born" if term.order == 0 else str(term.order)
                         if term.name != "fahe" else f"{term.order} and higher"), term.name
        if slots.startswith("F:"):
            # A closing remark in parentheses holds for both.
            both = re.findall(r"\(([^)]*)\)", slots)
            f_part, g_part = re.sub(r"\([^)]*\)", "", slots[3:]).split("; G:")
            assert numbers(f_part + " " + " ".join(both)) == SLOTS[term.name], term.name
            assert numbers(g_part + " " + " ".join(both)) == SLOTS[term.twin], term.name
        else:
            assert numbers(slots) == term.slots, term.name


def test_the_physics_page_lists_every_term_and_every_preset():
    table = rows("physics.md", "| term | order | what it is |")
    named = [name.strip("` ") for r in table for name in r[0].split(",")]
    assert sorted(named) == sorted(TERMS)   # each once (a row may hold two of a family)
    for r in table:
        for name in r[0].split(","):
            term = TERMS[name.strip("` ")]
            assert r[1] == (str(term.order) if term.name != "fahe"
                            else f"{term.order} and higher"), term.name
    presets = rows("physics.md", "| preset | terms | what it leaves out |")
    assert {r[0].strip('`"'): tuple(r[1].strip("`").split()) for r in presets} == dict(PRESETS)
