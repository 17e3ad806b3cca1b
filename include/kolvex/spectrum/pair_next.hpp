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
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)     true polylogs
//   fns1      1.2e-05 (0.00967)  1.7e-15 (0.009767)  1.7e-15 (0.009767)
//   gns1      1.2e-05 (0.00967)  3.6e-15 (0.01231)   3.6e-15 (0.01231)
//   ffs1      1.2e-05 (0.00967)  6.2e-14 (0.8918)    6.0e-14 (0.8918)
//   ggs1      1.2e-05 (0.00967)  1.3e-14 (0.8971)    1.3e-14 (0.8971)
// In the region of cancellation, peak difference over the largest magnitude:
//   ffs1, x > 0.9: 7.6e-17 of max abs
//   ggs1, x > 0.9: 2.4e-17 of max abs
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_PAIR_NEXT_HPP
#define KOLVEX_SPECTRUM_PAIR_NEXT_HPP

#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

inline constexpr unsigned pair_next_needs = need_dlx | need_dl1x | need_sp1x | need_fctr_sqrt;

// 2/3 and 1/3 of the held pi^2/6.
constexpr double zeta2_2_3 = q(2, 3) * zeta2;
constexpr double zeta2_1_3 = q(1, 3) * zeta2;

// The prologue every formula here shares: the point's quantities under the
// formulas' names.
struct NextPrologue {
    double x, alme, dlx, dl1x, sp1x, fctr;
};

inline NextPrologue next_prologue(const Point &p, const double *param) {
    return {p.x, slot(param, 6), p.dlx, p.dl1x, p.sp1x, p.fctr_sqrt};
}

inline double fns1(const Point &p, const double *param) {
    const auto [x, alme, dlx, dl1x, sp1x, fctr] = next_prologue(p, param);
    const double fnsnl = alme
        * (2 * sq(x) * (3 - 2 * x)
               * (-2 * sp1x - q(2, 3) * dlx * dl1x + q(2, 3) * sq(dl1x) - sq(dlx)
                  - zeta2_2_3)
           + (q(10, 9) - q(4, 3) * x - q(46, 3) * sq(x) + 12 * cube(x)) * dl1x
           + (q(5, 9) + q(4, 3) * x + 8 * sq(x) - q(76, 9) * cube(x)) * dlx
           + (-q(11, 6) - q(19, 3) * x + q(100, 9) * sq(x) - q(64, 9) * cube(x)));
    return sq(slot(param, 7)) * fnsnl * fctr;
}

inline double gns1(const Point &p, const double *param) {
    const auto [x, alme, dlx, dl1x, sp1x, fctr] = next_prologue(p, param);
    const double gnsnl = alme
        * (4 * sq(x) * (1 - 2 * x)
               * (-sp1x - q(1, 3) * dlx * dl1x + q(1, 3) * sq(dl1x) - 0.5 * sq(dlx)
                  - zeta2_1_3)
           + (q(22, 9) - q(8, 9) / x - 4 * x - 6 * sq(x) + 12 * cube(x)) * dl1x
           + (-q(1, 9) + q(8, 9) * sq(x) - q(76, 9) * cube(x)) * dlx
           + (-q(7, 18) + q(5, 3) * x + q(86, 9) * sq(x) - q(20, 3) * cube(x)));
    return sq(slot(param, 7)) * gnsnl * fctr;
}

inline double ffs1(const Point &p, const double *param) {
    const auto [x, alme, dlx, dl1x, sp1x, fctr] = next_prologue(p, param);
    const double ffsnl = alme
        * ((q(5, 3) + 4 * x + 4 * sq(x)) * (dlx * dl1x + sp1x)
               + (2.5 + 6 * x + 4 * sq(x)) * sq(dlx)
           + (q(2, 3) / x + q(17, 9) + 3 * x - q(14, 3) * sq(x) - q(8, 9) * cube(x)) * dl1x
           + (q(4, 3) / x + q(8, 9) - q(5, 6) * x - q(19, 3) * sq(x)) * dlx
           + (-q(67, 9) - q(1, 3) / x + q(43, 18) * x + q(77, 18) * sq(x)
              + q(10, 9) * cube(x)));
    return sq(slot(param, 7)) * ffsnl * fctr;
}

inline double ggs1(const Point &p, const double *param) {
    const auto [x, alme, dlx, dl1x, sp1x, fctr] = next_prologue(p, param);
    const double ggsnl = alme
        * ((q(4, 3) * sq(x) - q(1, 3)) * (dlx * dl1x + sp1x)
               + (q(4, 3) * sq(x) - 0.5) * sq(dlx)
           + (-q(1, 9) - q(2, 9) / x + x + q(2, 9) * sq(x) - q(8, 9) * cube(x)) * dl1x
           + (q(5, 9) - q(4, 9) / x + 2.5 * x + q(5, 9) * sq(x)) * dlx
           + (q(4, 3) + q(1, 3) / x - q(7, 18) * x - q(43, 18) * sq(x) + q(10, 9) * cube(x)));
    return sq(slot(param, 7)) * ggsnl * fctr;
}

// F and G of a term together: beyond the point they share only common
// subexpressions, which the compiler forms once.
struct fns1_term {
    static constexpr unsigned needs = pair_next_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        fg[0] = fns1(p, param);
        fg[1] = gns1(p, param);
    }
};

struct ffs1_term {
    static constexpr unsigned needs = pair_next_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        fg[0] = ffs1(p, param);
        fg[1] = ggs1(p, param);
    }
};

}  // namespace kolvex::spectrum

#endif
