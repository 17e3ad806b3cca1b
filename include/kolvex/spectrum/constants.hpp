// The constants of the spectrum formulas.
//
// A fraction n/d of a formula is written q(n, d): the quotient of the two
// integers as doubles, evaluated at compile time, so the correctly rounded
// double of the fraction.  Binary fractions (0.5, 1.5, 0.03125) stay literals.
#ifndef KOLVEX_SPECTRUM_CONSTANTS_HPP
#define KOLVEX_SPECTRUM_CONSTANTS_HPP

namespace kolvex::spectrum {

constexpr double q(int n, int d) { return double(n) / double(d); }

// pi^2/6 and zeta(3) held as these 15-digit decimals, not as the doubles
// nearest to the true values: the formulas were fixed with them, and every
// combination below is formed from them in double arithmetic (kept on
// purpose: docs/compatibility.md).
constexpr double zeta2 = 1.64493406684823;
constexpr double zeta3 = 1.20205690315959;

}  // namespace kolvex::spectrum

#endif
