// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/kolvex.h"
#include "kolvex/polylog/polylog.h"
namespace kolvex::polylog {
double spence(double) { return NAN; }
double fspens(double) { return NAN; }
}
extern "C" KOLVEX_API double spence_(const double *x) { return kolvex::polylog::spence(*x); }
extern "C" KOLVEX_API double fspens_(const double *x) { return kolvex::polylog::fspens(*x); }
