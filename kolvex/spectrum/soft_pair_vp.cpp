// Soft-pair and vacuum-polarization terms, second order in the coupling, times
// the threshold factor sqrt(1 - (x0/x)^2):
//   ffsp, ggsp  a cubic in ala = L + 2 aldp times a fixed x-polynomial, zero
//               from the pair threshold xxp (about 1 - 2 sqrt(aem2)) upwards;
//   ffvp, ggvp  a bracket cubic in L with ln(x) and the polylogarithms of the
//               double 1 - x.
// With aldp = 0 the L^3 terms of ffsp + ffvp (and of ggsp + ggvp) cancel.
//
// Closed formulas; no series of their own.  ffsp and ggsp are a few roundings
// from the exact cubic; ffvp and ggvp follow the single-precision series inside
// trilog and s12: a few 1e-10 relative from the exact polylogarithms on
// [0.1, 0.9] (5e-10 at x = 0.5, from s12 there), more next to their zeros.
#include "kolvex/polylog/polylog.h"
#include "kolvex/spectrum/common.h"

namespace {

using kolvex::polylog::s12;
using kolvex::polylog::spence;
using kolvex::polylog::trilog;
using kolvex::spectrum::cube;
using kolvex::spectrum::fctr_sqrt;
using kolvex::spectrum::slot;
using kolvex::spectrum::sq;

// The fractions n/d, named cn_d, each the correctly rounded double.
constexpr double c2_3 = 0.6666666666666666;
constexpr double c4_3 = 1.3333333333333333;
constexpr double c8_3 = 2.6666666666666665;
constexpr double c8_9 = 0.8888888888888888;
constexpr double c13_9 = 1.4444444444444444;
constexpr double c25_18 = 1.3888888888888888;
constexpr double c38_9 = 4.222222222222222;
constexpr double c223_27 = 8.25925925925926;
constexpr double c265_27 = 9.814814814814815;
constexpr double c517_27 = 19.14814814814815;

// Combinations of pi^2/6 and zeta(3), held as these decimals (about 14
// significant digits), not as the correctly rounded combinations.
constexpr double k61_18_z2 = 1.7439548220406589;    // 61/18 - pi^2/6
constexpr double k8_3_z2 = 4.386490844928613;       // (8/3) pi^2/6
constexpr double k2_z3 = 2.40411380631918;          // 2 zeta(3)
constexpr double k397_54_z2 = 9.54509727431616;     // 397/54 + (4/3) pi^2/6
constexpr double k22_9_z2 = 4.020949941184562;      // (22/9) pi^2/6
constexpr double k4_3_z3 = 1.60274253754612;        // (4/3) zeta(3)

// The pair threshold: (1 - 4 aem + 5 aem2) / (1 - 2 aem) / (1 + aem2).  A
// negative aem2 makes it NaN, and then no x is cut.
double threshold_xxp(double aem2) {
    const double aem = std::sqrt(aem2);
    return (1 - 4 * aem + 5 * aem2) / (1 - 2 * aem) / (1 + aem2);
}

// The bracket of ffsp and ggsp, a cubic in ala.
double soft_bracket(double ala) {
    return cube(ala) / 12 - c2_3 * sq(ala) + k61_18_z2 * ala - c223_27 + k8_3_z2
           + k2_z3;
}

double ffsp(double x, double aldp, const double *param) {
    const double alme = slot(param, 6);
    const double aem2 = slot(param, 5);
    const double xxp = threshold_xxp(aem2);
    if (x >= xxp) return 0.0;
    const double xpoly = x * x * (3 - 2 * x) * 4 / 3;
    const double ala = alme + 2 * aldp;
    const double fffsp = soft_bracket(ala);
    const double fctr = fctr_sqrt(x, param);
    return sq(slot(param, 7)) * (xpoly * fffsp) * fctr;
}

double ggsp(double x, double aldp, const double *param) {
    const double alme = slot(param, 6);
    const double aem2 = slot(param, 5);
    const double xxp = threshold_xxp(aem2);
    if (x >= xxp) return 0.0;
    const double xpoly = x * x * (1 - 2 * x) * 4 / 3;
    const double ala = alme + 2 * aldp;
    const double gggsp = soft_bracket(ala);
    const double fctr = fctr_sqrt(x, param);
    return sq(slot(param, 7)) * (xpoly * gggsp) * fctr;
}

// The bracket of ffvp and ggvp, a cubic in alme.
double vp_bracket(double alme, double dlx, double sp1x, double trix,
                  double s12x) {
    return cube(alme) / -9
           + sq(alme) * (c25_18 - c2_3 * dlx)
           + alme * (c38_9 * dlx - k397_54_z2 - c4_3 * sq(dlx) - c4_3 * sp1x)
           + c517_27 - k8_3_z2 * dlx + k22_9_z2 + k4_3_z3
           - c8_3 * dlx * sp1x - c265_27 * dlx + c38_9 * sq(dlx)
           - c8_9 * cube(dlx) + c38_9 * sp1x - c8_3 * s12x + c4_3 * trix;
}

double ffvp(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double sp1x = spence(1.0 - x);
    const double trix = trilog(1.0 - x);
    const double s12x = s12(1.0 - x);
    const double fffvp = vp_bracket(alme, dlx, sp1x, trix, s12x);
    const double x2 = x * x;
    const double w = x2 * (3 - 2 * x) * fffvp
                     - 2 * x2 * dlx * alme - 2 * x2 * sq(dlx) - 2 * x2 * sp1x
                     - (c2_3 / (1 - x)) * dlx + c2_3 * x * dlx + 7 * x2 * dlx
                     + c2_3 * dlx;
    const double fctr = fctr_sqrt(x, param);
    return sq(slot(param, 7)) * w * fctr;
}

double ggvp(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double sp1x = spence(1.0 - x);
    const double trix = trilog(1.0 - x);
    const double s12x = s12(1.0 - x);
    const double gggvp = vp_bracket(alme, dlx, sp1x, trix, s12x);
    const double x2 = x * x;
    const double w = x2 * (1 - 2 * x) * gggvp
                     - c2_3 * x2 * dlx * alme - c2_3 * x2 * sq(dlx)
                     - c2_3 * x2 * sp1x
                     + (c2_3 / (1 - x)) * dlx - c2_3 * x * dlx
                     + c13_9 * x2 * dlx - c2_3 * dlx;
    const double fctr = fctr_sqrt(x, param);
    return sq(slot(param, 7)) * w * fctr;
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY_ALDP(ffsp)
KOLVEX_SPECTRUM_ENTRY_ALDP(ggsp)
KOLVEX_SPECTRUM_ENTRY(ffvp)
KOLVEX_SPECTRUM_ENTRY(ggvp)
