// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/kolvex.h"
#include "kolvex/polylog/polylog.h"
namespace kolvex::polylog {
double ddilog(double) { return NAN; }
}
extern "C" KOLVEX_API double ddilog_(const double *x) { return kolvex::polylog::ddilog(*x); }
