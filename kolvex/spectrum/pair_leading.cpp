// Leading-logarithm terms of the second-order pair corrections, proportional
// to param(7)^2 * alme^2: the ns family (fns0, gns0) and the s family (ffs0,
// ggs0), F and G each, times the threshold factor sqrt(1 - (x0/x)^2).
//
// Closed formulas in ln(x) (and ln(1 - x) in the ns family); no polylogarithm.
// Near x = 1 the s brackets vanish as differences of terms of order one, so
// there the result is accurate relative to those terms, not to itself.
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::spectrum::cube;
using kolvex::spectrum::fctr_sqrt;
using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

constexpr double c1_3 = 0.3333333333333333;    // 1/3
constexpr double c5_6 = 0.8333333333333334;    // 5/6
constexpr double c1_6 = 0.16666666666666666;   // 1/6
constexpr double c8_3 = 2.6666666666666665;    // 8/3
constexpr double c2_3 = 0.6666666666666666;    // 2/3, also in 2 / (3 * x) = 2/3 / x
constexpr double c17_9 = 1.8888888888888888;   // 17/9
constexpr double c14_3 = 4.666666666666667;    // 14/3
constexpr double c8_9 = 0.8888888888888888;    // 8/9
constexpr double c5_3 = 1.6666666666666667;    // 5/3
constexpr double c1_9 = 0.1111111111111111;    // 1/9
constexpr double c2_9 = 0.2222222222222222;    // 2/9, also in 2 / (9 * x) = 2/9 / x
constexpr double c4_3 = 1.3333333333333333;    // 4/3

double fns0(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1 - x);
    const double fctr = fctr_sqrt(x, param);
    const double fnsll = (sq(alme) * c1_3)
        * (c5_6 + 2 * x - 4 * sq(x) + c8_3 * cube(x)
           + 2 * sq(x) * (3 - 2 * x) * (dl1x - dlx));
    return sq(slot(param, 7)) * fnsll * fctr;
}

double gns0(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1 - x);
    const double fctr = fctr_sqrt(x, param);
    const double gnsll = (sq(alme) * c1_3)
        * (-c1_6 - 4 * sq(x) + c8_3 * cube(x)
           + 2 * sq(x) * (1 - 2 * x) * (dl1x - dlx));
    return sq(slot(param, 7)) * gnsll * fctr;
}

double ffs0(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double fctr = fctr_sqrt(x, param);
    const double fsll = (sq(alme) / 2)
        * (c2_3 / x + c17_9 + 3 * x - c14_3 * sq(x) - c8_9 * cube(x)
           + (c5_3 + 4 * x + 4 * sq(x)) * dlx);
    return sq(slot(param, 7)) * fsll * fctr;
}

double ggs0(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double fctr = fctr_sqrt(x, param);
    const double gsll = (sq(alme) / 2)
        * (-c1_9 - c2_9 / x + x + c2_9 * sq(x) - c8_9 * cube(x)
           + (c4_3 * sq(x) - c1_3) * dlx);
    return sq(slot(param, 7)) * gsll * fctr;
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(fns0)
KOLVEX_SPECTRUM_ENTRY(gns0)
KOLVEX_SPECTRUM_ENTRY(ffs0)
KOLVEX_SPECTRUM_ENTRY(ggs0)
