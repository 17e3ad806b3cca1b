// Third-order photonic leading logarithm of the spectrum, ffl3 (F) and ggl3
// (G): (L - 1)^3 / 6 (L = param(6)) times a bracket in ln(x), ln(1 - x) and
// the polylogarithms of the double 1 - x, times param(7)^3 and the threshold
// factor sqrt(1 - (x0/x)^2).
//
// Closed formulas; ln(x), ln(1 - x), spence, trilog and s12 are each evaluated
// once per point.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)    true polylogs
//   ffl3      1.2e-05 (0.00967)  9.4e-15 (0.04596)  3.7e-09 (0.5005)
//   ggl3      1.2e-05 (0.00967)  8.4e-15 (0.1126)   1.7e-10 (0.5909)
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_THIRD_ORDER_HPP
#define KOLVEX_SPECTRUM_THIRD_ORDER_HPP

#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

inline constexpr unsigned third_order_needs =
    need_dlx | need_dl1x | need_sp1x | need_tri | need_fctr_sqrt;

constexpr double zeta3x2 = 2 * zeta3;  // 2 zeta(3) of the held zeta(3)
constexpr double pi2_2 = 3 * zeta2;    // pi^2/2 as three times the held pi^2/6

// What the twins share beyond the point: psi.
inline double third_psi(const Point &p) {
    const double l0 = p.dlx, l1 = p.dl1x;
    return cube(l1) + 3 * p.trix - 2 * p.s12x - cube(l0) / 6 + 1.5 * sq(l0) * l1
           - 3 * l0 * sq(l1) - 3 * p.sp1x * l1 + zeta3x2 - pi2_2 * (l1 - l0);
}

inline double ffl3(const Point &p, const double *param, double psi) {
    const double x = p.x, l0 = p.dlx, l1 = p.dl1x, sp1x = p.sp1x;
    const double alme = slot(param, 6);
    const double x2 = sq(x), x3 = cube(x);
    const double ff3 = cube(alme - 1) * q(1, 6)
        * (8 * x2 * (3 - 2 * x) * psi
           + (10 + 24 * x - 48 * x2 + 32 * x3) * sq(l1)
           + (q(5, 12) + x - 8 * x2 + 16 * x3) * sq(l0)
           + (-5 - 12 * x + 48 * x2 - 64 * x3) * l0 * l1
           + (5 + 12 * x - 32 * x3) * sp1x
           + zeta2 * (-10 - 24 * x + 48 * x2 - 32 * x3)
           + (-q(13, 18) - 10.5 * x + q(64, 3) * x3) * l0
           + (q(11, 6) + 17 * x + 16 * x2 - q(64, 3) * x3) * l1
           + q(569, 216) + q(4, 3) * x - q(16, 3) * x2 + q(128, 27) * x3);
    return cube(slot(param, 7)) * ff3 * p.fctr_sqrt;
}

inline double ggl3(const Point &p, const double *param, double psi) {
    const double x = p.x, l0 = p.dlx, l1 = p.dl1x, sp1x = p.sp1x;
    const double alme = slot(param, 6);
    const double x2 = sq(x), x3 = cube(x);
    const double gg3 = cube(alme - 1) * q(1, 6)
        * (8 * x2 * (1 - 2 * x) * psi
           + (-2 - 48 * x2 + 32 * x3) * sq(l1)
           + (-q(1, 12) - 8 * x2 + 16 * x3) * sq(l0)
           + (1 + 48 * x2 - 64 * x3) * l0 * l1
           + (-1 - 32 * x3) * sp1x
           + zeta2 * (2 + 48 * x2 - 32 * x3)
           + (q(5, 18) + 2.5 * x + q(64, 3) * x3) * l0
           + (-q(7, 6) - 7 * x + 16 * x2 - q(64, 3) * x3) * l1
           - q(133, 216) - q(13, 6) * x - q(16, 3) * x2 + q(128, 27) * x3);
    return cube(slot(param, 7)) * gg3 * p.fctr_sqrt;
}

inline double ffl3(const Point &p, const double *param) { return ffl3(p, param, third_psi(p)); }
inline double ggl3(const Point &p, const double *param) { return ggl3(p, param, third_psi(p)); }

struct ffl3_term {
    static constexpr unsigned needs = third_order_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const double psi = third_psi(p);
        fg[0] = ffl3(p, param, psi);
        fg[1] = ggl3(p, param, psi);
    }
};

}  // namespace kolvex::spectrum

#endif
