"""Sphinx configuration: the reference of kolvex built from the installed
packages' docstrings (numpydoc) and the Markdown pages of docs/ (MyST), with
the example plot drawn at build time by matplotlib's plot directive."""

import importlib.metadata
import os
import re
import sys

# The reference documents the installed packages: the source tree's
# kolvex_spectrum, first on the path when the build runs from the
# repository's root, lacks its compiled parts.
_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != _ROOT]
# The compiled modules documented from their own docstrings (the numpydoc
# ones), not from the type stubs installed beside them.
os.environ["SPHINX_AUTODOC_IGNORE_NATIVE_MODULE_TYPE_STUBS"] = "1"

project = "kolvex"
author = "the kolvex developers"
copyright = "2026, the kolvex developers"
release = importlib.metadata.version("kolvex")
version = release

extensions = [
    "myst_parser",
    "numpydoc",
    "sphinx.ext.autodoc",
    "sphinx.ext.intersphinx",
    "matplotlib.sphinxext.plot_directive",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build"]

# The pages' headings as link targets, as GitHub renders them.
myst_heading_anchors = 3
myst_enable_extensions = ["dollarmath"]

# numpydoc: the class's methods listed on its page, no autosummary stubs.
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False
autodoc_member_order = "bysource"
autodoc_typehints = "none"

# Links to NumPy's and matplotlib's own reference are left to the reader:
# the build needs no network.
intersphinx_mapping: dict[str, tuple[str, None]] = {}

plot_include_source = True
plot_html_show_source_link = False
plot_html_show_formats = False
plot_formats = [("png", 100)]

# A theme whose column follows the window (the code lines and the tables keep
# to it at 800 px as at 1280 px), with kolvex.css on top.
html_theme = "furo"
html_static_path = ["_static"]
html_css_files = ["kolvex.css"]

# A token of a table cell that holds a digit: a number, kept on one line.
_NUMBER = re.compile(r"\S*\d\S*")


def _list_the_ufuncs(app, docname, source):
    """The ufuncs of kolvex_ufuncs on the reference page, in catalogue order,
    so that the page follows the catalogue."""
    if docname != "api":
        return
    from kolvex_spectrum._catalogue import FUNCTIONS
    entries = "".join(f"\n.. autofunction:: kolvex_ufuncs.{f.name}\n" for f in FUNCTIONS)
    marker = "kolvex\n------\n"
    source[0] = source[0].replace(marker, entries + "\n" + marker, 1)


def _numbers_unbroken(app, doctree, docname):
    """Every number in a table cell in a span that the style keeps on one line:
    a browser may break "-3.77e-02" at its minus signs."""
    from docutils import nodes

    for entry in list(doctree.findall(nodes.entry)):
        for text in list(entry.findall(nodes.Text)):
            if isinstance(text.parent, nodes.literal) or not _NUMBER.search(text):
                continue
            pieces, last = [], 0
            for m in _NUMBER.finditer(text):
                if m.start() > last:
                    pieces.append(nodes.Text(text[last:m.start()]))
                pieces.append(nodes.inline(m.group(), m.group(), classes=["kolvex-nowrap"]))
                last = m.end()
            if last < len(text):
                pieces.append(nodes.Text(text[last:]))
            text.parent.replace(text, pieces)


def setup(app):
    app.connect("source-read", _list_the_ufuncs)
    app.connect("doctree-resolved", _numbers_unbroken)
