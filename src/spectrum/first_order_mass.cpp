// The native entry points of the first-order corrections with the electron
// mass, kolvex/spectrum/first_order_mass.hpp.
#include "kolvex/spectrum/first_order_mass.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(ffm1, ggm1)
