"""Shared fixtures: the standard Michel parameters and kolvex's error class.
The names the tests parametrize over while they are collected (the catalogue,
the parameter vector P, bits, with_slots, the reference store) are in
helpers.py."""
import os
import tempfile

import pytest

import helpers

# hypothesis keeps its cache in .hypothesis/ of the working directory: in the
# checkout, unless told otherwise (.ci/run puts it in the run's temporary
# folder; else one folder per user in the system's).
os.environ.setdefault("HYPOTHESIS_STORAGE_DIRECTORY",
                      os.path.join(tempfile.gettempdir(), f"kolvex-hypothesis-{os.getuid()}"))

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
