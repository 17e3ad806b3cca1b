// The native entry points of the Born spectrum, kolvex/spectrum/born.hpp.
#include "kolvex/spectrum/born.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY(fff0, born_needs)
KOLVEX_SPECTRUM_ENTRY_NAN(ggg0, born_needs, true)
KOLVEX_SPECTRUM_ENTRY(ffm0, born_needs)
KOLVEX_SPECTRUM_ENTRY_NAN(ggm0, born_needs, true)
