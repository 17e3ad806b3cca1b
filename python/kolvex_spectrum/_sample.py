"""Event generation: Spectrum.sample, over the compiled core _sample_core.

The events are drawn by accept-reject against a piecewise-constant envelope
of the spectrum over cells of (x0, 1) (kolvex/sample.hpp describes the method
and why the bound holds); each carries the sign of the density where it lies.
The random bits come from the numpy Generator's bit generator, so one seed
gives one sequence of events.
"""

import numbers

import numpy as np

from kolvex_spectrum import _sample_core
from kolvex_spectrum._checks import muon

# Envelopes by (param, terms, aldp): building one costs a few thousand
# evaluations of the spectrum, so repeated calls on one spectrum pay once.
_ENVELOPES: dict[tuple[bytes, tuple[str, ...], float], object] = {}
_ENVELOPES_KEPT = 32


def _count(n):
    if isinstance(n, (bool, np.bool_)) or not isinstance(n, (numbers.Integral, np.integer)):
        raise TypeError(f"n must be an integer number of events, got {n!r}")
    n = int(n)
    if n < 0:
        raise ValueError(f"n must be a number of events >= 0, got {n}")
    return n



def _generator(rng):
    if rng is None:
        return np.random.default_rng()
    if not isinstance(rng, np.random.Generator):
        raise TypeError(f"rng must be a numpy.random.Generator or None, got {type(rng).__name__}")
    return rng


def _envelope(spectrum):
    # The spectrum's param, terms and aldp were checked when it was made.
    param = spectrum.param
    terms = tuple(spectrum.terms)
    aldp = 0.0 if spectrum.aldp is None else spectrum.aldp
    key = (param.tobytes(), terms, aldp)
    env = _ENVELOPES.get(key)
    if env is None:
        env = _sample_core.envelope(terms, param, aldp)
        while len(_ENVELOPES) >= _ENVELOPES_KEPT:
            _ENVELOPES.pop(next(iter(_ENVELOPES)))
        _ENVELOPES[key] = env
    return env


def sample(spectrum, n, *, polarization=1.0, charge=-1, rng=None):
    """n events (x, cos_theta, weight) of the spectrum's d2Gamma/dx dcos(theta).

    The density is F + P cos G for charge -1 (mu-) and F - P cos G for
    charge +1 (mu+), over x0 < x < 1 and -1 <= cos <= 1.  The events are
    distributed as its absolute value; weight is +1.0 or -1.0, the density's
    sign there, so that a histogram filled with the weights estimates
    n * (integral of the density over the bin) / (integral of |density|).
    Where the density is positive everywhere every weight is +1.
    """
    n = _count(n)
    p, q = muon(polarization, charge)
    rng = _generator(rng)
    env = _envelope(spectrum)
    bits = rng.bit_generator
    with bits.lock:
        return _sample_core.sample(env, n, p, q, bits.capsule)
