// The native entry points around the formulas of a spectrum unit: the range
// guard, then the quantities of the point the formula reads.
#ifndef KOLVEX_SPECTRUM_ENTRY_HPP
#define KOLVEX_SPECTRUM_ENTRY_HPP

#include "kolvex/catalogue.hpp"
#include "kolvex/kolvex.h"
#include "kolvex/spectrum/common.hpp"

// The two native entry points f_ and g_ of the term that the struct f_term of
// the unit describes (common.hpp): each reads the quantities f_term::needs of
// the point, and a NaN x comes out of g_ negated where the catalogue's term
// row says so.
#define KOLVEX_SPECTRUM_G_NEGATES_NAN_(f) \
    (kolvex::catalogue::term_facts(#f).g_nan == kolvex::catalogue::Nan::negated)
#define KOLVEX_SPECTRUM_TERM(f, g)                                           \
    KOLVEX_SPECTRUM_ENTRY_(f, f##_term::needs, false)                        \
    KOLVEX_SPECTRUM_ENTRY_(g, f##_term::needs, KOLVEX_SPECTRUM_G_NEGATES_NAN_(f))

// The same for a term whose functions take aldp.
#define KOLVEX_SPECTRUM_TERM_ALDP(f, g)                                      \
    KOLVEX_SPECTRUM_ENTRY_ALDP_(f, f##_term::needs, false)                   \
    KOLVEX_SPECTRUM_ENTRY_ALDP_(g, f##_term::needs, KOLVEX_SPECTRUM_G_NEGATES_NAN_(f))

// The native entry point `name_` of the formula `name`, which reads the
// quantities `needs` of the point; `negated` says how a NaN x comes out
// (nan_x).
#define KOLVEX_SPECTRUM_ENTRY_(name, needs, negated)                         \
    extern "C" KOLVEX_API double name##_(const double *x,                    \
                                         const double *param) {              \
        using namespace kolvex::spectrum;                                    \
        if (!inside_range(*x, param)) {                                      \
            if (outside_range(*x, param)) return 0.0;                        \
            if (std::isnan(*x)) return nan_x(*x, negated);                   \
        }                                                                    \
        return name(point(*x, param, needs), param);                         \
    }

#define KOLVEX_SPECTRUM_ENTRY_ALDP_(name, needs, negated)                    \
    extern "C" KOLVEX_API double name##_(const double *x, const double *aldp, \
                                         const double *param) {              \
        using namespace kolvex::spectrum;                                    \
        if (!inside_range(*x, param)) {                                      \
            if (outside_range(*x, param)) return 0.0;                        \
            if (std::isnan(*x)) return nan_x(*x, negated);                   \
        }                                                                    \
        return name(point(*x, param, needs), *aldp, param);                  \
    }

#endif
