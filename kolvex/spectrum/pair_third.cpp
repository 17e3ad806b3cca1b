// Third-order pair corrections and the interference of the two pair families:
// fffi, gggi (the s-ns interference, second order in the coupling, linear in
// the large logarithm) and f3ns, g3ns, f3ss, g3ss (the third-order members of
// the ns and s families, cubic in coupling and logarithm), all times the
// threshold factor sqrt(1 - (x0/x)^2).
//
// Closed formulas in ln(x), ln(1 - x) and the polylogarithms of the double
// 1 - x (spence; trilog and s12 in the interference term).  Near x = 1 the
// brackets of fffi, gggi and f3ss are small differences of terms of order one,
// so there the result is accurate only relative to its largest term.  fffi and
// gggi inherit the single-precision series inside trilog and s12: against the
// exact polylogarithms they agree to about 5e-9 relative (worst near x = 0.5).
// The four third-order terms are a few roundings from their exact values:
// about 1e-14 relative away from their zeros and from x = 1, up to 3e-13 next
// to a sign change and 1e-11 at x = 0.99 (f3ss).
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

// pi^2/6 as these terms hold it, to 15 significant digits.
constexpr double zeta2 = 1.64493406684823;

// The fractions n/d, named cn_d, each the correctly rounded double.
constexpr double c1_6 = 0.16666666666666666;
constexpr double c1_3 = 0.3333333333333333;
constexpr double c4_3 = 1.3333333333333333;
constexpr double c5_3 = 1.6666666666666667;
constexpr double c7_3 = 2.3333333333333335;
constexpr double c8_3 = 2.6666666666666665;
constexpr double c14_3 = 4.666666666666667;
constexpr double c20_3 = 6.666666666666667;
constexpr double c26_3 = 8.666666666666666;
constexpr double c28_3 = 9.333333333333334;
constexpr double c32_3 = 10.666666666666666;
constexpr double c37_3 = 12.333333333333334;
constexpr double c41_3 = 13.666666666666666;
constexpr double c52_3 = 17.333333333333332;
constexpr double c55_3 = 18.333333333333332;
constexpr double c56_3 = 18.666666666666668;
constexpr double c80_3 = 26.666666666666668;
constexpr double c1_9 = 0.1111111111111111;
constexpr double c4_9 = 0.4444444444444444;
constexpr double c8_9 = 0.8888888888888888;
constexpr double c10_9 = 1.1111111111111112;
constexpr double c13_9 = 1.4444444444444444;
constexpr double c16_9 = 1.7777777777777777;
constexpr double c29_9 = 3.2222222222222223;
constexpr double c32_9 = 3.5555555555555554;
constexpr double c35_9 = 3.888888888888889;
constexpr double c62_9 = 6.888888888888889;
constexpr double c67_9 = 7.444444444444445;
constexpr double c68_9 = 7.555555555555555;
constexpr double c86_9 = 9.555555555555555;
constexpr double c104_9 = 11.555555555555555;
constexpr double c128_9 = 14.222222222222221;
constexpr double c160_9 = 17.77777777777778;
constexpr double c272_9 = 30.22222222222222;
constexpr double c4_27 = 0.14814814814814814;
constexpr double c10_27 = 0.37037037037037035;
constexpr double c31_27 = 1.1481481481481481;
constexpr double c80_27 = 2.962962962962963;
constexpr double c128_27 = 4.7407407407407405;
constexpr double c287_27 = 10.62962962962963;
constexpr double c29_54 = 0.5370370370370371;
constexpr double c73_54 = 1.3518518518518519;

double fffi(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double sp1x = spence(1.0 - x);
    const double trix = trilog(1.0 - x);
    const double s12x = s12(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double ffsns = alme * (
        4 * x2 * (3 - 2 * x) * (trix - 2 * s12x - dlx * sp1x)
        + (c5_3 + 4 * x - 26 * x2 + c52_3 * x3) * sp1x
        + (-9 * x2 + c26_3 * x3) * sq(dlx)
        + (-c5_3 - c5_3 * x - c28_3 * x2) * dlx
        + (-c62_9 + c41_3 * x - c55_3 * x2 + c104_9 * x3));
    return sq(slot(param, 7)) * ffsns * fctr;
}

double gggi(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double sp1x = spence(1.0 - x);
    const double trix = trilog(1.0 - x);
    const double s12x = s12(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double ggsns = alme * (
        4 * x2 * (1 - 2 * x) * (trix - 2 * s12x - dlx * sp1x)
        + (-c1_3 - 14 * x2 + c52_3 * x3) * sp1x
        + (-3 * x2 + c26_3 * x3) * sq(dlx)
        + (c1_3 + c1_3 * x - c28_3 * x2) * dlx
        + (c10_9 - c1_3 * x - c37_3 * x2 + c104_9 * x3));
    return sq(slot(param, 7)) * ggsns * fctr;
}

// The combination (1/2) ln^2 x + ln^2(1 - x) - 2 ln x ln(1 - x) - Li2(1 - x)
// - pi^2/6 shared by the two ns brackets.
double ns_logs(double dlx, double dl1x, double sp1x) {
    return 0.5 * sq(dlx) + sq(dl1x) - 2 * dlx * dl1x - sp1x - zeta2;
}

double f3ns(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1.0 - x);
    const double sp1x = spence(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double f3n = cube(alme) * c1_6 * (
        8 * x2 * (3 - 2 * x) * ns_logs(dlx, dl1x, sp1x)
        + (c20_3 + 16 * x - c80_3 * x2 + c160_9 * x3) * dl1x
        + (-c5_3 - 4 * x + c32_3 * x2 - c160_9 * x3) * dlx
        + (c73_54 + c67_9 * x + c16_9 * x2 - c128_27 * x3));
    return cube(slot(param, 7)) * f3n * fctr;
}

double g3ns(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1.0 - x);
    const double sp1x = spence(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double g3n = cube(alme) * c1_6 * (
        8 * x2 * (1 - 2 * x) * ns_logs(dlx, dl1x, sp1x)
        + (-c4_3 - c272_9 * x2 + c160_9 * x3) * dl1x
        + (c1_3 + c128_9 * x2 - c160_9 * x3) * dlx
        + (-c29_54 - c7_3 * x + c16_9 * x2 - c128_27 * x3));
    return cube(slot(param, 7)) * g3n * fctr;
}

// The combination 4 Li2(1 - x) + 4 ln x ln(1 - x) - ln^2 x that multiplies
// the ln x coefficient of the leading-order s bracket.
double s_logs(double dlx, double dl1x, double sp1x) {
    return 4 * sp1x + 4 * dlx * dl1x - sq(dlx);
}

double f3ss(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1.0 - x);
    const double sp1x = spence(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double f3s = cube(alme) * c1_6 * (
        (c5_3 + 4 * x + 4 * x2) * s_logs(dlx, dl1x, sp1x) - 4 * x2 * sq(dlx)
        + (c8_3 / x + c68_9 + 12 * x - c56_3 * x2 - c32_9 * x3) * dl1x
        + (-c29_9 - c14_3 * x + 16 * x2 + c32_9 * x3) * dlx
        + (-c287_27 - c4_9 / x - c13_9 * x + c86_9 * x2 + c80_27 * x3));
    return cube(slot(param, 7)) * f3s * fctr;
}

double g3ss(double x, const double *param) {
    const double alme = slot(param, 6);
    const double dlx = std::log(x);
    const double dl1x = std::log(1.0 - x);
    const double sp1x = spence(1.0 - x);
    const double fctr = fctr_sqrt(x, param);
    const double x2 = x * x;
    const double x3 = x2 * x;
    // The ln(1 - x) factor stops at x^2: the cubic term of the leading-order
    // bracket has no counterpart here.
    const double g3s = cube(alme) * c1_6 * (
        (c4_3 * x2 - c1_3) * s_logs(dlx, dl1x, sp1x) - c4_3 * x2 * sq(dlx)
        + (-c4_9 - c8_9 / x + 4 * x + c8_9 * x2) * dl1x
        + (c1_9 - 2 * x - c16_9 * x2 + c32_9 * x3) * dlx
        + (c31_27 + c4_27 / x - c35_9 * x - c10_27 * x2 + c80_27 * x3));
    return cube(slot(param, 7)) * g3s * fctr;
}

}  // namespace

KOLVEX_SPECTRUM_ENTRY(fffi)
KOLVEX_SPECTRUM_ENTRY(gggi)
KOLVEX_SPECTRUM_ENTRY(f3ns)
KOLVEX_SPECTRUM_ENTRY(g3ns)
KOLVEX_SPECTRUM_ENTRY(f3ss)
KOLVEX_SPECTRUM_ENTRY(g3ss)
