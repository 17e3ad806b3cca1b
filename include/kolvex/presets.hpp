// The presets: named sets of terms that add up to a spectrum of a given
// order, the same sets as kolvex_spectrum.PRESETS (tests/test_decay.py holds
// the two lists equal).  Header-only; C++17.
//
//   const kolvex::Spectrum s(kolvex::physical_param(), kolvex::preset("first-order"));
//   const kolvex::Spectrum best(kolvex::physical_param(), kolvex::preset("best"), 0.0);  // aldp
//
// born          ffm0, the Born spectrum with the electron mass kept;
// first-order   and ffm1, the first-order correction with the mass kept;
// second-order  and the second order: photonic (ffl2, fnl2, fahe), pairs,
//               soft pairs (ffsp, which reads aldp), vacuum polarization;
// best          the second order and the third-order logarithms.
// docs/physics.md gives what each holds and leaves out, and what it is worth.
#ifndef KOLVEX_PRESETS_HPP
#define KOLVEX_PRESETS_HPP

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "kolvex/terms.hpp"

namespace kolvex {

namespace detail {

inline const TermSet preset_born{Term::ffm0};
inline const TermSet preset_first{Term::ffm0, Term::ffm1};
inline const TermSet preset_second{Term::ffm0, Term::ffm1, Term::ffl2, Term::fnl2, Term::fns0, Term::ffs0,
                                   Term::fns1, Term::ffs1, Term::fffi, Term::ffsp, Term::ffvp, Term::fahe};
inline const TermSet preset_best{Term::ffm0, Term::ffm1, Term::ffl2, Term::fnl2, Term::ffl3,
                                 Term::fns0, Term::ffs0, Term::fns1, Term::ffs1, Term::fffi,
                                 Term::f3ns, Term::f3ss, Term::ffsp, Term::ffvp, Term::fahe};

}  // namespace detail

// The presets' names, in the order of kolvex_spectrum.PRESETS.
inline constexpr std::array<std::string_view, 4> preset_names{"born", "first-order",
                                                              "second-order", "best"};

// The terms of a preset; throws std::invalid_argument for an unknown name.
inline const TermSet &preset(std::string_view name) {
    const std::pair<std::string_view, const TermSet *> table[] = {
        {"born", &detail::preset_born},
        {"first-order", &detail::preset_first},
        {"second-order", &detail::preset_second},
        {"best", &detail::preset_best}};
    for (const auto &[n, terms] : table)
        if (n == name) return *terms;
    std::string known;
    for (std::string_view n : preset_names) known += (known.empty() ? "" : ", ") + std::string(n);
    throw std::invalid_argument("unknown preset '" + std::string(name) + "': the presets are " +
                                known);
}

}  // namespace kolvex

#endif
