"""kolvex_spectrum: the muon-decay spectrum composed from kolvex's terms.

    from kolvex_spectrum import Spectrum, physical_param
    s = Spectrum(physical_param(), ["ffm0", "ffm1"])   # Born and first order, massive
    F, G = s.evaluate(x)                                # x = E / W, any array shape
    d = s.density(x, cos_theta, polarization=1.0, charge=+1)

`physical_param` builds the parameter vector from the Michel parameters, the
masses and alpha; `TERMS` lists the terms that may be named; `Spectrum` adds
the named terms and refuses sets that hold the same physics twice.  See
docs/physics.md for the conventions and the composition rules.
"""

import math
import numbers
import sys
import types
from typing import NamedTuple, Tuple

import numpy as np

from kolvex_spectrum import _evaluate
from kolvex_spectrum._checks import muon
from kolvex_spectrum._catalogue import FUNCTIONS

__all__ = ["TERMS", "Term", "Spectrum", "physical_param"]


class Term(NamedTuple):
    """One F/G pair of the catalogue: the term's F name and its G twin, the
    power of the coupling it starts at, the highest power of L it holds (-1:
    every power), the slots of param it reads (counted from 1; F's and G's
    together) and what it is."""
    name: str
    twin: str
    order: int
    log_power: int
    slots: Tuple[int, ...]
    meaning: str


def _terms():
    by_name = {f.name: f for f in FUNCTIONS}
    terms = {}
    for f in FUNCTIONS:
        if f.family != "polylog" and f.name.startswith("f"):
            g = by_name[f.twin]
            terms[f.name] = Term(f.name, f.twin, f.order, f.log_power,
                                 tuple(sorted(set(f.slots) | set(g.slots))), f.meaning)
    return types.MappingProxyType(terms)


#: The terms by F name, in catalogue order.
TERMS = _terms()


def physical_param(rho=0.75, eta=0.0, xi=1.0, delta=0.75, *, m_e=0.51099895000,
                   m_mu=105.6583755, alpha=1 / 137.035999084):
    """The parameter vector of 11 float64 for the given Michel parameters.

    Slots: rho, eta, xi, delta; aem2 = (m_e / m_mu)^2; L = ln(m_mu^2 / m_e^2);
    the coupling factor alpha / (2 pi); x0 = 2 r / (1 + r^2) with r = m_e / m_mu,
    the lower end of x = E / W (rounded up where needed so that no function is
    NaN above it); three zeros.  The masses may be in any one unit.

    ValueError, naming the argument: a Michel parameter that is not finite, a
    mass that is not positive and finite, m_e >= m_mu, alpha not positive and
    finite.
    """
    values = []
    for name, v in (("rho", rho), ("eta", eta), ("xi", xi), ("delta", delta),
                    ("m_e", m_e), ("m_mu", m_mu), ("alpha", alpha)):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Real):
            raise TypeError(f"{name} must be a real number, not {type(v).__name__}")
        values.append(float(v))
    return _evaluate.physical_param(*values)


def _dask_array(x):
    """dask.array if x is a Dask array, else None; never imports Dask."""
    da = sys.modules.get("dask.array")
    return da if da is not None and isinstance(x, da.Array) else None


def _doubles(x, name):
    a = np.asarray(x)
    if a.dtype.kind not in "iuf":
        raise TypeError(f"{name} must be real numbers, not {a.dtype}")
    return np.asarray(a, dtype=np.float64, order="C")


def _scalar(a):
    """A 0-d result as a NumPy scalar, as the ufuncs return it."""
    return a[()] if a.ndim == 0 else a


class _TermNames(tuple):
    """The names of a spectrum's terms; called with x, their values."""

    def __call__(self, x):
        """F and G of each term at x: shape x.shape + (len(terms), 2), [..., i, 0]
        the F and [..., i, 1] the G of the i-th term, each the value of the
        kolvex function of that name."""
        s = self._spectrum
        da = _dask_array(x)
        if da is not None:
            n = len(self)
            return x.map_blocks(s._terms_block, new_axis=[x.ndim, x.ndim + 1],
                                chunks=x.chunks + ((n,), (2,)), dtype=np.float64,
                                meta=np.empty((0,) * (x.ndim + 2), dtype=np.float64))
        return s._terms_block(x)


class Spectrum:
    """The sum of named F/G term pairs of kolvex at one parameter vector.

    param: 11 numbers (physical_param() builds them); terms: F names from TERMS,
    each bringing its G twin; aldp: the number ffsp reads (its bracket is a
    cubic in L + 2 aldp), required with ffsp.  ValueError if a name is unknown
    or named twice, if there is none, if two terms hold the same physics (fff0
    with ffm0; any two of ffl1, fff1, ffm1) or ffsp has no aldp.

    Attributes: param, a read-only float64 copy; terms, the tuple of names,
    which called as terms(x) gives the values of each term; aldp (None if not
    given).
    """

    def __init__(self, param, terms, *, aldp=None):
        param = np.array(param, dtype=np.float64)
        if param.shape != (11,):
            raise ValueError("param must hold 11 numbers (rho, eta, xi, delta, aem2, L, "
                             f"coupling, x0 and three zeros), got an array of shape {param.shape}")
        param.flags.writeable = False
        if isinstance(terms, str):
            terms = (terms,)
        names = _TermNames(terms)
        if aldp is not None:
            aldp = float(aldp)
            if not math.isfinite(aldp):
                raise ValueError(f"aldp must be finite, got {aldp}")
        _evaluate.check(tuple(names), aldp is not None)
        names._spectrum = self
        self.param = param
        self.terms = names
        self.aldp = aldp

    def __reduce__(self):
        return _spectrum, (self.param, tuple(self.terms), self.aldp)

    def __repr__(self):
        aldp = "" if self.aldp is None else f", aldp={self.aldp!r}"
        return f"Spectrum({self.param.tolist()!r}, {tuple(self.terms)!r}{aldp})"

    # Blocks of x: NumPy arrays in, NumPy arrays out.
    def _sums_block(self, x):
        return _evaluate.sums(_doubles(x, "x"), self.param, tuple(self.terms), self.aldp)

    def _terms_block(self, x):
        return _evaluate.terms(_doubles(x, "x"), self.param, tuple(self.terms), self.aldp)

    def _sums(self, x):
        """F and G stacked on a last axis of 2, NumPy or Dask."""
        da = _dask_array(x)
        if da is not None:
            return x.map_blocks(self._sums_block, new_axis=x.ndim, chunks=x.chunks + ((2,),),
                                dtype=np.float64,
                                meta=np.empty((0,) * (x.ndim + 1), dtype=np.float64))
        return self._sums_block(x)

    def evaluate(self, x):
        """(F, G) at x: the terms added in the order named."""
        fg = self._sums(x)
        return _scalar(fg[..., 0]), _scalar(fg[..., 1])

    def F(self, x):
        """The composed isotropic spectrum F at x."""
        return self.evaluate(x)[0]

    def G(self, x):
        """The composed anisotropic spectrum G at x (the sign of the negative muon)."""
        return self.evaluate(x)[1]

    def density(self, x, cos_theta, polarization=1.0, charge=-1):
        """d^2 Gamma / dx dcos(theta) up to a constant factor: F + P cos(theta) G
        for charge -1 (mu-), F - P cos(theta) G for charge +1 (mu+); theta is
        the angle between the muon spin and the electron momentum.  0 outside
        x0 < x < 1 and -1 <= cos(theta) <= 1.  x and cos_theta broadcast.

        ValueError: polarization NaN or outside [-1, 1], charge not -1 or +1;
        TypeError: a polarization that is not a real number.
        """
        polarization, charge = muon(polarization, charge)
        da = _dask_array(x) or _dask_array(cos_theta)
        if da is not None:
            x, cos_theta = da.broadcast_arrays(da.asarray(x), da.asarray(cos_theta))

            def block(xb, cb):
                return self._density_block(xb, cb, polarization, charge)
            return da.map_blocks(block, x, cos_theta, dtype=np.float64,
                                 meta=np.empty((0,) * x.ndim, dtype=np.float64))
        return _scalar(self._density_block(x, cos_theta, polarization, charge))

    def _density_block(self, x, cos_theta, polarization, charge):
        x, cos_theta = np.broadcast_arrays(_doubles(x, "x"), _doubles(cos_theta, "cos_theta"))
        return _evaluate.density(np.asarray(x, order="C"), np.asarray(cos_theta, order="C"),
                                 self.param, tuple(self.terms), self.aldp, polarization, charge)

    def integrate(self, edges, cos_edges=None, polarization=1.0, charge=-1):
        from kolvex_spectrum._integrate import integrate
        return integrate(self, edges, cos_edges, polarization, charge)

    def sample(self, n, *, polarization=1.0, charge=-1, rng=None):
        from kolvex_spectrum._sample import sample
        return sample(self, n, polarization=polarization, charge=charge, rng=rng)


def _spectrum(param, terms, aldp):
    """A Spectrum from its pickled arguments."""
    return Spectrum(param, terms, aldp=aldp)
