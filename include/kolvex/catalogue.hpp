// The catalogue of the 41 functions as a constexpr table, built from
// kolvex/catalogue.def: what each function takes, computes and reads, and its
// native entry point.  Header-only; C++17.
#ifndef KOLVEX_CATALOGUE_HPP
#define KOLVEX_CATALOGUE_HPP

#include <array>
#include <cstddef>
#include <string_view>

#include "kolvex/kolvex.h"

namespace kolvex::catalogue {

// The arguments a function takes, in positional order.
enum class Args : unsigned char { x, x_param, x_aldp_param };

// One argument; `none` pads a conversion order of fewer than three.
enum class Arg : unsigned char { none, x, aldp, param };
using Conversion = std::array<Arg, 3>;

// The families, one per KOLVEX_FAMILY row.
#define KOLVEX_FUNCTION(...)
#define KOLVEX_FAMILY(name, title) name,
enum class Family : unsigned char {
#include "kolvex/catalogue.def"
};
#undef KOLVEX_FAMILY
#undef KOLVEX_FUNCTION

using Native1 = double (*)(const double *x);
using Native2 = double (*)(const double *x, const double *param);
using Native3 = double (*)(const double *x, const double *aldp, const double *param);

// A native entry point; which member is set follows from `args`.
struct Native {
    constexpr Native(Native1 f) : one(f) {}
    constexpr Native(Native2 f) : two(f) {}
    constexpr Native(Native3 f) : three(f) {}
    union {
        Native1 one;
        Native2 two;
        Native3 three;
    };
};

struct Function {
    std::string_view name;
    std::string_view twin;     // empty for the polylogarithms
    Args args;
    Conversion conversion;
    Family family;
    int order;                 // power of the coupling factor the term starts at
    int log_power;             // highest power of L; -1: every power
    unsigned slots;            // bit k set: reads param(k), k counted from 1
    std::string_view meaning;
    Native native;

    constexpr std::size_t nargs() const {
        return args == Args::x ? 1 : args == Args::x_param ? 2 : 3;
    }
    constexpr bool reads(int slot) const { return (slots >> slot) & 1u; }
    constexpr bool is_spectrum() const { return family != Family::polylog; }
    constexpr bool is_f() const { return is_spectrum() && name[0] == 'f'; }
};

namespace detail {

// "5,6,7,8" as a bit mask.
constexpr unsigned slot_mask(std::string_view s) {
    unsigned mask = 0, k = 0;
    for (char c : s) {
        if (c == ',') {
            mask |= 1u << k;
            k = 0;
        } else {
            k = 10 * k + static_cast<unsigned>(c - '0');
        }
    }
    return s.empty() ? 0 : mask | 1u << k;
}

constexpr std::string_view twin_name(std::string_view t) {
    return t == "none" ? std::string_view{} : t;
}

// The arguments an entry point of kolvex/kolvex.h takes, by its signature.
constexpr Args args_of(Native1) { return Args::x; }
constexpr Args args_of(Native2) { return Args::x_param; }
constexpr Args args_of(Native3) { return Args::x_aldp_param; }

}  // namespace detail

#define KOLVEX_CONVERSION_(a, b, c) Conversion{Arg::a, Arg::b, Arg::c}
#define KOLVEX_FUNCTION(name, twin, args, conv, family, order, log_power, slots, meaning) \
    Function{#name, detail::twin_name(#twin), Args::args, KOLVEX_CONVERSION_ conv,        \
             Family::family, order, log_power, detail::slot_mask(slots), meaning, name##_},

inline constexpr Function functions[] = {
#include "kolvex/catalogue.def"
};

#undef KOLVEX_FUNCTION
#undef KOLVEX_CONVERSION_

// Every row's entry point, as kolvex/kolvex.h declares it, takes the row's
// arguments.
#define KOLVEX_FUNCTION(name, twin, args, ...)                  \
    static_assert(detail::args_of(name##_) == Args::args,        \
                  #name "_ in kolvex/kolvex.h takes other arguments than the catalogue says");
#include "kolvex/catalogue.def"
#undef KOLVEX_FUNCTION

inline constexpr std::size_t size = sizeof functions / sizeof functions[0];

// The index of a function by name; size if there is none.
constexpr std::size_t find(std::string_view name) {
    for (std::size_t i = 0; i < size; ++i)
        if (functions[i].name == name) return i;
    return size;
}

static_assert([] {
    for (std::size_t i = 0; i < size; ++i) {
        const Function &f = functions[i];
        if (!f.is_spectrum()) continue;
        // Twins are neighbours, F first, and name each other.
        const std::size_t t = find(f.twin);
        if (t != (i % 2 == 0 ? i + 1 : i - 1) || functions[t].twin != f.name) return false;
        if (f.is_f() != (i % 2 == 0)) return false;
    }
    return true;
}(), "spectrum rows come in twin pairs, F first");

// What the catalogue says of a term (an F/G pair), named by its F function.
enum class Group : unsigned char { none, born, first_order };
enum class Nan : unsigned char { kept, negated };

struct TermFacts {
    std::string_view name;
    bool divergent_at_zero;  // F or G grows like 1/x as x -> 0
    Group group;             // terms of one group are never added together
    Nan g_nan;               // how G returns a NaN x
    bool x0_guard_only;      // x0 read by the range guard alone
};

#define KOLVEX_FUNCTION(...)
#define KOLVEX_TERM(name, divergent, group, g_nan, guard) \
    TermFacts{#name, divergent != 0, Group::group, Nan::g_nan, guard != 0},
inline constexpr TermFacts terms[] = {
#include "kolvex/catalogue.def"
};
#undef KOLVEX_TERM
#undef KOLVEX_FUNCTION

inline constexpr std::size_t n_terms = sizeof terms / sizeof terms[0];

// The facts of the term whose F function is f_name; the term rows follow the
// pairs, so the k-th row is the k-th pair's.
constexpr const TermFacts &term_facts(std::string_view f_name) {
    std::size_t k = 0;
    while (k + 1 < n_terms && terms[k].name != f_name) ++k;
    return terms[k];
}

static_assert([] {
    if (2 * n_terms != [] {
            std::size_t pairs = 0;
            for (const Function &f : functions) pairs += f.is_spectrum();
            return pairs;
        }())
        return false;
    for (std::size_t k = 0; k < n_terms; ++k)
        if (functions[2 * k].name != terms[k].name) return false;
    return true;
}(), "one term row per F/G pair, in the order of the pairs");

// The presets: named sets of terms, their F names separated by spaces.
struct Preset {
    std::string_view name;
    std::string_view terms;
};

#define KOLVEX_FUNCTION(...)
#define KOLVEX_TERM(...)
#define KOLVEX_PRESET(id, name, terms) Preset{name, terms},
inline constexpr Preset presets[] = {
#include "kolvex/catalogue.def"
};
#undef KOLVEX_PRESET
#undef KOLVEX_TERM
#undef KOLVEX_FUNCTION

inline constexpr std::size_t n_presets = sizeof presets / sizeof presets[0];

}  // namespace kolvex::catalogue

#endif
