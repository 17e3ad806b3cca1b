// The native entry points of the next-order pair corrections,
// kolvex/spectrum/pair_next.hpp.
#include "kolvex/spectrum/pair_next.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(fns1, gns1)
KOLVEX_SPECTRUM_TERM(ffs1, ggs1)
