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
// gggi inherit the single-precision series inside trilog and s12, which shows
// against the exact polylogarithms (worst near x = 0.5).  The four third-order
// terms are a few roundings from their exact values, more next to a sign
// change and near x = 1 (f3ss).
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)   true polylogs
//   fffi      1.2e-05 (0.00967)  1.0e-14 (0.8971)  4.7e-09 (0.4999)
//   gggi      1.2e-05 (0.00967)  1.1e-14 (0.8812)  4.5e-10 (0.4181)
//   f3ns      1.2e-05 (0.00967)  5.6e-15 (0.2835)  7.7e-15 (0.2835)
//   g3ns      1.2e-05 (0.00967)  2.4e-15 (0.4676)  2.6e-15 (0.4676)
//   f3ss      1.2e-05 (0.00967)  1.3e-13 (0.8918)  1.3e-13 (0.8918)
//   g3ss      1.2e-05 (0.00967)  2.6e-15 (0.5929)  2.6e-15 (0.5929)
// In the region of cancellation, peak difference over the largest magnitude:
//   fffi, x > 0.9: 1.4e-15 of max abs
//   gggi, x > 0.9: 4.3e-15 of max abs
//   f3ss, x > 0.9: 2.3e-15 of max abs
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_PAIR_THIRD_HPP
#define KOLVEX_SPECTRUM_PAIR_THIRD_HPP

#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

// The interference terms read no ln(1 - x) of their own.
inline constexpr unsigned pair_interference_needs =
    need_dlx | need_sp1x | need_tri | need_fctr_sqrt;
inline constexpr unsigned pair_third_needs = need_dlx | need_dl1x | need_sp1x | need_fctr_sqrt;

// The prologue every formula here shares: the point's quantities under the
// formulas' names, and the powers of x.
struct ThirdPrologue {
    double x, x2, x3, alme, dlx, dl1x, sp1x, fctr;
};

inline ThirdPrologue third_prologue(const Point &p, const double *param) {
    const double x2 = p.x * p.x;
    return {p.x, x2, x2 * p.x, slot(param, 6), p.dlx, p.dl1x, p.sp1x, p.fctr_sqrt};
}

inline double fffi(const Point &p, const double *param) {
    const auto [x, x2, x3, alme, dlx, dl1x, sp1x, fctr] = third_prologue(p, param);
    const double trix = p.trix, s12x = p.s12x;
    const double ffsns = alme * (
        4 * x2 * (3 - 2 * x) * (trix - 2 * s12x - dlx * sp1x)
        + (q(5, 3) + 4 * x - 26 * x2 + q(52, 3) * x3) * sp1x
        + (-9 * x2 + q(26, 3) * x3) * sq(dlx)
        + (-q(5, 3) - q(5, 3) * x - q(28, 3) * x2) * dlx
        + (-q(62, 9) + q(41, 3) * x - q(55, 3) * x2 + q(104, 9) * x3));
    return sq(slot(param, 7)) * ffsns * fctr;
}

inline double gggi(const Point &p, const double *param) {
    const auto [x, x2, x3, alme, dlx, dl1x, sp1x, fctr] = third_prologue(p, param);
    const double trix = p.trix, s12x = p.s12x;
    const double ggsns = alme * (
        4 * x2 * (1 - 2 * x) * (trix - 2 * s12x - dlx * sp1x)
        + (-q(1, 3) - 14 * x2 + q(52, 3) * x3) * sp1x
        + (-3 * x2 + q(26, 3) * x3) * sq(dlx)
        + (q(1, 3) + q(1, 3) * x - q(28, 3) * x2) * dlx
        + (q(10, 9) - q(1, 3) * x - q(37, 3) * x2 + q(104, 9) * x3));
    return sq(slot(param, 7)) * ggsns * fctr;
}

inline double f3ns(const Point &p, const double *param) {
    const auto [x, x2, x3, alme, dlx, dl1x, sp1x, fctr] = third_prologue(p, param);
    const double f3n = cube(alme) * q(1, 6) * (
        8 * x2 * (3 - 2 * x) * ns_logs(dlx, dl1x, sp1x)
        + (q(20, 3) + 16 * x - q(80, 3) * x2 + q(160, 9) * x3) * dl1x
        + (-q(5, 3) - 4 * x + q(32, 3) * x2 - q(160, 9) * x3) * dlx
        + (q(73, 54) + q(67, 9) * x + q(16, 9) * x2 - q(128, 27) * x3));
    return cube(slot(param, 7)) * f3n * fctr;
}

inline double g3ns(const Point &p, const double *param) {
    const auto [x, x2, x3, alme, dlx, dl1x, sp1x, fctr] = third_prologue(p, param);
    const double g3n = cube(alme) * q(1, 6) * (
        8 * x2 * (1 - 2 * x) * ns_logs(dlx, dl1x, sp1x)
        + (-q(4, 3) - q(272, 9) * x2 + q(160, 9) * x3) * dl1x
        + (q(1, 3) + q(128, 9) * x2 - q(160, 9) * x3) * dlx
        + (-q(29, 54) - q(7, 3) * x + q(16, 9) * x2 - q(128, 27) * x3));
    return cube(slot(param, 7)) * g3n * fctr;
}

// The combination 4 Li2(1 - x) + 4 ln x ln(1 - x) - ln^2 x that multiplies
// the ln x coefficient of the leading-order s bracket.
inline double s_logs(double dlx, double dl1x, double sp1x) {
    return 4 * sp1x + 4 * dlx * dl1x - sq(dlx);
}

inline double f3ss(const Point &p, const double *param) {
    const auto [x, x2, x3, alme, dlx, dl1x, sp1x, fctr] = third_prologue(p, param);
    const double f3s = cube(alme) * q(1, 6) * (
        (q(5, 3) + 4 * x + 4 * x2) * s_logs(dlx, dl1x, sp1x) - 4 * x2 * sq(dlx)
        + (q(8, 3) / x + q(68, 9) + 12 * x - q(56, 3) * x2 - q(32, 9) * x3) * dl1x
        + (-q(29, 9) - q(14, 3) * x + 16 * x2 + q(32, 9) * x3) * dlx
        + (-q(287, 27) - q(4, 9) / x - q(13, 9) * x + q(86, 9) * x2 + q(80, 27) * x3));
    return cube(slot(param, 7)) * f3s * fctr;
}

inline double g3ss(const Point &p, const double *param) {
    const auto [x, x2, x3, alme, dlx, dl1x, sp1x, fctr] = third_prologue(p, param);
    // The ln(1 - x) factor stops at x^2: the cubic term of the leading-order
    // bracket has no counterpart here.
    const double g3s = cube(alme) * q(1, 6) * (
        (q(4, 3) * x2 - q(1, 3)) * s_logs(dlx, dl1x, sp1x) - q(4, 3) * x2 * sq(dlx)
        + (-q(4, 9) - q(8, 9) / x + 4 * x + q(8, 9) * x2) * dl1x
        + (q(1, 9) - 2 * x - q(16, 9) * x2 + q(32, 9) * x3) * dlx
        + (q(31, 27) + q(4, 27) / x - q(35, 9) * x - q(10, 27) * x2 + q(80, 27) * x3));
    return cube(slot(param, 7)) * g3s * fctr;
}

// F and G of a term together: beyond the point they share only common
// subexpressions, which the compiler forms once.
struct fffi_term {
    static constexpr unsigned needs = pair_interference_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        fg[0] = fffi(p, param);
        fg[1] = gggi(p, param);
    }
};

struct f3ns_term {
    static constexpr unsigned needs = pair_third_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        fg[0] = f3ns(p, param);
        fg[1] = g3ns(p, param);
    }
};

struct f3ss_term {
    static constexpr unsigned needs = pair_third_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        fg[0] = f3ss(p, param);
        fg[1] = g3ss(p, param);
    }
};

}  // namespace kolvex::spectrum

#endif
