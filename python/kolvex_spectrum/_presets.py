"""The presets: named sets of terms that add up to a spectrum of a given order,
as the catalogue (kolvex/catalogue.def) lists them for C++ and Python alike.

Each preset is a tuple of F names in catalogue order, a set that the
composition rules accept: the massive Born spectrum, then the massive first
order, then the second order (photonic, pairs, soft pairs, vacuum
polarization and the exponentiated higher orders), then the third-order
logarithms.  docs/physics.md gives what each holds and leaves out, and what
it is worth, measured as the shift of the Michel parameters it causes.
"""

import types
from collections.abc import Mapping

from kolvex_spectrum._catalogue import PRESET_TERMS

#: Preset name -> tuple of term names (read-only).
PRESETS: Mapping[str, tuple[str, ...]] = types.MappingProxyType(dict(PRESET_TERMS))
