// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double fahe(double, const double *) { return NAN; }
double gahe(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY(fahe)
KOLVEX_SPECTRUM_ENTRY(gahe)
