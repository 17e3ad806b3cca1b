// The native entry points of the next-order pair corrections,
// kolvex/spectrum/pair_next.hpp.
#include "kolvex/spectrum/pair_next.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY(fns1, pair_next_needs)
KOLVEX_SPECTRUM_ENTRY(gns1, pair_next_needs)
KOLVEX_SPECTRUM_ENTRY(ffs1, pair_next_needs)
KOLVEX_SPECTRUM_ENTRY(ggs1, pair_next_needs)
