// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double fns0(double, const double *) { return NAN; }
double gns0(double, const double *) { return NAN; }
double ffs0(double, const double *) { return NAN; }
double ggs0(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY(fns0)
KOLVEX_SPECTRUM_ENTRY(gns0)
KOLVEX_SPECTRUM_ENTRY(ffs0)
KOLVEX_SPECTRUM_ENTRY(ggs0)
