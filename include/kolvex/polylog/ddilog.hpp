// Real dilogarithm Li2(x) = -(integral from 0 to x of ln(1 - t)/t dt); for
// x > 1 the real part.
//
// Method: one of six transformations (the inversion x -> 1/x, the reflection
// x -> 1 - x and their compositions) maps x onto y in [0, 1], leaving an
// additive term of logarithms and pi^2/6 or pi^2/3; a 19-term Chebyshev
// series in 2y - 1 then gives the rest by Clenshaw's recurrence.  Fixed cost:
// at most two logarithms, two divisions and all 19 steps, no tolerance test.
// x = 1 and x = -1 return the stored pi^2/6 and minus its half directly.
// +-infinity gives -infinity, NaN gives NaN.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// against 40-digit Re Li2 at 2000 points per domain (and per sign where
// |x| is given):
//
//   function  domain                error     peak     rms
//   ddilog    1e-16 <= |x| <= 1e-4  absolute  1.2e-16  3.7e-17
//   ddilog    1e-4 < |x| < 0.1      absolute  2.9e-16  1.1e-16
//   ddilog    0.1 <= |x| <= 2       relative  2.5e-15  4.6e-16
//   ddilog    2 < |x| < 100         absolute  2.7e-15  6.1e-16
//   ddilog    100 <= |x| <= 1e300   relative  2.8e-16  6.3e-17
// (end of the accuracy table)
//
// The logarithms of the argument and of 1 - x can be handed in by a caller
// that already holds them (ddilog_with); they are the same doubles, so the
// value is the same bits.
#ifndef KOLVEX_POLYLOG_DDILOG_HPP
#define KOLVEX_POLYLOG_DDILOG_HPP

#include <cmath>

namespace kolvex::polylog {
namespace ddilog_detail {

constexpr double pi3 = 3.289868133696453;  // pi^2/3, the nearest double
constexpr double pi6 = 1.644934066848226;  // pi^2/6 cut after 16 digits, 2 ulp low

constexpr double c[19] = {
    0.429966935608137,   0.4097598753307711,  -0.018588436650146,
    0.0014575108406227,  -0.0001430418444234, 1.58841554188e-05,
    -1.9078495939e-06,   2.419518085e-07,     -3.19334127e-08,
    4.3454506e-09,       -6.057848e-10,       8.6121e-11,
    -1.24433e-11,        1.8226e-12,          -2.701e-13,
    4.04e-14,            -6.1e-15,            9e-16,
    -1e-16,
};

// b0 - h * b2 of Clenshaw's recurrence for the series in h = 2y - 1.  Started
// from b1 = b2 = 0, its steps i = 18 and 17 give exactly c(18) and
// c(17) + alfa * c(18), since adding or subtracting zero changes no finite
// value (and a NaN stays NaN), so the recurrence starts there.
inline double chebyshev(double y) {
    const double h = y + y - 1.0;
    const double alfa = h + h;
    double b2 = c[18];
    double b1 = c[17] + alfa * b2;
    double b0 = b1;
    for (int i = 16; i >= 0; --i) {
        b0 = c[i] + alfa * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return b0 - h * b2;
}

}  // namespace ddilog_detail

// ddilog_with in two halves, so that a caller can sum the series of many
// arguments together (kolvex/lanes.hpp): the reduced argument y of
// the series, its sign s and the additive term a, Li2(x) = -(s * b + a) with
// b = chebyshev(y); at x = 1 and x = -1 the stored value itself (direct).
struct DdilogParts {
    double y, s, a;
    bool direct;
};

// ln_x() returns ln(x) and ln_1mx() ln(1 - x), each called at most once and
// only on the branches that take them.  With t = -x the formulas below take
// ln(-t) and ln(1 + t): the same doubles as x and 1 - x.
template <class LnX, class Ln1mX>
inline DdilogParts ddilog_parts(double x, LnX ln_x, Ln1mX ln_1mx) {
    using namespace ddilog_detail;
    if (x == 1.0) return {0.0, 0.0, pi6, true};
    if (x == -1.0) return {0.0, 0.0, -0.5 * pi6, true};  // Li2(-1) = -(pi^2/6) / 2
    const double t = -x;
    if (t <= -2.0) {
        const double l1 = ln_x(), l2 = std::log(1.0 + 1.0 / t);
        return {-1.0 / (1.0 + t), 1.0, -pi3 + 0.5 * (l1 * l1 - l2 * l2), false};
    }
    if (t < -1.0) {
        const double l1 = ln_x();
        return {-1.0 - t, -1.0, -pi6 + l1 * (l1 + std::log(1.0 + 1.0 / t)), false};
    }
    if (t <= -0.5) {
        const double l1 = ln_x();
        return {(-1.0 - t) / t, 1.0, -pi6 + l1 * (-0.5 * l1 + ln_1mx()), false};
    }
    if (t < 0.0) {
        const double l2 = ln_1mx();
        return {-t / (1.0 + t), -1.0, 0.5 * l2 * l2, false};
    }
    if (t <= 1.0) return {t, 1.0, 0.0, false};
    const double l1 = std::log(t);
    return {1.0 / t, -1.0, pi6 + 0.5 * l1 * l1, false};
}

// Li2(x) from its parts and b = chebyshev(parts.y).
inline double ddilog_finish(const DdilogParts &parts, double b) {
    return parts.direct ? parts.a : -(parts.s * b + parts.a);
}

// Li2(x), with ln_x and ln_1mx as for ddilog_parts.
template <class LnX, class Ln1mX>
inline double ddilog_with(double x, LnX ln_x, Ln1mX ln_1mx) {
    const DdilogParts parts = ddilog_parts(x, ln_x, ln_1mx);
    if (parts.direct) return parts.a;
    return ddilog_finish(parts, ddilog_detail::chebyshev(parts.y));
}

inline double ddilog(double x) {
    return ddilog_with(x, [x] { return std::log(-(-x)); }, [x] { return std::log(1.0 + -x); });
}

}  // namespace kolvex::polylog

#endif
