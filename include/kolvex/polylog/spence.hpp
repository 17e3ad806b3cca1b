// Spence function: the dilogarithm Li2(x) of the spectrum functions (for
// x > 1 its real part), and fspens, the truncated power series it sums.
//
// fspens(x) = x + x^2/4 + x^3/9 + ..., stopped at the first term that is not
// above 1e-16 (the signed term just added, so for x <= 0 the first term ends
// the sum and the result is x).  For x > 1 the series diverges to +infinity
// (its terms fall below the tolerance, if ever, only after some 10^8 terms
// just above 1, and grow without bound beyond), so +infinity is returned
// there without summing; a NaN argument returns NaN.  At x = 1 the test is
// met by term 10^8, which is summed.
//
// spence(x) maps x onto [0, 0.5] by one of six functional equations and adds
// their logarithms to fspens of the mapped argument (at most 43 terms).  Below
// -1.3407807929942596e154, the largest magnitude whose square is finite,
// ln(x^2 / (1 - x)) is taken as 2 ln(-x) - ln(1 - x), which keeps the result
// finite, and 1 - x as -x, which it equals there in round-to-nearest; every
// other argument takes the quotient.  The branch is decided by comparing x
// with that constant, not by letting x * x overflow, so no floating-point
// exception is raised and the value does not depend on the rounding mode.  spence(+inf) = -inf; spence(-inf) and spence(NaN) are NaN.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// against 40-digit Re Li2 at 2000 points per domain (and per sign where
// |x| is given):
//
//   function  domain                     error     peak     rms
//   spence    1e-300 <= |x| <= 0.5       relative  4.4e-16  2.2e-17
//   spence    0.5 < x <= 1               relative  2.6e-15  1.1e-15
//   spence    1 < x <= 2                 relative  4.5e-16  1.5e-16
//   spence    2 < x <= 8                 relative  1.2e-15  3.4e-16
//   spence    8 < x < 20 (zero 12.5952)  absolute  1.5e-15  6.4e-16
//   spence    20 <= x < 100              relative  8.8e-16  2.1e-16
//   spence    100 <= x <= 1e300          relative  4.9e-16  5.7e-17
//   spence    -1 <= x <= -0.5            relative  1.1e-15  2.3e-16
//   spence    -1.34e154 <= x <= -1       relative  2.9e-16  6.2e-17
//   spence    -1e300 <= x <= -1.35e154   relative  2.2e-16  7.6e-17
//   fspens    1e-300 <= x <= 0.5         relative  3.3e-16  1.7e-17
// (end of the accuracy table)
//
// A caller that holds ln(x) already hands it in (spence_with); it is the same
// double, so the value is the same bits.
#ifndef KOLVEX_POLYLOG_SPENCE_HPP
#define KOLVEX_POLYLOG_SPENCE_HPP

#include <cmath>
#include <limits>

namespace kolvex::polylog {
namespace spence_detail {

constexpr double pi6 = 1.6449340668482262;  // pi^2/6, one ulp below the nearest double
constexpr double pi3 = 3.2898681336964524;  // pi^2/3, one ulp below the nearest double
constexpr double eps = 1e-15;               // keeps ln(1 - x + eps) finite at x = 1
constexpr double tch = 1e-16;
// The largest double whose square is finite in round-to-nearest: sqrt of the
// largest double, rounded down.
constexpr double square_limit = 1.3407807929942596e154;

}  // namespace spence_detail

inline double fspens(double x) {
    using namespace spence_detail;
    if (std::isnan(x)) return x;
    if (x > 1.0) return std::numeric_limits<double>::infinity();
    double a = 1.0, f = 0.0, an = 0.0, b;
    do {
        an = an + 1.0;
        a = a * x;
        b = a / (an * an);
        f = f + b;
    } while (!(b - tch <= 0.0));
    return f;
}

// spence_with in two halves, so that a caller can sum the series of many
// arguments together (kolvex/lanes.hpp): the argument of fspens, at
// most 0.5 for every x that is not NaN, and what its sum f is combined with:
// f itself (sign 0), add + f (sign 1) or add - f (sign -1).
struct SpenceParts {
    double arg, add;
    int sign;
};

// ln_x() returns ln(x), called at most once and only on the branches that
// take it.
template <class LnX>
inline SpenceParts spence_parts(double x, LnX ln_x) {
    using namespace spence_detail;
    if (x >= 0.0 && x - 0.5 <= 0.0) return {x, 0.0, 0};
    if (x >= 0.0 && x - 1.0 <= 0.0) return {1.0 - x, pi6 - ln_x() * std::log(1.0 - x + eps), -1};
    if (x >= 0.0 && x - 2.0 <= 0.0)
        return {1.0 - 1.0 / x, pi6 - 0.5 * ln_x() * std::log((x - 1.0) * (x - 1.0) / x), 1};
    if (x >= 0.0) {
        const double lx = ln_x();
        return {1.0 / x, pi3 - 0.5 * lx * lx, -1};
    }
    if (x + 1.0 >= 0.0) {
        const double l1x = std::log(1.0 - x);
        return {x / (x - 1.0), -0.5 * l1x * l1x, -1};
    }
    if (x < -square_limit) {
        // 1 - x rounds to -x here in round-to-nearest, so -x stands for it:
        // the same bits, and no overflow of 1 - x when rounding upward.
        const double l1x = std::log(-x);
        return {1.0 / -x, -0.5 * l1x * (2.0 * std::log(-x) - l1x) - pi6, 1};
    }
    const double l1x = std::log(1.0 - x);
    return {1.0 / (1.0 - x), -0.5 * l1x * std::log(x * x / (1.0 - x)) - pi6, 1};
}

// Li2(x) from its parts and f = fspens(parts.arg).
inline double spence_finish(const SpenceParts &parts, double f) {
    if (parts.sign == 0) return f;
    return parts.sign > 0 ? parts.add + f : parts.add - f;
}

// Li2(x), with ln_x as for spence_parts.
template <class LnX>
inline double spence_with(double x, LnX ln_x) {
    const SpenceParts parts = spence_parts(x, ln_x);
    return spence_finish(parts, fspens(parts.arg));
}

inline double spence(double x) {
    return spence_with(x, [x] { return std::log(x); });
}

}  // namespace kolvex::polylog

#endif
