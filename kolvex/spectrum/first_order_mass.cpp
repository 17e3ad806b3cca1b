// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double ffm1(double, const double *) { return NAN; }
double ggm1(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY(ffm1)
KOLVEX_SPECTRUM_ENTRY(ggm1)
