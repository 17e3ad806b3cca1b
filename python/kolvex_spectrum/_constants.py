"""The default physical constants: CODATA 2022, the masses in MeV.

The electron mass and the fine-structure constant at zero momentum transfer
(alpha(0), not a running coupling) are the CODATA 2022 recommended values; the
muon mass is the CODATA 2022 value as well.  kolvex/physics.hpp spells the same
literals for the C++ defaults.
"""

ELECTRON_MASS = 0.51099895069
MUON_MASS = 105.6583755
ALPHA = 1 / 137.035999177
