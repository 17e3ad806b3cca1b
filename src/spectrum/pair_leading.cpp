// The native entry points of the leading-order pair corrections,
// kolvex/spectrum/pair_leading.hpp.
#include "kolvex/spectrum/pair_leading.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(fns0, gns0)
KOLVEX_SPECTRUM_TERM(ffs0, ggs0)
