// The native entry points of the soft-pair and vacuum-polarization terms,
// kolvex/spectrum/soft_pair_vp.hpp.
#include "kolvex/spectrum/soft_pair_vp.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM_ALDP(ffsp, ggsp)
KOLVEX_SPECTRUM_TERM(ffvp, ggvp)
