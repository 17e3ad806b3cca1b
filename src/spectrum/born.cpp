// The native entry points of the Born spectrum, kolvex/spectrum/born.hpp.
#include "kolvex/spectrum/born.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(fff0, ggg0)
KOLVEX_SPECTRUM_TERM(ffm0, ggm0)
