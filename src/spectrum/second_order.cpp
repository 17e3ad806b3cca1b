// The native entry points of the second-order photonic corrections,
// kolvex/spectrum/second_order.hpp.
#include "kolvex/spectrum/second_order.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(ffl2, ggl2)
KOLVEX_SPECTRUM_TERM(fnl2, gnl2)
