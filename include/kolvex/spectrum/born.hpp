// Born spectrum of polarized muon decay in terms of the Michel parameters:
// F and G, massless (fff0, ggg0) and with the electron-mass terms (ffm0, ggm0).
//
// Closed formulas; every value is a handful of correctly rounded operations
// (two square roots in the massive forms), so the result carries a few units
// in the last place at most, apart from the cancellation in (1 - x) + ... where
// the bracket vanishes.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)     true polylogs
//   fff0      3.3e-16 (0.00967)  4.2e-16 (0.9999)    4.2e-16 (0.9999)
//   ggg0      4.4e-16 (0.00967)  3.3e-15 (0.4735)    3.3e-15 (0.4735)
//   ffm0      6.1e-06 (0.00967)  1.8e-15 (0.009767)  1.8e-15 (0.009767)
//   ggm0      1.2e-05 (0.00967)  6.1e-15 (0.4735)    6.1e-15 (0.4735)
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_BORN_HPP
#define KOLVEX_SPECTRUM_BORN_HPP

#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

inline constexpr unsigned born_needs = 0;

inline double fff0(double x, const double *param) {
    const double rhom = slot(param, 1);
    const double fis = x * (1 - x) + q(2, 9) * rhom * (4 * x * x - 3 * x);
    const double wac = 6 * x;
    return fis * wac;
}

inline double ggg0(double x, const double *param) {
    const double chim = slot(param, 3);
    const double deltam = slot(param, 4);
    const double fas = q(1, 3) * chim * x * ((1 - x) + q(2, 3) * deltam * (4 * x - 3));
    const double wac = 6 * x;
    return -(fas * wac);
}

inline double fff0(const Point &p, const double *param) { return fff0(p.x, param); }
inline double ggg0(const Point &p, const double *param) { return ggg0(p.x, param); }

// What the massive twins share: the momentum sqrt(x^2 - x0^2) and (1 + aem2)^4.
struct BornMass {
    double pe, aem4;
};

inline BornMass born_mass(double x, const double *param) {
    const double x0 = slot(param, 8);
    return {std::sqrt(x * x - x0 * x0), sq(sq(1 + slot(param, 5)))};
}

inline double ffm0(double x, const double *param, const BornMass &m) {
    const double rhom = slot(param, 1);
    const double etam = slot(param, 2);
    const double x0 = slot(param, 8);
    const double fis = x * (1 - x) + q(2, 9) * rhom * (4 * x * x - 3 * x - x0 * x0)
                       + etam * x0 * (1 - x);
    const double wac = 6 * m.aem4 * m.pe;
    return fis * wac;
}

inline double ggm0(double x, const double *param, const BornMass &m) {
    const double chim = slot(param, 3);
    const double deltam = slot(param, 4);
    const double x0 = slot(param, 8);
    const double fas = q(1, 3) * chim * m.pe
        * ((1 - x) + q(2, 3) * deltam * ((4 * x - 3) + std::sqrt(1 - x0 * x0) - 1));
    const double wac = 6 * m.aem4 * m.pe;
    return -(fas * wac);
}

inline double ffm0(const Point &p, const double *param) {
    return ffm0(p.x, param, born_mass(p.x, param));
}
inline double ggm0(const Point &p, const double *param) {
    return ggm0(p.x, param, born_mass(p.x, param));
}

struct fff0_term {
    static constexpr unsigned needs = born_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        fg[0] = fff0(p.x, param);
        fg[1] = ggg0(p.x, param);
    }
};

struct ffm0_term {
    static constexpr unsigned needs = born_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const BornMass m = born_mass(p.x, param);
        fg[0] = ffm0(p.x, param, m);
        fg[1] = ggm0(p.x, param, m);
    }
};

}  // namespace kolvex::spectrum

#endif
