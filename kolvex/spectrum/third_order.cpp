// Third-order photonic leading logarithm of the spectrum, ffl3 (F) and ggl3
// (G): (L - 1)^3 / 6 (L = param(6)) times a bracket in ln(x), ln(1 - x) and
// the polylogarithms of the double 1 - x, times param(7)^3 and the threshold
// factor sqrt(1 - (x0/x)^2).
//
// Closed formulas; ln(x), ln(1 - x), spence, trilog and s12 are each evaluated
// once per call.
#include "kolvex/polylog/polylog.h"
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::spectrum::cube;
using kolvex::spectrum::fctr_sqrt;
using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

// pi^2/6, 2 zeta(3) and pi^2/2 to about 15 digits, as these formulas hold them
// (not the doubles nearest to the true values).
constexpr double zeta2 = 1.64493406684823;
constexpr double zeta3x2 = 2.40411380631918;
constexpr double pi2_2 = 4.93480220054469;

// Fractions cN_D = N/D, each the correctly rounded double.
constexpr double c1_6 = 0.16666666666666666;
constexpr double c5_12 = 0.4166666666666667;
constexpr double c13_18 = 0.7222222222222222;
constexpr double c64_3 = 21.333333333333332;
constexpr double c11_6 = 1.8333333333333333;
constexpr double c569_216 = 2.634259259259259;
constexpr double c4_3 = 1.3333333333333333;
constexpr double c16_3 = 5.333333333333333;
constexpr double c128_27 = 4.7407407407407405;
constexpr double c1_12 = 0.08333333333333333;
constexpr double c5_18 = 0.2777777777777778;
constexpr double c7_6 = 1.1666666666666667;
constexpr double c133_216 = 0.6157407407407407;
constexpr double c13_6 = 2.1666666666666665;

// What the twins share: the logarithms, spence(1 - x) and psi.
struct Common {
    double l0, l1, sp1x, psi;
};

Common common(double x) {
    const double omx = 1.0 - x;
    const double l0 = std::log(x);
    const double l1 = std::log(omx);
    const double sp1x = kolvex::polylog::spence(omx);
    const double psi = cube(l1) + 3 * kolvex::polylog::trilog(omx)
                       - 2 * kolvex::polylog::s12(omx) - cube(l0) / 6
                       + 1.5 * sq(l0) * l1 - 3 * l0 * sq(l1) - 3 * sp1x * l1
                       + zeta3x2 - pi2_2 * (l1 - l0);
    return {l0, l1, sp1x, psi};
}

double ffl3(double x, const double *param) {
    const double alme = slot(param, 6);
    const auto [l0, l1, sp1x, psi] = common(x);
    const double fctr = fctr_sqrt(x, param);
    const double x2 = sq(x), x3 = cube(x);
    const double ff3 = cube(alme - 1) * c1_6
        * (8 * x2 * (3 - 2 * x) * psi
           + (10 + 24 * x - 48 * x2 + 32 * x3) * sq(l1)
           + (c5_12 + x - 8 * x2 + 16 * x3) * sq(l0)
           + (-5 - 12 * x + 48 * x2 - 64 * x3) * l0 * l1
           + (5 + 12 * x - 32 * x3) * sp1x
           + zeta2 * (-10 - 24 * x + 48 * x2 - 32 * x3)
           + (-c13_18 - 10.5 * x + c64_3 * x3) * l0
           + (c11_6 + 17 * x + 16 * x2 - c64_3 * x3) * l1
           + c569_216 + c4_3 * x - c16_3 * x2 + c128_27 * x3);
    return cube(slot(param, 7)) * ff3 * fctr;
}

double ggl3(double x, const double *param) {
    const double alme = slot(param, 6);
    const auto [l0, l1, sp1x, psi] = common(x);
    const double fctr = fctr_sqrt(x, param);
    const double x2 = sq(x), x3 = cube(x);
    const double gg3 = cube(alme - 1) * c1_6
        * (8 * x2 * (1 - 2 * x) * psi
           + (-2 - 48 * x2 + 32 * x3) * sq(l1)
           + (-c1_12 - 8 * x2 + 16 * x3) * sq(l0)
           + (1 + 48 * x2 - 64 * x3) * l0 * l1
           + (-1 - 32 * x3) * sp1x
           + zeta2 * (2 + 48 * x2 - 32 * x3)
           + (c5_18 + 2.5 * x + c64_3 * x3) * l0
           + (-c7_6 - 7 * x + 16 * x2 - c64_3 * x3) * l1
           - c133_216 - c13_6 * x - c16_3 * x2 + c128_27 * x3);
    return cube(slot(param, 7)) * gg3 * fctr;
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(ffl3)
KOLVEX_SPECTRUM_ENTRY(ggl3)
