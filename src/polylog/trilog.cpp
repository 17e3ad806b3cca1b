// The native entry points of the trilogarithm and S1,2,
// kolvex/polylog/trilog.hpp.
#include "kolvex/polylog/trilog.hpp"

#include "kolvex/kolvex.h"

extern "C" KOLVEX_API double trilog_(const double *x) { return kolvex::polylog::trilog(*x); }
extern "C" KOLVEX_API double s12_(const double *x) { return kolvex::polylog::s12(*x); }
