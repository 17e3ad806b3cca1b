// The native entry points of the exponentiated higher orders,
// kolvex/spectrum/exponentiated.hpp.
#include "kolvex/spectrum/exponentiated.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_TERM(fahe, gahe)
