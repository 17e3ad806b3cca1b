// Leading-logarithm terms of the second-order pair corrections, proportional
// to param(7)^2 * alme^2: the ns family (fns0, gns0) and the s family (ffs0,
// ggs0), F and G each, times the threshold factor sqrt(1 - (x0/x)^2).
//
// Closed formulas in ln(x) (and ln(1 - x) in the ns family); no polylogarithm.
// Near x = 1 the s brackets vanish as differences of terms of order one, so
// there the result is accurate relative to those terms, not to itself.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)     true polylogs
//   fns0      1.2e-05 (0.00967)  2.0e-15 (0.009767)  2.0e-15 (0.009767)
//   gns0      1.2e-05 (0.00967)  2.1e-15 (0.009767)  2.1e-15 (0.009767)
//   ffs0      1.2e-05 (0.00967)  1.5e-13 (0.8911)    1.5e-13 (0.8911)
//   ggs0      1.2e-05 (0.00967)  2.4e-14 (0.8806)    2.4e-14 (0.8806)
// In the region of cancellation, peak difference over the largest magnitude:
//   ffs0, x > 0.9: 4.3e-17 of max abs
//   ggs0, x > 0.9: 1.8e-17 of max abs
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_PAIR_LEADING_HPP
#define KOLVEX_SPECTRUM_PAIR_LEADING_HPP

#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

inline constexpr unsigned pair_ns_leading_needs = need_dlx | need_dl1x | need_fctr_sqrt;
inline constexpr unsigned pair_s_leading_needs = need_dlx | need_fctr_sqrt;

inline double fns0(const Point &p, const double *param) {
    const double x = p.x, dlx = p.dlx, dl1x = p.dl1x, fctr = p.fctr_sqrt;
    const double alme = slot(param, 6);
    const double fnsll = (sq(alme) * q(1, 3))
        * (q(5, 6) + 2 * x - 4 * sq(x) + q(8, 3) * cube(x)
           + 2 * sq(x) * (3 - 2 * x) * (dl1x - dlx));
    return sq(slot(param, 7)) * fnsll * fctr;
}

inline double gns0(const Point &p, const double *param) {
    const double x = p.x, dlx = p.dlx, dl1x = p.dl1x, fctr = p.fctr_sqrt;
    const double alme = slot(param, 6);
    const double gnsll = (sq(alme) * q(1, 3))
        * (-q(1, 6) - 4 * sq(x) + q(8, 3) * cube(x)
           + 2 * sq(x) * (1 - 2 * x) * (dl1x - dlx));
    return sq(slot(param, 7)) * gnsll * fctr;
}

inline double ffs0(const Point &p, const double *param) {
    const double x = p.x, dlx = p.dlx, fctr = p.fctr_sqrt;
    const double alme = slot(param, 6);
    const double fsll = (sq(alme) / 2)
        * (q(2, 3) / x + q(17, 9) + 3 * x - q(14, 3) * sq(x) - q(8, 9) * cube(x)
           + (q(5, 3) + 4 * x + 4 * sq(x)) * dlx);
    return sq(slot(param, 7)) * fsll * fctr;
}

inline double ggs0(const Point &p, const double *param) {
    const double x = p.x, dlx = p.dlx, fctr = p.fctr_sqrt;
    const double alme = slot(param, 6);
    const double gsll = (sq(alme) / 2)
        * (-q(1, 9) - q(2, 9) / x + x + q(2, 9) * sq(x) - q(8, 9) * cube(x)
           + (q(4, 3) * sq(x) - q(1, 3)) * dlx);
    return sq(slot(param, 7)) * gsll * fctr;
}

// F and G of a term together: beyond the point they share only common
// subexpressions, which the compiler forms once.
struct fns0_term {
    static constexpr unsigned needs = pair_ns_leading_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        fg[0] = fns0(p, param);
        fg[1] = gns0(p, param);
    }
};

struct ffs0_term {
    static constexpr unsigned needs = pair_s_leading_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        fg[0] = ffs0(p, param);
        fg[1] = ggs0(p, param);
    }
};

}  // namespace kolvex::spectrum

#endif
