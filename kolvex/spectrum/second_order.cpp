// Second-order photonic corrections to the spectrum, times param(7)^2 and the
// threshold factor sqrt(1 - (x0/x)^2):
//   ffl2, ggl2  the leading logarithm, proportional to L^2 / 2 (L = param(6));
//   fnl2, gnl2  the next-to-leading logarithm, proportional to L.
//
// Closed formulas in ln(x), ln(1 - x) and the polylogarithms of the double
// 1 - x: spence for the leading logarithm, spence, trilog and s12 for the next
// one.  Each logarithm and polylogarithm is evaluated once per call.
#include "kolvex/polylog/polylog.h"
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::spectrum::cube;
using kolvex::spectrum::fctr_sqrt;
using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

// pi^2/6 and zeta(3) to 15 significant digits, as these formulas hold them
// (not the doubles nearest to the true values).
constexpr double zeta2 = 1.64493406684823;
constexpr double zeta3 = 1.20205690315959;

// Fractions cN_D = N/D, each the correctly rounded double.
constexpr double c10_3 = 3.3333333333333335;
constexpr double c32_3 = 10.666666666666666;
constexpr double c5_6 = 0.8333333333333334;
constexpr double c11_36 = 0.3055555555555556;
constexpr double c17_6 = 2.8333333333333335;
constexpr double c8_3 = 2.6666666666666665;
constexpr double c32_9 = 3.5555555555555554;
constexpr double c2_3 = 0.6666666666666666;
constexpr double c1_6 = 0.16666666666666666;
constexpr double c7_36 = 0.19444444444444445;
constexpr double c7_6 = 1.1666666666666667;
constexpr double c92_3 = 30.666666666666668;
constexpr double c25_12 = 2.0833333333333335;
constexpr double c70_3 = 23.333333333333332;
constexpr double c37_6 = 6.166666666666667;
constexpr double c4_3 = 1.3333333333333333;
constexpr double c44_9 = 4.888888888888889;
constexpr double c53_3 = 17.666666666666668;
constexpr double c17_3 = 5.666666666666667;
constexpr double c64_3 = 21.333333333333332;
constexpr double c287_12 = 23.916666666666668;
constexpr double c83_3 = 27.666666666666668;
constexpr double c559_54 = 10.351851851851851;
constexpr double c211_216 = 0.9768518518518519;
constexpr double c14_3 = 4.666666666666667;
constexpr double c86_3 = 28.666666666666668;
constexpr double c20_3 = 6.666666666666667;
constexpr double c37_3 = 12.333333333333334;
constexpr double c50_3 = 16.666666666666668;
constexpr double c5_12 = 0.4166666666666667;
constexpr double c13_3 = 4.333333333333333;
constexpr double c59_6 = 9.833333333333334;
constexpr double c29_3 = 9.666666666666666;
constexpr double c91_12 = 7.583333333333333;
constexpr double c62_3 = 20.666666666666668;
constexpr double c607_54 = 11.24074074074074;
constexpr double c817_216 = 3.7824074074074074;

// What the leading-logarithm twins share: the logarithms and phi.
struct Leading {
    double dlx, dl1x, phi;
};

Leading leading(double x) {
    const double omx = 1.0 - x;
    const double dlx = std::log(x);
    const double dl1x = std::log(omx);
    const double sp1x = kolvex::polylog::spence(omx);
    const double phi = 0.5 * sq(dlx) + sq(dl1x) - 2 * dlx * dl1x - sp1x - zeta2;
    return {dlx, dl1x, phi};
}

double ffl2(double x, const double *param) {
    const double alme = slot(param, 6);
    const double fctr = fctr_sqrt(x, param);
    const auto [dlx, dl1x, phi] = leading(x);
    const double x2 = sq(x), x3 = cube(x);
    const double ff2 = 0.5 * sq(alme)
        * (4 * x2 * (3 - 2 * x) * phi
           + (c10_3 + 8 * x - 16 * x2 + c32_3 * x3) * dl1x
           + (-c5_6 - 2 * x + 8 * x2 - c32_3 * x3) * dlx
           + c11_36 + c17_6 * x + c8_3 * x2 - c32_9 * x3);
    return sq(slot(param, 7)) * ff2 * fctr;
}

double ggl2(double x, const double *param) {
    const double alme = slot(param, 6);
    const double fctr = fctr_sqrt(x, param);
    const auto [dlx, dl1x, phi] = leading(x);
    const double x2 = sq(x), x3 = cube(x);
    const double gg2 = 0.5 * sq(alme)
        * (4 * x2 * (1 - 2 * x) * phi
           + (-c2_3 - 16 * x2 + c32_3 * x3) * dl1x
           + (c1_6 + 8 * x2 - c32_3 * x3) * dlx
           - c7_36 - c7_6 * x + c8_3 * x2 - c32_9 * x3);
    return sq(slot(param, 7)) * gg2 * fctr;
}

// What the next-to-leading twins share: the logarithms, sp1x, and the
// bracket of kc that k multiplies.
struct Next {
    double dlx, dl1x, sp1x, kbr;
};

Next next_to_leading(double x) {
    const double omx = 1.0 - x;
    const double dlx = std::log(x);
    const double dl1x = std::log(omx);
    const double sp1x = kolvex::polylog::spence(omx);
    const double trix = kolvex::polylog::trilog(omx);
    const double s12x = kolvex::polylog::s12(omx);
    const double kbr = trix + s12x + cube(dlx) + dlx * sq(dl1x)
                       - 3 * sq(dlx) * dl1x - 2 * sp1x * dl1x - zeta2 * dlx
                       + 1.5 * zeta3;
    return {dlx, dl1x, sp1x, kbr};
}

double fnl2(double x, const double *param) {
    const double alme = slot(param, 6);
    const double fctr = fctr_sqrt(x, param);
    const auto [dlx, dl1x, sp1x, kbr] = next_to_leading(x);
    const double x2 = sq(x), x3 = cube(x);
    const double kc = (12 * x2 - 8 * x3) * kbr;
    const double fn2 = alme
        * (kc
           + zeta2 * (12 * x - 5 * x2 - 2 * x3)
           + sp1x * (-c10_3 - 14 * x + 40 * x2 - c92_3 * x3)
           + dlx * dl1x * (5 + 18 * x - 14 * x2)
           + sq(dl1x) * (-12 * x - 4 * x2 + 8 * x3)
           + sq(dlx) * (-c25_12 - 5 * x + 22 * x2 - c70_3 * x3)
           + dlx * (-0.75 + c37_6 * x + c4_3 * x2 + c44_9 * x3)
           + dl1x * (-c17_3 - c53_3 * x + c64_3 * x2 - 12 * x3)
           + c211_216 - c287_12 * x + c83_3 * x2 - c559_54 * x3);
    return sq(slot(param, 7)) * fn2 * fctr;
}

double gnl2(double x, const double *param) {
    const double alme = slot(param, 6);
    const double fctr = fctr_sqrt(x, param);
    const auto [dlx, dl1x, sp1x, kbr] = next_to_leading(x);
    const double x2 = sq(x), x3 = cube(x);
    const double kc = (4 * x2 - 8 * x3) * kbr;
    const double gn2 = alme
        * (kc
           + zeta2 * (c8_3 / x - 8 + 12 * x - c29_3 * x2 - 2 * x3)
           + sp1x * (c14_3 - c8_3 / x - 6 * x + 24 * x2 - c92_3 * x3)
           + dlx * dl1x * (-5 + 6 * x - c86_3 * x2)
           + sq(dl1x) * (8 - c8_3 / x - 12 * x + c20_3 * x2 + 8 * x3)
           + sq(dlx) * (c5_12 + 18 * x2 - c70_3 * x3)
           + dlx * (c25_12 - c59_6 * x + 6 * x2 + c32_9 * x3)
           + dl1x * (-c13_3 + c37_3 * x + c50_3 * x2 - c32_3 * x3)
           + c817_216 - c91_12 * x + c62_3 * x2 - c607_54 * x3);
    return sq(slot(param, 7)) * gn2 * fctr;
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(ffl2)
KOLVEX_SPECTRUM_ENTRY(ggl2)
KOLVEX_SPECTRUM_ENTRY(fnl2)
KOLVEX_SPECTRUM_ENTRY(gnl2)
