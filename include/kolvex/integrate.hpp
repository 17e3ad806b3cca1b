// Bin integrals of a set of terms: the integral of F and G of every term over
// each bin of increasing edges in [x0, 1].  Header-only; C++17.
//
//   const kolvex::Spectrum s(kolvex::physical_param(), {kolvex::Term::ffm0, kolvex::Term::ffm1});
//   std::vector<double> out(2 * s.terms().size() * (n_edges - 1));
//   kolvex::integrate_terms(s, edges, n_edges, out.data());
//   // out[2 * (bin * s.terms().size() + i)], out[... + 1]: F, G of term i over bin
//   kolvex::integrate(s, edges, n_edges, f, g);   // the sums
//   kolvex::integrate(s, edges, n_edges, cos_edges, n_cos, 0.9, +1, table);
//   // table[bin * (n_cos - 1) + j]: the density over x bin and cos bin j
//
// The edges must be at least two, strictly increasing, in [x0, 1]: rules::x_edges
// (kolvex/rules.hpp) says what is wrong with them, and integrate and
// integrate_terms throw RuleError with it.  A thread takes 16 bins at a time,
// with scratch for their nodes alone; integrate takes a stop hook, which the
// calling thread asks between its tasks and while the others finish, to end a
// long call from outside.  Both take
// a number of threads, workers (kolvex/parallel.hpp), among which the bins
// are shared: the integrals are the same bits for every count.  The terms are
// evaluated as the spectrum evaluates them (its evaluator: the exact or the
// fast evaluation, kolvex/fast.hpp).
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
// own polylogarithms (tools/integrate_reference.py, tests/physics/test_integrate.py),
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
#include <atomic>
#include <cmath>
#include <tuple>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kolvex/constants.hpp"
#include "kolvex/parallel.hpp"
#include "kolvex/physics.hpp"
#include "kolvex/quadrature.hpp"
#include "kolvex/terms.hpp"

namespace kolvex {

namespace integrate_detail {

// Bins handed to a thread at a time: enough that their Gauss nodes fill an
// evaluation of a few hundred points, few enough to share the bins evenly.
constexpr std::size_t bins_per_task = 16;

inline bool divergent_at_zero(Term t) { return term_facts(t).divergent_at_zero; }

// The threshold of ffsp and ggsp, formed as they form it.
inline double soft_pair_threshold(const double *param) {
    const double aem2 = param[4];
    const double aem = std::sqrt(aem2);
    return (1 - 4 * aem + 5 * aem2) / (1 - 2 * aem) / (1 + aem2);
}

// One piece [a, b] with no cut inside.
// The rule piece() takes for [a, b] (a < b).
enum class Rule { tail, trapezoid, tanh_sinh, gauss, kronrod };

inline Rule rule_of(const Integrand &f, double a, double b) {
    // A piece ending within the tail of x = 1 (a >= 1/2 here, so that 1 - a is
    // exact): the tail's part is its cubic's exact integral; one starting
    // outside it is the integral up to 1 less that of (b, 1).
    if (1 - b < tail && (b < 1 || 1 - a <= tail)) return Rule::tail;
    // No double inside: the trapezoid on the two ends, all there is to see.
    if (!(std::nextafter(a, b) < b)) return Rule::trapezoid;
    // The points where the integrands are singular (with their mirror images
    // -x0 and -xm), and how near the piece is to them: rho, the sum of the
    // semi-axes of the largest ellipse with foci a and b free of them.
    const double sing[6] = {0.0, f.x0(), -f.x0(), f.xm(), -f.xm(), 1.0};
    const double w = b - a;
    double nearest = HUGE_VAL;
    for (double s : sing) {
        const double dist = s <= a ? a - s : s >= b ? s - b : 0.0;
        // Near: the Gauss-Kronrod estimate would have to halve toward s, or
        // the rounding of its nodes would show against the distance.
        const double ulp = std::numeric_limits<double>::epsilon() * std::max(std::fabs(s), std::fabs(a));
        if (dist < 0.5 * w || dist < 1e13 * ulp) return Rule::tanh_sinh;
        nearest = std::min(nearest, dist);
    }
    // rho grows with the distance, rounded as well: the nearest point's.
    const double z = 1 + 2 * nearest / w;
    const double rho = z + std::sqrt(z * z - 1);
    // Far from every singular point the 7-point Gauss rule's error is bounded
    // by about M rho'^-14 with M the integrand's size on the ellipse of
    // rho' = rho / 2: below 1e-15 M from rho = gauss_rho on.
    return rho >= gauss_rho ? Rule::gauss : Rule::kronrod;
}

inline void piece(const Integrand &f, double a, double b, const double *floor, double *out,
                  Scratch &s);

// The piece [a, b] (a < b) by the rule that rule_of gives it; adds to out.
inline void piece(const Integrand &f, double a, double b, Rule rule, const double *floor,
                  double *out, Scratch &s) {
    switch (rule) {
    case Rule::tail: {
        const double da = 1 - a, db = 1 - b;
        if (da <= tail) f.tail_integral(da, 1.0, out);
        else piece(f, a, 1.0, floor, out, s);
        f.tail_integral(db, -1.0, out);
        return;
    }
    case Rule::trapezoid: {
        // From x0, where the terms are taken as zero, the value at b alone.
        const std::size_t n = f.size();
        double va[2 * n_terms + 2], vb[2 * n_terms + 2];
        f(b, vb);
        if (a > f.x0()) f(a, va);
        else std::copy(vb, vb + n, va);
        for (std::size_t q = 0; q < n; ++q) out[q] += 0.5 * (b - a) * (va[q] + vb[q]);
        return;
    }
    case Rule::tanh_sinh: tanh_sinh(f, a, b, floor, out, s); return;
    case Rule::gauss: gauss7(f, a, b, out); return;
    case Rule::kronrod: gauss_kronrod(f, a, b, floor, out, s); return;
    }
}

inline void piece(const Integrand &f, double a, double b, const double *floor, double *out,
                  Scratch &s) {
    if (a < b) piece(f, a, b, rule_of(f, a, b), floor, out, s);
}

// One call's bins: the cuts and the least tolerance (from all the bins) set
// once, then any bin's integrals on demand, so that the bins can be taken one
// at a time with no scratch that grows with their number.  Each thread takes
// its bins with a Worker of its own: its integrand, whose fits at x = 1 and
// at xm it makes as it needs them (the same doubles in every worker), and its
// scratch; a bin's integrals depend on its edges and the least tolerance
// alone, so they are the same bits whichever worker takes it.
class Bins {
public:
    // The spectrum and the edges outlive the bins.
    Bins(const Spectrum &s, const double *edges, std::size_t n_edges) : s_(s), edges_(edges) {
        const Integrand f(s);
        x0_ = f.x0();
        cuts_.push_back(0.5);
        if (s.terms().contains(Term::ffsp)) {
            const double xxp = soft_pair_threshold(&s.param().rhom);
            if (xxp > 0 && xxp < 1) cuts_.push_back(xxp);
        }
        if (f.xm() > f.x0()) cuts_.push_back(f.xm());
        std::sort(cuts_.begin(), cuts_.end());

        // The scale of the whole call: the integral of each component's
        // magnitude over all bins, from a midpoint sum, sets the least
        // tolerance of a bin (abs_tol of it), so that a bin whose integrand is
        // tiny beside the others is not integrated to the rounding of its own
        // values.
        const std::size_t n = f.size();
        floor_.assign(n, 0.0);
        const std::size_t samples = std::min<std::size_t>(32, 4 * (n_edges - 1));
        const double lo = edges[0], step = (edges[n_edges - 1] - lo) / samples;
        std::vector<double> x(samples), v(samples * n);
        for (std::size_t i = 0; i < samples; ++i) x[i] = lo + (i + 0.5) * step;
        f.many(x.data(), samples, v.data());
        for (std::size_t i = 0; i < samples; ++i)
            for (std::size_t q = 0; q < n; ++q) {
                const double vq = v[i * n + q];
                if (std::isfinite(vq)) floor_[q] += std::fabs(vq) * step * abs_tol;
            }
    }

    // A piece of a planned bin, its rule, and the first of its nodes among
    // those evaluated ahead (7 of a Gauss piece, the first 15 of a
    // Gauss-Kronrod one, none of the others).
    struct Planned {
        double a, b;
        Rule rule;
        std::size_t node;
    };

    struct Worker {
        explicit Worker(const Spectrum &s) : f(s), acc(f.size()) {}
        Integrand f;
        Scratch scratch;
        std::vector<double> acc;
        // The bins first .. last - 1 that prefetch planned: their pieces (bin
        // first + j's from starts[j] to starts[j + 1]), and the nodes
        // evaluated ahead with F and G of each term there (Integrand::terms).
        std::size_t first = 0, last = 0;
        std::vector<Planned> pieces;
        std::vector<std::size_t> starts;
        std::vector<double> x;
        Rows v, kronrod;       // kronrod: a Gauss-Kronrod piece's first rows
        double *fg = nullptr;  // in v
    };
    Worker worker() const { return Worker(s_); }

    // F and G of each term over bin number `bin`: o[2 i], o[2 i + 1].
    void operator()(Worker &w, std::size_t bin, double *o) const {
        if (!(bin >= w.first && bin < w.last)) prefetch(w, bin, bin + 1);
        const TermSet &terms = s_.terms();
        const std::size_t m = terms.size(), n = w.f.size();
        std::fill(w.acc.begin(), w.acc.end(), 0.0);
        double *acc = w.acc.data();
        for (std::size_t p = w.starts[bin - w.first]; p < w.starts[bin - w.first + 1]; ++p) {
            const Planned &pc = w.pieces[p];
            const double *fg = w.fg + pc.node * 2 * m;
            switch (pc.rule) {
            // The sums of the terms are no output (the bin's are formed from
            // its terms'): a Gauss piece, with no tolerance to meet, leaves them.
            case Rule::gauss: gauss7(2 * m, 2 * m, pc.a, pc.b, fg, acc); break;
            case Rule::kronrod: {
                // Gauss-Kronrod's tolerance holds for the sums too.
                double *rows = w.kronrod.get(15 * n);
                w.f.widen(fg, 15, rows);
                gauss_kronrod(w.f, pc.a, pc.b, floor_.data(), acc, w.scratch, rows);
                break;
            }
            default: piece(w.f, pc.a, pc.b, pc.rule, floor_.data(), acc, w.scratch);
            }
        }
        for (std::size_t q = 0; q < 2 * m; ++q) o[q] = acc[q];
        if (edges_[bin] == 0 && x0_ == 0) {
            // The s family's 1/x: a divergent integral, of the integrand's sign.
            for (std::size_t i = 0; i < m; ++i) {
                if (!divergent_at_zero(terms[i])) continue;
                double v[2 * n_terms + 2];
                w.f(1e-100, v);
                for (int c = 0; c < 2; ++c)
                    if (v[2 * i + c] != 0)
                        o[2 * i + c] = std::copysign(std::numeric_limits<double>::infinity(), v[2 * i + c]);
            }
        }
    }

    // Before the bins first .. last - 1 are integrated in order, their pieces
    // and rules are planned (the cuts inside each bin, rule_of), and the
    // nodes of their 7-point Gauss pieces (most of the work of interior bins)
    // and the first 15 of their Gauss-Kronrod pieces are evaluated together,
    // in one evaluation: the same values, fewer evaluations.
    void prefetch(Worker &w, std::size_t first, std::size_t last) const {
        w.first = first;
        w.last = last;
        w.pieces.clear();
        w.starts.clear();
        w.x.clear();
        w.x.reserve(7 * (last - first));
        const auto add = [&](double lo, double hi) {
            if (!(lo < hi)) return;
            const Rule rule = rule_of(w.f, lo, hi);
            const std::size_t at = w.x.size();
            if (rule == Rule::gauss) {
                w.x.resize(at + 7);
                gauss7_nodes(lo, hi, &w.x[at]);
            } else if (rule == Rule::kronrod) {
                w.x.resize(at + 15);
                kronrod15_nodes(lo, hi, &w.x[at]);
            }
            w.pieces.push_back({lo, hi, rule, at});
        };
        for (std::size_t bin = first; bin < last; ++bin) {
            w.starts.push_back(w.pieces.size());
            const double a = edges_[bin], b = edges_[bin + 1];
            double lo = a;
            for (double c : cuts_)
                if (c > lo && c < b) {
                    add(lo, c);
                    lo = c;
                }
            add(lo, b);
        }
        w.starts.push_back(w.pieces.size());
        w.fg = w.v.get(w.x.size() * 2 * s_.terms().size());
        w.f.terms(w.x.data(), w.x.size(), w.fg);
    }

    // put(worker, bin) for the bins first .. last - 1, bins_per_task at a
    // time, on up to `workers` threads.
    template <class Put>
    void share(std::size_t first, std::size_t last, unsigned workers, const Put &put) const {
        const std::size_t tasks = (last - first + bins_per_task - 1) / bins_per_task;
        parallel_for(tasks, workers, [&](std::size_t task) {
            Worker w = worker();
            const std::size_t begin = first + task * bins_per_task;
            const std::size_t end = std::min(last, begin + bins_per_task);
            prefetch(w, begin, end);
            for (std::size_t bin = begin; bin < end; ++bin) put(w, bin);
        });
    }

private:
    const Spectrum &s_;
    const double *edges_;
    double x0_ = 0;
    std::vector<double> cuts_, floor_;
};

// The integrals over each of the n_edges - 1 bins of edges that rules::x_edges
// accepts: out[2 (bin m + i)] and out[2 (bin m + i) + 1] are F and G of the
// i-th of the m terms of s, on up to `workers` threads.
inline void bins(const Spectrum &s, const double *edges, std::size_t n_edges, double *out,
                 unsigned workers) {
    if (n_edges < 2) return;
    const Bins b(s, edges, n_edges);
    b.share(0, n_edges - 1, workers,
            [&](Bins::Worker &w, std::size_t bin) { b(w, bin, out + 2 * s.terms().size() * bin); });
}

}  // namespace integrate_detail

namespace integrate_detail {

inline void check_edges(const Spectrum &s, const double *edges, std::size_t n) {
    require(rules::x_edges(edges, n, s.param().x0));
}

}  // namespace integrate_detail

// The integrals of each term of s over each of the n_edges - 1 bins:
// out[2 (bin m + i)] and out[2 (bin m + i) + 1] are F and G of the i-th of
// its m terms, on up to `workers` threads.  Throws RuleError for edges that
// rules::x_edges refuses.
inline void integrate_terms(const Spectrum &s, const double *edges, std::size_t n_edges,
                            double *out, unsigned workers = 1) {
    integrate_detail::check_edges(s, edges, n_edges);
    integrate_detail::bins(s, edges, n_edges, out, workers);
}

namespace integrate_detail {

// integrate of edges that check_edges accepts.  stop() is called by the
// calling thread as parallel_for calls it (kolvex/parallel.hpp: between its
// tasks, and every few milliseconds while the other threads finish theirs).
template <class Stop>
bool sums(const Spectrum &s, const double *edges, std::size_t n_edges, double *f_out,
          double *g_out, Stop &stop, unsigned workers) {
    const std::size_t m = s.terms().size(), n_bins = n_edges - 1;
    const Bins bins(s, edges, n_edges);
    const std::size_t per_task = bins_per_task;
    return parallel_for((n_bins + per_task - 1) / per_task, workers, [&](std::size_t task) {
        Bins::Worker w = bins.worker();
        const std::size_t first = task * per_task, last = std::min(n_bins, first + per_task);
        bins.prefetch(w, first, last);
        for (std::size_t bin = first; bin < last; ++bin) {
            double t[2 * n_terms];
            bins(w, bin, t);
            std::tie(f_out[bin], g_out[bin]) = sum_terms(t, m);
        }
    }, [&stop] { return static_cast<bool>(stop()); });
}

}  // namespace integrate_detail

// The integrals of the composed F and G (the terms' integrals added in order):
// f_out[bin], g_out[bin], on up to `workers` threads.  Beyond the outputs it
// needs memory for one bin's terms per thread.  stop() is called by the
// calling thread between its tasks and, once it has none left, every few
// milliseconds until the other threads have finished theirs (parallel_for);
// when it returns true, no more bins are started and integrate returns
// false, the bins not started unwritten.  True when every bin is done.
// Throws as integrate_terms.
template <class Stop, class = std::enable_if_t<std::is_invocable_r_v<bool, Stop &>>>
bool integrate(const Spectrum &s, const double *edges, std::size_t n_edges, double *f_out,
               double *g_out, Stop &&stop, unsigned workers = 1) {
    integrate_detail::check_edges(s, edges, n_edges);
    return integrate_detail::sums(s, edges, n_edges, f_out, g_out, stop, workers);
}

inline void integrate(const Spectrum &s, const double *edges, std::size_t n_edges,
                      double *f_out, double *g_out, unsigned workers = 1) {
    integrate(s, edges, n_edges, f_out, g_out, [] { return false; }, workers);
}

// The integrals of the decay density over bins of x (rows) and of cos(theta)
// (columns): table[i * (n_cos - 1) + j] over x bin i and cos(theta) bin j of
// F + P cos(theta) G for charge -1, F - P cos(theta) G for charge +1.  Over
// a cos bin [c1, c2] the integral of F + s P c G (s = -charge) is
// F_bin (c2 - c1) + s P G_bin (c2^2 - c1^2) / 2, from the x integrals of
// integrate.  With x0 = 0 and a term of the s family the first x bin
// diverges with the 1/x of F and G: its sign in each cos bin is that of the
// same combination of their 1/x coefficients (read off at x = 1e-100), and
// NaN where that is 0.  Throws RuleError for what rules::muon refuses, cos
// edges that rules::edges refuses in [-1, 1] and x edges as integrate; stop
// as for integrate (false: the table is not complete).
template <class Stop, class = std::enable_if_t<std::is_invocable_r_v<bool, Stop &>>>
bool integrate(const Spectrum &s, const double *edges, std::size_t n_edges,
               const double *cos_edges, std::size_t n_cos, double polarization, int charge,
               double *table, Stop &&stop, unsigned workers = 1) {
    require(rules::muon(polarization, charge));
    require(rules::edges(cos_edges, n_cos, -1.0, 1.0, "cos_edges"));
    integrate_detail::check_edges(s, edges, n_edges);
    const std::size_t rows = n_edges - 1, cols = n_cos - 1;
    std::vector<double> f(rows), g(rows), width(cols), moment(cols);
    if (!integrate_detail::sums(s, edges, n_edges, f.data(), g.data(), stop, workers)) return false;
    for (std::size_t j = 0; j < cols; ++j) {
        const double c1 = cos_edges[j], c2 = cos_edges[j + 1];
        width[j] = c2 - c1;
        moment[j] = 0.5 * (c2 - c1) * (c2 + c1);
    }
    const double sp = -charge * polarization;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j)
            table[i * cols + j] = f[i] * width[j] + sp * (g[i] * moment[j]);
    if (rows > 0 && !(std::isfinite(f[0]) && std::isfinite(g[0]))) {
        const auto [f_tiny, g_tiny] = s.evaluate(1e-100);
        for (std::size_t j = 0; j < cols; ++j) {
            const double lead = f_tiny * width[j] + sp * g_tiny * moment[j];
            table[j] = lead != 0 ? std::copysign(std::numeric_limits<double>::infinity(), lead)
                                 : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return true;
}

inline void integrate(const Spectrum &s, const double *edges, std::size_t n_edges,
                      const double *cos_edges, std::size_t n_cos, double polarization, int charge,
                      double *table, unsigned workers = 1) {
    integrate(s, edges, n_edges, cos_edges, n_cos, polarization, charge, table,
              [] { return false; }, workers);
}

}  // namespace kolvex

#endif
