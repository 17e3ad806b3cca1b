// PLACEHOLDER: to be replaced by the real implementation.
#include <cmath>
#include "kolvex/spectrum/common.h"
namespace {
double fffi(double, const double *) { return NAN; }
double gggi(double, const double *) { return NAN; }
double f3ns(double, const double *) { return NAN; }
double g3ns(double, const double *) { return NAN; }
double f3ss(double, const double *) { return NAN; }
double g3ss(double, const double *) { return NAN; }
}
KOLVEX_SPECTRUM_ENTRY(fffi)
KOLVEX_SPECTRUM_ENTRY(gggi)
KOLVEX_SPECTRUM_ENTRY(f3ns)
KOLVEX_SPECTRUM_ENTRY(g3ns)
KOLVEX_SPECTRUM_ENTRY(f3ss)
KOLVEX_SPECTRUM_ENTRY(g3ss)
