// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double ffl1(double, const double *) { return NAN; }
double ggl1(double, const double *) { return NAN; }
double fff1(double, const double *) { return NAN; }
double ggg1(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY(ffl1)
KOLVEX_SPECTRUM_ENTRY(ggl1)
KOLVEX_SPECTRUM_ENTRY(fff1)
KOLVEX_SPECTRUM_ENTRY(ggg1)
