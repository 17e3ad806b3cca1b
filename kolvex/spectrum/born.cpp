// Born spectrum of polarized muon decay in terms of the Michel parameters:
// F and G, massless (fff0, ggg0) and with the electron-mass terms (ffm0, ggm0).
//
// Closed formulas; every value is a handful of correctly rounded operations
// (two square roots in the massive forms), so the result carries a few units
// in the last place at most, apart from the cancellation in (1 - x) + ... where
// the bracket vanishes.
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

constexpr double two9 = 0.2222222222222222;   // 2/9
constexpr double one3 = 0.3333333333333333;   // 1/3
constexpr double two3 = 0.6666666666666666;   // 2/3

double fff0(double x, const double *param) {
    const double rhom = slot(param, 1);
    const double fis = x * (1 - x) + two9 * rhom * (4 * x * x - 3 * x);
    const double wac = 6 * x;
    return fis * wac;
}

double ggg0(double x, const double *param) {
    const double chim = slot(param, 3);
    const double deltam = slot(param, 4);
    const double fas = one3 * chim * x * ((1 - x) + two3 * deltam * (4 * x - 3));
    const double wac = 6 * x;
    return -(fas * wac);
}

double ffm0(double x, const double *param) {
    const double rhom = slot(param, 1);
    const double etam = slot(param, 2);
    const double aem2 = slot(param, 5);
    const double x0 = slot(param, 8);
    const double fis = x * (1 - x) + two9 * rhom * (4 * x * x - 3 * x - x0 * x0)
                       + etam * x0 * (1 - x);
    const double wac = 6 * sq(sq(1 + aem2)) * std::sqrt(x * x - x0 * x0);
    return fis * wac;
}

double ggm0(double x, const double *param) {
    const double chim = slot(param, 3);
    const double deltam = slot(param, 4);
    const double aem2 = slot(param, 5);
    const double x0 = slot(param, 8);
    const double pe = std::sqrt(x * x - x0 * x0);
    const double fas = one3 * chim * pe
        * ((1 - x) + two3 * deltam * ((4 * x - 3) + std::sqrt(1 - x0 * x0) - 1));
    const double wac = 6 * sq(sq(1 + aem2)) * pe;
    return -(fas * wac);
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(fff0)
KOLVEX_SPECTRUM_ENTRY(ggg0)
KOLVEX_SPECTRUM_ENTRY(ffm0)
KOLVEX_SPECTRUM_ENTRY(ggm0)
