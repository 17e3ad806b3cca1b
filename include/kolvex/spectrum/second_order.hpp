// Second-order photonic corrections to the spectrum, times param(7)^2 and the
// threshold factor sqrt(1 - (x0/x)^2):
//   ffl2, ggl2  the leading logarithm, proportional to L^2 / 2 (L = param(6));
//   fnl2, gnl2  the next-to-leading logarithm, proportional to L.
//
// Closed formulas in ln(x), ln(1 - x) and the polylogarithms of the double
// 1 - x: spence for the leading logarithm, spence, trilog and s12 for the next
// one.  Each logarithm and polylogarithm is evaluated once per point.
//
// Small x in gnl2: the bracket holds zeta2 (8/3) / x - sp1x (8/3) / x, two
// terms of order 1/x whose difference (8/3) (zeta2 - spence(1 - x)) / x is of
// order ln x.  Formed so, it carries the rounding of spence(1 - x) and of the
// double 1 - x, and the held zeta2's distance from pi^2/6, all divided by x:
// 2e-12 relative at x = 1e-4, 1e-7 at 3e-10, and wrong in every digit below
// about 1e-16 (where 1 - x rounds to 1).  Below x = 0.001 (gnl2_small_x) the
// pair is taken from its value (8/3) (Li2(x) + ln x ln(1 - x)) / x, summed as
// power series in x (gnl2_pair_small); from 0.001 on the formula is as
// written, where its relative error against the 60-digit value of the pair
// is below 5e-13.  The small-x form is checked against 60 digits down to
// x = 1e-300 (tests/functions/test_higher_order.py).
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)     true polylogs
//   ffl2      1.2e-05 (0.00967)  2.6e-15 (0.2248)    4.8e-15 (0.2248)
//   ggl2      1.2e-05 (0.00967)  2.0e-15 (0.009767)  2.2e-15 (0.3937)
//   fnl2      1.2e-05 (0.00967)  2.4e-15 (0.2795)    1.1e-10 (0.4999)
//   gnl2      1.2e-05 (0.00967)  2.9e-15 (0.4761)    4.6e-11 (0.428)
// In the region of cancellation, peak difference over the largest magnitude:
//   gnl2, x < 0.1: 1.2e-17 of max abs
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_SECOND_ORDER_HPP
#define KOLVEX_SPECTRUM_SECOND_ORDER_HPP

#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

inline constexpr unsigned second_order_leading_needs =
    need_dlx | need_dl1x | need_sp1x | need_fctr_sqrt;
inline constexpr unsigned second_order_next_needs =
    need_dlx | need_dl1x | need_sp1x | need_tri | need_fctr_sqrt;

inline double ffl2(const Point &p, const double *param, double phi) {
    const double x = p.x, dlx = p.dlx, dl1x = p.dl1x;
    const double alme = slot(param, 6);
    const double x2 = sq(x), x3 = cube(x);
    const double ff2 = 0.5 * sq(alme)
        * (4 * x2 * (3 - 2 * x) * phi
           + (q(10, 3) + 8 * x - 16 * x2 + q(32, 3) * x3) * dl1x
           + (-q(5, 6) - 2 * x + 8 * x2 - q(32, 3) * x3) * dlx
           + q(11, 36) + q(17, 6) * x + q(8, 3) * x2 - q(32, 9) * x3);
    return sq(slot(param, 7)) * ff2 * p.fctr_sqrt;
}

inline double ggl2(const Point &p, const double *param, double phi) {
    const double x = p.x, dlx = p.dlx, dl1x = p.dl1x;
    const double alme = slot(param, 6);
    const double x2 = sq(x), x3 = cube(x);
    const double gg2 = 0.5 * sq(alme)
        * (4 * x2 * (1 - 2 * x) * phi
           + (-q(2, 3) - 16 * x2 + q(32, 3) * x3) * dl1x
           + (q(1, 6) + 8 * x2 - q(32, 3) * x3) * dlx
           - q(7, 36) - q(7, 6) * x + q(8, 3) * x2 - q(32, 9) * x3);
    return sq(slot(param, 7)) * gg2 * p.fctr_sqrt;
}

// What the leading-logarithm twins share beyond the point: phi.
inline double leading_phi(const Point &p) { return ns_logs(p.dlx, p.dl1x, p.sp1x); }

inline double ffl2(const Point &p, const double *param) { return ffl2(p, param, leading_phi(p)); }
inline double ggl2(const Point &p, const double *param) { return ggl2(p, param, leading_phi(p)); }

struct ffl2_term {
    static constexpr unsigned needs = second_order_leading_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const double phi = leading_phi(p);
        fg[0] = ffl2(p, param, phi);
        fg[1] = ggl2(p, param, phi);
    }
};

// What the next-to-leading twins share beyond the point: the bracket of kc
// that k multiplies.
inline double next_kbr(const Point &p) {
    const double dlx = p.dlx, dl1x = p.dl1x;
    return p.trix + p.s12x + cube(dlx) + dlx * sq(dl1x) - 3 * sq(dlx) * dl1x
           - 2 * p.sp1x * dl1x - zeta2 * dlx + 1.5 * zeta3;
}

inline double fnl2(const Point &p, const double *param, double kbr) {
    const double x = p.x, dlx = p.dlx, dl1x = p.dl1x, sp1x = p.sp1x;
    const double alme = slot(param, 6);
    const double x2 = sq(x), x3 = cube(x);
    const double kc = (12 * x2 - 8 * x3) * kbr;
    const double fn2 = alme
        * (kc
           + zeta2 * (12 * x - 5 * x2 - 2 * x3)
           + sp1x * (-q(10, 3) - 14 * x + 40 * x2 - q(92, 3) * x3)
           + dlx * dl1x * (5 + 18 * x - 14 * x2)
           + sq(dl1x) * (-12 * x - 4 * x2 + 8 * x3)
           + sq(dlx) * (-q(25, 12) - 5 * x + 22 * x2 - q(70, 3) * x3)
           + dlx * (-0.75 + q(37, 6) * x + q(4, 3) * x2 + q(44, 9) * x3)
           + dl1x * (-q(17, 3) - q(53, 3) * x + q(64, 3) * x2 - 12 * x3)
           + q(211, 216) - q(287, 12) * x + q(83, 3) * x2 - q(559, 54) * x3);
    return sq(slot(param, 7)) * fn2 * p.fctr_sqrt;
}

// Below this x gnl2 takes the pair of its 1/x terms from gnl2_pair_small.
inline constexpr double gnl2_small_x = 0.001;

// The coefficients 1/k and 1/k^2, k = 1 to 7, of the series below: at
// x < 0.001 the first term left out is below 1e-21 of the sum.
inline constexpr double inv_k[7] = {1.0, q(1, 2), q(1, 3), q(1, 4), q(1, 5), q(1, 6), q(1, 7)};
inline constexpr double inv_k2[7] = {1.0, q(1, 4), q(1, 9), q(1, 16), q(1, 25), q(1, 36), q(1, 49)};

// (Li2(x) + ln x ln(1 - x)) / x, which is (pi^2/6 - Li2(1 - x)) / x, at small
// x from Li2(x) / x = sum x^(k-1) / k^2 and -ln(1 - x) / x = sum x^(k-1) / k:
// no term of order 1/x, and x itself rather than the double 1 - x.
inline double gnl2_pair_small(double x, double dlx) {
    double s1 = inv_k[6], s2 = inv_k2[6];
    for (int k = 5; k >= 0; --k) {
        s1 = s1 * x + inv_k[k];
        s2 = s2 * x + inv_k2[k];
    }
    return s2 - dlx * s1;
}

inline double gnl2(const Point &p, const double *param, double kbr) {
    const double x = p.x, dlx = p.dlx, dl1x = p.dl1x, sp1x = p.sp1x;
    const double alme = slot(param, 6);
    const double x2 = sq(x), x3 = cube(x);
    const double kc = (4 * x2 - 8 * x3) * kbr;
    // The terms of the 1/x pair: as written, or below gnl2_small_x with the
    // pair's sum in place of its two parts, and dl1x^2 / x formed as
    // dl1x (dl1x / x), which stays 0 where 1 - x rounds to 1 (both forms are
    // computed and one chosen, so that a loop over points has no branch).
    const double z2 = zeta2 * (q(8, 3) / x - 8 + 12 * x - q(29, 3) * x2 - 2 * x3);
    const double s1 = sp1x * (q(14, 3) - q(8, 3) / x - 6 * x + 24 * x2 - q(92, 3) * x3);
    const double l1 = sq(dl1x) * (8 - q(8, 3) / x - 12 * x + q(20, 3) * x2 + 8 * x3);
    const double z2_small = zeta2 * (-8 + 12 * x - q(29, 3) * x2 - 2 * x3)
                            + q(8, 3) * gnl2_pair_small(x, dlx);
    const double s1_small = sp1x * (q(14, 3) - 6 * x + 24 * x2 - q(92, 3) * x3);
    const double l1_small = sq(dl1x) * (8 - 12 * x + q(20, 3) * x2 + 8 * x3)
                            - q(8, 3) * (dl1x * (dl1x / x));
    const bool small = x < gnl2_small_x;
    const double gn2 = alme
        * (kc
           + (small ? z2_small : z2)
           + (small ? s1_small : s1)
           + dlx * dl1x * (-5 + 6 * x - q(86, 3) * x2)
           + (small ? l1_small : l1)
           + sq(dlx) * (q(5, 12) + 18 * x2 - q(70, 3) * x3)
           + dlx * (q(25, 12) - q(59, 6) * x + 6 * x2 + q(32, 9) * x3)
           + dl1x * (-q(13, 3) + q(37, 3) * x + q(50, 3) * x2 - q(32, 3) * x3)
           + q(817, 216) - q(91, 12) * x + q(62, 3) * x2 - q(607, 54) * x3);
    return sq(slot(param, 7)) * gn2 * p.fctr_sqrt;
}

inline double fnl2(const Point &p, const double *param) { return fnl2(p, param, next_kbr(p)); }
inline double gnl2(const Point &p, const double *param) { return gnl2(p, param, next_kbr(p)); }

struct fnl2_term {
    static constexpr unsigned needs = second_order_next_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const double kbr = next_kbr(p);
        fg[0] = fnl2(p, param, kbr);
        fg[1] = gnl2(p, param, kbr);
    }
};

}  // namespace kolvex::spectrum

#endif
