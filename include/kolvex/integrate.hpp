// Bin integrals of a set of terms: the integral of F and G of every term over
// each bin of increasing edges in [x0, 1].  Header-only; C++17.
//
//   const kolvex::Spectrum s(kolvex::physical_param(), {kolvex::Term::ffm0, kolvex::Term::ffm1});
//   std::vector<double> out(2 * s.terms().size() * (n_edges - 1));
//   kolvex::integrate_terms(s, edges, n_edges, out.data());
//   // out[2 * (bin * s.terms().size() + i)], out[... + 1]: F, G of term i over bin
//   kolvex::integrate(s, edges, n_edges, f, g);   // the sums
//
// The edges must be at least two, strictly increasing, in [x0, 1]: edge_error
// says what is wrong with them, and integrate and integrate_terms throw
// std::invalid_argument with it.  The bins are integrated one at a time, with
// scratch for one bin; integrate takes a stop hook, called every 64 bins, to
// end a long call from outside.
//
// Method.  Each bin is cut at the points where an integrand is not smooth:
// x = 1/2, where trilog and s12 change series (a step of about 1e-9); the
// threshold xxp of ffsp and ggsp, above which they vanish; and the threshold
// xm = 2 sqrt(aem2) / (1 + aem2) of ffm1 and ggm1, below which they are taken
// as zero (there the formulas divide 0 by 0).  Each piece is integrated by
// the cheapest rule its distance from the points where the integrands are
// singular (x = 0, +-x0, +-xm, 1) allows, measured by rho, the sum of the
// semi-axes of the largest ellipse with foci at the piece's ends free of them:
// - rho >= 24: 7-point Gauss, whose error is below 1e-15 of the integrand's
//   size on the ellipse of rho / 2;
// - farther than half its width: 15-point Gauss-Kronrod, its error estimate
//   (|Kronrod - Gauss| scaled in the customary way) met by halving the worst
//   interval, at most 64 of them;
// - otherwise (touching or nearly touching): tanh-sinh, whose nodes crowd
//   double-exponentially to both ends, so that the square-root thresholds at
//   x0 and xm (in ggm1 as 1 / sqrt), ln x at x0 = 0 and ln^k(1 - x), k <= 3,
//   at 1 converge exponentially; its step is halved, from 1 down to 1/64, until
//   the difference of two steps, squared against the previous one, meets the
//   tolerance.
//
// Three effects of double precision are treated, because bins down to 1e-9
// wide at the ends must keep their digits:
// - a node is evaluated at the double nearest to it, which near an end can lie
//   off by a sizeable part of its distance to the end.  The tanh-sinh sum
//   moves each value back to the node to first order in the logarithm of the
//   distance, with the slope between its neighbours;
// - no double lies between 1 - 2^-53 and 1.  Below a distance of 2^-50 from
//   x = 1 the integrand is the cubic in ln(1 - x) through its values at
//   1 - 2^-50 ... 1 - 2^-53 (the integrands are cubics in ln(1 - x) there up
//   to terms of order 1 - x; fahe's (1 - x)^c is resolved to (c ln(1 - x))^4).
//   A bin ending inside that tail takes the cubic's exact integral over its
//   part of it (the integral up to 1 less that from its end to 1, if it starts
//   outside), so that bins there add up however they are cut; a bin with no
//   double inside is the trapezoid on its two ends (from x0, the value at its
//   upper end twice);
// - ggm1's terms in 1 / beta carry the factor L - ln(1 / aem2): where the two
//   differ ggm1 grows like 1 / sqrt(x - xm); with physical parameters (L =
//   ln(1 / aem2), x0 = xm to rounding) they cancel and ggm1 vanishes like
//   x - xm (about -0.026 (x - xm)).  Its formula rounds beta^2 and the sum of
//   the logarithms that cancel: its value is noise below x - xm of about 1e-6
//   there (3e-3 off at 1e-9, of the wrong sign at 1e-12).  xm is held to twice
//   double precision, and within 2^-20 xm of it ggm1 is the cubic in
//   sqrt(x - xm) of sqrt(x - xm) ggm1 through four values farther out (1e-9 to
//   1e-8 from xm at physical parameters): it serves the 1 / sqrt growth, but
//   where ggm1 vanishes its nodes lie inside that noise.  A cubic fitted
//   farther out is worse (neither form holds the logarithms of beta in ggm1's
//   expansion at xm), so this stays until that expansion is built.
//
// Tolerance, per term and for the sums of F and G: 1e-12 of the integral,
// 1e-14 of the integral of the magnitude, or 1e-14 of the magnitude over the
// whole call (a 32-point midpoint sum), whichever is largest.  Measured
// against 30-digit integrals of the 40-digit transcriptions with the library's
// own polylogarithms (tools/integrate_reference.py, tests/test_integrate.py),
// worst relative error of a bin, two parameter vectors, bins of every kind:
//
//   bins (bins whose integral is near zero left out)   worst relative error
//   interior, 1e-3 wide and more                       4e-12
//   interior, 1e-9 wide                                3e-11 (fahe)
//   touching x0 or 1, 1e-3 wide and more               2e-13
//   1e-9 wide at 1                                     2e-10 (fns1), 1e-10 (ffl1)
//   1e-9 wide at x0 = 0.1                              6e-9 (ffm0): the rounding of
//                                                      1 - (x0/x)^2 and x^2 - x0^2
//                                                      in the formulas (2e-9)
//   ffs0, ffs1, f3ss, fffi near 1, where their
//   brackets cancel (the formulas' rounding)          6e-10 (f3ss on [0.999, 1])
//   ggm1 on [x0, x0 + w] at physical parameters,      8e-3 (w = 1e-9), 9e-8 (1e-6),
//   against a 60-digit transcription of ggm1         5e-12 (1e-3); the G of
//                                                      ffm0 ffm1 ffl2 fnl2 fahe:
//                                                      3e-6 (w = 1e-9)
//
// Tiny end bins, where the formulas' values are rounding noise, measured on
// four parameter vectors (physical, m_e / m_mu = 0.1 and 0.45, aem2 = 1e-3
// with x0 = 0.1), relative error at widths 1e-6, 1e-7, 1e-8, 1e-9:
//   ffs0 ffs1 f3ss on [1 - w, 1]       5e-4, 0.11, 0.5, 0.34: no digits below 1e-7
//   ggs0 ggs1 on [1 - w, 1]            1e-5, 2e-3, 4e-2, 7e-2 (0.13 at 3e-9)
//   fffi gggi on [1 - w, 1]            4e-10, 8e-10, 3e-9, 4e-7
//   ggm1 on [x0, x0 + w], r = 0.45     3e-7, 2e-5, 1e-3, 4e-2 (0.23 at 3e-10)
//   ffm1 on [x0, x0 + w], r = 0.45     1e-10, 1e-9, 1e-8, 9e-8
//   ffm0 ggm0 on [x0, x0 + w]          1e-11, 8e-11, 2e-9, 2e-8
//   every other term at x0 >= 0.1      2e-11, 2e-11, 9e-10, 5e-9 (the doubles by
//                                      x0 are 3e-17 apart)
//
// Where x0 = 0, the s-family terms (ffs0, ffs1, f3ss and their G twins) grow
// like 1/x and their integral over a bin starting at 0 diverges: it is given
// as an infinity of the sign of the integrand there.
#ifndef KOLVEX_INTEGRATE_HPP
#define KOLVEX_INTEGRATE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "kolvex/constants.hpp"
#include "kolvex/physics.hpp"
#include "kolvex/terms.hpp"

namespace kolvex {

namespace integrate_detail {

// 15-point Kronrod nodes on [-1, 1] (the non-negative half, largest first)
// and weights; the 7-point Gauss rule uses the odd-numbered nodes.
constexpr double xgk[8] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.0};
constexpr double wgk[8] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double wg[4] = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

constexpr double rel_tol = 1e-12;
constexpr double abs_tol = 1e-14;     // of the integral of the magnitude
constexpr double noise_rel = 1e-7;    // of the magnitude: the most rounding may explain
constexpr double tail = 0x1p-50;      // below this distance from 1: the cubic in ln(1 - x)
constexpr double mass_near = 0x1p-20; // below this distance from xm, relative: ggm1's cubic
constexpr double t_max = 3.5;         // tanh-sinh range: distances down to 3e-23 of the width
constexpr int de_levels = 7;          // step 1 down to 1/64
constexpr std::size_t gk_limit = 64;  // Gauss-Kronrod intervals per piece
constexpr double gauss_rho = 24.0;    // from here on 7-point Gauss without an estimate

inline bool divergent_at_zero(Term t) { return term_facts(t).divergent_at_zero; }

// The threshold of ffsp and ggsp, formed as they form it.
inline double soft_pair_threshold(const double *param) {
    const double aem2 = param[4];
    const double aem = std::sqrt(aem2);
    return (1 - 4 * aem + 5 * aem2) / (1 - 2 * aem) / (1 + aem2);
}

class Integrand {
public:
    Integrand(const TermSet &s, const double *param, double aldp)
        : s_(s), param_(param), aldp_(aldp), m_(s.size()), n_(2 * s.size() + 2) {
        x0_ = param[7];
        for (std::size_t i = 0; i < m_; ++i)
            if (s[i] == Term::ffm1) mass_ = static_cast<int>(i);
        if (mass_ >= 0 && param[4] > 0) {
            // xm to twice double precision, xm_ + xm_lo_: at xm ggm1 grows
            // like 1 / sqrt(x - xm), so that the half unit in the last place
            // of a rounded xm would move a 1e-3 wide bin's integral by 3e-8.
            const double aem2 = param[4];
            const double r = std::sqrt(aem2);
            const double r_lo = std::fma(-r, r, aem2) / (2 * r);
            const double c = 1 + aem2, c_lo = aem2 - (c - 1);
            xm_ = 2 * r / c;
            xm_lo_ = (std::fma(-xm_, c, 2 * r) + 2 * r_lo - xm_ * c_lo) / c;
        }
        // ffm1 and ggm1 lose the sign of beta^2 within a few units of the last
        // place above xm; they are taken as zero there as below it.
        xm_zero_ = xm_ * (1 + 16 * std::numeric_limits<double>::epsilon());
    }

    std::size_t size() const { return n_; }
    double x0() const { return x0_; }
    double xm() const { return xm_; }
    double xm_lo() const { return xm_lo_; }

    // v[0 .. 2m): F, G of each term; v[2m], v[2m + 1]: their sums.
    void operator()(double x, double *v) const {
        s_.evaluate(x, param_, v, aldp_);
        if (mass_ >= 0 && !(x > xm_zero_)) v[2 * mass_] = v[2 * mass_ + 1] = 0.0;
        double f = 0.0, g = 0.0;
        for (std::size_t i = 0; i < m_; ++i) {
            f += v[2 * i];
            g += v[2 * i + 1];
        }
        v[2 * m_] = f;
        v[2 * m_ + 1] = g;
    }

    // The integrand at distance d below 1, also where 1 - d is no double.
    void near_one(double d, double *v) const {
        if (d >= tail) {
            (*this)(1 - d, v);
            return;
        }
        if (!tail_ready_) fit_tail();
        const double s = std::log(d);
        // Lagrange form through the nodes s_j = ln(2^-50) - j ln 2.
        double l[4];
        for (int j = 0; j < 4; ++j) {
            double p = 1.0;
            for (int k = 0; k < 4; ++k)
                if (k != j) p *= (s - tail_s_[k]) / (tail_s_[j] - tail_s_[k]);
            l[j] = p;
        }
        for (std::size_t c = 0; c < n_; ++c)
            v[c] = l[0] * tail_v_[c] + l[1] * tail_v_[n_ + c] + l[2] * tail_v_[2 * n_ + c]
                   + l[3] * tail_v_[3 * n_ + c];
    }

    // Adds sign times the integral of the integrand's cubic in ln(1 - x) over
    // the distances (0, d) from 1, d <= tail: exact, so that bins inside the
    // tail add up however they are cut.
    void tail_integral(double d, double sign, double *out) const {
        if (!(d > 0)) return;
        if (!tail_ready_) fit_tail();
        // In sigma = ln(d / tail): the integral of sigma^k over (0, d) is
        // d R_k(sigma), R_k = sigma^k - k sigma^(k-1) + ... + (-1)^k k!.
        const double g = std::log(d) - tail_s_[0];
        const double r[4] = {1.0, g - 1, (g - 2) * g + 2, ((g - 3) * g + 6) * g - 6};
        for (std::size_t c = 0; c < n_; ++c) {
            double a = 0;
            for (int k = 0; k < 4; ++k) a += tail_c_[k * n_ + c] * r[k];
            out[c] += sign * d * a;
        }
    }

    // The integrand near xm: within mass_near of xm the formula of ggm1,
    // which grows like c0 / sqrt(d), d = x - xm, where L differs from
    // ln(1 / aem2) and vanishes like d where it does not, loses digits to the
    // rounding of beta^2 (and is NaN within a few units of the last place), so
    // there it is replaced by the cubic in sqrt(d) of sqrt(d) ggm1 through its
    // values at d = mass_near xm 2^-j, j = 0..3 (within the rounding's noise
    // where ggm1 vanishes: see the header).  (ffm1 stays finite there and keeps
    // its value; it holds terms in beta ln(beta) that no such cubic follows.)
    // x is where the other terms are evaluated, dm the distance from xm at
    // which ggm1 is wanted; true if it comes from the cubic.
    bool near_xm(double x, double dm, double *v) const {
        (*this)(x, v);
        if (mass_ < 0 || !(dm < mass_near * xm_) || !(dm > 0)) return false;
        if (!mass_ready_) fit_mass();
        const double u = std::sqrt(dm);
        double l[4];
        for (int j = 0; j < 4; ++j) {
            double p = 1.0;
            for (int k = 0; k < 4; ++k)
                if (k != j) p *= (u - mass_u_[k]) / (mass_u_[j] - mass_u_[k]);
            l[j] = p;
        }
        const double g = (l[0] * mass_v_[0] + l[1] * mass_v_[1] + l[2] * mass_v_[2]
                          + l[3] * mass_v_[3]) / u;
        v[2 * m_ + 1] += g - v[2 * mass_ + 1];  // the sum of G with it
        v[2 * mass_ + 1] = g;
        return true;
    }
    int mass_index() const { return mass_; }

private:
    void fit_mass() const {
        std::vector<double> v(n_);
        double d = mass_near * xm_;
        for (int j = 0; j < 4; ++j, d *= 0.5) {
            const double x = xm_ + d;
            mass_u_[j] = std::sqrt((x - xm_) - xm_lo_);
            (*this)(x, v.data());
            mass_v_[j] = v[2 * mass_ + 1] * mass_u_[j];
        }
        mass_ready_ = true;
    }

    void fit_tail() const {
        tail_v_.assign(4 * n_, 0.0);
        double d = tail;
        for (int j = 0; j < 4; ++j, d *= 0.5) {
            tail_s_[j] = std::log(d);
            (*this)(1 - d, &tail_v_[j * n_]);
        }
        // The cubic's coefficients in sigma = s - s_0, from its Lagrange form.
        tail_c_.assign(4 * n_, 0.0);
        for (int j = 0; j < 4; ++j) {
            double p[4] = {1.0, 0.0, 0.0, 0.0};  // l_j(sigma), lowest power first
            int deg = 0;
            for (int k = 0; k < 4; ++k) {
                if (k == j) continue;
                const double root = tail_s_[k] - tail_s_[0], scale = tail_s_[j] - tail_s_[k];
                for (int q = ++deg; q >= 0; --q)
                    p[q] = ((q > 0 ? p[q - 1] : 0.0) - root * p[q]) / scale;
            }
            for (int k = 0; k < 4; ++k)
                for (std::size_t c = 0; c < n_; ++c) tail_c_[k * n_ + c] += p[k] * tail_v_[j * n_ + c];
        }
        tail_ready_ = true;
    }

    const TermSet &s_;
    const double *param_;
    double aldp_;
    std::size_t m_, n_;
    double x0_ = 0, xm_ = 0, xm_lo_ = 0, xm_zero_ = 0;
    int mass_ = -1;
    mutable bool mass_ready_ = false;
    mutable double mass_u_[4] = {}, mass_v_[4] = {};
    mutable bool tail_ready_ = false;
    mutable double tail_s_[4] = {};
    mutable std::vector<double> tail_v_, tail_c_;
};

// Whether every component meets the tolerance; those marked noisy are passed.
// floor: per component, the least tolerance of the whole call.
inline bool converged(const double *err, const double *val, const double *mag, std::size_t n,
                      const char *noisy, const double *floor) {
    for (std::size_t c = 0; c < n; ++c) {
        const double tol = std::max({rel_tol * std::fabs(val[c]), abs_tol * mag[c], floor[c]});
        if (!(err[c] <= tol) && !noisy[c]) return false;
    }
    return true;
}

// An error estimate that has stopped falling as a smooth integrand's would,
// at a size that only the integrand's own rounding explains (fahe's remainder
// holds a few significant digits at small x): that component is done.
inline bool noise_bound(double err, double err_before, double factor, double mag) {
    return err > err_before / factor && err <= noise_rel * mag;
}

// 15-point Gauss-Kronrod on [a, b]: the integrals and error estimates of one
// interval (k: Kronrod, e: error, mag: Kronrod of the magnitude); v holds
// 15 n doubles of work space.
inline void kronrod15(const Integrand &f, double a, double b, double *k, double *e, double *mag,
                      double *v) {
    const std::size_t n = f.size();
    const double c = 0.5 * (a + b), h = 0.5 * (b - a);
    for (int i = 0; i < 15; ++i) {
        const int j = i < 8 ? i : 14 - i;
        f(i < 8 ? c - h * xgk[j] : c + h * xgk[j], v + i * n);
    }
    for (std::size_t q = 0; q < n; ++q) {
        double sk = 0, sg = 0, sm = 0;
        for (int i = 0; i < 15; ++i) {
            const int j = i < 8 ? i : 14 - i;
            const double y = v[i * n + q];
            sk += wgk[j] * y;
            sm += wgk[j] * std::fabs(y);
            if (j % 2 == 1) sg += wg[j / 2] * y;  // the Gauss nodes, the centre j = 7 too
        }
        // |Kronrod - Gauss| is the Gauss sum's error; the Kronrod sum's is far
        // smaller.  The customary scaling: against the integral of the
        // integrand's deviation from its mean, to the power 3/2, and no less
        // than the rounding of the sum.
        const double mean = 0.5 * sk;
        double asc = 0;
        for (int i = 0; i < 15; ++i) asc += wgk[i < 8 ? i : 14 - i] * std::fabs(v[i * n + q] - mean);
        double err = std::fabs(sk - sg) * h;
        asc *= h;
        if (asc != 0 && err != 0) err = asc * std::min(1.0, std::pow(200 * err / asc, 1.5));
        sm *= h;
        const double roundoff = 50 * std::numeric_limits<double>::epsilon() * sm;
        k[q] = sk * h;
        e[q] = std::max(err, roundoff);
        mag[q] = sm;
    }
}

// Adaptive Gauss-Kronrod on [a, b]: the interval with the largest error
// against its share of the tolerance is halved until the sum of the error
// estimates meets the tolerance or gk_limit intervals are in use (where the
// integrand's own rounding is the limit); adds the integrals to out.
inline void gauss_kronrod(const Integrand &f, double a, double b, const double *floor, double *out) {
    const std::size_t n = f.size();
    struct Piece { double a, b; };
    std::vector<Piece> pieces;
    std::vector<double> k, e, mag, v(15 * n);  // gk_limit rows of n
    pieces.reserve(gk_limit);
    k.reserve(gk_limit * n);
    e.reserve(gk_limit * n);
    mag.reserve(gk_limit * n);
    auto add = [&](double lo, double hi) {
        pieces.push_back({lo, hi});
        k.resize(pieces.size() * n);
        e.resize(pieces.size() * n);
        mag.resize(pieces.size() * n);
        const std::size_t r = (pieces.size() - 1) * n;
        kronrod15(f, lo, hi, &k[r], &e[r], &mag[r], v.data());
    };
    add(a, b);
    std::vector<double> tk(n), te(n), tm(n), tol(n), before(n);
    std::vector<char> noisy(n, 0);
    for (;;) {
        std::fill(tk.begin(), tk.end(), 0.0);
        std::fill(te.begin(), te.end(), 0.0);
        std::fill(tm.begin(), tm.end(), 0.0);
        for (std::size_t p = 0; p < pieces.size(); ++p)
            for (std::size_t q = 0; q < n; ++q) {
                tk[q] += k[p * n + q];
                te[q] += e[p * n + q];
                tm[q] += mag[p * n + q];
            }
        if (converged(te.data(), tk.data(), tm.data(), n, noisy.data(), floor) || pieces.size() >= gk_limit)
            break;
        for (std::size_t q = 0; q < n; ++q)
            tol[q] = std::max({rel_tol * std::fabs(tk[q]), abs_tol * tm[q], floor[q]});
        std::size_t worst = 0;
        double worst_ratio = -1;
        for (std::size_t p = 0; p < pieces.size(); ++p)
            for (std::size_t q = 0; q < n; ++q) {
                if (noisy[q]) continue;
                const double r = tol[q] > 0 ? e[p * n + q] / tol[q] : e[p * n + q] > 0 ? 1e300 : 0;
                if (r > worst_ratio) {
                    worst_ratio = r;
                    worst = p;
                }
            }
        const Piece w = pieces[worst];
        const double mid = 0.5 * (w.a + w.b);
        if (!(w.a < mid && mid < w.b)) break;
        // The worst piece gives way to its left half; its right half is appended.
        pieces[worst].b = mid;
        for (std::size_t q = 0; q < n; ++q) before[q] = e[worst * n + q];
        kronrod15(f, w.a, mid, &k[worst * n], &e[worst * n], &mag[worst * n], v.data());
        add(mid, w.b);
        // Halving divides a smooth integrand's estimate by about 2^14.
        const std::size_t r = (pieces.size() - 1) * n;
        for (std::size_t q = 0; q < n; ++q)
            if (noise_bound(e[worst * n + q] + e[r + q], before[q], 64,
                            mag[worst * n + q] + mag[r + q]))
                noisy[q] = 1;
    }
    for (std::size_t q = 0; q < n; ++q) out[q] += tk[q];
}

// Tanh-sinh on [a, b]: x = a + w (1 + tanh(pi/2 sinh t)) / 2; adds to out.
inline void tanh_sinh(const Integrand &f, double a, double b, const double *floor, double *out) {
    const std::size_t n = f.size();
    // A piece from ffm1's threshold starts at xm exactly: a + a_lo.
    const bool near_xm = f.xm() > 0 && a == f.xm();
    const double a_lo = near_xm ? f.xm_lo() : 0.0;
    const double w = (b - a) - a_lo;
    const bool to_one = b == 1.0;
    const int kmax = static_cast<int>(t_max * (1 << (de_levels - 1)));
    const int nodes = 2 * kmax + 1;
    const double hmin = 1.0 / (1 << (de_levels - 1));
    // Per node k (at t = k hmin): the distance to the nearer end that the rule
    // asks for and the one evaluated (0: not evaluated yet; both equal where
    // the tail's cubic serves), the Jacobian at t, the integrand.
    std::vector<double> want(nodes, 0.0), got(nodes, 0.0), jac(nodes, 0.0);
    std::vector<double> fv(static_cast<std::size_t>(nodes) * n, 0.0);
    std::vector<char> done(nodes, 0);
    // Nodes whose ffm1 and ggm1 come from the cubic at xm, at their own place.
    std::vector<char> exact_mass(nodes, 0);
    const std::size_t mass_q = f.mass_index() >= 0 ? 2 * static_cast<std::size_t>(f.mass_index()) : n;

    auto evaluate = [&](int k) {
        const int i = k + kmax;
        done[i] = 1;
        const double t = k * hmin;
        const double y = 0.5 * numbers::pi * std::sinh(std::fabs(t));
        const double e = std::exp(-2 * y);
        const double d = w * e / (1 + e);
        jac[i] = w * numbers::pi * std::cosh(t) * e / ((1 + e) * (1 + e));
        want[i] = d;
        double *v = &fv[static_cast<std::size_t>(i) * n];
        if (t > 0 && to_one && d < tail) {
            got[i] = d;
            f.near_one(d, v);
            return;
        }
        double x = t <= 0 ? a + (a_lo + d) : b - d;
        // A node within half a unit of the last place of an end takes the
        // value at the nearest double inside: for a bin a few 1e-9 wide these
        // nodes weigh some 1e-8 of it.
        if (t <= 0 && !(x > a)) x = std::nextafter(a, b);
        if (t > 0 && !(x < b)) x = std::nextafter(b, a);
        got[i] = t <= 0 ? (x - a) - a_lo : b - x;
        if (!(x > a && x < b) || !(got[i] > 0)) {
            got[i] = 0;  // a bin one unit in the last place wide: no node inside
            return;
        }
        if (t <= 0 && near_xm) exact_mass[i] = f.near_xm(x, d, v);
        else f(x, v);
    };

    std::vector<double> prev(n), cur(n), err(n), err_before(n, HUGE_VAL), mag(n);
    // No component is passed as noisy: near the ends the differences between
    // steps hold the nodes' rounding, which the sums must follow.
    const std::vector<char> noisy(n, 0);
    int level = 0;
    for (; level < de_levels; ++level) {
        const int stride = 1 << (de_levels - 1 - level);
        for (int k = -kmax; k <= kmax; k += stride)
            if (!done[k + kmax]) evaluate(k);
        // The step-h sum.  A node evaluated off its place is moved back to first
        // order in the logarithm of its distance to the end, the variable in
        // which the integrands are smooth there (a power of it at x0 and xm, a
        // cubic in it at 1), with the slope between its neighbours on its side.
        const double h = stride * hmin;
        std::fill(cur.begin(), cur.end(), 0.0);
        std::fill(mag.begin(), mag.end(), 0.0);
        for (int k = -kmax; k <= kmax; k += stride) {
            const int i = k + kmax;
            if (!(got[i] > 0)) continue;
            const double shift = std::log(want[i] / got[i]);
            int lo = std::max(k - stride, -kmax), hi = std::min(k + stride, kmax);
            if (k > 0 && lo <= 0) lo = k;  // stay on the node's side of t = 0
            if (k <= 0 && hi > 0) hi = k;
            // Not where the node had to move far (to the double next to an end).
            const bool slope = shift != 0 && std::fabs(shift) < 0.25 && lo != hi
                               && got[lo + kmax] > 0 && got[hi + kmax] > 0;
            const double span = slope ? std::log(got[hi + kmax] / got[lo + kmax]) : 0.0;
            for (std::size_t q = 0; q < n; ++q) {
                double fq = fv[static_cast<std::size_t>(i) * n + q];
                if (slope && span != 0 && !(exact_mass[i] && q == mass_q + 1))
                    fq += (fv[static_cast<std::size_t>(hi + kmax) * n + q]
                           - fv[static_cast<std::size_t>(lo + kmax) * n + q]) / span * shift;
                const double gq = jac[i] * fq;
                cur[q] += gq;
                mag[q] += std::fabs(gq);
            }
        }
        for (std::size_t q = 0; q < n; ++q) {
            cur[q] *= h;
            mag[q] *= h;
        }
        if (level >= 2) {
            for (std::size_t q = 0; q < n; ++q) {
                const double diff = std::fabs(cur[q] - prev[q]);
                // Halving the step about squares the relative error of a
                // converging sum: the new sum's error is about diff^2 / (the
                // previous diff), and no less than its rounding.
                err[q] = diff;
                if (level >= 3 && diff < err_before[q])
                    err[q] = std::max(diff * (diff / err_before[q]),
                                      64 * std::numeric_limits<double>::epsilon() * mag[q]);
                err_before[q] = diff;
            }
            if (converged(err.data(), cur.data(), mag.data(), n, noisy.data(), floor)) break;
        }
        prev.swap(cur);
    }
    const std::vector<double> &result = level < de_levels ? cur : prev;
    for (std::size_t q = 0; q < n; ++q) out[q] += result[q];
}

// 7-point Gauss on [a, b]; adds to out.
inline void gauss7(const Integrand &f, double a, double b, double *out) {
    const std::size_t n = f.size();
    double v[2 * n_terms + 2];
    const double c = 0.5 * (a + b), h = 0.5 * (b - a);
    for (int i = 0; i < 7; ++i) {
        const int j = i < 4 ? 2 * i + 1 : 2 * (6 - i) + 1;  // the Gauss nodes among xgk
        const double u = i < 3 ? -xgk[j] : i == 3 ? 0.0 : xgk[j];
        f(c + h * u, v);
        const double wt = h * wg[i < 4 ? i : 6 - i];
        for (std::size_t q = 0; q < n; ++q) out[q] += wt * v[q];
    }
}

// One piece [a, b] with no cut inside.
inline void piece(const Integrand &f, double a, double b, const double *floor, double *out) {
    if (!(a < b)) return;
    // A piece ending within the tail of x = 1 (a >= 1/2 here, so that 1 - a is
    // exact): the tail's part is its cubic's exact integral; one starting
    // outside it is the integral up to 1 less that of (b, 1).
    if (1 - b < tail && (b < 1 || 1 - a <= tail)) {
        const double da = 1 - a, db = 1 - b;
        if (da <= tail) f.tail_integral(da, 1.0, out);
        else piece(f, a, 1.0, floor, out);
        f.tail_integral(db, -1.0, out);
        return;
    }
    // No double inside: the trapezoid on the two ends, all there is to see;
    // from x0, where the terms are taken as zero, the value at b alone.
    if (!(std::nextafter(a, b) < b)) {
        const std::size_t n = f.size();
        double va[2 * n_terms + 2], vb[2 * n_terms + 2];
        f(b, vb);
        if (a > f.x0()) f(a, va);
        else std::copy(vb, vb + n, va);
        for (std::size_t q = 0; q < n; ++q) out[q] += 0.5 * (b - a) * (va[q] + vb[q]);
        return;
    }
    // The points where the integrands are singular (with their mirror images
    // -x0 and -xm), and how near the piece is to them: rho, the sum of the
    // semi-axes of the largest ellipse with foci a and b free of them.
    const double sing[6] = {0.0, f.x0(), -f.x0(), f.xm(), -f.xm(), 1.0};
    const double w = b - a;
    bool near = false;
    double rho = HUGE_VAL;
    for (double s : sing) {
        const double dist = s <= a ? a - s : s >= b ? s - b : 0.0;
        // Near: the Gauss-Kronrod estimate would have to halve toward s, or
        // the rounding of its nodes would show against the distance.
        const double ulp = std::numeric_limits<double>::epsilon() * std::max(std::fabs(s), std::fabs(a));
        if (dist < 0.5 * w || dist < 1e13 * ulp) near = true;
        const double z = 1 + 2 * dist / w;
        rho = std::min(rho, z + std::sqrt(z * z - 1));
    }
    if (near) tanh_sinh(f, a, b, floor, out);
    // Far from every singular point the 7-point Gauss rule's error is bounded
    // by about M rho'^-14 with M the integrand's size on the ellipse of
    // rho' = rho / 2: below 1e-15 M from rho = gauss_rho on.
    else if (rho >= gauss_rho) gauss7(f, a, b, out);
    else gauss_kronrod(f, a, b, floor, out);
}

// One call's bins: the cuts and the least tolerance (from all the bins) set
// once, then any bin's integrals on demand, so that the bins can be taken one
// at a time with no scratch that grows with their number.
class Bins {
public:
    Bins(const TermSet &s, const double *param, double aldp, const double *edges,
         std::size_t n_edges)
        : s_(s), f_(s, param, aldp), edges_(edges), floor_(f_.size(), 0.0), acc_(f_.size()) {
        cuts_.push_back(0.5);
        if (s.contains(Term::ffsp)) {
            const double xxp = soft_pair_threshold(param);
            if (xxp > 0 && xxp < 1) cuts_.push_back(xxp);
        }
        if (f_.xm() > f_.x0()) cuts_.push_back(f_.xm());
        std::sort(cuts_.begin(), cuts_.end());

        // The scale of the whole call: the integral of each component's
        // magnitude over all bins, from a midpoint sum, sets the least
        // tolerance of a bin (abs_tol of it), so that a bin whose integrand is
        // tiny beside the others is not integrated to the rounding of its own
        // values.
        const std::size_t n = f_.size();
        const std::size_t samples = std::min<std::size_t>(32, 4 * (n_edges - 1));
        const double lo = edges[0], step = (edges[n_edges - 1] - lo) / samples;
        for (std::size_t i = 0; i < samples; ++i) {
            f_(lo + (i + 0.5) * step, acc_.data());
            for (std::size_t q = 0; q < n; ++q)
                if (std::isfinite(acc_[q])) floor_[q] += std::fabs(acc_[q]) * step * abs_tol;
        }
    }

    // F and G of each term over bin number `bin`: o[2 i], o[2 i + 1].
    void operator()(std::size_t bin, double *o) {
        const std::size_t m = s_.size();
        const double a = edges_[bin], b = edges_[bin + 1];
        std::fill(acc_.begin(), acc_.end(), 0.0);
        double lo = a;
        for (double c : cuts_)
            if (c > lo && c < b) {
                piece(f_, lo, c, floor_.data(), acc_.data());
                lo = c;
            }
        piece(f_, lo, b, floor_.data(), acc_.data());
        for (std::size_t q = 0; q < 2 * m; ++q) o[q] = acc_[q];
        if (a == 0 && f_.x0() == 0) {
            // The s family's 1/x: a divergent integral, of the integrand's sign.
            for (std::size_t i = 0; i < m; ++i) {
                if (!divergent_at_zero(s_[i])) continue;
                double v[2 * n_terms + 2];
                f_(1e-100, v);
                for (int c = 0; c < 2; ++c)
                    if (v[2 * i + c] != 0)
                        o[2 * i + c] = std::copysign(std::numeric_limits<double>::infinity(), v[2 * i + c]);
            }
        }
    }

private:
    const TermSet &s_;
    const Integrand f_;
    const double *edges_;
    std::vector<double> cuts_, floor_, acc_;
};

// The integrals over each of the n_edges - 1 bins of edges that edge_error
// accepts: out[2 (bin m + i)] and out[2 (bin m + i) + 1] are F and G of the
// i-th of the m terms of s.
inline void bins(const TermSet &s, const double *param, double aldp, const double *edges,
                 std::size_t n_edges, double *out) {
    if (n_edges < 2) return;
    Bins b(s, param, aldp, edges, n_edges);
    for (std::size_t bin = 0; bin + 1 < n_edges; ++bin) b(bin, out + 2 * s.size() * bin);
}

}  // namespace integrate_detail

// What is wrong with n edges of bins in [low, high]; kind none if nothing.
// index is the edge at fault (for not_increasing, the first of the two).
struct EdgeError {
    enum Kind { none, too_few, nan, not_increasing, below, above } kind = none;
    std::size_t index = 0;
};

inline EdgeError edge_error(const double *edges, std::size_t n, double low, double high) {
    if (n < 2) return {EdgeError::too_few, 0};
    for (std::size_t i = 0; i < n; ++i)
        if (std::isnan(edges[i])) return {EdgeError::nan, i};
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!(edges[i + 1] > edges[i])) return {EdgeError::not_increasing, i};
    if (edges[0] < low) return {EdgeError::below, 0};
    if (edges[n - 1] > high) return {EdgeError::above, n - 1};
    return {};
}

namespace integrate_detail {

inline void check_edges(const Spectrum &s, const double *edges, std::size_t n) {
    const double x0 = s.param().x0;
    if (!(x0 >= 0 && x0 < 1))
        throw std::invalid_argument("bin integrals need x0 = param[7] in [0, 1), not " +
                                    std::to_string(x0));
    const EdgeError e = edge_error(edges, n, x0, 1.0);
    const std::string at = "edges[" + std::to_string(e.index) + "] = ";
    switch (e.kind) {
    case EdgeError::none: return;
    case EdgeError::too_few: throw std::invalid_argument("edges must hold at least two values");
    case EdgeError::nan: throw std::invalid_argument(at + "NaN");
    case EdgeError::not_increasing:
        throw std::invalid_argument("edges must be strictly increasing at " + at +
                                    std::to_string(edges[e.index]));
    case EdgeError::below: throw std::invalid_argument(at + std::to_string(edges[0]) + " lies below x0");
    case EdgeError::above: throw std::invalid_argument(at + std::to_string(edges[n - 1]) + " lies above 1");
    }
}

}  // namespace integrate_detail

// The integrals of each term of s over each of the n_edges - 1 bins:
// out[2 (bin m + i)] and out[2 (bin m + i) + 1] are F and G of the i-th of
// its m terms.  Throws std::invalid_argument for edges that edge_error refuses.
inline void integrate_terms(const Spectrum &s, const double *edges, std::size_t n_edges,
                            double *out) {
    integrate_detail::check_edges(s, edges, n_edges);
    integrate_detail::bins(s.terms(), &s.param().rhom, s.aldp(), edges, n_edges, out);
}

// Bins between two calls of integrate()'s stop hook.
inline constexpr std::size_t integrate_check_every = 64;

// The integrals of the composed F and G (the terms' integrals added in order):
// f_out[bin], g_out[bin].  Beyond the outputs it needs memory for one bin's
// terms.  stop() is called after every integrate_check_every bins; when it
// returns true, integrate returns false at once, the later bins unwritten.
// True when every bin is done.  Throws as integrate_terms.
template <class Stop>
bool integrate(const Spectrum &s, const double *edges, std::size_t n_edges, double *f_out,
               double *g_out, Stop &&stop) {
    integrate_detail::check_edges(s, edges, n_edges);
    const std::size_t m = s.terms().size(), n_bins = n_edges - 1;
    integrate_detail::Bins bins(s.terms(), &s.param().rhom, s.aldp(), edges, n_edges);
    double t[2 * n_terms];
    for (std::size_t bin = 0; bin < n_bins; ++bin) {
        bins(bin, t);
        double f = 0.0, g = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            f += t[2 * i];
            g += t[2 * i + 1];
        }
        f_out[bin] = f;
        g_out[bin] = g;
        if ((bin + 1) % integrate_check_every == 0 && bin + 1 < n_bins && stop()) return false;
    }
    return true;
}

inline void integrate(const Spectrum &s, const double *edges, std::size_t n_edges,
                      double *f_out, double *g_out) {
    integrate(s, edges, n_edges, f_out, g_out, [] { return false; });
}

}  // namespace kolvex

#endif
