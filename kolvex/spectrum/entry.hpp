// The native entry point around a formula of a spectrum unit: the range
// guard, then the quantities of the point the formula reads.
#ifndef KOLVEX_SPECTRUM_ENTRY_HPP
#define KOLVEX_SPECTRUM_ENTRY_HPP

#include "kolvex/kolvex.h"
#include "kolvex/spectrum/common.hpp"

// The native entry point `name_` of the formula `name`, which reads the
// quantities `needs` of the point; `negated` says how a NaN x comes out
// (nan_x).
#define KOLVEX_SPECTRUM_ENTRY_NAN(name, needs, negated)                      \
    extern "C" KOLVEX_API double name##_(const double *x,                    \
                                         const double *param) {              \
        using namespace kolvex::spectrum;                                    \
        if (!inside_range(*x, param)) {                                      \
            if (outside_range(*x, param)) return 0.0;                        \
            if (std::isnan(*x)) return nan_x(*x, negated);                   \
        }                                                                    \
        return name(point(*x, param, needs), param);                         \
    }

#define KOLVEX_SPECTRUM_ENTRY(name, needs) KOLVEX_SPECTRUM_ENTRY_NAN(name, needs, false)

#define KOLVEX_SPECTRUM_ENTRY_ALDP(name, needs)                              \
    extern "C" KOLVEX_API double name##_(const double *x, const double *aldp, \
                                         const double *param) {              \
        using namespace kolvex::spectrum;                                    \
        if (!inside_range(*x, param)) {                                      \
            if (outside_range(*x, param)) return 0.0;                        \
            if (std::isnan(*x)) return nan_x(*x, false);                     \
        }                                                                    \
        return name(point(*x, param, needs), *aldp, param);                  \
    }

#endif
