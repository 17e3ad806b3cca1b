"""kolvex_spectrum: the muon-decay spectrum composed from kolvex's terms."""

import numpy as np


class Spectrum:
    """The sum of named F/G term pairs of kolvex at one parameter vector."""

    def __init__(self, param, terms, *, aldp=None):
        self.param = np.array(param, dtype=np.float64)
        self.terms = tuple(terms)
        self.aldp = aldp

    def integrate(self, edges, cos_edges=None, polarization=1.0, charge=-1):
        from kolvex_spectrum._integrate import integrate
        return integrate(self, edges, cos_edges, polarization, charge)

    def sample(self, n, *, polarization=1.0, charge=-1, rng=None):
        from kolvex_spectrum._sample import sample
        return sample(self, n, polarization=polarization, charge=charge, rng=rng)
