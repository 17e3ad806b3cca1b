// kolvex for C++ programs: the native entry points of kolvex/kolvex.h as
// overloads in namespace kolvex that take their arguments by value, one per
// row of the catalogue kolvex/catalogue.def, and the parameter vector as a
// struct with named slots.  Every value comes from the entry point of the
// same name; nothing is computed here.
//
// Needs C++17 (the CMake target kolvex::kolvex asks it of its consumers).
// C++20 adds designated initializers, which name the slots an initializer sets:
//
//   const kolvex::Params p{.rhom = 0.75, .chim = 1, .deltam = 0.75,
//                          .alme = 10, .coupling = 0.00116};  // C++20
//   double f = kolvex::fff1(0.5, p);
//
// In C++17 set the members one by one (every member starts at zero):
//
//   kolvex::Params p;
//   p.rhom = 0.75; p.chim = 1; p.deltam = 0.75; p.alme = 10; p.coupling = 0.00116;
#ifndef KOLVEX_KOLVEX_HPP
#define KOLVEX_KOLVEX_HPP

#include <cstddef>
#include <type_traits>

#include "kolvex/kolvex.h"

namespace kolvex {

// The parameter vector: 11 consecutive doubles, the first 8 named as the
// formulas name them.  Every member starts at zero, so an initializer names
// only the slots it sets.
struct Params {
    double rhom = 0.0;      // Michel parameter rho
    double etam = 0.0;      // Michel parameter eta
    double chim = 0.0;      // Michel parameter xi
    double deltam = 0.0;    // Michel parameter delta
    double aem2 = 0.0;      // (m_e/m_mu)^2
    double alme = 0.0;      // the large logarithm L
    double coupling = 0.0;  // the coupling factor; a term of order n carries its n-th power
    double x0 = 0.0;        // the lower end of the x range
    double unused9 = 0.0;   // slots 9 to 11 are read by no function
    double unused10 = 0.0;
    double unused11 = 0.0;
};

// The entry points read a Params as the array of 11 doubles it starts.
static_assert(std::is_standard_layout_v<Params>);
static_assert(std::is_aggregate_v<Params>);
static_assert(std::is_trivially_copyable_v<Params>);
static_assert(sizeof(Params) == 11 * sizeof(double));
static_assert(offsetof(Params, rhom) == 0 * sizeof(double));
static_assert(offsetof(Params, etam) == 1 * sizeof(double));
static_assert(offsetof(Params, chim) == 2 * sizeof(double));
static_assert(offsetof(Params, deltam) == 3 * sizeof(double));
static_assert(offsetof(Params, aem2) == 4 * sizeof(double));
static_assert(offsetof(Params, alme) == 5 * sizeof(double));
static_assert(offsetof(Params, coupling) == 6 * sizeof(double));
static_assert(offsetof(Params, x0) == 7 * sizeof(double));
static_assert(offsetof(Params, unused9) == 8 * sizeof(double));
static_assert(offsetof(Params, unused10) == 9 * sizeof(double));
static_assert(offsetof(Params, unused11) == 10 * sizeof(double));

namespace detail {
inline const double *slots(const Params &param) noexcept { return &param.rhom; }
}  // namespace detail

// One overload per row of the catalogue, of the row's arguments:
//   double name(double x)                                   the polylogarithms
//   double name(double x, const Params &param)
//   double name(double x, double aldp, const Params &param)  the soft-pair terms
#define KOLVEX_OVERLOAD_x(name) \
    inline double name(double x) noexcept { return ::name##_(&x); }
#define KOLVEX_OVERLOAD_x_param(name)                              \
    inline double name(double x, const Params &param) noexcept {   \
        return ::name##_(&x, detail::slots(param));                \
    }
#define KOLVEX_OVERLOAD_x_aldp_param(name)                                      \
    inline double name(double x, double aldp, const Params &param) noexcept {   \
        return ::name##_(&x, &aldp, detail::slots(param));                      \
    }
#define KOLVEX_FUNCTION(name, twin, args, ...) KOLVEX_OVERLOAD_##args(name)
#include "kolvex/catalogue.def"
#undef KOLVEX_FUNCTION
#undef KOLVEX_OVERLOAD_x
#undef KOLVEX_OVERLOAD_x_param
#undef KOLVEX_OVERLOAD_x_aldp_param

}  // namespace kolvex

#endif  // KOLVEX_KOLVEX_HPP
