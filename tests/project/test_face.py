"""The Python face of the packages: the namespace of kolvex_spectrum, the
versions, the docstrings' examples run as doctests (every module of the
installed kolvex_spectrum and every ufunc of kolvex_ufuncs), and the types a
user script sees under mypy --strict."""
import doctest
import importlib
import importlib.metadata
import os
import pkgutil
import re
import subprocess
import sys
import textwrap
import types

import pytest

import kolvex
import kolvex_spectrum
import kolvex_ufuncs


def test_namespace_holds_only_the_public_names_submodules_and_dunders():
    names = set(dir(kolvex_spectrum))
    assert set(kolvex_spectrum.__all__) <= names
    others = {n for n in names - set(kolvex_spectrum.__all__)
              if not (n.startswith("__") and n.endswith("__"))}
    for name in others:
        value = getattr(kolvex_spectrum, name)
        assert isinstance(value, types.ModuleType), name
        assert value.__name__ == f"kolvex_spectrum.{name}", name


def test_versions_come_from_the_distribution():
    version = importlib.metadata.version("kolvex")
    assert kolvex_spectrum.__version__ == kolvex_ufuncs.__version__ == version
    assert kolvex.__version__ == "$Revision: $"


def test_distribution_metadata():
    meta = importlib.metadata.metadata("kolvex")
    assert meta["License-Expression"] == "BSD-3-Clause"
    assert meta["Author"] == "the kolvex developers"
    assert "Topic :: Scientific/Engineering :: Physics" in meta.get_all("Classifier")
    assert "muon decay" in meta["Keywords"]


# --- docstrings and their examples ----------------------------------------

def _spectrum_doctests():
    """The doctests of the public objects of every module of the installed
    kolvex_spectrum, each object once (the package re-exports its parts)."""
    finder = doctest.DocTestFinder()
    modules = [kolvex_spectrum] + [
        importlib.import_module(info.name)
        for info in pkgutil.walk_packages(kolvex_spectrum.__path__, "kolvex_spectrum.")]
    tests, seen = [], set()
    for module in modules:
        objects = [(module.__name__, module)] + [
            (f"{module.__name__}.{name}", getattr(module, name))
            for name in getattr(module, "__all__", ())]
        for name, obj in objects:
            if id(obj) in seen:
                continue
            seen.add(id(obj))
            tests += finder.find(obj, name, module=False, globs={})
    return [t for t in tests if t.examples]


def _ufunc_doctests():
    parser = doctest.DocTestParser()
    names = [n for n in dir(kolvex_ufuncs) if isinstance(getattr(kolvex_ufuncs, n), type(abs))
             or type(getattr(kolvex_ufuncs, n)).__name__ == "ufunc"]
    return [parser.get_doctest(getattr(kolvex_ufuncs, n).__doc__, {}, f"kolvex_ufuncs.{n}",
                               None, 0) for n in sorted(names)]


DOCTESTS = _spectrum_doctests() + _ufunc_doctests()


def test_every_public_callable_has_a_numpydoc_docstring_with_examples():
    documented = {t.name for t in DOCTESTS}
    public = ["kolvex_spectrum.Spectrum." + n for n, v in vars(kolvex_spectrum.Spectrum).items()
              if callable(v) and not n.startswith("_")]
    # TERMS and PRESETS are read-only mappings, documented where they are made.
    public += [f"kolvex_spectrum.{n}" for n in kolvex_spectrum.__all__
               if n not in ("TERMS", "PRESETS")]
    assert set(public) <= documented, sorted(set(public) - documented)
    assert len([t for t in DOCTESTS if t.name.startswith("kolvex_ufuncs.")]) == len(
        [n for n in dir(kolvex) if not n.startswith("_")])
    for name in ("integrate", "sample", "density", "evaluate", "asymmetry"):
        doc = getattr(kolvex_spectrum.Spectrum, name).__doc__
        assert re.search(r"\n\s+Parameters\n\s+-{10}\n", doc) and "Returns\n" in doc, name


@pytest.mark.parametrize("test", DOCTESTS, ids=[t.name for t in DOCTESTS])
def test_docstring_examples_run(test):
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    try:
        runner.run(test, out=lambda text: print(text, end=""))
    finally:
        plt = sys.modules.get("matplotlib.pyplot")
        if plt is not None:
            plt.close("all")
    assert runner.failures == 0, f"{test.name}: {runner.failures} example(s) failed (output above)"


# --- types under mypy --strict ----------------------------------------------

USER_SCRIPT = """\
    import numpy as np
    from numpy.typing import NDArray

    import kolvex_spectrum
    from kolvex_spectrum import TERMS, Spectrum, physical_param
    from kolvex_spectrum.plotting import plot_spectrum

    param = physical_param(rho=0.74)
    s = Spectrum(param, ["ffm0", "ffm1"])
    x = np.linspace(0.1, 0.9, 9)
    F, G = s.evaluate(x)
    f0, g0 = s.evaluate(0.5)
    bins = s.integrate(np.linspace(param[7], 1.0, 11))
    table = s.integrate([param[7], 1.0], [-1.0, 0.0, 1.0], polarization=-0.9, charge=+1)
    events = s.sample(10, polarization=0.5, charge=+1, rng=np.random.default_rng(1))
    a = s.asymmetry(x, charge=+1)
    d = s.density(x, 0.5, polarization=1.0, charge=-1)
    order: int = TERMS["ffm1"].order
    version: str = kolvex_spectrum.__version__
    reveal_type(param)
    reveal_type(F)
    reveal_type(f0)
    reveal_type(bins)
    reveal_type(table)
    reveal_type(events)
    reveal_type(a)
    reveal_type(d)
    reveal_type(s.terms(x))
    reveal_type(plot_spectrum(s, charge=+1))
    reveal_type(s.histogram(10, [param[7], 1.0], rng=1))


    def total(edges: NDArray[np.float64]) -> float:
        return float(Spectrum(param, "ffm0").integrate(edges)[0].sum())
"""

ARRAY = "numpy.ndarray[tuple[Any, ...], numpy.dtype[numpy.float64]]"
REVEALED = [
    ARRAY, ARRAY, "numpy.float64", f"tuple[{ARRAY}, {ARRAY}]", ARRAY,
    f"tuple[{ARRAY}, {ARRAY}, {ARRAY}]", ARRAY, ARRAY, ARRAY, "matplotlib.figure.Figure",
    "boost_histogram.histogram.Histogram[boost_histogram.storage.Weight]",
]


def mypy_strict(tmp_path, text):
    """mypy --strict on a user script against the installed packages alone (no
    stubs path, nothing of the source tree): its output."""
    pytest.importorskip("mypy")
    script = tmp_path / "user.py"
    script.write_text(textwrap.dedent(text))
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    proc = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(tmp_path / ".cache"), str(script)],
        cwd=tmp_path, env=env, capture_output=True, text=True)
    return proc.stdout + proc.stderr


def test_mypy_strict_sees_concrete_types_in_a_user_script(tmp_path):
    out = mypy_strict(tmp_path, USER_SCRIPT)
    revealed = re.findall(r'note: Revealed type is "(.*)"', out)
    errors = [line for line in out.splitlines() if ": error:" in line]
    assert not errors, out
    assert revealed == REVEALED, out


def test_mypy_strict_rejects_wrong_calls(tmp_path):
    out = mypy_strict(tmp_path, """\
        from kolvex_spectrum import Spectrum, physical_param
        s = Spectrum(physical_param(), ["ffm0"])
        s.sample(10, 0.5)
        s.asymmetry(0.5, +1)
        s.integrate([0.1, 1.0], polarisation=0.5)
        physical_param(m_e="0.511")
    """)
    lines = sorted({int(n) for n in re.findall(r"^user\.py:(\d+): error:", out, re.M)})
    assert lines == [3, 4, 5, 6], out
