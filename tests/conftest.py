"""Shared fixtures: the standard Michel parameters and kolvex's error class."""
import os
import sys

import pytest

# `python -m pytest` in the repository puts its root first on sys.path, where
# the source directory kolvex_spectrum/ (without its compiled modules) would
# shadow the installed package.
_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != _ROOT]

import kolvex  # noqa: E402

if not hasattr(kolvex, "fff0"):
    # The source directory kolvex/ (no Python in it) shadows a missing build.
    raise ImportError("the kolvex extension module is not importable: "
                      "pip install . first, or set PYTHONPATH to a build directory")

# rho, eta, xi, delta of the Standard Model; every other slot 0.
MICHEL = (0.75, 0.0, 1.0, 0.75, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)


@pytest.fixture
def michel():
    """The standard Michel parameters as a fresh list of 11."""
    return list(MICHEL)


@pytest.fixture(scope="session")
def kolvex_error():
    """kolvex.error: not in the module's namespace, found as Exception's subclass."""
    found = [c for c in Exception.__subclasses__()
             if c.__module__ == "kolvex" and c.__name__ == "error"]
    assert len(found) == 1
    return found[0]
