// The native entry point of the real dilogarithm of kolvex/polylog/ddilog.hpp.
#include "kolvex/polylog/ddilog.hpp"

#include "kolvex/kolvex.h"

extern "C" KOLVEX_API double ddilog_(const double *x) { return kolvex::polylog::ddilog(*x); }
