// The native entry points of the third-order pair and interference terms,
// kolvex/spectrum/pair_third.hpp.
#include "kolvex/spectrum/pair_third.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(fffi, gggi)
KOLVEX_SPECTRUM_TERM(f3ns, g3ns)
KOLVEX_SPECTRUM_TERM(f3ss, g3ss)
