// The native entry points of the soft-pair and vacuum-polarization terms,
// kolvex/spectrum/soft_pair_vp.hpp.
#include "kolvex/spectrum/soft_pair_vp.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY_ALDP(ffsp, soft_pair_needs)
KOLVEX_SPECTRUM_ENTRY_ALDP(ggsp, soft_pair_needs)
KOLVEX_SPECTRUM_ENTRY(ffvp, vacuum_polarization_needs)
KOLVEX_SPECTRUM_ENTRY(ggvp, vacuum_polarization_needs)
