// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double ffsp(double, double, const double *) { return NAN; }
double ggsp(double, double, const double *) { return NAN; }
double ffvp(double, const double *) { return NAN; }
double ggvp(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY_ALDP(ffsp)
KOLVEX_SPECTRUM_ENTRY_ALDP(ggsp)
KOLVEX_SPECTRUM_ENTRY(ffvp)
KOLVEX_SPECTRUM_ENTRY(ggvp)
