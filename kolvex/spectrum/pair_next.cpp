// Next-to-leading-logarithm terms of the second-order pair corrections,
// proportional to param(7)^2 * alme: the ns family (fns1, gns1) and the s
// family (ffs1, ggs1), F and G each, times the threshold factor
// sqrt(1 - (x0/x)^2).
//
// Closed formulas in ln(x), ln(1 - x) and the dilogarithm sp1x = spence(1 - x).
// The s brackets reuse the pieces of the leading-order s brackets: the factor
// of (dlx * dl1x + sp1x) is their dlx coefficient, the factor of dl1x their
// part without logarithm.  Near x = 1 the s brackets vanish as differences of
// terms of order one, so there the result is accurate relative to those terms,
// not to itself.
#include "kolvex/polylog/polylog.h"
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::polylog::spence;
using kolvex::spectrum::cube;
using kolvex::spectrum::fctr_sqrt;
using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

// zeta(2) taken as 1.64493406684823; these are its 2/3 and 1/3 rounded to
// doubles, kept as such rather than formed from pi.
constexpr double zeta2_2_3 = 1.0966227112321532;
constexpr double zeta2_1_3 = 0.5483113556160766;

constexpr double c1_3 = 0.3333333333333333;     // 1/3, also in 1 / (3 * x) = 1/3 / x
constexpr double c2_3 = 0.6666666666666666;     // 2/3, also in 2 / (3 * x) = 2/3 / x
constexpr double c4_3 = 1.3333333333333333;     // 4/3, also in 4 / (3 * x) = 4/3 / x
constexpr double c5_3 = 1.6666666666666667;     // 5/3
constexpr double c14_3 = 4.666666666666667;     // 14/3
constexpr double c19_3 = 6.333333333333333;     // 19/3
constexpr double c20_3 = 6.666666666666667;     // 20/3
constexpr double c46_3 = 15.333333333333334;    // 46/3
constexpr double c5_6 = 0.8333333333333334;     // 5/6
constexpr double c11_6 = 1.8333333333333333;    // 11/6
constexpr double c1_9 = 0.1111111111111111;     // 1/9
constexpr double c2_9 = 0.2222222222222222;     // 2/9, also in 2 / (9 * x) = 2/9 / x
constexpr double c4_9 = 0.4444444444444444;     // 4/9, in 4 / (9 * x) = 4/9 / x
constexpr double c5_9 = 0.5555555555555556;     // 5/9
constexpr double c8_9 = 0.8888888888888888;     // 8/9, also in 8 / (9 * x) = 8/9 / x
constexpr double c10_9 = 1.1111111111111112;    // 10/9
constexpr double c17_9 = 1.8888888888888888;    // 17/9
constexpr double c22_9 = 2.4444444444444446;    // 22/9
constexpr double c64_9 = 7.111111111111111;     // 64/9
constexpr double c67_9 = 7.444444444444445;     // 67/9
constexpr double c76_9 = 8.444444444444445;     // 76/9
constexpr double c86_9 = 9.555555555555555;     // 86/9
constexpr double c100_9 = 11.11111111111111;    // 100/9
constexpr double c7_18 = 0.3888888888888889;    // 7/18
constexpr double c43_18 = 2.388888888888889;    // 43/18
constexpr double c77_18 = 4.277777777777778;    // 77/18

double fns1(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1 - x);
    const double sp1x = spence(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double fnsnl = alme
        * (2 * sq(x) * (3 - 2 * x)
               * (-2 * sp1x - c2_3 * dlx * dl1x + c2_3 * sq(dl1x) - sq(dlx)
                  - zeta2_2_3)
           + (c10_9 - c4_3 * x - c46_3 * sq(x) + 12 * cube(x)) * dl1x
           + (c5_9 + c4_3 * x + 8 * sq(x) - c76_9 * cube(x)) * dlx
           + (-c11_6 - c19_3 * x + c100_9 * sq(x) - c64_9 * cube(x)));
    return sq(slot(param, 7)) * fnsnl * fctr;
}

double gns1(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1 - x);
    const double sp1x = spence(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double gnsnl = alme
        * (4 * sq(x) * (1 - 2 * x)
               * (-sp1x - c1_3 * dlx * dl1x + c1_3 * sq(dl1x) - 0.5 * sq(dlx)
                  - zeta2_1_3)
           + (c22_9 - c8_9 / x - 4 * x - 6 * sq(x) + 12 * cube(x)) * dl1x
           + (-c1_9 + c8_9 * sq(x) - c76_9 * cube(x)) * dlx
           + (-c7_18 + c5_3 * x + c86_9 * sq(x) - c20_3 * cube(x)));
    return sq(slot(param, 7)) * gnsnl * fctr;
}

double ffs1(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1 - x);
    const double sp1x = spence(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double ffsnl = alme
        * ((c5_3 + 4 * x + 4 * sq(x)) * (dlx * dl1x + sp1x)
               + (2.5 + 6 * x + 4 * sq(x)) * sq(dlx)
           + (c2_3 / x + c17_9 + 3 * x - c14_3 * sq(x) - c8_9 * cube(x)) * dl1x
           + (c4_3 / x + c8_9 - c5_6 * x - c19_3 * sq(x)) * dlx
           + (-c67_9 - c1_3 / x + c43_18 * x + c77_18 * sq(x)
              + c10_9 * cube(x)));
    return sq(slot(param, 7)) * ffsnl * fctr;
}

double ggs1(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1 - x);
    const double sp1x = spence(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double ggsnl = alme
        * ((c4_3 * sq(x) - c1_3) * (dlx * dl1x + sp1x)
               + (c4_3 * sq(x) - 0.5) * sq(dlx)
           + (-c1_9 - c2_9 / x + x + c2_9 * sq(x) - c8_9 * cube(x)) * dl1x
           + (c5_9 - c4_9 / x + 2.5 * x + c5_9 * sq(x)) * dlx
           + (c4_3 + c1_3 / x - c7_18 * x - c43_18 * sq(x) + c10_9 * cube(x)));
    return sq(slot(param, 7)) * ggsnl * fctr;
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(fns1)
KOLVEX_SPECTRUM_ENTRY(gns1)
KOLVEX_SPECTRUM_ENTRY(ffs1)
KOLVEX_SPECTRUM_ENTRY(ggs1)
