"""kolvex_spectrum: the muon-decay spectrum composed from kolvex's terms.

`physical_param` builds the parameter vector from the Michel parameters, the
masses and alpha; `TERMS` lists the terms that may be named and `PRESETS` the
named sets of them; `Spectrum` adds the named terms into F and G, refuses sets
that hold the same physics twice, and gives the decay density, its asymmetry,
bin integrals, linear templates and events.  `x_from_energy`,
`x_from_momentum`, `energy_from_x` and `momentum_from_x` convert between x and
the electron's energy and momentum; `auxiliary_rng` gives a run's seed's
streams for other uses.  `write_events` and `write_histogram` write files
that record their run, `read_metadata` reads the record back and `merge`
joins the files of a run's chunk ranges.  `kolvex_spectrum.plotting` draws a
spectrum against the Born one; `kolvex_spectrum.fit` gives iminuit's cost
functions over the templates.

Examples
--------
>>> from kolvex_spectrum import Spectrum, physical_param
>>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])   # Born and first order, massive
>>> F, G = s.evaluate([0.25, 0.5, 0.75])               # x = E / W, any array shape
>>> d = s.density(0.5, 0.3, polarization=-0.9, charge=+1)
>>> print(f"{float(d):.4f}")
0.5081
"""

from importlib.metadata import version as _distribution_version

from kolvex_spectrum._files import read_metadata, write_events, write_histogram
from kolvex_spectrum._kinematics import (energy_from_x, momentum_from_x, x_from_energy,
                                         x_from_momentum)
from kolvex_spectrum._merge import merge
from kolvex_spectrum._momenta import momenta
from kolvex_spectrum._param import physical_param
from kolvex_spectrum._presets import PRESETS
from kolvex_spectrum._runs import auxiliary_rng
from kolvex_spectrum._spectrum import Spectrum
from kolvex_spectrum._templates import Templates
from kolvex_spectrum._terms import TERMS, Term

__all__ = ["TERMS", "PRESETS", "Term", "Spectrum", "Templates", "physical_param", "x_from_energy",
           "x_from_momentum", "energy_from_x", "momentum_from_x", "momenta", "write_events",
           "write_histogram", "auxiliary_rng", "read_metadata", "merge"]

#: The version of the kolvex distribution this package belongs to.
__version__ = _distribution_version("kolvex")
del _distribution_version
