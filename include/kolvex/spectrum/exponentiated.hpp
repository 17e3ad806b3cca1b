// Exponentiated higher orders of the spectrum, fahe (F) and gahe (G): the Born
// value fff0 or ggg0 times the remainder of exp(arg), arg = 2 a (L - 2) ln(1 - x)
// (a = param(7), L = param(6)), once the terms of first order in a, the L^2 and
// L parts of the second-order term and the L^3 part of the third-order term are
// taken off.  What remains starts at order a^2.
//
// The remainder is formed as exp(arg) - 1 - arg less the power terms, so for
// small |arg| (small x) it is the difference of nearly equal values, and its
// relative error grows as x falls.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// peak relative difference from the same formula in 40 digits (at x), at the
// physical parameters; true polylogs: with the exact polylogarithms instead.
//
//   function  x0 < x < 1.01 x0   rest of (x0, 1)  true polylogs
//   fahe      5.4e-08 (0.00967)  3.9e-10 (0.104)  3.9e-10 (0.104)
//   gahe      5.4e-08 (0.00967)  3.9e-10 (0.104)  3.9e-10 (0.104)
// In the region of cancellation, peak difference over the largest magnitude:
//   fahe, x < 0.1: 3.6e-17 of max abs
//   gahe, x < 0.1: 1.0e-17 of max abs
// (end of the accuracy table)
#ifndef KOLVEX_SPECTRUM_EXPONENTIATED_HPP
#define KOLVEX_SPECTRUM_EXPONENTIATED_HPP

#include "kolvex/spectrum/born.hpp"
#include "kolvex/spectrum/common.hpp"

namespace kolvex::spectrum {

inline constexpr unsigned exponentiated_needs = need_dl1x;

// exp(arg) less the subtracted terms of its power series; dl1x = ln(1 - x).
inline double exp_remainder(double dl1x, const double *param) {
    const double alme = slot(param, 6);
    const double arg = dl1x * ((alme - 2) * (2 * slot(param, 7)));
    const double e = (std::exp(arg) - 1) - arg;
    const double v = dl1x * (2 * slot(param, 7));
    return e - (sq(v) * 0.5) * (sq(alme) - 4 * alme) - (cube(v) / 6) * cube(alme);
}

// The Born factor is the Born formula, so it is the value of fff0 and ggg0
// bit for bit.
inline double fahe(const Point &p, const double *param) {
    return exp_remainder(p.dl1x, param) * fff0(p.x, param);
}

inline double gahe(const Point &p, const double *param) {
    return exp_remainder(p.dl1x, param) * ggg0(p.x, param);
}

struct fahe_term {
    static constexpr unsigned needs = exponentiated_needs;
    static void pair(const Point &p, const double *param, double, double *fg) {
        const double e = exp_remainder(p.dl1x, param);
        fg[0] = e * fff0(p.x, param);
        fg[1] = e * ggg0(p.x, param);
    }
};

}  // namespace kolvex::spectrum

#endif
