// What every spectrum function shares: slot access, the range guard, the two
// threshold factors and the native entry point around a formula.
#ifndef KOLVEX_SPECTRUM_COMMON_H
#define KOLVEX_SPECTRUM_COMMON_H

#include <cmath>

#include "kolvex/kolvex.h"

namespace kolvex::spectrum {

// param(k), counted from 1 as the formulas count the slots.
constexpr double slot(const double *param, int k) { return param[k - 1]; }

constexpr double sq(double v) { return v * v; }
constexpr double cube(double v) { return v * v * v; }

// The range guard: outside (param(8), 1) a spectrum function is +0.0.  Plain
// ordered comparisons, so a NaN x or param(8) passes and reaches the formula.
constexpr bool outside_range(double x, const double *param) {
    return x <= slot(param, 8) || x >= 1.0;
}

// Threshold factor of the first-order corrections without mass terms:
// (1 - (x0/x)^2) * (1 + aem2)^4, the quotient formed first and then squared.
inline double fctr_massless(double x, const double *param) {
    const double r = slot(param, 8) / x;
    return (1.0 - r * r) * sq(sq(1.0 + slot(param, 5)));
}

// Threshold factor of the higher-order and pair corrections: sqrt(1 - (x0/x)^2).
inline double fctr_sqrt(double x, const double *param) {
    const double r = slot(param, 8) / x;
    return std::sqrt(1.0 - r * r);
}

using Formula = double (*)(double x, const double *param);
using FormulaAldp = double (*)(double x, double aldp, const double *param);

inline double guarded(const double *x, const double *param, Formula f) {
    return outside_range(*x, param) ? 0.0 : f(*x, param);
}

inline double guarded(const double *x, const double *aldp, const double *param,
                      FormulaAldp f) {
    return outside_range(*x, param) ? 0.0 : f(*x, *aldp, param);
}

}  // namespace kolvex::spectrum

// The native entry point `name_` of the formula `name` of this unit.
#define KOLVEX_SPECTRUM_ENTRY(name)                                          \
    extern "C" KOLVEX_API double name##_(const double *x,                    \
                                         const double *param) {              \
        return kolvex::spectrum::guarded(x, param, name);                    \
    }

#define KOLVEX_SPECTRUM_ENTRY_ALDP(name)                                     \
    extern "C" KOLVEX_API double name##_(const double *x, const double *aldp, \
                                         const double *param) {              \
        return kolvex::spectrum::guarded(x, aldp, param, name);              \
    }

#endif
