// The native entry points of the second-order photonic corrections,
// kolvex/spectrum/second_order.hpp.
#include "kolvex/spectrum/second_order.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY(ffl2, second_order_leading_needs)
KOLVEX_SPECTRUM_ENTRY(ggl2, second_order_leading_needs)
KOLVEX_SPECTRUM_ENTRY(fnl2, second_order_next_needs)
KOLVEX_SPECTRUM_ENTRY(gnl2, second_order_next_needs)
