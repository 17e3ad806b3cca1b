// The native entry points of the leading-order pair corrections,
// kolvex/spectrum/pair_leading.hpp.
#include "kolvex/spectrum/pair_leading.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY(fns0, pair_ns_leading_needs)
KOLVEX_SPECTRUM_ENTRY(gns0, pair_ns_leading_needs)
KOLVEX_SPECTRUM_ENTRY(ffs0, pair_s_leading_needs)
KOLVEX_SPECTRUM_ENTRY(ggs0, pair_s_leading_needs)
