// Muon decays for simulation frameworks: the electron's four-momentum in the
// muon rest frame, drawn from a composed spectrum for a muon of any spin
// vector and charge, from one generator that any number of threads share.
// Header-only (a program links kolvex::kolvex, the entry points, as for the
// whole physics layer; the fast evaluation kolvex::kolvex_fast); C++17.
//
//   const kolvex::Spectrum s(kolvex::physical_param(), "first-order");
//   const kolvex::DecayGenerator generator(s);    // built once, shared read-only
//   // in each thread:
//   kolvex::DecayState state(generator);          // light: a pointer and counters
//   std::mt19937_64 g(seed);                      // or kolvex::flat_engine(clhep_engine)
//   kolvex::Decay d = state.decay(g, {0.0, 0.6, 0.8}, +1);  // spin (|spin| = P), mu+
//   // d.electron, d.rest: four-momenta (E, px, py, pz) in MeV; d.weight
//
// The generator holds the spectrum's Envelope (built once, in the
// constructor, with a copy of the spectrum) and one CellTable built at
// |P| = 1, which bounds the density M(x) for every polarization, so that a
// muon's polarization may change from one decay to the next with no table to
// build.  A DecayState holds what
// changes as it draws: its counters, the block of proposals of the fast
// evaluation and, should a proposal ever exceed its bound, the thread's own
// copy of the envelope bounded again (see kolvex/sample.hpp); nothing is
// written to the generator after its constructor, so the per-event path
// takes no lock.  The events of a thread depend on its engine alone: k
// threads, each with its own seed, draw what k runs of one thread draw.
//
// draw() consumes the engine as the Sampler does, so state.draw(g, P, charge)
// gives, event for event, Sampler(Envelope(s), P, charge)(g) wherever the two
// tables agree: at P = +-1 always, and at every P where no cell's bound of
// |G| is above its bound of |F| (born and first-order at physical_param():
// tested at P = 0.5 and 0).  Elsewhere, at |P| < 1, the events follow the
// same density through the larger |P| = 1 bound (second-order and best,
// whose |G| is close to F near x = 1: 10 and 275 of the 596 cells).  decay()
// draws one more uniform per event, the azimuth about the spin.
//
// Weights.  The density d = F + a c G (a = -charge P) is negative where
// |G| > F near the threshold x0 for the higher-order presets.
// Weights::signed_weights (the default) gives each event the sign of d (+1 or
// -1), so a histogram filled with the weights follows d;
// Weights::positive_only draws from max(d, 0),
// every weight +1, for frameworks that carry no weights, at a bias that
// docs/simulation.md gives per preset (the negative region's share of the
// rate and the shift of the mean x and cos theta).
//
// Kinematics.  E = x W with W = (m_mu^2 + m_e^2) / (2 m_mu), the momentum
// |p| = sqrt((E - m_e)(E + m_e)) (0 below the mass by rounding), at the angle
// arccos(cos_theta) to the spin with its azimuth about the spin uniform
// (about z for an unpolarized muon); the rest is (m_mu - E, -p), so the two
// add up to the muon at rest.  Given the muon's four-momentum both are
// boosted into that frame (the muon's own invariant mass sets the boost).
//
// Engines.  Any uniform random bit generator (kolvex::uniform01 takes 53
// bits of it), or through flat_engine an engine whose flat() returns a
// double in (0, 1), as CLHEP's engines do, or any callable returning one
// (ROOT's gRandom->Rndm() in a lambda).  A flat value u becomes the 64 bits
// floor(u 2^64), of which uniform01 keeps floor(u 2^53) / 2^53.
//
// The fast evaluation: a Spectrum built with kolvex::fast::evaluate_terms
// (kolvex/fast.hpp) draws its proposals in blocks, as the Sampler does; a
// program using it links kolvex::kolvex_fast (CMake:
// target_link_libraries(app PRIVATE kolvex::kolvex_fast)).
#ifndef KOLVEX_DECAY_HPP
#define KOLVEX_DECAY_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kolvex/constants.hpp"
#include "kolvex/physics.hpp"
#include "kolvex/sample.hpp"

namespace kolvex {

// A uniform random bit generator over a source of doubles in (0, 1): flat()
// of an engine (held by address) or a callable (held by value).
template <class Flat>
class FlatAdapter {
public:
    using result_type = std::uint64_t;
    explicit FlatAdapter(Flat flat) : flat_(std::move(flat)) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    // floor(u 2^64); 0 for u <= 0 or NaN, max() for u >= 1, which no engine
    // of (0, 1) gives.
    result_type operator()() {
        const double u = flat_();
        if (!(u > 0.0)) return 0;
        if (!(u < 1.0)) return max();
        return static_cast<result_type>(u * 0x1.0p64);
    }

private:
    Flat flat_;
};

namespace detail {

template <class E, class = void>
struct has_flat : std::false_type {};
template <class E>
struct has_flat<E, std::void_t<decltype(std::declval<E &>().flat())>> : std::true_type {};

}  // namespace detail

// The adapter of an engine with flat() (by reference: the engine must
// outlive it) or of a callable returning a double in (0, 1).
template <class Source>
auto flat_engine(Source &&source) {
    using S = std::remove_reference_t<Source>;
    if constexpr (detail::has_flat<S>::value) {
        static_assert(std::is_lvalue_reference_v<Source>, "an engine is held by reference");
        auto flat = [engine = &source] { return static_cast<double>(engine->flat()); };
        return FlatAdapter<decltype(flat)>(flat);
    } else {
        using C = std::decay_t<Source>;
        static_assert(std::is_invocable_r_v<double, C &>, "flat_engine takes an engine with "
                                                          "flat() or a callable giving a double");
        return FlatAdapter<C>(C(std::forward<Source>(source)));
    }
}

// (E, px, py, pz) in MeV.
struct FourMomentum {
    double e, px, py, pz;
};

// One decay: the electron's x and cos theta to the spin, its weight, its
// four-momentum and that of the rest (the muon's minus the electron's).
struct Decay {
    double x, cos_theta, weight;
    FourMomentum electron, rest;
};

// Events with the sign of the density (+1 or -1), or from max(density, 0).
enum class Weights { signed_weights, positive_only };

// The four-momentum q of the rest frame of the four-momentum `frame` (its
// mass its own invariant), boosted into the frame where it is `frame`.
inline FourMomentum boost(const FourMomentum &q, const FourMomentum &frame) {
    const double p2 = frame.px * frame.px + frame.py * frame.py + frame.pz * frame.pz;
    const double m = std::sqrt((frame.e - std::sqrt(p2)) * (frame.e + std::sqrt(p2)));
    const double pq = frame.px * q.px + frame.py * q.py + frame.pz * q.pz;
    const double k = (pq / (frame.e + m) + q.e) / m;
    return {(frame.e * q.e + pq) / m, q.px + k * frame.px, q.py + k * frame.py,
            q.pz + k * frame.pz};
}

// A spectrum's envelope and the |P| = 1 table over it, with the masses that
// turn x into energies; built once, then read by any number of DecayStates
// at once.
class DecayGenerator {
public:
    // Throws std::invalid_argument for masses not positive, finite and
    // m_e < m_mu, or whose (m_e / m_mu)^2 is not the spectrum's aem2 =
    // param[4] to 1e-12 (the spectrum's x0 is m_e / W at its own masses); and
    // what Envelope and Sampler throw for a spectrum they cannot sample.
    explicit DecayGenerator(const Spectrum &s, double m_e = electron_mass,
                            double m_mu = muon_mass, Weights weights = Weights::signed_weights)
        : m_e_(m_e), m_mu_(m_mu), w_((m_mu * m_mu + m_e * m_e) / (2.0 * m_mu)), weights_(weights),
          envelope_(check(s, m_e, m_mu)), table_(envelope_, 1.0) {
        const double acceptance = table_.acceptance_estimate(envelope_, 1.0);
        if (!(acceptance >= Sampler::min_acceptance))
            throw std::domain_error(
                "the spectrum cannot be sampled efficiently: its envelope accepts about " +
                std::to_string(acceptance) + " of the proposed points");
    }
    DecayGenerator(const DecayGenerator &) = delete;
    DecayGenerator &operator=(const DecayGenerator &) = delete;

    const Spectrum &spectrum() const { return envelope_.spectrum(); }
    const Envelope &envelope() const { return envelope_; }
    const CellTable &table() const { return table_; }
    Weights weights() const { return weights_; }
    double m_e() const { return m_e_; }
    double m_mu() const { return m_mu_; }
    // The largest electron energy, (m_mu^2 + m_e^2) / (2 m_mu).
    double w() const { return w_; }

private:
    static const Spectrum &check(const Spectrum &s, double m_e, double m_mu) {
        if (!(m_e > 0.0 && m_mu > 0.0 && std::isfinite(m_mu) && m_e < m_mu))
            throw std::invalid_argument("the masses must be positive and finite, m_e below m_mu");
        const double r = m_e / m_mu, aem2 = s.param().aem2;
        if (!(std::fabs(r * r - aem2) <= 1e-12 * aem2)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the masses give (m_e / m_mu)^2 = %.10g, not the spectrum's aem2 = "
                          "param[4] = %.10g",
                          r * r, aem2);
            throw std::invalid_argument(std::string(text) +
                                        ": build its parameters with physical_param at the same masses");
        }
        return s;
    }

    double m_e_, m_mu_, w_;
    Weights weights_;
    Envelope envelope_;
    CellTable table_;
};

namespace detail {

// The integral over c of max(u + v c, 0).
inline double positive_marginal(double u, double v) {
    if (std::fabs(v) <= std::fabs(u)) return u > 0.0 ? 2.0 * u : 0.0;
    const double t = std::fabs(v) + u;
    return t * t / (2.0 * std::fabs(v));
}

// The accepted event at x from max(u + v c, 0) by inversion of r, weight +1.
inline void positive_direction(Event &e, double x, double u, double v, double r) {
    if (std::fabs(v) <= std::fabs(u)) {
        direction(e, x, u, v, r);  // u > 0: the density keeps its sign
        return;
    }
    // The triangle |v| (c - c*) on the side of c* where u + v c > 0.
    const double cs = -u / v;
    e.x = x;
    const double c = v > 0.0 ? cs + (1.0 - cs) * std::sqrt(r) : cs - (1.0 + cs) * std::sqrt(r);
    e.cos_theta = std::clamp(c, -1.0, 1.0);
    e.weight = 1.0;
}

}  // namespace detail

// One thread's drawing from a DecayGenerator, which must outlive it.
// Move-only; not to be shared between threads.
class DecayState {
public:
    explicit DecayState(const DecayGenerator &generator) : gen_(&generator) {}

    // x, cos theta to the spin axis and the weight for a muon of polarization
    // P along that axis (in [-1, 1]) and charge -1 or +1.  Throws
    // std::invalid_argument for what muon_error refuses.
    template <class URBG>
    Event draw(URBG &g, double polarization, int charge) {
        const std::string why = muon_error(polarization, charge);
        if (!why.empty()) throw std::invalid_argument(why);
        const double a = -charge * polarization;
        Event e;
        while (!propose(g, a, e)) {
        }
        return e;
    }

    // A decay of a muon at rest with the given spin vector, whose length is
    // the polarization (at most 1; up to 1 + 1e-9 is taken as 1, the rounding
    // of a unit vector), and charge.  Throws std::invalid_argument for a spin
    // not finite or longer, or a charge not -1 or +1.
    template <class URBG>
    Decay decay(URBG &g, const std::array<double, 3> &spin, int charge) {
        const double p2 = spin[0] * spin[0] + spin[1] * spin[1] + spin[2] * spin[2];
        if (!(p2 <= (1.0 + 1e-9) * (1.0 + 1e-9)))
            throw std::invalid_argument("spin must be a finite vector of length at most 1");
        const double p = std::sqrt(p2);
        std::array<double, 3> axis{0.0, 0.0, 1.0};
        if (p > 0.0) axis = {spin[0] / p, spin[1] / p, spin[2] / p};
        const Event e = draw(g, std::min(p, 1.0), charge);
        return kinematics(e, axis, 2.0 * numbers::pi * uniform01(g));
    }

    // The same decay boosted into the frame where the muon has the
    // four-momentum `muon` (MeV); spin in the muon's rest frame.
    template <class URBG>
    Decay decay(URBG &g, const std::array<double, 3> &spin, int charge, const FourMomentum &muon) {
        Decay d = decay(g, spin, charge);
        d.electron = boost(d.electron, muon);
        d.rest = boost(d.rest, muon);
        return d;
    }

    // Points proposed so far, accepted or not; proposals above their bound
    // (each raises this state's own copy of the bound).
    std::size_t proposals() const { return proposals_; }
    std::size_t violations() const { return violations_; }

private:
    // The thread's own envelope and table, after a violation.
    struct Own {
        Envelope envelope;
        CellTable table;
    };

    const Envelope &envelope() const { return own_ ? own_->envelope : gen_->envelope(); }
    const CellTable &table() const { return own_ ? own_->table : gen_->table(); }

    // One proposal at a = -charge P; true and e filled when it is accepted.
    template <class URBG>
    bool propose(URBG &g, double a, Event &e) {
        const Envelope &env = envelope();
        const CellTable &t = table();
        ++proposals_;
        std::size_t i;
        double x, F, G, accept, r;
        if (env.blockwise()) {
            if (block_.spent()) block_.refill(g, env, t);
            const std::size_t j = block_.next++;
            i = block_.cell[j];
            x = block_.x[j];
            F = block_.f[j];
            G = block_.g[j];
            accept = block_.accept[j];
            r = block_.cos_theta[j];
        } else {
            i = t.cell_of(uniform01(g));
            const double lo = env.lower(i), hi = env.upper(i);
            x = std::min(lo + (hi - lo) * uniform01(g), hi);
            std::tie(F, G) = env.evaluate(x);
            accept = std::numeric_limits<double>::quiet_NaN();  // drawn below, if needed
            r = 0.0;
        }
        const double v = a * G;
        const double m = detail::marginal(F, v), h = t.bound(i);
        if (!(m <= h)) {
            violation(i, x, F, G, m);
            return false;
        }
        const bool positive = gen_->weights() == Weights::positive_only;
        const double target = positive ? detail::positive_marginal(F, v) : m;
        if (!env.blockwise()) accept = uniform01(g);
        if (!(accept * h < target)) return false;
        if (!env.blockwise()) r = uniform01(g);
        if (positive) detail::positive_direction(e, x, F, v, r);
        else detail::direction(e, x, F, v, r);
        return true;
    }

    // A proposal above its cell's bound: this state's own copy bounded again
    // (the generator stays as it is), the rest of a block discarded.
    void violation(std::size_t i, double x, double F, double G, double m) {
        if (std::isnan(m))
            throw std::domain_error("the density is not a number at x = " + std::to_string(x));
        ++violations_;
        if (!own_) own_ = std::make_unique<Own>(Own{gen_->envelope(), CellTable()});
        own_->envelope.rebound(i, std::fabs(F), std::fabs(G));
        own_->table = CellTable(own_->envelope, 1.0);
        block_.next = block_.x.size();
    }

    Decay kinematics(const Event &e, const std::array<double, 3> &s, double phi) const {
        const double m_e = gen_->m_e(), energy = e.x * gen_->w();
        const double p = energy > m_e ? std::sqrt((energy - m_e) * (energy + m_e)) : 0.0;
        // (u, v, s) right-handed: u across s from the coordinate axis least
        // aligned with it.
        std::size_t k = 0;
        for (std::size_t j = 1; j < 3; ++j)
            if (std::fabs(s[j]) < std::fabs(s[k])) k = j;
        std::array<double, 3> h{0.0, 0.0, 0.0};
        h[k] = 1.0;
        std::array<double, 3> u{h[1] * s[2] - h[2] * s[1], h[2] * s[0] - h[0] * s[2],
                                h[0] * s[1] - h[1] * s[0]};
        const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double &c : u) c /= nu;
        const std::array<double, 3> v{s[1] * u[2] - s[2] * u[1], s[2] * u[0] - s[0] * u[2],
                                      s[0] * u[1] - s[1] * u[0]};
        const double c = e.cos_theta, across = p * std::sqrt((1.0 - c) * (1.0 + c));
        const double a = across * std::cos(phi), b = across * std::sin(phi), along = p * c;
        Decay d{e.x, e.cos_theta, e.weight, {}, {}};
        d.electron = {energy, a * u[0] + b * v[0] + along * s[0], a * u[1] + b * v[1] + along * s[1],
                      a * u[2] + b * v[2] + along * s[2]};
        d.rest = {gen_->m_mu() - energy, -d.electron.px, -d.electron.py, -d.electron.pz};
        return d;
    }

    const DecayGenerator *gen_;
    std::unique_ptr<Own> own_;
    detail::ProposalBlock block_;
    std::size_t proposals_ = 0, violations_ = 0;
};

}  // namespace kolvex

#endif
