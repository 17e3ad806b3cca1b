// The native entry points of the exponentiated higher orders,
// kolvex/spectrum/exponentiated.hpp.
#include "kolvex/spectrum/exponentiated.hpp"

#include "kolvex/spectrum/entry.hpp"

KOLVEX_SPECTRUM_ENTRY(fahe, exponentiated_needs)
KOLVEX_SPECTRUM_ENTRY_NAN(gahe, exponentiated_needs, true)
