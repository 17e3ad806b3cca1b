// The quadrature of a term set over one piece of a bin: the integrand (F and
// G of every term and their sums, with its treatments of the ends: the cubic
// in ln(1 - x) below 2^-50 from x = 1, ggm1's cubic in sqrt(x - xm) at its
// threshold, xm to twice double precision) and the three rules that the bin
// integrals choose among (kolvex/integrate.hpp describes the choice, the
// tolerance and the measured accuracy): 7-point Gauss, adaptive 15-point
// Gauss-Kronrod, and tanh-sinh.  Header-only; C++17.
#ifndef KOLVEX_QUADRATURE_HPP
#define KOLVEX_QUADRATURE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "kolvex/constants.hpp"
#include "kolvex/physics.hpp"
#include "kolvex/terms.hpp"

namespace kolvex::integrate_detail {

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

class Integrand {
public:
    // The spectrum outlives the integrand.
    explicit Integrand(const Spectrum &s)
        : s_(s), m_(s.terms().size()), n_(2 * s.terms().size() + 2) {
        const double *param = &s.param().rhom;
        x0_ = param[7];
        for (std::size_t i = 0; i < m_; ++i)
            if (s.terms()[i] == Term::ffm1) mass_ = static_cast<int>(i);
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
    void operator()(double x, double *v) const { many(&x, 1, v); }

    // The same at each of the count points x[k], into rows v[k n ...], in
    // one evaluation: the nodes of many pieces, or of a level of a rule, at
    // once (a value depends on its point alone, so it is the same however
    // many points an evaluation holds).  F and G land packed at the front of
    // v and are moved out to their rows, the last first.
    void many(const double *x, std::size_t count, double *v) const {
        terms(x, count, v);
        for (std::size_t k = count; k-- > 1;)
            std::memmove(v + k * n_, v + k * 2 * m_, 2 * m_ * sizeof(double));
        add_sums(count, v);
    }

    // F and G of each term alone at the count points x[k], in one
    // evaluation, packed: rows of 2m (fg[k 2m ...]), for nodes whose rule
    // integrates no sums of the terms; widen() makes rows of them.
    void terms(const double *x, std::size_t count, double *fg) const {
        if (count == 0) return;
        s_.evaluate_block(x, count, fg);
        // ffm1 and ggm1 taken as zero up to xm_zero_.
        if (mass_ >= 0)
            for (std::size_t k = 0; k < count; ++k)
                if (!(x[k] > xm_zero_)) fg[2 * m_ * k + 2 * mass_] = fg[2 * m_ * k + 2 * mass_ + 1] = 0.0;
    }

    // The rows v[k n ...] of count packed rows fg that terms() gave.
    void widen(const double *fg, std::size_t count, double *v) const {
        for (std::size_t k = 0; k < count; ++k)
            std::copy(fg + 2 * m_ * k, fg + 2 * m_ * (k + 1), v + n_ * k);
        add_sums(count, v);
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
    // v holds the integrand at a node, where the other terms are evaluated,
    // dm the distance from xm at which ggm1 is wanted; true if ggm1 now comes
    // from the cubic.
    bool near_xm(double dm, double *v) const {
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
    // The sums of each of the count rows v[k n ...].
    void add_sums(std::size_t count, double *v) const {
        for (std::size_t k = 0; k < count; ++k, v += n_)
            std::tie(v[2 * m_], v[2 * m_ + 1]) = sum_terms(v, m_);
    }

    void fit_mass() const {
        double x[4], v[4 * (2 * n_terms + 2)];
        double d = mass_near * xm_;
        for (int j = 0; j < 4; ++j, d *= 0.5) {
            x[j] = xm_ + d;
            mass_u_[j] = std::sqrt((x[j] - xm_) - xm_lo_);
        }
        many(x, 4, v);
        for (int j = 0; j < 4; ++j) mass_v_[j] = v[j * n_ + 2 * mass_ + 1] * mass_u_[j];
        mass_ready_ = true;
    }

    void fit_tail() const {
        tail_v_.assign(4 * n_, 0.0);
        double x[4], d = tail;
        for (int j = 0; j < 4; ++j, d *= 0.5) {
            tail_s_[j] = std::log(d);
            x[j] = 1 - d;
        }
        many(x, 4, tail_v_.data());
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

    const Spectrum &s_;
    std::size_t m_, n_;
    double x0_ = 0, xm_ = 0, xm_lo_ = 0, xm_zero_ = 0;
    int mass_ = -1;
    mutable bool mass_ready_ = false;
    mutable double mass_u_[4] = {}, mass_v_[4] = {};
    mutable bool tail_ready_ = false;
    mutable double tail_s_[4] = {};
    mutable std::vector<double> tail_v_, tail_c_;
};

// Doubles that are each written before they are read: grown as asked, never
// cleared (a vector would zero what it adds).
class Rows {
public:
    double *get(std::size_t size) {
        if (size > size_) {
            data_.reset(new double[size]);
            size_ = size;
        }
        return data_.get();
    }

private:
    std::unique_ptr<double[]> data_;
    std::size_t size_ = 0;
};

// The rules' work space, one for each worker (kolvex/integrate.hpp): grown by
// the first pieces and kept, so that the pieces after them allocate nothing.
struct Scratch {
    // Nodes, and the integrand's rows of n at them.
    std::vector<double> x;
    Rows v;
    // Gauss-Kronrod: each interval's ends; its integrals, error estimates and
    // magnitudes (gk_limit rows of n); their totals; the tolerances; the
    // halved interval's error estimates; the components passed as noisy.
    std::vector<double> lo, hi, k, e, mag, tk, te, tm, tol, before;
    std::vector<char> noisy;
    // Tanh-sinh: per node the distance asked for and the one evaluated, the
    // Jacobian, the logarithm of their ratio, its row in fv; whether it is
    // evaluated and whether its ggm1 comes from the cubic at xm; the nodes of
    // an evaluation and those of the tail's cubic; the sums of two steps,
    // their differences and error estimates, the sum of the magnitude.
    std::vector<double> want, got, jac, shift;
    Rows fv;
    std::vector<std::size_t> row;
    std::vector<char> done, exact_mass;
    std::vector<int> todo, tail_nodes;
    std::vector<double> prev, cur, err, err_before, ts_mag;
    std::vector<char> ts_noisy;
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

// The 15 Kronrod nodes on [a, b], in the order kronrod15 takes their rows.
inline void kronrod15_nodes(double a, double b, double *x) {
    const double c = 0.5 * (a + b), h = 0.5 * (b - a);
    for (int i = 0; i < 15; ++i) {
        const int j = i < 8 ? i : 14 - i;
        x[i] = i < 8 ? c - h * xgk[j] : c + h * xgk[j];
    }
}

// 15-point Gauss-Kronrod on [a, b] from the integrand's rows v (n each) at
// kronrod15_nodes: the integrals and error estimates of one interval (k:
// Kronrod, e: error, mag: Kronrod of the magnitude).
inline void kronrod15(std::size_t n, double a, double b, const double *v, double *k, double *e,
                      double *mag) {
    const double h = 0.5 * (b - a);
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
// integrand's own rounding is the limit); adds the integrals to out.  first:
// the rows at kronrod15_nodes(a, b) where they were evaluated ahead, or null.
inline void gauss_kronrod(const Integrand &f, double a, double b, const double *floor, double *out,
                          Scratch &s, const double *first = nullptr) {
    const std::size_t n = f.size();
    s.lo.resize(gk_limit);
    s.hi.resize(gk_limit);
    for (auto *rows : {&s.k, &s.e, &s.mag}) rows->resize(gk_limit * n);
    for (auto *row : {&s.tk, &s.te, &s.tm, &s.tol, &s.before}) row->resize(n);
    s.noisy.assign(n, 0);
    s.x.resize(30);
    double *v = s.v.get(30 * n);
    double *k = s.k.data(), *e = s.e.data(), *mag = s.mag.data();
    if (!first) {
        kronrod15_nodes(a, b, s.x.data());
        f.many(s.x.data(), 15, v);
        first = v;
    }
    kronrod15(n, a, b, first, k, e, mag);
    s.lo[0] = a;
    s.hi[0] = b;
    std::size_t count = 1;
    for (;;) {
        std::fill(s.tk.begin(), s.tk.end(), 0.0);
        std::fill(s.te.begin(), s.te.end(), 0.0);
        std::fill(s.tm.begin(), s.tm.end(), 0.0);
        for (std::size_t p = 0; p < count; ++p)
            for (std::size_t q = 0; q < n; ++q) {
                s.tk[q] += k[p * n + q];
                s.te[q] += e[p * n + q];
                s.tm[q] += mag[p * n + q];
            }
        if (converged(s.te.data(), s.tk.data(), s.tm.data(), n, s.noisy.data(), floor)
            || count >= gk_limit)
            break;
        for (std::size_t q = 0; q < n; ++q)
            s.tol[q] = std::max({rel_tol * std::fabs(s.tk[q]), abs_tol * s.tm[q], floor[q]});
        std::size_t worst = 0;
        double worst_ratio = -1;
        for (std::size_t p = 0; p < count; ++p)
            for (std::size_t q = 0; q < n; ++q) {
                if (s.noisy[q]) continue;
                const double r = s.tol[q] > 0 ? e[p * n + q] / s.tol[q] : e[p * n + q] > 0 ? 1e300 : 0;
                if (r > worst_ratio) {
                    worst_ratio = r;
                    worst = p;
                }
            }
        const double wa = s.lo[worst], wb = s.hi[worst];
        const double mid = 0.5 * (wa + wb);
        if (!(wa < mid && mid < wb)) break;
        // The worst interval gives way to its left half; its right half is
        // appended.  The nodes of both halves in one evaluation.
        s.hi[worst] = mid;
        s.lo[count] = mid;
        s.hi[count] = wb;
        for (std::size_t q = 0; q < n; ++q) s.before[q] = e[worst * n + q];
        kronrod15_nodes(wa, mid, s.x.data());
        kronrod15_nodes(mid, wb, s.x.data() + 15);
        f.many(s.x.data(), 30, v);
        kronrod15(n, wa, mid, v, &k[worst * n], &e[worst * n], &mag[worst * n]);
        const std::size_t r = count++ * n;
        kronrod15(n, mid, wb, v + 15 * n, &k[r], &e[r], &mag[r]);
        // Halving divides a smooth integrand's estimate by about 2^14.
        for (std::size_t q = 0; q < n; ++q)
            if (noise_bound(e[worst * n + q] + e[r + q], s.before[q], 64,
                            mag[worst * n + q] + mag[r + q]))
                s.noisy[q] = 1;
    }
    for (std::size_t q = 0; q < n; ++q) out[q] += s.tk[q];
}

// The nodes of tanh-sinh on [a, b], x = a + w (1 + tanh(pi/2 sinh t)) / 2 at
// t = k hmin, evaluated as the levels of the rule first ask for them, the
// nodes of a level in one evaluation.
class TanhSinhNodes {
public:
    static constexpr int kmax = static_cast<int>(t_max * (1 << (de_levels - 1)));
    static constexpr double hmin = 1.0 / (1 << (de_levels - 1));

    // s is the work space of one rule at a time.
    TanhSinhNodes(const Integrand &f, double a, double b, Scratch &s)
        : f_(f), a_(a), b_(b), n_(f.size()),
          // A piece from ffm1's threshold starts at xm exactly: a + a_lo.
          near_xm_(f.xm() > 0 && a == f.xm()), a_lo_(near_xm_ ? f.xm_lo() : 0.0),
          w_((b - a) - a_lo_), to_one_(b == 1.0), s_(s),
          mass_q_(f.mass_index() >= 0 ? 2 * static_cast<std::size_t>(f.mass_index()) : n_) {
        for (auto *per_node : {&s.want, &s.got, &s.jac, &s.shift}) per_node->assign(nodes, 0.0);
        s.row.resize(nodes);
        s.done.assign(nodes, 0);
        s.exact_mass.assign(nodes, 0);
        fv_ = s.fv.get(static_cast<std::size_t>(nodes) * n_);
    }

    // Evaluates the nodes k = -kmax, -kmax + stride, ..., kmax not evaluated
    // yet: those inside the piece together, then those of the tail's cubic.
    void evaluate(int stride) {
        Scratch &s = s_;
        s.x.clear();
        s.todo.clear();
        s.tail_nodes.clear();
        for (int k = -kmax; k <= kmax; k += stride) {
            const int i = k + kmax;
            if (s.done[i]) continue;
            s.done[i] = 1;
            place(k);
        }
        double *rows = fv_ + rows_ * n_;
        f_.many(s.x.data(), s.x.size(), rows);
        for (int i : s.todo) {
            s.row[i] = rows_++;
            // Nodes whose ffm1 and ggm1 come from the cubic at xm, at their own place.
            if (i <= kmax && near_xm_) s.exact_mass[i] = f_.near_xm(s.want[i], rows);
            rows += n_;
        }
        for (int i : s.tail_nodes) {
            s.row[i] = rows_++;
            f_.near_one(s.want[i], fv_ + s.row[i] * n_);
        }
    }

    // The step-h sum of the nodes k = -kmax, -kmax + stride, ..., kmax (h =
    // stride hmin), evaluating those not evaluated yet: cur and mag (of the
    // magnitude), n each.  A node evaluated off its place is moved back to
    // first order in the logarithm of its distance to the end, the variable in
    // which the integrands are smooth there (a power of it at x0 and xm, a
    // cubic in it at 1), with the slope between its neighbours on its side.
    void sum(int stride, double *cur, double *mag) {
        evaluate(stride);
        const Scratch &s = s_;
        const double h = stride * hmin;
        std::fill(cur, cur + n_, 0.0);
        std::fill(mag, mag + n_, 0.0);
        for (int k = -kmax; k <= kmax; k += stride) {
            const int i = k + kmax;
            if (!(s.got[i] > 0)) continue;
            const double shift = s.shift[i];
            int lo = std::max(k - stride, -kmax), hi = std::min(k + stride, kmax);
            if (k > 0 && lo <= 0) lo = k;  // stay on the node's side of t = 0
            if (k <= 0 && hi > 0) hi = k;
            // Not where the node had to move far (to the double next to an end).
            const bool slope = shift != 0 && std::fabs(shift) < 0.25 && lo != hi
                               && s.got[lo + kmax] > 0 && s.got[hi + kmax] > 0;
            const double span = slope ? std::log(s.got[hi + kmax] / s.got[lo + kmax]) : 0.0;
            const double *v = row(i);
            const double *v_lo = slope ? row(lo + kmax) : v, *v_hi = slope ? row(hi + kmax) : v;
            const bool exact_mass = s.exact_mass[i];
            for (std::size_t q = 0; q < n_; ++q) {
                double fq = v[q];
                if (slope && span != 0 && !(exact_mass && q == mass_q_ + 1))
                    fq += (v_hi[q] - v_lo[q]) / span * shift;
                const double gq = s.jac[i] * fq;
                cur[q] += gq;
                mag[q] += std::fabs(gq);
            }
        }
        for (std::size_t q = 0; q < n_; ++q) {
            cur[q] *= h;
            mag[q] *= h;
        }
    }

private:
    static constexpr int nodes = 2 * kmax + 1;

    // The row of node i, of a node already evaluated (one with got > 0).
    const double *row(int i) const { return fv_ + s_.row[i] * n_; }

    // Node k: the distance to the nearer end that the rule asks for (want)
    // and the one evaluated (got; 0: no node inside; both equal where the
    // tail's cubic serves), the Jacobian at t; the node joins the evaluation
    // (its x) or the tail's cubic.
    void place(int k) {
        Scratch &s = s_;
        const int i = k + kmax;
        const double t = k * hmin;
        const double y = 0.5 * numbers::pi * std::sinh(std::fabs(t));
        const double e = std::exp(-2 * y);
        const double d = w_ * e / (1 + e);
        s.jac[i] = w_ * numbers::pi * std::cosh(t) * e / ((1 + e) * (1 + e));
        s.want[i] = d;
        if (t > 0 && to_one_ && d < tail) {
            s.got[i] = d;
            s.shift[i] = std::log(s.want[i] / s.got[i]);
            s.tail_nodes.push_back(i);
            return;
        }
        double x = t <= 0 ? a_ + (a_lo_ + d) : b_ - d;
        // A node within half a unit of the last place of an end takes the
        // value at the nearest double inside: for a bin a few 1e-9 wide these
        // nodes weigh some 1e-8 of it.
        if (t <= 0 && !(x > a_)) x = std::nextafter(a_, b_);
        if (t > 0 && !(x < b_)) x = std::nextafter(b_, a_);
        s.got[i] = t <= 0 ? (x - a_) - a_lo_ : b_ - x;
        if (!(x > a_ && x < b_) || !(s.got[i] > 0)) {
            s.got[i] = 0;  // a bin one unit in the last place wide: no node inside
            return;
        }
        s.shift[i] = std::log(s.want[i] / s.got[i]);
        s.x.push_back(x);
        s.todo.push_back(i);
    }

    const Integrand &f_;
    const double a_, b_;
    const std::size_t n_;
    const bool near_xm_;
    const double a_lo_, w_;
    const bool to_one_;
    Scratch &s_;
    const std::size_t mass_q_;
    double *fv_;            // the nodes' rows
    std::size_t rows_ = 0;  // of them in use
};

// Tanh-sinh on [a, b]: the step halved from 1 down to hmin until the sums of
// two steps agree to the tolerance; adds to out.
inline void tanh_sinh(const Integrand &f, double a, double b, const double *floor, double *out,
                      Scratch &s) {
    const std::size_t n = f.size();
    TanhSinhNodes nodes(f, a, b, s);
    for (auto *row : {&s.prev, &s.cur, &s.err, &s.ts_mag}) row->assign(n, 0.0);
    s.err_before.assign(n, HUGE_VAL);
    // No component is passed as noisy: near the ends the differences between
    // steps hold the nodes' rounding, which the sums must follow.
    s.ts_noisy.assign(n, 0);
    // The first three steps are always summed: their nodes in one evaluation.
    nodes.evaluate(1 << (de_levels - 3));
    int level = 0;
    for (; level < de_levels; ++level) {
        nodes.sum(1 << (de_levels - 1 - level), s.cur.data(), s.ts_mag.data());
        if (level >= 2) {
            for (std::size_t q = 0; q < n; ++q) {
                const double diff = std::fabs(s.cur[q] - s.prev[q]);
                // Halving the step about squares the relative error of a
                // converging sum: the new sum's error is about diff^2 / (the
                // previous diff), and no less than its rounding.
                s.err[q] = diff;
                if (level >= 3 && diff < s.err_before[q])
                    s.err[q] = std::max(diff * (diff / s.err_before[q]),
                                        64 * std::numeric_limits<double>::epsilon() * s.ts_mag[q]);
                s.err_before[q] = diff;
            }
            if (converged(s.err.data(), s.cur.data(), s.ts_mag.data(), n, s.ts_noisy.data(), floor))
                break;
        }
        s.prev.swap(s.cur);
    }
    const std::vector<double> &result = level < de_levels ? s.cur : s.prev;
    for (std::size_t q = 0; q < n; ++q) out[q] += result[q];
}

// The nodes of the 7-point Gauss rule on [a, b].
inline void gauss7_nodes(double a, double b, double *x) {
    const double c = 0.5 * (a + b), h = 0.5 * (b - a);
    for (int i = 0; i < 7; ++i) {
        const int j = i < 4 ? 2 * i + 1 : 2 * (6 - i) + 1;  // the Gauss nodes among xgk
        const double u = i < 3 ? -xgk[j] : i == 3 ? 0.0 : xgk[j];
        x[i] = c + h * u;
    }
}

// 7-point Gauss on [a, b] from the integrand's rows v at gauss7_nodes, one
// every `stride` doubles: adds the integrals of components 0 .. used - 1 to
// out, node by node.
inline void gauss7(std::size_t stride, std::size_t used, double a, double b, const double *v,
                   double *out) {
    const double h = 0.5 * (b - a);
    double wt[7];
    for (int i = 0; i < 7; ++i) wt[i] = h * wg[i < 4 ? i : 6 - i];
    // Four components at a time, each one's sum in the nodes' order, held
    // in registers across the nodes (the compiler runs the four in lanes).
    std::size_t q = 0;
    for (; q + 4 <= used; q += 4) {
        double sum[4] = {out[q], out[q + 1], out[q + 2], out[q + 3]};
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 4; ++j) sum[j] += wt[i] * v[i * stride + q + j];
        for (int j = 0; j < 4; ++j) out[q + j] = sum[j];
    }
    for (; q < used; ++q) {
        double sum = out[q];
        for (int i = 0; i < 7; ++i) sum += wt[i] * v[i * stride + q];
        out[q] = sum;
    }
}

// 7-point Gauss on [a, b]; adds to out.
inline void gauss7(const Integrand &f, double a, double b, double *out) {
    double x[7], v[7 * (2 * n_terms + 2)];
    gauss7_nodes(a, b, x);
    f.many(x, 7, v);
    gauss7(f.size(), f.size(), a, b, v, out);
}

}  // namespace kolvex::integrate_detail

#endif  // KOLVEX_QUADRATURE_HPP
