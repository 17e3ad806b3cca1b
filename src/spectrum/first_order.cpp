// The native entry points of the first-order corrections without mass terms,
// kolvex/spectrum/first_order.hpp.
#include "kolvex/spectrum/first_order.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(ffl1, ggl1)
KOLVEX_SPECTRUM_TERM(fff1, ggg1)
