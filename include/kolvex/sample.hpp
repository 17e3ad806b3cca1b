// Event generation: electron energies and directions drawn from a composed
// spectrum, with weights +1 or -1.  Header-only; C++17.
//
//   d2Gamma / dx dcos  ~  d(x, c) = F(x) + a c G(x),   a = -charge * P,
//
// over x0 < x < 1 and -1 <= c <= 1 (F + P c G for mu-, F - P c G for mu+).
// Each event carries the sign of d where it was drawn, so a histogram filled
// with the weights reproduces d, negative regions included.
//
//   const kolvex::Spectrum s(kolvex::physical_param(), {kolvex::Term::ffm0, kolvex::Term::ffm1});
//   kolvex::Sampler sampler(kolvex::Envelope(s), 1.0, +1);
//   std::mt19937_64 g(42);
//   kolvex::Event e = sampler(g);          // e.x, e.cos_theta, e.weight
//
// The Sampler's proposal table is a CellTable over its Envelope; a
// DecayGenerator (kolvex/decay.hpp) shares one of each, built at |P| = 1,
// among threads.
//
// Method.  The events are distributed as |d| exactly (to the rounding of x to
// a double); the weight sign(d) makes the weighted distribution d.
//   1. x is drawn by accept-reject from M(x) = integral of |d(x, c)| over c,
//      which has the closed form
//          M = 2 |F|                        where |a G| <= |F|,
//          M = (F^2 + a^2 G^2) / |a G|      where |a G| >  |F|.
//      The proposal is piecewise constant over a fixed grid of cells (the
//      Envelope): per cell a bound bF of |F| and bG of |G|, hence the bound
//      H = max(2 bF, bF + |P| bG) of M (M <= 2 |F| in the first case and
//      M <= |F| + |a G| in the second).  A cell is chosen by the alias method,
//      x uniformly in it, and x kept with probability M(x) / H.
//   2. Given x, c is drawn from |d(x, c)| by inversion: a linear density in c
//      where d keeps its sign, two triangles meeting at the root
//      c* = -F / (a G) where it changes sign.  One evaluation of F and G per
//      proposed x serves both steps.
// The grid resolves both ends: cells geometric in x - x0 from x0 (the
// square-root threshold factor), geometric in x up to x = 1/2 (the 1/x growth
// of the s-family terms), geometric in 1 - x down to the last double below 1,
// where ln^k(1 - x) is at most 36.7^k (so every density is bounded on the
// doubles, and a cell holding an octave of 1 - x sees ln(1 - x) change by
// ln 2 / 8).  Per cell |F| and |G| are evaluated at 9 equally spaced points;
// the bound is the largest value plus the largest difference of neighbouring
// values (for a function monotone between two points the maximum is at one
// of them; at a smooth maximum between points the excess over the larger one
// is about a quarter of the neighbouring differences there), plus 1e-6
// relative, plus a floor for rounding noise (terms that are small
// differences of large parts scatter beyond what 9 points see: the s family
// near x = 1, ggm1 within 1e-6 of its threshold): 1e-9 of the bounds'
// integral over (x0, 1) divided by the cell's width, so that each cell's
// floor adds 1e-9 of the envelope's mass (all of them about 1.5e-6) however
// small x0 is, and is largest in the narrowest cells, at both ends, where the
// values are noise.  A floor of the largest bound anywhere instead grows like
// 1 / x0 with the s family and swamps the envelope for small x0.
//
// With an envelope of a spectrum whose evaluation works on blocks of points
// (the fast evaluation, kolvex/fast.hpp), the proposals come in blocks of
// Sampler::block: for each proposal of a block, in order, four uniforms
// (the cell, x in it, the acceptance, cos theta), then F and G at all of its
// points in one call of the evaluation, then the proposals taken in order,
// each accepted or rejected as above.  The bit stream is so consumed in a
// fixed pattern, four uniforms a proposal whether or not it is accepted:
// the events of a seed are those of the draw in blocks, not those of a draw
// one proposal at a time (which the exact evaluation keeps, bit for bit:
// there a single point costs what it costs in a block).  A violation
// discards the rest of its block, drawn from the table it raised.
//
// A Sampler refuses (std::domain_error) a spectrum whose acceptance it
// estimates below 1e-3, rather than propose for ever; sample() and the
// per-event call take a stop hook, called every check_every proposals, so
// that a caller can end a long run (the Python module looks for signals
// there).
//
// Should a proposed point still exceed its bound (no spectrum of the catalogue
// has been seen to: 2000 random points in every cell, each term alone and the
// sums, fourteen parameter vectors with x0 from 1e-30 to 0.9, came to at most
// 0.999998 of it), the cell is
// bounded again from 64 subintervals and that bound doubled, at least twice
// the value found.  sample() then starts its batch again, so a batch comes
// whole from one envelope that no proposed point exceeded; it is exact as far
// as that envelope bounds the density, which the re-bound makes all but
// certain.  One event at a time (operator()), the events already returned
// stand, drawn under the lower bound: violations() > 0 tells the caller to
// draw the run again.  A raised bound stays in the envelope, so after a
// violation a seed no longer gives the events of a fresh envelope.
#ifndef KOLVEX_SAMPLE_HPP
#define KOLVEX_SAMPLE_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kolvex/physics.hpp"
#include "kolvex/terms.hpp"

namespace kolvex {

// A uniform double in [0, 1) with 53 random bits, from any uniform random bit
// generator: one 64-bit or two 32-bit outputs, else generate_canonical (any
// other range, narrower result types and min() != 0 among them).  The range
// is compared as 64-bit numbers: in a narrower result type 0xffffffff would
// wrap to that type's own maximum.
template <class URBG>
double uniform01(URBG &g) {
    constexpr double two_m53 = 0x1.0p-53;
    constexpr std::uint64_t lowest = URBG::min(), highest = URBG::max();
    if constexpr (lowest == 0 && highest == std::numeric_limits<std::uint64_t>::max()) {
        return static_cast<double>(static_cast<std::uint64_t>(g()) >> 11) * two_m53;
    } else if constexpr (lowest == 0 && highest == 0xffffffffu) {
        const std::uint64_t hi = static_cast<std::uint64_t>(g()) >> 5;  // 27 bits
        const std::uint64_t lo = static_cast<std::uint64_t>(g()) >> 6;  // 26 bits
        return static_cast<double>(hi << 26 | lo) * two_m53;
    } else {
        // Some implementations can round generate_canonical up to 1.
        const double u = std::generate_canonical<double, 53>(g);
        return u < 1.0 ? u : 1.0 - 0x1.0p-53;
    }
}

struct Event {
    double x;
    double cos_theta;
    double weight;  // +1 or -1: the sign of the density at (x, cos_theta)
};

// The cells of (x0, 1) and per cell a bound of |F| and of |G| of a term set;
// independent of the polarization and the charge.
class Envelope {
public:
    static constexpr std::size_t points_per_cell = 8;  // subintervals
    static constexpr std::size_t fine_points = 64;     // subintervals of a re-bound
    static constexpr double noise_floor = 1e-9;        // of the envelope's mass, per cell

    // The envelope of a spectrum, whose terms the Spectrum has checked, and
    // which it evaluates as the spectrum does (its evaluator: the exact or the
    // fast evaluation).  Throws std::invalid_argument for x0 = param[7]
    // outside (0, 1), std::domain_error where F or G is not finite or both
    // vanish everywhere.
    explicit Envelope(const Spectrum &s) : spectrum_(s) {
        const double x0 = s.param().x0;
        if (!(x0 > 0.0 && x0 < 1.0))
            throw std::invalid_argument("sampling needs the lower end x0 = param[7] in (0, 1)");
        make_edges(x0);
        bound_cells();
    }

    std::size_t cells() const { return bf_.size(); }
    double lower(std::size_t i) const { return edge_[i]; }
    double upper(std::size_t i) const { return edge_[i + 1]; }
    double bound_f(std::size_t i) const { return bf_[i]; }
    double bound_g(std::size_t i) const { return bg_[i]; }
    // The mean of |F| and of |G| over the points of cell i that bound it.
    double mean_f(std::size_t i) const { return mean_f_[i]; }
    double mean_g(std::size_t i) const { return mean_g_[i]; }
    const std::vector<double> &edges() const { return edge_; }

    // After a point of cell i exceeded its bound, |F| = f and |G| = g there:
    // the cell bounded again from 64 subintervals, doubled, and at least
    // twice f and g.
    void rebound(std::size_t i, double f, double g) {
        std::array<double, fine_points + 1> fv{}, gv{};
        sample_cell(i, fv, gv);
        bf_[i] = std::max(bf_[i], 2.0 * std::max(bound(fv), f));
        bg_[i] = std::max(bg_[i], 2.0 * std::max(bound(gv), g));
    }

    const Spectrum &spectrum() const { return spectrum_; }
    const TermSet &terms() const { return spectrum_.terms(); }
    const double *param() const { return &spectrum_.param().rhom; }
    double aldp() const { return spectrum_.aldp(); }
    std::pair<double, double> evaluate(double x) const { return spectrum_.evaluate(x); }
    bool blockwise() const { return spectrum_.blockwise(); }
    // F and G at each of the n points x[k] into f[k] and g[k], in one call of
    // the evaluation; rows holds 2 terms().size() n values of scratch.  Each
    // pair is the one evaluate(x[k]) gives.
    void evaluate(const double *x, std::size_t n, double *rows, double *f, double *g) const {
        spectrum_.evaluate_block(x, n, rows);
        const std::size_t m = terms().size();
        for (std::size_t k = 0; k < n; ++k) std::tie(f[k], g[k]) = sum_terms(rows + k * 2 * m, m);
    }

private:
    void make_edges(double x0) {
        std::vector<double> e;
        // Threshold zone: x - x0 from x0 * 2^-30 to x0, four cells an octave.
        for (int k = 120; k >= 0; --k) e.push_back(x0 + x0 * std::exp2(-k / 4.0));
        // Middle: x from 2 x0 to 1/2, sixteen cells an octave.
        for (int k = 1;; ++k) {
            const double x = 2.0 * x0 * std::exp2(k / 16.0);
            if (x >= 0.5) break;
            e.push_back(x);
        }
        // Upper zone: 1 - x from 1/2 to 2^-53, eight cells an octave.
        for (int k = 0; k <= 8 * 52; ++k) e.push_back(1.0 - std::exp2(-1.0 - k / 8.0));
        e.push_back(x0);
        e.push_back(1.0);
        std::sort(e.begin(), e.end());
        edge_.clear();
        for (double v : e)
            if (v >= x0 && v <= 1.0 && (edge_.empty() || v > edge_.back())) edge_.push_back(v);
    }

    void bound_cells() {
        const std::size_t n = edge_.size() - 1;
        bf_.assign(n, 0.0);
        bg_.assign(n, 0.0);
        mean_f_.assign(n, 0.0);
        mean_g_.assign(n, 0.0);
        std::array<double, points_per_cell + 1> f{}, g{};
        double mass = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sample_cell(i, f, g);
            bf_[i] = bound(f);
            bg_[i] = bound(g);
            for (std::size_t k = 0; k < f.size(); ++k) {
                mean_f_[i] += f[k] / f.size();
                mean_g_[i] += g[k] / g.size();
            }
            mass += std::max(bf_[i], bg_[i]) * (upper(i) - lower(i));
        }
        if (!(mass > 0.0)) throw std::domain_error("F and G vanish everywhere in (x0, 1)");
        // Rounding noise (see the header): per cell 1e-9 of the envelope's
        // mass, spread over the cell.
        for (std::size_t i = 0; i < n; ++i) {
            const double floor = noise_floor * mass / (upper(i) - lower(i));
            bf_[i] += floor;
            bg_[i] += floor;
        }
    }

    // |F| and |G| at the m + 1 equally spaced points of cell i, ends included.
    template <std::size_t N>
    void sample_cell(std::size_t i, std::array<double, N> &f, std::array<double, N> &g) const {
        constexpr std::size_t m = N - 1;
        const double a = edge_[i], b = edge_[i + 1];
        for (std::size_t k = 0; k <= m; ++k) {
            const double x = k == m ? b : a + (b - a) * k / m;
            const auto [F, G] = evaluate(x);
            if (!std::isfinite(F) || !std::isfinite(G)) throw not_finite(x);
            f[k] = std::fabs(F);
            g[k] = std::fabs(G);
        }
    }

    // Why F or G is not finite at x: most often a parameter vector whose x0
    // lies below the threshold of the massive first order.
    std::domain_error not_finite(double x) const {
        const auto number = [](double v) {
            char text[32];
            std::snprintf(text, sizeof text, "%.10g", v);
            return std::string(text);
        };
        std::string why = "F or G is not finite at x = " + number(x);
        const Params &p = spectrum_.param();
        const double aem2 = p.aem2, threshold = 2.0 * std::sqrt(aem2) / (1.0 + aem2);
        if (terms().contains(Term::ffm1) && p.x0 < threshold)
            why += ": x0 = param[7] = " + number(p.x0) +
                   " lies below the threshold 2 sqrt(aem2) / (1 + aem2) = " + number(threshold) +
                   " of ffm1 and ggm1, where they are not a number; physical_param() builds a "
                   "consistent parameter vector";
        return std::domain_error(why);
    }

    // The largest value, plus the largest step between neighbours, plus 1e-6.
    template <std::size_t N>
    static double bound(const std::array<double, N> &v) {
        double top = v[0], step = 0.0;
        for (std::size_t k = 1; k < v.size(); ++k) {
            top = std::max(top, v[k]);
            step = std::max(step, std::fabs(v[k] - v[k - 1]));
        }
        return (top + step) * (1.0 + 1e-6);
    }

    Spectrum spectrum_;
    std::vector<double> edge_, bf_, bg_, mean_f_, mean_g_;
};

namespace detail {

// The integral over c of |u + v c| (the header's M).
inline double marginal(double u, double v) {
    return std::fabs(v) <= std::fabs(u) ? 2.0 * std::fabs(u) : (u * u + v * v) / std::fabs(v);
}

// The accepted event at x, with u = F and v = a G there: cos theta from
// |u + v c| by inversion of the uniform r, and the weight.
inline void direction(Event &e, double x, double u, double v, double r) {
    e.x = x;
    if (std::fabs(v) <= std::fabs(u)) {
        // Density (1 + k c) / 2 with |k| <= 1: the root of its cumulative
        // k c^2 + 2 c + q = 0, in the form without cancellation.
        const double k = v / u, q = 2.0 - k - 4.0 * r;
        e.cos_theta = std::clamp(-q / (1.0 + std::sqrt(1.0 - k * q)), -1.0, 1.0);
        e.weight = u > 0.0 ? 1.0 : -1.0;
    } else {
        // |v| |c - c*|: triangles of masses (1 + c*)^2 and (1 - c*)^2 / 2 |v|.
        const double cs = -u / v, left = (1.0 + cs) * (1.0 + cs), right = (1.0 - cs) * (1.0 - cs);
        const double s = r * (left + right);
        const bool above = s >= left;
        const double c = above ? cs + std::sqrt(s - left) : cs - std::sqrt(s);
        e.cos_theta = std::clamp(c, -1.0, 1.0);
        e.weight = (above == (v > 0.0)) ? 1.0 : -1.0;
    }
}

}  // namespace detail

// The proposal over the cells of an envelope for polarizations up to |P|:
// per cell the bound H = max(2 bF, bF + |P| bG) of M, and Walker's alias
// table over the cells' masses H * width.  A table built at |P| = 1 bounds
// every polarization.
class CellTable {
public:
    CellTable() = default;
    CellTable(const Envelope &env, double abs_polarization) {
        const std::size_t n = env.cells();
        h_.resize(n);
        std::vector<double> mass(n);
        total_ = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double bf = env.bound_f(i), bg = env.bound_g(i);
            h_[i] = std::max(2.0 * bf, bf + abs_polarization * bg);
            mass[i] = h_[i] * (env.upper(i) - env.lower(i));
            total_ += mass[i];
        }
        if (!(total_ > 0.0) || !std::isfinite(total_))
            throw std::domain_error("the spectrum has no finite positive bound");
        prob_.assign(n, 1.0);
        alias_.resize(n);
        std::vector<std::size_t> small, large;
        for (std::size_t i = 0; i < n; ++i) {
            mass[i] *= static_cast<double>(n) / total_;
            alias_[i] = static_cast<std::uint32_t>(i);
            (mass[i] < 1.0 ? small : large).push_back(i);
        }
        while (!small.empty() && !large.empty()) {
            const std::size_t s = small.back(), l = large.back();
            small.pop_back();
            prob_[s] = mass[s];
            alias_[s] = static_cast<std::uint32_t>(l);
            mass[l] -= 1.0 - mass[s];
            if (mass[l] < 1.0) {
                large.pop_back();
                small.push_back(l);
            }
        }
        // What is left holds mass 1 to rounding: kept with probability 1.
        for (std::size_t i : small) prob_[i] = 1.0;
        for (std::size_t i : large) prob_[i] = 1.0;
    }

    bool empty() const { return h_.empty(); }
    std::size_t size() const { return h_.size(); }
    // H of cell i, and its integral over the cells' widths.
    double bound(std::size_t i) const { return h_[i]; }
    double total() const { return total_; }

    // The cell of the uniform u by the alias table.
    std::size_t cell_of(double u) const {
        const std::size_t n = h_.size();
        const double t = u * static_cast<double>(n);
        std::size_t i = std::min(static_cast<std::size_t>(t), n - 1);
        if (t - static_cast<double>(i) >= prob_[i]) i = alias_[i];
        return i;
    }

    // A lower estimate of the acceptance at |a| = |P| from the cells' mean
    // |F| and |G|: the integral over c of |d| is at least max(|F|, |a G|).
    double acceptance_estimate(const Envelope &env, double abs_a) const {
        double mass = 0.0;
        for (std::size_t i = 0; i < h_.size(); ++i)
            mass += std::max(env.mean_f(i), abs_a * env.mean_g(i)) * (env.upper(i) - env.lower(i));
        return total_ > 0.0 ? mass / total_ : 0.0;
    }

private:
    std::vector<double> h_, prob_;
    std::vector<std::uint32_t> alias_;
    double total_ = 0.0;
};

namespace detail {

// Proposals drawn and evaluated together with a blockwise envelope.
inline constexpr std::size_t proposal_block = 256;

// A block of proposals and where the next one to take is: per proposal the
// cell, x, the acceptance's and cos theta's uniforms, in this order; then F
// and G at all the points in one call.
struct ProposalBlock {
    std::vector<std::uint32_t> cell;
    std::vector<double> x, accept, cos_theta, f, g, rows;
    std::size_t next = 0;

    bool spent() const { return next == x.size(); }
    template <class URBG>
    void refill(URBG &gen, const Envelope &env, const CellTable &table) {
        if (x.empty()) {
            cell.resize(proposal_block);
            for (auto *v : {&x, &accept, &cos_theta, &f, &g}) v->resize(proposal_block);
            rows.resize(2 * env.terms().size() * proposal_block);
        }
        for (std::size_t j = 0; j < proposal_block; ++j) {
            const std::size_t i = table.cell_of(uniform01(gen));
            const double lo = env.lower(i), hi = env.upper(i);
            cell[j] = static_cast<std::uint32_t>(i);
            x[j] = std::min(lo + (hi - lo) * uniform01(gen), hi);
            accept[j] = uniform01(gen);
            cos_theta[j] = uniform01(gen);
        }
        env.evaluate(x.data(), proposal_block, rows.data(), f.data(), g.data());
        next = 0;
    }
};

}  // namespace detail

// Draws events from an envelope at one polarization and charge.  Cheap to
// copy; not to be shared between threads (each thread its own copy; a
// DecayGenerator, kolvex/decay.hpp, is the one to share).
class Sampler {
public:
    // Proposals between two calls of the stop hook of sample() and operator().
    static constexpr std::size_t check_every = std::size_t(1) << 14;
    // Proposals drawn and evaluated together with a blockwise envelope.
    static constexpr std::size_t block = detail::proposal_block;
    static_assert(check_every % block == 0, "a block ends where the stop hook is called");
    // Below this estimated acceptance a spectrum is refused.
    static constexpr double min_acceptance = 1e-3;

    // Throws std::invalid_argument for |P| > 1 (or NaN) or charge not +-1,
    // std::domain_error where the envelope's acceptance is estimated below
    // min_acceptance (the spectrum cannot be sampled efficiently).
    explicit Sampler(Envelope envelope, double polarization = 1.0, int charge = -1)
        : env_(std::move(envelope)), p_(polarization) {
        const std::string why = muon_error(polarization, charge);
        if (!why.empty()) throw std::invalid_argument(why);
        a_ = -charge * polarization;
        table_ = CellTable(env_, std::fabs(p_));
        const double acceptance = acceptance_estimate();
        if (!(acceptance >= min_acceptance))
            throw std::domain_error(
                "the spectrum cannot be sampled efficiently: its envelope accepts about " +
                std::to_string(acceptance) + " of the proposed points");
    }

    // One event.  Throws std::logic_error on a moved-from sampler.
    template <class URBG>
    Event operator()(URBG &g) {
        require_table();
        Event e;
        for (;;) {
            const Outcome o = propose(g, e);
            if (o == Outcome::accepted) return e;
            if (o == Outcome::violated) ++violations_;
        }
    }

    // One event into e, as above, calling stop() after every check_every
    // proposals (counted over the sampler's life): false at once, e
    // unfinished, when it returns true.
    template <class URBG, class Stop>
    bool operator()(URBG &g, Event &e, Stop &&stop) {
        require_table();
        for (;;) {
            const Outcome o = propose(g, e);
            if (o == Outcome::violated) ++violations_;
            if (proposals_ % check_every == 0 && stop()) return false;
            if (o == Outcome::accepted) return true;
        }
    }

    // n events into x, cos_theta and weight.  A batch comes whole from an
    // envelope that no proposed point exceeded: after a violation the batch
    // starts again with the raised bound.  stop() is called after every
    // check_every proposals (counted over the sampler's life); when it returns
    // true, sample() returns false at once, the arrays holding no whole
    // batch.  True when all n are drawn.
    // Throws std::logic_error on a moved-from sampler.
    template <class URBG, class Stop>
    bool sample(std::size_t n, URBG &g, double *x, double *cos_theta, double *weight, Stop &&stop) {
        require_table();
        Event e;
        for (std::size_t i = 0; i < n;) {
            const Outcome o = propose(g, e);
            if (proposals_ % check_every == 0 && stop()) return false;
            if (o == Outcome::accepted) {
                x[i] = e.x;
                cos_theta[i] = e.cos_theta;
                weight[i] = e.weight;
                ++i;
            } else if (o == Outcome::violated) {
                ++violations_;
                i = 0;
            }
        }
        return true;
    }

    template <class URBG>
    void sample(std::size_t n, URBG &g, double *x, double *cos_theta, double *weight) {
        sample(n, g, x, cos_theta, weight, [] { return false; });
    }

    const Envelope &envelope() const { return env_; }
    std::size_t violations() const { return violations_; }
    // Points proposed so far, accepted or not: each one evaluation of F and G
    // (in blocks, the evaluations of a block's points not taken when a
    // violation or the end of a run discarded the rest are not counted).
    std::size_t proposals() const { return proposals_; }
    // The integral of the proposal over (x0, 1) x [-1, 1]: the acceptance is
    // the integral of |d| divided by this.
    double proposal_integral() const { return 2.0 * table_.total(); }
    // A lower estimate of the acceptance, from the cells' mean |F| and |G|:
    // the integral over c of |d| is at least max(|F|, |a G|).
    double acceptance_estimate() const { return table_.acceptance_estimate(env_, std::fabs(a_)); }

private:
    enum class Outcome { accepted, rejected, violated };

    // A moved-from sampler has an empty table, from which propose would read
    // past its end.
    void require_table() const {
        if (table_.empty()) throw std::logic_error("the Sampler was moved from: it has no envelope");
    }

    template <class URBG>
    Outcome propose(URBG &g, Event &e) {
        if (env_.blockwise()) return propose_from_block(g, e);
        ++proposals_;
        const std::size_t i = table_.cell_of(uniform01(g));
        const double lo = env_.lower(i), hi = env_.upper(i);
        const double x = std::min(lo + (hi - lo) * uniform01(g), hi);
        const auto [F, G] = env_.evaluate(x);
        const double v = a_ * G;
        const double m = detail::marginal(F, v);
        const double h = table_.bound(i);
        if (!(m <= h)) return violation(i, x, F, G, m);
        if (!(uniform01(g) * h < m)) return Outcome::rejected;
        detail::direction(e, x, F, v, uniform01(g));
        return Outcome::accepted;
    }

    // The next proposal of the block, a new block drawn when none is left.
    template <class URBG>
    Outcome propose_from_block(URBG &g, Event &e) {
        if (block_.spent()) block_.refill(g, env_, table_);
        const std::size_t j = block_.next++;
        ++proposals_;
        const std::size_t i = block_.cell[j];
        const double x = block_.x[j], F = block_.f[j], v = a_ * block_.g[j];
        const double m = detail::marginal(F, v);
        const double h = table_.bound(i);
        if (!(m <= h)) {
            block_.next = block_.x.size();  // drawn from the table the violation raises
            return violation(i, x, F, block_.g[j], m);
        }
        if (!(block_.accept[j] * h < m)) return Outcome::rejected;
        detail::direction(e, x, F, v, block_.cos_theta[j]);
        return Outcome::accepted;
    }

    // A proposal above its cell's bound m: the cell bounded again and the
    // table rebuilt.
    Outcome violation(std::size_t i, double x, double F, double G, double m) {
        if (std::isnan(m))
            throw std::domain_error("the density is not a number at x = " + std::to_string(x));
        env_.rebound(i, std::fabs(F), std::fabs(G));
        table_ = CellTable(env_, std::fabs(p_));
        return Outcome::violated;
    }

    Envelope env_;
    double p_, a_ = 0.0;
    CellTable table_;
    std::size_t violations_ = 0, proposals_ = 0;
    detail::ProposalBlock block_;
};

}  // namespace kolvex

#endif
