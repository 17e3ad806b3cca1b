// First-order radiative correction to the electron spectrum with the electron
// mass kept only in the threshold factor: the leading-logarithm parts ffl1 (F)
// and ggl1 (G), proportional to the large logarithm alme = param(6), and the
// complete corrections fff1 (F) and ggg1 (G).
//
// Closed formulas in ln(x), ln((1 - x) / x), ln(1 - x) and the dilogarithm
// spence(x), each bracket times param(7) * x^2 * fctr.  The alme terms of fff1
// and ggg1 are exactly ffl1 and ggl1.  The factor 1 / (3 * x^2) is formed as
// written, so below x ~ 1e-154 (x^2 subnormal) the result is infinite or NaN.
// With x0 = 0 the terms of ggg1 cancel below x = 0.01, and its relative error
// grows as x falls.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)     true polylogs
//   ffl1      2.3e-05 (0.00967)  3.7e-15 (0.009767)  3.7e-15 (0.009767)
//   ggl1      2.3e-05 (0.00967)  3.8e-15 (0.009767)  3.8e-15 (0.009767)
//   fff1      2.3e-05 (0.00967)  4.3e-15 (0.009767)  4.3e-15 (0.009767)
//   ggg1      2.3e-05 (0.00967)  1.6e-13 (0.01231)   1.6e-13 (0.01231)
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_FIRST_ORDER_HPP
#define KOLVEX_SPECTRUM_FIRST_ORDER_HPP

#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

inline constexpr unsigned first_order_leading_needs = need_dlq | need_fctr_massless;
inline constexpr unsigned first_order_needs =
    need_dlx | need_dl1x | need_dlq | need_spx | need_fctr_massless;

// The leading-logarithm bracket shared by F and G; dlq = ln((1 - x) / x).
inline double rxl(double dlq, double alme) {
    return (alme / 2) * (2 * dlq + q(3, 2));
}

// The bracket of the complete correction shared by F and G; alx = ln(x),
// dl1x = ln(1 - x), spx = spence(x).  pi^2/3 is twice the held pi^2/6.
inline double rx(const Point &p, double alme2) {
    const double x = p.x, alx = p.dlx, dl1x = p.dl1x;
    return 2 * p.spx - 2 * zeta2 - 2 + alme2 * (2 * p.dlq + q(3, 2))
           - (2 * alx - 1) * alx + (3 * alx - 1 - 1 / x) * dl1x;
}

inline double ffl1(const Point &p, const double *param, double rxl) {
    const double x = p.x;
    const double alme = slot(param, 6);
    const double flks = (6 - 4 * x) * rxl
        + ((1 - x) / (3 * sq(x))) * (alme / 2) * (5 + 17 * x - 34 * sq(x));
    return flks * slot(param, 7) * sq(x) * p.fctr_massless;
}

inline double ggl1(const Point &p, const double *param, double rxl) {
    const double x = p.x;
    const double alme = slot(param, 6);
    const double glks = (2 - 4 * x) * rxl
        - ((1 - x) / (3 * sq(x))) * (alme / 2) * (1 + x + 34 * sq(x));
    return glks * slot(param, 7) * sq(x) * p.fctr_massless;
}

inline double fff1(const Point &p, const double *param, double rx) {
    const double x = p.x, alx = p.dlx;
    const double alme2 = slot(param, 6) / 2;
    const double ffks = (6 - 4 * x) * rx + 6 * (1 - x) * alx
        + ((1 - x) / (3 * sq(x)))
              * ((5 + 17 * x - 34 * sq(x)) * (alme2 + alx) - 22 * x + 34 * sq(x));
    return ffks * slot(param, 7) * sq(x) * p.fctr_massless;
}

inline double ggg1(const Point &p, const double *param, double rx) {
    const double x = p.x, alx = p.dlx, dl1x = p.dl1x;
    const double alme2 = slot(param, 6) / 2;
    const double ggks = (2 - 4 * x) * rx + (2 - 6 * x) * alx
        - ((1 - x) / (3 * sq(x)))
              * ((1 + x + 34 * sq(x)) * (alme2 + alx) + 3 - 7 * x - 32 * sq(x)
                 + (4 * sq(1 - x) / x) * dl1x);
    return ggks * slot(param, 7) * sq(x) * p.fctr_massless;
}

inline double ffl1(const Point &p, const double *param) {
    return ffl1(p, param, rxl(p.dlq, slot(param, 6)));
}
inline double ggl1(const Point &p, const double *param) {
    return ggl1(p, param, rxl(p.dlq, slot(param, 6)));
}
inline double fff1(const Point &p, const double *param) {
    return fff1(p, param, rx(p, slot(param, 6) / 2));
}
inline double ggg1(const Point &p, const double *param) {
    return ggg1(p, param, rx(p, slot(param, 6) / 2));
}

struct ffl1_term {
    static constexpr unsigned needs = first_order_leading_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const double b = rxl(p.dlq, slot(param, 6));
        fg[0] = ffl1(p, param, b);
        fg[1] = ggl1(p, param, b);
    }
};

struct fff1_term {
    static constexpr unsigned needs = first_order_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const double b = rx(p, slot(param, 6) / 2);
        fg[0] = fff1(p, param, b);
        fg[1] = ggg1(p, param, b);
    }
};

}  // namespace kolvex::spectrum

#endif
