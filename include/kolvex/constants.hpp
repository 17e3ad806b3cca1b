// Mathematical constants that more than one layer takes, each the literal the
// layers spelled alike before they shared it (the bits of every value stay).
// The polylogarithms keep their own pi^2/6 and zeta(3), spelled as each one
// holds them.
#ifndef KOLVEX_CONSTANTS_HPP
#define KOLVEX_CONSTANTS_HPP

namespace kolvex::numbers {

inline constexpr double pi = 3.141592653589793;  // the double nearest to pi

}  // namespace kolvex::numbers

#endif
