// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double ffl2(double, const double *) { return NAN; }
double ggl2(double, const double *) { return NAN; }
double fnl2(double, const double *) { return NAN; }
double gnl2(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY(ffl2)
KOLVEX_SPECTRUM_ENTRY(ggl2)
KOLVEX_SPECTRUM_ENTRY(fnl2)
KOLVEX_SPECTRUM_ENTRY(gnl2)
