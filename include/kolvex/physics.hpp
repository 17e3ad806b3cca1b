// The physics layer over the terms: the parameter vector from the Michel
// parameters, the two masses and the fine-structure constant; the rules that
// say which terms may be added together; and the composed spectrum, its F and
// G and the decay density in energy and angle for a muon of given
// polarization and charge.  Header-only; C++17.
//
//   const kolvex::Params p = kolvex::physical_param();        // Standard Model
//   const kolvex::Spectrum s(p, {kolvex::Term::ffm0, kolvex::Term::ffm1});
//   auto [F, G] = s.evaluate(0.5);
//   double d = s.density(0.5, 0.3, 1.0, +1);                   // mu+, P = 1
//   s.evaluate_many(x, n, fg, kolvex::resolve_workers(-1));    // every core
//
// Conventions.  x = E / W, with E the electron energy and W = (m_mu^2 +
// m_e^2) / (2 m_mu) its largest value, so x runs from x0 = m_e / W =
// 2 r / (1 + r^2), r = m_e / m_mu, to 1.  The G functions carry the sign of
// the negative muon: the density is F + P cos(theta) G for mu- and
// F - P cos(theta) G for mu+, theta the angle between the muon spin and the
// electron momentum.  Every value is the sum, in the order of the set, of the
// doubles the entry points return.
//
// The calls over arrays of points (evaluate_many, evaluate_terms_many,
// density_many) take a number of threads, workers (kolvex/parallel.hpp): the
// points are cut into blocks of a fixed size, independent of workers, and
// every point's value is its own, so the result is the same bits for every
// count.
#ifndef KOLVEX_PHYSICS_HPP
#define KOLVEX_PHYSICS_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "kolvex/constants.hpp"
#include "kolvex/kolvex.hpp"
#include "kolvex/parallel.hpp"
#include "kolvex/rules.hpp"
#include "kolvex/terms.hpp"

namespace kolvex {

// A parameter vector from its 11 slots (rho first, as the entry points read
// them).
inline Params params_from_slots(const double *slots) {
    return {slots[0], slots[1], slots[2], slots[3], slots[4],  slots[5],
            slots[6], slots[7], slots[8], slots[9], slots[10]};
}

// Default physical constants: CODATA 2022, the masses in MeV (any one unit will
// do), alpha at zero momentum transfer.
inline constexpr double electron_mass = 0.51099895069;
inline constexpr double muon_mass = 105.6583755;
inline constexpr double fine_structure = 1 / 137.035999177;

namespace detail {

inline bool finite(double v) { return std::isfinite(v); }
inline bool positive(double v) { return v > 0 && std::isfinite(v); }

// The density from F and G; 0 for |cos(theta)| > 1.
inline double density_of(std::pair<double, double> fg, double cos_theta, double polarization,
                         int charge) {
    if (cos_theta < -1 || cos_theta > 1) return 0.0;
    const double pc = polarization * cos_theta;
    return charge < 0 ? fg.first + pc * fg.second : fg.first - pc * fg.second;
}

// The points of one task of a call over an array: enough that a task
// outweighs handing it out, few enough that the threads share the work evenly.
constexpr std::size_t block_points = 4096;

// f(begin, end) over [0, n) in blocks of block_points, on up to `workers`
// threads; false if stop() stopped it (parallel_for).
template <class F, class Stop>
bool for_blocks(std::size_t n, unsigned workers, const F &f, const Stop &stop) {
    return parallel_for((n + block_points - 1) / block_points, workers, [&](std::size_t task) {
        const std::size_t begin = task * block_points;
        f(begin, std::min(n, begin + block_points));
    }, stop);
}

// The lower end of x for a parameter vector whose slots 5 to 7 are set; NaN
// if there is none.  2 r / (1 + r^2) is the exact threshold; in doubles, ffm1
// and ggm1 take the square root of 1 - 4 aem2 / z^2 (z = x (1 + aem2)), which
// can still be 0 or negative at the first double above the rounded threshold,
// and they are NaN there.  That quantity does not fall as x grows, so x0 is
// moved up, one double at a time, until both are finite at the first double
// above it.
inline double lower_end(double r, Params p) {
    double x0 = 2 * r / (1 + p.aem2);
    for (int step = 0; step < 64; ++step) {
        p.x0 = x0;
        const double above = std::nextafter(x0, 2.0);
        if (std::isfinite(ffm1(above, p)) && std::isfinite(ggm1(above, p))) return x0;
        x0 = above;
    }
    return std::nan("");
}

}  // namespace detail

// The parameter vector of the Standard Model corrections for the given Michel
// parameters, into p: aem2 = (m_e / m_mu)^2, L = ln(m_mu^2 / m_e^2), the
// coupling factor alpha / (2 pi) and x0 above; slots 9 to 11 are zero.
// Returns why not, naming the argument, and leaves p alone: a Michel
// parameter that is not finite, a mass that is not positive and finite,
// m_e >= m_mu, alpha not positive and finite or so large that the first
// order overflows.  Empty on success.
inline std::string make_physical_param(Params &out, double rho, double eta, double xi,
                                       double delta, double m_e, double m_mu, double alpha) {
    const std::pair<double, const char *> michel[] = {
        {rho, "rho"}, {eta, "eta"}, {xi, "xi"}, {delta, "delta"}};
    for (const auto &[v, name] : michel)
        if (!detail::finite(v)) return std::string(name) + " must be finite";
    if (!detail::positive(m_e)) return "m_e must be positive and finite";
    if (!detail::positive(m_mu)) return "m_mu must be positive and finite";
    if (!(m_e < m_mu)) return "m_e must be below m_mu";
    if (!detail::positive(alpha)) return "alpha must be positive and finite";
    const double r = m_e / m_mu;
    Params p;
    p.rhom = rho;
    p.etam = eta;
    p.chim = xi;
    p.deltam = delta;
    p.aem2 = r * r;
    p.alme = 2 * std::log(m_mu / m_e);
    p.coupling = alpha / (2 * numbers::pi);
    p.x0 = detail::lower_end(r, p);
    if (std::isnan(p.x0)) {
        // The coupling is a factor of the first order: where the one of
        // physical alpha finds x0, alpha itself made it overflow.
        Params physical = p;
        physical.coupling = fine_structure / (2 * numbers::pi);
        if (!std::isnan(detail::lower_end(r, physical)))
            return "alpha is too large: the first-order spectrum overflows above x0";
        return "m_e / m_mu gives no finite first-order spectrum above x0";
    }
    if (!(p.x0 < 1.0)) return "m_e must be below m_mu by more than rounding: x0 rounds to 1";
    out = p;
    return {};
}

// The same as a value; throws std::invalid_argument with the reason.
inline Params physical_param(double rho = 0.75, double eta = 0.0, double xi = 1.0,
                             double delta = 0.75, double m_e = electron_mass,
                             double m_mu = muon_mass, double alpha = fine_structure) {
    Params p;
    const std::string why = make_physical_param(p, rho, eta, xi, delta, m_e, m_mu, alpha);
    if (!why.empty()) throw std::invalid_argument(why);
    return p;
}

// Why the terms of a set cannot be added together; empty if they can
// (rules::composition, kolvex/rules.hpp, gives the code as well).
inline std::string composition_error(const TermSet &terms, bool has_aldp) {
    return rules::composition(terms, has_aldp).message;
}

// What is wrong with a muon's polarization P (in [-1, 1]) and charge (-1 or
// +1); empty if nothing (rules::muon).  The charge as a double is what
// Python gives.
inline std::string muon_error(double polarization, double charge) {
    return rules::muon(polarization, charge).message;
}
inline std::string muon_error(double polarization, int charge) {
    return muon_error(polarization, static_cast<double>(charge));
}

// The sum of a set of terms at one parameter vector, made once: its
// constructor applies the rules of kolvex/rules.hpp, and every path that
// evaluates it (the calls over arrays, the bin integrals, the envelope of the
// sampler) goes through evaluate_block, the one choice between the exact
// and the fast evaluation.
class Spectrum {
public:
    // Throws RuleError (a std::invalid_argument) if the terms cannot be added
    // together (rules::composition says why) or aldp, given, is not finite.
    // aldp is read by ffsp alone; has_aldp says whether the caller gave it.
    // evaluator: how the terms are evaluated; nullptr (the default) is
    // TermSet's exact evaluation, kolvex::fast::evaluate_terms
    // (kolvex/fast.hpp, the library kolvex_fast) the fast one.  sums, if
    // given, is the same evaluation's sums over terms
    // (kolvex::fast::evaluate_sums), which evaluate_many and density_many
    // then take; without it they sum the evaluator's rows, to the same bits.
    Spectrum(const Params &param, const TermSet &terms, double aldp, bool has_aldp,
             TermsEvaluator evaluator = nullptr, SumsEvaluator sums = nullptr)
        : Spectrum(param, terms, aldp, has_aldp, evaluator, sums, {}) {}
    Spectrum(const Params &param, const TermSet &terms) : Spectrum(param, terms, 0.0, false) {}
    Spectrum(const Params &param, const TermSet &terms, double aldp)
        : Spectrum(param, terms, aldp, true) {}

    // The terms of a preset of the catalogue, by its name ("born",
    // "first-order", "second-order", "best"): a preset that holds ffsp needs
    // aldp.  Throws RuleError for an unknown name.
    Spectrum(const Params &param, std::string_view preset, TermsEvaluator evaluator = nullptr,
             SumsEvaluator sums = nullptr)
        : Spectrum(param, preset_terms(preset), 0.0, false, evaluator, sums, preset) {}
    Spectrum(const Params &param, std::string_view preset, double aldp,
             TermsEvaluator evaluator = nullptr, SumsEvaluator sums = nullptr)
        : Spectrum(param, preset_terms(preset), aldp, true, evaluator, sums, preset) {}
    Spectrum(const Params &param, const char *preset, TermsEvaluator evaluator = nullptr,
             SumsEvaluator sums = nullptr)
        : Spectrum(param, std::string_view(preset), evaluator, sums) {}
    Spectrum(const Params &param, const char *preset, double aldp,
             TermsEvaluator evaluator = nullptr, SumsEvaluator sums = nullptr)
        : Spectrum(param, std::string_view(preset), aldp, evaluator, sums) {}

    const Params &param() const { return param_; }
    const TermSet &terms() const { return terms_; }
    double aldp() const { return aldp_; }
    TermsEvaluator evaluator() const { return evaluator_; }
    SumsEvaluator sums_evaluator() const { return sums_; }
    // True where the evaluation works on blocks of points (the fast one), so
    // that F and G at many points in one call cost less than one call each.
    bool blockwise() const { return evaluator_ != nullptr; }

    // F and G of every term at each of the n points x[k]: one row of
    // 2 terms().size() values per point, fg[k * 2 terms().size() ...].
    void evaluate_block(const double *x, std::size_t n, double *fg) const {
        if (evaluator_) evaluator_(terms_.begin(), terms_.size(), &param_.rhom, aldp_, x, n, fg);
        else terms_.evaluate_many(x, n, &param_.rhom, fg, aldp_);
    }
    // F and G of every term: fg[2 i], fg[2 i + 1] for the i-th.
    void evaluate_terms(double x, double *fg) const { evaluate_block(&x, 1, fg); }
    // The composed F and G: the terms added in order, from +0.0.
    std::pair<double, double> evaluate(double x) const {
        double fg[2 * n_terms];
        evaluate_terms(x, fg);
        return sum_terms(fg, terms_.size());
    }

    // d^2 Gamma / dx dcos(theta) up to a constant factor: F + P cos G for
    // charge -1, F - P cos G for charge +1; 0 for |cos(theta)| > 1, as for x
    // outside (x0, 1).  Throws RuleError for what rules::muon refuses.
    double density(double x, double cos_theta, double polarization = 1.0, int charge = -1) const {
        require(rules::muon(polarization, charge));
        return density_checked(x, cos_theta, polarization, charge);
    }
    // The same for a polarization and charge that rules::muon accepts.
    double density_checked(double x, double cos_theta, double polarization, int charge) const {
        if (cos_theta < -1 || cos_theta > 1) return 0.0;
        return detail::density_of(evaluate(x), cos_theta, polarization, charge);
    }

    // The calls over arrays take stop() as parallel_for does
    // (kolvex/parallel.hpp): the calling thread asks it between blocks of
    // points and while the other threads finish theirs; once it returns true
    // no more blocks are started and the call returns false, the points of
    // those blocks unwritten.  True when every point is done.

    // evaluate at each of the n points x[k]: fg[2 k], fg[2 k + 1].
    template <class Stop = detail::NeverStop>
    bool evaluate_many(const double *x, std::size_t n, double *fg, unsigned workers = 1,
                       const Stop &stop = {}) const {
        return detail::for_blocks(n, workers, [&](std::size_t begin, std::size_t end) {
            sums(x, begin, end, [&](std::size_t k, std::pair<double, double> s) {
                fg[2 * k] = s.first;
                fg[2 * k + 1] = s.second;
            });
        }, stop);
    }
    // evaluate_terms at each of the n points x[k]: one row of 2 terms().size()
    // values per point, fg[k * 2 terms().size() ...].
    template <class Stop = detail::NeverStop>
    bool evaluate_terms_many(const double *x, std::size_t n, double *fg, unsigned workers = 1,
                             const Stop &stop = {}) const {
        const std::size_t row = 2 * terms_.size();
        return detail::for_blocks(n, workers, [&](std::size_t begin, std::size_t end) {
            evaluate_block(x + begin, end - begin, fg + begin * row);
        }, stop);
    }
    // density at each of the n points (x[k], cos_theta[k]): out[k].  Throws
    // RuleError for what rules::muon refuses, before any point.
    template <class Stop = detail::NeverStop>
    bool density_many(const double *x, const double *cos_theta, std::size_t n,
                      double polarization, int charge, double *out, unsigned workers = 1,
                      const Stop &stop = {}) const {
        require(rules::muon(polarization, charge));
        return detail::for_blocks(n, workers, [&](std::size_t begin, std::size_t end) {
            sums(x, begin, end, [&](std::size_t k, std::pair<double, double> s) {
                out[k] = detail::density_of(s, cos_theta[k], polarization, charge);
            });
        }, stop);
    }

private:
    Spectrum(const Params &param, const TermSet &terms, double aldp, bool has_aldp,
             TermsEvaluator evaluator, SumsEvaluator sums, std::string_view preset)
        : param_(param), terms_(terms), aldp_(aldp), evaluator_(evaluator),
          sums_(evaluator ? sums : nullptr) {
        if (has_aldp) require(rules::aldp(aldp));
        require(rules::composition(terms, has_aldp, preset));
    }

    static TermSet preset_terms(std::string_view name) {
        TermSet set;
        require(rules::preset(name, set));
        return set;
    }

    // The composed F and G at each of the n points: fg[2 k], fg[2 k + 1];
    // where the evaluation has no sums of its own, fg holds n rows of the
    // terms first (2 terms().size() values per point) and is summed in place.
    void sum_block(const double *x, std::size_t n, double *fg) const {
        if (!evaluator_) return terms_.sum_many(x, n, &param_.rhom, fg, aldp_);
        if (sums_) return sums_(terms_.begin(), terms_.size(), &param_.rhom, aldp_, x, n, fg);
        evaluate_block(x, n, fg);
        const std::size_t m = terms_.size();
        for (std::size_t k = 0; k < n; ++k)
            std::tie(fg[2 * k], fg[2 * k + 1]) = sum_terms(fg + 2 * m * k, m);
    }

    // put(k, {F, G}) for each point k in [begin, end), over sub-blocks of its
    // points.
    template <class Put>
    void sums(const double *x, std::size_t begin, std::size_t end, const Put &put) const {
        constexpr std::size_t rows = 256;
        double fg[rows * 2 * n_terms];
        for (std::size_t start = begin; start < end; start += rows) {
            const std::size_t len = std::min(rows, end - start);
            sum_block(x + start, len, fg);
            for (std::size_t k = 0; k < len; ++k)
                put(start + k, std::pair(fg[2 * k], fg[2 * k + 1]));
        }
    }

    Params param_;
    TermSet terms_;
    double aldp_;
    TermsEvaluator evaluator_;
    SumsEvaluator sums_;
};

}  // namespace kolvex

#endif
