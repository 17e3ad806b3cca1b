// The native entry points of the third-order photonic leading logarithm,
// kolvex/spectrum/third_order.hpp.
#include "kolvex/spectrum/third_order.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(ffl3, ggl3)
