// First-order radiative correction to the electron spectrum with the electron
// mass kept only in the threshold factor: the leading-logarithm parts ffl1 (F)
// and ggl1 (G), proportional to the large logarithm alme = param(6), and the
// complete corrections fff1 (F) and ggg1 (G).
//
// Closed formulas in ln(x), ln((1 - x) / x), ln(1 - x) and the dilogarithm
// spence(x), each bracket times param(7) * x^2 * fctr.  The alme terms of fff1
// and ggg1 are exactly ffl1 and ggl1.  The factor 1 / (3 * x^2) is formed as
// written, so below x ~ 1e-154 (x^2 subnormal) the result is infinite or NaN.
//
// Against the same formulas in 40-digit arithmetic:
//   x in [0.01, 1), relative, typical       1e-15 (99% of points below 3e-14)
//   x in [0.01, 1), next to a sign change   up to 3e-13
//   x below 0.01 with x0 = 0, ggg1          grows as its terms cancel: 8.5e-14
//                                           at 1e-4, 1.2e-11 at 1e-6, 1.4e-9 at 1e-8
#include <cmath>

#include "kolvex/polylog/polylog.h"
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::polylog::spence;
using kolvex::spectrum::fctr_massless;
using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

constexpr double three2 = 1.5;  // 3/2
// pi^2/3 as twice 1.64493406684823, about 7.1e-15 above pi^2/3: kept as written.
constexpr double pi3 = 3.28986813369646;

// The leading-logarithm bracket shared by F and G.
double rxl(double x, double alme) {
    return (alme / 2) * (2 * std::log((1 - x) / x) + three2);
}

// The bracket of the complete correction shared by F and G; alx = ln(x),
// dl1x = ln(1 - x).
double rx(double x, double alme2, double alx, double dl1x) {
    return 2 * spence(x) - pi3 - 2 + alme2 * (2 * std::log((1 - x) / x) + three2)
           - (2 * alx - 1) * alx + (3 * alx - 1 - 1 / x) * dl1x;
}

double ffl1(double x, const double *param) {
    const double alme = slot(param, 6);
    const double fctr = fctr_massless(x, param);
    const double flks = (6 - 4 * x) * rxl(x, alme)
        + ((1 - x) / (3 * sq(x))) * (alme / 2) * (5 + 17 * x - 34 * sq(x));
    return flks * slot(param, 7) * sq(x) * fctr;
}

double ggl1(double x, const double *param) {
    const double alme = slot(param, 6);
    const double fctr = fctr_massless(x, param);
    const double glks = (2 - 4 * x) * rxl(x, alme)
        - ((1 - x) / (3 * sq(x))) * (alme / 2) * (1 + x + 34 * sq(x));
    return glks * slot(param, 7) * sq(x) * fctr;
}

double fff1(double x, const double *param) {
    const double alme = slot(param, 6);
    const double fctr = fctr_massless(x, param);
    const double alx = std::log(x);
    const double alme2 = alme / 2;
    const double dl1x = std::log(1 - x);
    const double ffks = (6 - 4 * x) * rx(x, alme2, alx, dl1x) + 6 * (1 - x) * alx
        + ((1 - x) / (3 * sq(x)))
              * ((5 + 17 * x - 34 * sq(x)) * (alme2 + alx) - 22 * x + 34 * sq(x));
    return ffks * slot(param, 7) * sq(x) * fctr;
}

double ggg1(double x, const double *param) {
    const double alme = slot(param, 6);
    const double fctr = fctr_massless(x, param);
    const double alx = std::log(x);
    const double alme2 = alme / 2;
    const double dl1x = std::log(1 - x);
    const double ggks = (2 - 4 * x) * rx(x, alme2, alx, dl1x) + (2 - 6 * x) * alx
        - ((1 - x) / (3 * sq(x)))
              * ((1 + x + 34 * sq(x)) * (alme2 + alx) + 3 - 7 * x - 32 * sq(x)
                 + (4 * sq(1 - x) / x) * dl1x);
    return ggks * slot(param, 7) * sq(x) * fctr;
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(ffl1)
KOLVEX_SPECTRUM_ENTRY(ggl1)
KOLVEX_SPECTRUM_ENTRY(fff1)
KOLVEX_SPECTRUM_ENTRY(ggg1)
