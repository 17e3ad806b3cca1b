// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/kolvex.h"
#include "kolvex/polylog/polylog.h"
namespace kolvex::polylog {
double trilog(double) { return NAN; }
double s12(double) { return NAN; }
}
extern "C" KOLVEX_API double trilog_(const double *x) { return kolvex::polylog::trilog(*x); }
extern "C" KOLVEX_API double s12_(const double *x) { return kolvex::polylog::s12(*x); }
