// Trilogarithm Li3(x) and Nielsen's generalized polylogarithm
// S1,2(x) = (1/2) * integral from 0 to x of ln(1 - t)^2 / t dt, for x in (0, 1).
//
// Method: two fixed Horner series in u = -ln(1 - y),
//   T(u) = sum l(k) u^k, k = 1..21,  approximating Li3(y),
//   N(u) = (1/2) (sum s(k) u^(2k), k = 1..11, - u^3/6),  approximating S1,2(y).
// Below x = 0.5 each function sums its own series; from 0.5 up to 1 it sums
// the other one at 1 - x through the reflection formula
//   Li3(x)  = zeta(3) + ln(x) Li2(x) + (1/2) ln(x)^2 ln(1 - x) - S1,2(1 - x),
//   S1,2(x) = zeta(3) + ln(1 - x) Li2(1 - x) + (1/2) ln(x) ln(1 - x)^2 - Li3(1 - x),
// with Li2 from ddilog.  The table l holds single-precision values, which
// limits T to about 1e-9; both functions therefore jump at x = 0.5.  Outside
// (0, 1) the value at the nearer end is returned: 0 for x <= 0, zeta(3) for
// x >= 1 and for NaN.
//
// Accuracy, written by python -m tools.accuracy --write (docs/accuracy.md):
// against 40-digit Li3 and S1,2 at 2000 points per domain (and per sign where
// |x| is given):
//
//   function  domain             error     peak     rms
//   trilog    1e-6 <= x < 0.5    relative  1.5e-09  1.8e-10
//   trilog    0.5 <= x < 1       relative  9.7e-16  2.5e-16
//   s12       0.001 <= x < 0.05  relative  1.1e-13  2.3e-14
//   s12       0.05 <= x < 0.5    relative  2.2e-15  5.1e-16
//   s12       0.5 <= x < 1       absolute  8.3e-10  2.7e-10
// (end of the accuracy table)
// Below these domains the rounding of 1 - x limits the relative accuracy to
// about 1e-16 / x.
//
// Both logarithms the formulas take are ln(y) and ln(1 - y) of the argument
// y (inside ddilog as well: ln(1 - (1 - y)) = ln(y), since 1 - y is exact
// for y >= 0.5).  A caller that holds them hands them in (trilog_with,
// s12_with, trilog_s12_with); each is the same double, so the value is the
// same bits, and Li3 and S1,2 of one argument take each logarithm once.
#ifndef KOLVEX_POLYLOG_TRILOG_HPP
#define KOLVEX_POLYLOG_TRILOG_HPP

#include <cmath>

#include "kolvex/polylog/ddilog.hpp"

namespace kolvex::polylog {
namespace trilog_detail {

constexpr double z3 = 1.2020569031595942;  // zeta(3), the nearest double

// l[k - 1] = l(k): the single-precision values nearest to the coefficients of
// Li3(1 - e^-u); these rounded values, not the exact fractions, are the table
// (kept on purpose: docs/compatibility.md).
constexpr double l[21] = {
    1.0,
    -0.375,
    0.07870370149612427,
    -0.0086805559694767,
    0.00012962962500751019,
    8.101851562969387e-05,
    -3.4193571991636418e-06,
    -1.3286564808367984e-06,
    8.660871486654287e-08,
    2.5260876057586756e-08,
    -2.144694422057114e-09,
    -5.14011055940955e-10,
    5.249582019084542e-11,
    1.0887754239852221e-11,
    -1.2779395597295462e-12,
    -2.3698241719688484e-13,
    3.104357794588529e-14,
    5.261758503948347e-15,
    -7.538479410510986e-16,
    -1.1862323202404092e-16,
    1.8316979950894613e-17,
};

// s[k - 1] = s(k) = B(2k - 2) / (2k (2k - 2)!), the coefficient of u^(2k).
constexpr double s[11] = {
    0.5,
    0.020833333333333332,
    -0.0002314814814814815,
    4.133597883597884e-06,
    -8.267195767195767e-08,
    1.7397297489890083e-09,
    -3.774421527633924e-11,
    8.364085331677924e-13,
    -1.8831557201792126e-14,
    4.293031028138922e-16,
    -9.885766811627554e-18,
};

inline double series_t(double u) {
    double help = l[20];
    for (int k = 19; k >= 0; --k) help = help * u + l[k];
    return help * u;
}

inline double series_n(double u) {
    const double z = u * u;
    double help = s[10];
    for (int k = 9; k >= 0; --k) help = help * z + s[k];
    return 0.5 * (help * z - (z * u) / 6.0);
}

// The reflected forms for 0.5 <= y < 1, given ln(y), ln(1 - y), the
// dilogarithm the form takes and the other function's series at -ln(y).
inline double trilog_reflected_from(double dlx, double dl1x, double li2, double n) {
    return dlx * dlx * (0.5 * dl1x) + (li2 * dlx - n) + z3;
}

inline double s12_reflected_from(double dlx, double dl1x, double li2, double t) {
    return dl1x * dl1x * (0.5 * dlx) + (li2 * dl1x - t) + z3;
}

// The two dilogarithms of the reflected forms, Li2(y) and Li2(1 - y), in
// halves (ddilog_parts).
inline DdilogParts trilog_li2_parts(double y, double dlx, double dl1x) {
    return ddilog_parts(y, [dlx] { return dlx; }, [dl1x] { return dl1x; });
}

inline DdilogParts s12_li2_parts(double y, double dlx, double dl1x) {
    return ddilog_parts(1.0 - y, [dl1x] { return dl1x; }, [dlx] { return dlx; });
}

// The reflected forms given ln(y) and ln(1 - y).
inline double trilog_reflected(double y, double dlx, double dl1x) {
    const double li2 = ddilog_with(y, [dlx] { return dlx; }, [dl1x] { return dl1x; });
    return trilog_reflected_from(dlx, dl1x, li2, series_n(-dlx));
}

inline double s12_reflected(double y, double dlx, double dl1x) {
    const double li2 = ddilog_with(1.0 - y, [dl1x] { return dl1x; }, [dlx] { return dlx; });
    return s12_reflected_from(dlx, dl1x, li2, series_t(-dlx));
}

}  // namespace trilog_detail

// Li3(y); ln_y() returns ln(y) and ln_1my() ln(1 - y), each called at most
// once and only where taken.
template <class LnY, class Ln1mY>
inline double trilog_with(double y, LnY ln_y, Ln1mY ln_1my) {
    using namespace trilog_detail;
    if (y < 0.5) return y > 0.0 ? series_t(-ln_1my()) : 0.0;
    if (y < 1.0) return trilog_reflected(y, ln_y(), ln_1my());
    return z3;
}

template <class LnY, class Ln1mY>
inline double s12_with(double y, LnY ln_y, Ln1mY ln_1my) {
    using namespace trilog_detail;
    if (y < 0.5) return y > 0.0 ? series_n(-ln_1my()) : 0.0;
    if (y < 1.0) return s12_reflected(y, ln_y(), ln_1my());
    return z3;
}

struct TrilogS12 {
    double trilog, s12;
};

// trilog_s12_with in two halves, so that a caller can sum the series of many
// arguments together (kolvex/lanes.hpp).  Both functions sum the two
// series at one u: u = -ln(1 - y) below y = 0.5, u = -ln(y) in the
// reflection, whose two dilogarithms are li2_y and li2_1my.
struct TrilogS12Parts {
    enum Kind { zero, series, reflected, limit } kind;
    double u, dlx, dl1x;
    DdilogParts li2_y, li2_1my;
};

template <class LnY, class Ln1mY>
inline TrilogS12Parts trilog_s12_parts(double y, LnY ln_y, Ln1mY ln_1my) {
    using namespace trilog_detail;
    TrilogS12Parts p{};
    if (y < 0.5) {
        if (!(y > 0.0)) return p;
        p.kind = TrilogS12Parts::series;
        p.u = -ln_1my();
        return p;
    }
    if (y < 1.0) {
        p.kind = TrilogS12Parts::reflected;
        p.dlx = ln_y();
        p.dl1x = ln_1my();
        p.u = -p.dlx;
        p.li2_y = trilog_li2_parts(y, p.dlx, p.dl1x);
        p.li2_1my = s12_li2_parts(y, p.dlx, p.dl1x);
        return p;
    }
    p.kind = TrilogS12Parts::limit;
    return p;
}

// Li3(y) and S1,2(y) from their parts, the series T and N at parts.u and the
// Chebyshev sums of the two dilogarithms' parts (read in the reflection only).
inline TrilogS12 trilog_s12_finish(const TrilogS12Parts &p, double t, double n, double b_y,
                                   double b_1my) {
    using namespace trilog_detail;
    switch (p.kind) {
    case TrilogS12Parts::zero: return {0.0, 0.0};
    case TrilogS12Parts::series: return {t, n};
    case TrilogS12Parts::reflected:
        return {trilog_reflected_from(p.dlx, p.dl1x, ddilog_finish(p.li2_y, b_y), n),
                s12_reflected_from(p.dlx, p.dl1x, ddilog_finish(p.li2_1my, b_1my), t)};
    case TrilogS12Parts::limit: break;
    }
    return {z3, z3};
}

// Li3(y) and S1,2(y) from their parts, the series summed here.
inline TrilogS12 trilog_s12_of(const TrilogS12Parts &p) {
    using namespace trilog_detail;
    if (p.kind == TrilogS12Parts::zero) return {0.0, 0.0};
    if (p.kind == TrilogS12Parts::limit) return {z3, z3};
    const auto cheb = [](const DdilogParts &d) {
        return d.direct ? 0.0 : ddilog_detail::chebyshev(d.y);
    };
    const bool reflected = p.kind == TrilogS12Parts::reflected;
    return trilog_s12_finish(p, series_t(p.u), series_n(p.u), reflected ? cheb(p.li2_y) : 0.0,
                             reflected ? cheb(p.li2_1my) : 0.0);
}

// Li3(y) and S1,2(y) together, each logarithm taken once.
template <class LnY, class Ln1mY>
inline TrilogS12 trilog_s12_with(double y, LnY ln_y, Ln1mY ln_1my) {
    return trilog_s12_of(trilog_s12_parts(y, ln_y, ln_1my));
}

inline double trilog(double y) {
    return trilog_with(y, [y] { return std::log(y); }, [y] { return std::log(1.0 - y); });
}

inline double s12(double y) {
    return s12_with(y, [y] { return std::log(y); }, [y] { return std::log(1.0 - y); });
}

}  // namespace kolvex::polylog

#endif
