// kolvex for C++ programs: the 41 native entry points of kolvex/kolvex.h as
// overloads in namespace kolvex that take their arguments by value, and the
// parameter vector as a struct with named slots.  Every value comes from the
// entry point of the same name; nothing is computed here.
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

// Born spectrum
inline double fff0(double x, const Params &param) noexcept { return ::fff0_(&x, detail::slots(param)); }
inline double ggg0(double x, const Params &param) noexcept { return ::ggg0_(&x, detail::slots(param)); }
inline double ffm0(double x, const Params &param) noexcept { return ::ffm0_(&x, detail::slots(param)); }
inline double ggm0(double x, const Params &param) noexcept { return ::ggm0_(&x, detail::slots(param)); }

// First-order corrections without mass terms
inline double ffl1(double x, const Params &param) noexcept { return ::ffl1_(&x, detail::slots(param)); }
inline double ggl1(double x, const Params &param) noexcept { return ::ggl1_(&x, detail::slots(param)); }
inline double fff1(double x, const Params &param) noexcept { return ::fff1_(&x, detail::slots(param)); }
inline double ggg1(double x, const Params &param) noexcept { return ::ggg1_(&x, detail::slots(param)); }

// First-order corrections with electron mass
inline double ffm1(double x, const Params &param) noexcept { return ::ffm1_(&x, detail::slots(param)); }
inline double ggm1(double x, const Params &param) noexcept { return ::ggm1_(&x, detail::slots(param)); }

// Second-order photonic corrections
inline double ffl2(double x, const Params &param) noexcept { return ::ffl2_(&x, detail::slots(param)); }
inline double ggl2(double x, const Params &param) noexcept { return ::ggl2_(&x, detail::slots(param)); }
inline double fnl2(double x, const Params &param) noexcept { return ::fnl2_(&x, detail::slots(param)); }
inline double gnl2(double x, const Params &param) noexcept { return ::gnl2_(&x, detail::slots(param)); }

// Third-order photonic leading logarithms
inline double ffl3(double x, const Params &param) noexcept { return ::ffl3_(&x, detail::slots(param)); }
inline double ggl3(double x, const Params &param) noexcept { return ::ggl3_(&x, detail::slots(param)); }

// Pair corrections, leading order
inline double fns0(double x, const Params &param) noexcept { return ::fns0_(&x, detail::slots(param)); }
inline double gns0(double x, const Params &param) noexcept { return ::gns0_(&x, detail::slots(param)); }
inline double ffs0(double x, const Params &param) noexcept { return ::ffs0_(&x, detail::slots(param)); }
inline double ggs0(double x, const Params &param) noexcept { return ::ggs0_(&x, detail::slots(param)); }

// Pair corrections, next order
inline double fns1(double x, const Params &param) noexcept { return ::fns1_(&x, detail::slots(param)); }
inline double gns1(double x, const Params &param) noexcept { return ::gns1_(&x, detail::slots(param)); }
inline double ffs1(double x, const Params &param) noexcept { return ::ffs1_(&x, detail::slots(param)); }
inline double ggs1(double x, const Params &param) noexcept { return ::ggs1_(&x, detail::slots(param)); }

// Third-order pair and interference terms
inline double fffi(double x, const Params &param) noexcept { return ::fffi_(&x, detail::slots(param)); }
inline double gggi(double x, const Params &param) noexcept { return ::gggi_(&x, detail::slots(param)); }
inline double f3ns(double x, const Params &param) noexcept { return ::f3ns_(&x, detail::slots(param)); }
inline double g3ns(double x, const Params &param) noexcept { return ::g3ns_(&x, detail::slots(param)); }
inline double f3ss(double x, const Params &param) noexcept { return ::f3ss_(&x, detail::slots(param)); }
inline double g3ss(double x, const Params &param) noexcept { return ::g3ss_(&x, detail::slots(param)); }

// Soft-pair and vacuum-polarization terms
inline double ffsp(double x, double aldp, const Params &param) noexcept { return ::ffsp_(&x, &aldp, detail::slots(param)); }
inline double ggsp(double x, double aldp, const Params &param) noexcept { return ::ggsp_(&x, &aldp, detail::slots(param)); }
inline double ffvp(double x, const Params &param) noexcept { return ::ffvp_(&x, detail::slots(param)); }
inline double ggvp(double x, const Params &param) noexcept { return ::ggvp_(&x, detail::slots(param)); }

// Exponentiated higher-order terms
inline double fahe(double x, const Params &param) noexcept { return ::fahe_(&x, detail::slots(param)); }
inline double gahe(double x, const Params &param) noexcept { return ::gahe_(&x, detail::slots(param)); }

// Polylogarithms
inline double ddilog(double x) noexcept { return ::ddilog_(&x); }
inline double trilog(double x) noexcept { return ::trilog_(&x); }
inline double s12(double x) noexcept { return ::s12_(&x); }
inline double spence(double x) noexcept { return ::spence_(&x); }
inline double fspens(double x) noexcept { return ::fspens_(&x); }

}  // namespace kolvex

#endif  // KOLVEX_KOLVEX_HPP
