// The native entry points of the third-order pair and interference terms,
// kolvex/spectrum/pair_third.hpp.
#include "kolvex/spectrum/pair_third.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY(fffi, pair_interference_needs)
KOLVEX_SPECTRUM_ENTRY(gggi, pair_interference_needs)
KOLVEX_SPECTRUM_ENTRY(f3ns, pair_third_needs)
KOLVEX_SPECTRUM_ENTRY(g3ns, pair_third_needs)
KOLVEX_SPECTRUM_ENTRY(f3ss, pair_third_needs)
KOLVEX_SPECTRUM_ENTRY(g3ss, pair_third_needs)
