// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double ffl3(double, const double *) { return NAN; }
double ggl3(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY(ffl3)
KOLVEX_SPECTRUM_ENTRY(ggl3)
