// What every spectrum function shares: slot access, the range guard, the two
// threshold factors and the quantities of one point that several formulas
// take (the logarithms and polylogarithms of x and 1 - x), each formed once
// and handed to the formulas.  A single function asks for what it reads; a
// set of terms evaluated together (kolvex/terms.hpp) for the union.
#ifndef KOLVEX_SPECTRUM_COMMON_HPP
#define KOLVEX_SPECTRUM_COMMON_HPP

#include <cmath>

#include "kolvex/polylog/spence.hpp"
#include "kolvex/polylog/trilog.hpp"
#include "kolvex/spectrum/constants.hpp"

namespace kolvex::spectrum {

// param(k), counted from 1 as the formulas count the slots.
constexpr double slot(const double *param, int k) { return param[k - 1]; }

constexpr double sq(double v) { return v * v; }
constexpr double cube(double v) { return v * v * v; }

// The range guard: outside (param(8), 1) a spectrum function is +0.0.  Plain
// ordered comparisons, so a NaN x or param(8) passes and reaches the formula.
constexpr bool outside_range(double x, const double *param) {
    return x <= slot(param, 8) || x >= 1.0;
}

// x inside (param(8), 1), both numbers: the one test on the common path,
// with outside_range and a NaN x told apart only when it fails.
constexpr bool inside_range(double x, const double *param) {
    return x > slot(param, 8) && x < 1.0;
}

// Threshold factor of the first-order corrections without mass terms:
// (1 - (x0/x)^2) * (1 + aem2)^4, the quotient formed first and then squared.
inline double fctr_massless(double x, const double *param) {
    const double r = slot(param, 8) / x;
    return (1.0 - r * r) * sq(sq(1.0 + slot(param, 5)));
}

// Threshold factor of the higher-order and pair corrections: sqrt(1 - (x0/x)^2).
inline double fctr_sqrt(double x, const double *param) {
    const double r = slot(param, 8) / x;
    return std::sqrt(1.0 - r * r);
}

// The value at a NaN x: that NaN, quieted, and negated for the functions whose
// formula ends in a negation (ggg0, ggm0 and gahe, the Born G and its
// multiple).  It is what the arithmetic of the formulas propagates, stated
// here because where two NaNs of opposite sign meet, which one an operation
// returns depends on the order the compiler gives its operands.
inline double nan_x(double x, bool negated) {
    const double quiet = x + 0.0;
    return negated ? -quiet : quiet;
}

// The quantities of a point that more than one formula takes.
enum Need : unsigned {
    need_dlx = 1u << 0,            // dlx = ln x
    need_dl1x = 1u << 1,           // dl1x = ln(1 - x)
    need_dlq = 1u << 2,            // dlq = ln((1 - x) / x)
    need_spx = 1u << 3,            // spx = spence(x)
    need_sp1x = 1u << 4,           // sp1x = spence(1 - x)
    need_tri = 1u << 5,            // trix = trilog(1 - x), s12x = s12(1 - x)
    need_fctr_massless = 1u << 6,  // fctr_massless(x, param)
    need_fctr_sqrt = 1u << 7,      // fctr_sqrt(x, param)
};

struct Point {
    double x;
    double dlx, dl1x, dlq, spx, sp1x, trix, s12x, fctr_massless, fctr_sqrt;
};

// The quantities `needs` asks for, at x inside the range.  The polylogarithms
// take the logarithms already held: spence(x) takes dlx, spence(1 - x) and
// trilog(1 - x) take dl1x, since 1.0 - x is the double both are formed from;
// trilog and s12 of y = 1 - x take ln(1 - y) as dlx where y < 0.5, for there
// x > 0.5 and 1 - y = x exactly, and take it once for both elsewhere.  dl1x
// is formed where a formula reads it (need_dl1x) or a polylogarithm takes it.
// point_logs forms all but the polylogarithms, whose halves (their series'
// arguments and what the sums are combined with) spx_parts, sp1x_parts and
// tri_parts then give: point sums each series at once, a block of points
// (kolvex/terms.hpp) sums them for all its points together.
inline Point point_logs(double x, const double *param, unsigned needs) {
    Point p{};
    p.x = x;
    const double y = 1.0 - x;
    if (needs & (need_dlx | need_spx | need_tri)) p.dlx = std::log(x);
    // The polylogarithms of y take ln y only from y = 0.5 on.
    if ((needs & need_dl1x) || ((needs & (need_sp1x | need_tri)) && !(y < 0.5)))
        p.dl1x = std::log(1.0 - x);
    if (needs & need_dlq) p.dlq = std::log((1 - x) / x);
    if (needs & need_fctr_massless) p.fctr_massless = fctr_massless(x, param);
    if (needs & need_fctr_sqrt) p.fctr_sqrt = fctr_sqrt(x, param);
    return p;
}

inline polylog::SpenceParts spx_parts(const Point &p) {
    return polylog::spence_parts(p.x, [&p] { return p.dlx; });
}

inline polylog::SpenceParts sp1x_parts(const Point &p) {
    return polylog::spence_parts(1.0 - p.x, [&p] { return p.dl1x; });
}

inline polylog::TrilogS12Parts tri_parts(const Point &p) {
    const double y = 1.0 - p.x;
    return polylog::trilog_s12_parts(
        y, [&p] { return p.dl1x; }, [&p, y] { return y < 0.5 ? p.dlx : std::log(1.0 - y); });
}

inline Point point(double x, const double *param, unsigned needs) {
    Point p = point_logs(x, param, needs);
    if (needs & need_spx) {
        const polylog::SpenceParts s = spx_parts(p);
        p.spx = polylog::spence_finish(s, polylog::fspens(s.arg));
    }
    if (needs & need_sp1x) {
        const polylog::SpenceParts s = sp1x_parts(p);
        p.sp1x = polylog::spence_finish(s, polylog::fspens(s.arg));
    }
    if (needs & need_tri) {
        const polylog::TrilogS12 t = polylog::trilog_s12_of(tri_parts(p));
        p.trix = t.trilog;
        p.s12x = t.s12;
    }
    return p;
}

// Each term of the spectrum (an F/G pair of the catalogue) is described by its
// family's unit in a struct named after its F function, fff0_term for fff0 and
// ggg0, which the native entry points (kolvex/spectrum/entry.hpp) and the fused
// evaluation (kolvex/terms.hpp, through the dispatch that tools/generate.py
// writes from the catalogue) both read (how G returns a NaN x is the
// catalogue's term row, nan_x):
//   static constexpr unsigned needs       the quantities of the point (Need)
//                                         that the two functions read;
//   static void pair(const Point &p, const double *param, double aldp,
//                    double *fg)          F and G at p inside the range, into
//                                         fg[0] and fg[1], from what the two
//                                         share formed once; aldp is read by
//                                         the terms whose entry points take it.

// (1/2) ln^2 x + ln^2(1 - x) - 2 ln x ln(1 - x) - Li2(1 - x) - pi^2/6, shared
// by the second-order leading logarithm and the third-order ns pair terms.
inline double ns_logs(double dlx, double dl1x, double sp1x) {
    return 0.5 * sq(dlx) + sq(dl1x) - 2 * dlx * dl1x - sp1x - zeta2;
}

}  // namespace kolvex::spectrum

#endif
