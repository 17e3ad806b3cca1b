// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double fns1(double, const double *) { return NAN; }
double gns1(double, const double *) { return NAN; }
double ffs1(double, const double *) { return NAN; }
double ggs1(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY(fns1)
KOLVEX_SPECTRUM_ENTRY(gns1)
KOLVEX_SPECTRUM_ENTRY(ffs1)
KOLVEX_SPECTRUM_ENTRY(ggs1)
