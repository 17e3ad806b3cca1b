// Exponentiated higher orders of the spectrum, fahe (F) and gahe (G): the Born
// value fff0 or ggg0 times the remainder of exp(arg), arg = 2 a (L - 2) ln(1 - x)
// (a = param(7), L = param(6)), once the terms of first order in a, the L^2 and
// L parts of the second-order term and the L^3 part of the third-order term are
// taken off.  What remains starts at order a^2.
//
// The remainder is formed as exp(arg) - 1 - arg less the power terms, so for
// small |arg| (small x) it is the difference of nearly equal values.  Relative
// error against the exact value of the formula, a = 0.00116, L = 10.6:
//   x near 0.01     2e-8 to 5e-8
//   x = 0.1         about 5e-10
//   x = 0.5         about 6e-12
//   0.9 <= x < 1    up to about 8e-13, where the rounding of exp(arg) meets
//                   a small remainder; below 7e-14 from x = 0.999 on
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::spectrum::cube;
using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

// exp(arg) less the subtracted terms of its power series.
double exp_remainder(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dl1x = std::log(1.0 - x);
    const double arg = dl1x * ((alme - 2) * (2 * slot(param, 7)));
    const double e = (std::exp(arg) - 1) - arg;
    const double v = dl1x * (2 * slot(param, 7));
    return e - (sq(v) * 0.5) * (sq(alme) - 4 * alme) - (cube(v) / 6) * cube(alme);
}

// The Born factor comes from the Born entry points, so it is their value bit
// for bit.
double fahe(double x, const double *param) {
    return exp_remainder(x, param) * fff0_(&x, param);
}

double gahe(double x, const double *param) {
    return exp_remainder(x, param) * ggg0_(&x, param);
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(fahe)
KOLVEX_SPECTRUM_ENTRY(gahe)
