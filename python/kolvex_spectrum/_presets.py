"""The presets: named sets of terms that add up to a spectrum of a given order.

Each preset is a tuple of F names in catalogue order, a set that the
composition rules accept: the massive Born spectrum, then the massive first
order, then the second order (photonic, pairs, soft pairs, vacuum
polarization and the exponentiated higher orders), then the third-order
logarithms.  docs/physics.md gives what each holds and leaves out, and what
it is worth, measured as the shift of the Michel parameters it causes.
"""

import types
from collections.abc import Mapping

_BORN = ("ffm0",)
_FIRST = _BORN + ("ffm1",)
# The photonic second order is ffl2 + fnl2 + fahe: fahe's order-a^2 part holds
# no L, the L^2 and L parts being in ffl2 and fnl2.
_SECOND = _FIRST + ("ffl2", "fnl2", "fns0", "ffs0", "fns1", "ffs1", "fffi", "ffsp",
                    "ffvp", "fahe")
# ffl3 (its (L - 1)^3 overlaps fahe's L^3 subtraction at order a^3 L^2) is in:
# docs/physics.md gives the sizes that decide it.
_BEST = ("ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1", "fffi",
         "f3ns", "f3ss", "ffsp", "ffvp", "fahe")

#: Preset name -> tuple of term names (read-only).
PRESETS: Mapping[str, tuple[str, ...]] = types.MappingProxyType({
    "born": _BORN,
    "first-order": _FIRST,
    "second-order": _SECOND,
    "best": _BEST,
})
