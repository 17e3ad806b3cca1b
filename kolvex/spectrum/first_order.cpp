// The native entry points of the first-order corrections without mass terms,
// kolvex/spectrum/first_order.hpp.
#include "kolvex/spectrum/first_order.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY(ffl1, first_order_leading_needs)
KOLVEX_SPECTRUM_ENTRY(ggl1, first_order_leading_needs)
KOLVEX_SPECTRUM_ENTRY(fff1, first_order_needs)
KOLVEX_SPECTRUM_ENTRY(ggg1, first_order_needs)
