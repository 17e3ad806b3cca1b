// The native entry points of the Spence function and its truncated series,
// kolvex/polylog/spence.hpp.
#include "kolvex/polylog/spence.hpp"

#include "kolvex/kolvex.h"

extern "C" KOLVEX_API double spence_(const double *x) { return kolvex::polylog::spence(*x); }
extern "C" KOLVEX_API double fspens_(const double *x) { return kolvex::polylog::fspens(*x); }
