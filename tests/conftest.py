"""Shared fixtures: the standard Michel parameters and kolvex's error class.
The names the tests parametrize over while they are collected (the catalogue,
the parameter vector P, bits, with_slots, the reference store) are in
helpers.py."""
import os
import sys

import pytest

# `python -m pytest` puts the working directory first on sys.path; from the
# source tree the package kolvex_spectrum there, which has no compiled
# modules, would hide the installed one.
_SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != _SOURCE]

import kolvex  # noqa: E402  (after the source tree is taken off sys.path)

if not hasattr(kolvex, "fff0"):
    # The source directory kolvex/ (no Python in it) shadows a missing build.
    raise ImportError("the kolvex extension module is not importable: "
                      "pip install . first, or set PYTHONPATH to a build directory")

import helpers  # noqa: E402  (after the check: it imports the installed package)

# rho, eta, xi, delta of the Standard Model; every other slot 0.
MICHEL = (0.75, 0.0, 1.0, 0.75, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)


@pytest.fixture
def michel():
    """The standard Michel parameters as a fresh list of 11."""
    return list(MICHEL)


@pytest.fixture(scope="session")
def kolvex_error():
    """kolvex.error: not in the module's namespace, found as Exception's subclass."""
    return helpers.kolvex_error()
