// The native entry points of the third-order photonic leading logarithm,
// kolvex/spectrum/third_order.hpp.
#include "kolvex/spectrum/third_order.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY(ffl3, third_order_needs)
KOLVEX_SPECTRUM_ENTRY(ggl3, third_order_needs)
