// The decay generator from C++, as a simulation framework uses it: one
// DecayGenerator shared by threads, a DecayState and an engine per thread.
// Checks, for the exact and the fast evaluation: threads sharing a generator
// draw, seed for seed, what one thread draws; draw() gives the Sampler's
// events (P = +-1, 0.5, 0); the flat() adapter gives the events of the generator it
// wraps; the angle to an arbitrary spin axis follows 1 + P A(x) cos theta
// (per bin of x, the mean cos theta against the bin integrals of F and G)
// and the azimuth about it is uniform; the four-momenta (mass shell, the sum
// the muon's, the boost and its inverse); the positive-only mode follows
// max(d, 0) where d has a large negative region; the refusals.  Prints
// "decay checks: N mismatches" last; exits 1 on a failure.
#include <kolvex/decay.hpp>
#include <kolvex/fast.hpp>
#include <kolvex/integrate.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

bool same(const kolvex::FourMomentum &a, const kolvex::FourMomentum &b) {
    return a.e == b.e && a.px == b.px && a.py == b.py && a.pz == b.pz;
}
bool same(const kolvex::Decay &a, const kolvex::Decay &b) {
    return a.x == b.x && a.cos_theta == b.cos_theta && a.weight == b.weight &&
           same(a.electron, b.electron) && same(a.rest, b.rest);
}

// The spins of a run: the polarization changes from decay to decay, as the
// muons of a simulation's tracks do.
std::array<double, 3> spin_of(std::size_t i) {
    const double t = 0.37 * static_cast<double>(i);
    const double p = 0.25 + 0.75 * std::fabs(std::sin(1.3 * t));
    const double c = std::cos(t), s = std::sin(t) * 0.6;
    const double n = std::sqrt(c * c + s * s + 0.25);
    return {p * c / n, p * s / n, p * 0.5 / n};
}

std::vector<kolvex::Decay> run(const kolvex::DecayGenerator &gen, std::uint64_t seed,
                               std::size_t n) {
    kolvex::DecayState state(gen);
    std::mt19937_64 g(seed);
    std::vector<kolvex::Decay> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(state.decay(g, spin_of(i), i % 2 ? 1 : -1));
    return out;
}

// k threads sharing gen, each its own seed, against one thread per seed in turn.
void threads_share(const char *name, const kolvex::DecayGenerator &gen) {
    const unsigned k = 8;
    const std::size_t n = 20000;
    std::vector<std::vector<kolvex::Decay>> parallel(k);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < k; ++t)
        pool.emplace_back([&, t] { parallel[t] = run(gen, 1000 + t, n); });
    for (auto &th : pool) th.join();
    std::size_t differ = 0;
    for (unsigned t = 0; t < k; ++t) {
        const auto alone = run(gen, 1000 + t, n);
        for (std::size_t i = 0; i < n; ++i) differ += !same(alone[i], parallel[t][i]);
    }
    std::printf("%s: %u threads sharing one generator, %zu events each: %zu differ from one thread\n",
                name, k, n, differ);
    check(differ == 0, "threads sharing a generator draw what one thread draws");
}

// draw() against the Sampler at the same polarization and charge: at P = +-1
// the tables are the same always; at 0.5 and 0 (partial) where no cell's
// bound of |G| is above its bound of |F| (born and first-order at
// physical_param(); in 10 and 275 of the 596 cells of second-order and best,
// near x = 1, it is, and the tables differ a little).
void sampler_events(const char *name, const kolvex::Spectrum &s, bool partial) {
    const kolvex::DecayGenerator gen(s);
    std::size_t differ = 0, events = 0;
    for (const double p : {1.0, -1.0, 0.5, 0.0}) {
        if (std::fabs(p) < 1.0 && !partial) continue;
        for (const int charge : {-1, 1}) {
            kolvex::Sampler sampler(kolvex::Envelope(s), p, charge);
            kolvex::DecayState state(gen);
            std::mt19937_64 g1(77), g2(77);
            for (int i = 0; i < 20000; ++i) {
                const kolvex::Event a = sampler(g1), b = state.draw(g2, p, charge);
                differ += !(a.x == b.x && a.cos_theta == b.cos_theta && a.weight == b.weight);
                ++events;
            }
        }
    }
    std::printf("%s: draw() at P = +-1%s against the Sampler: %zu of %zu events differ\n", name,
                partial ? ", 0.5 and 0" : "", differ, events);
    check(differ == 0, "draw() gives the Sampler's events");
}

// An engine as CLHEP's are: flat() in (0, 1), here 53 bits of a 64-bit
// generator, so that the adapter must give that generator's events.
struct FlatEngine {
    std::mt19937_64 g;
    double flat() { return static_cast<double>(g() >> 11) * 0x1.0p-53; }
};

void flat_adapter(const kolvex::DecayGenerator &gen) {
    const std::size_t n = 20000;
    const auto direct = run(gen, 5, n);
    FlatEngine engine{std::mt19937_64(5)};
    auto adapted = kolvex::flat_engine(engine);
    std::mt19937_64 other(5);  // the source of a callable, as a lambda over Rndm() is
    auto called = kolvex::flat_engine([&other] { return static_cast<double>(other() >> 11) * 0x1.0p-53; });
    kolvex::DecayState s1(gen), s2(gen);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int charge = i % 2 ? 1 : -1;
        differ += !same(direct[i], s1.decay(adapted, spin_of(i), charge));
        differ += !same(direct[i], s2.decay(called, spin_of(i), charge));
    }
    std::printf("flat(): the adapter of an engine and of a callable, %zu events: %zu differ\n", n,
                differ);
    check(differ == 0, "flat_engine gives the events of the generator it wraps");
    // The ends: 0 and below, NaN, 1 and above.
    for (const double u : {0.0, -0.5, std::nan(""), 1.0, 2.0, 0.5, 0x1.0p-60}) {
        auto a = kolvex::flat_engine([u] { return u; });
        const std::uint64_t bits = a();
        const double v = kolvex::uniform01(a);
        check(v >= 0.0 && v < 1.0, "a flat value maps into [0, 1)");
        check(u == 0.5 ? bits == std::uint64_t(1) << 63 && v == 0.5 : true, "0.5 maps to 2^63");
    }
}

// The angle to an arbitrary axis: per bin of x the mean cos theta, measured
// from the momenta, against a int G / (3 int F) with a = -charge P; the
// azimuth's cos and sin about the axis average to zero.
void spin_rotation(const kolvex::Spectrum &s) {
    const kolvex::DecayGenerator gen(s);
    const std::array<double, 3> axis{0.48, -0.6, 0.64};  // unit
    const std::size_t bins = 10, n = 400000;
    std::vector<double> edges(bins + 1);
    const double x0 = s.param().x0;
    for (std::size_t b = 0; b <= bins; ++b) edges[b] = x0 + (1.0 - x0) * b / bins;
    std::vector<double> fi(bins), gi(bins);
    kolvex::integrate(s, edges.data(), edges.size(), fi.data(), gi.data());
    for (const double p : {0.7, -0.4})
        for (const int charge : {-1, 1}) {
            kolvex::DecayState state(gen);
            std::mt19937_64 g(11);
            const std::array<double, 3> spin{p * axis[0], p * axis[1], p * axis[2]};
            const std::array<double, 3> along = p < 0 ? std::array<double, 3>{-axis[0], -axis[1], -axis[2]} : axis;
            std::vector<double> sum(bins), count(bins);
            double worst_cos = 0.0, worst_z = 0.0, across[2] = {0.0, 0.0};
            for (std::size_t i = 0; i < n; ++i) {
                const kolvex::Decay d = state.decay(g, spin, charge);
                const double pp = std::sqrt(d.electron.px * d.electron.px + d.electron.py * d.electron.py +
                                            d.electron.pz * d.electron.pz);
                const double c = (d.electron.px * along[0] + d.electron.py * along[1] +
                                  d.electron.pz * along[2]) / pp;
                worst_cos = std::max(worst_cos, std::fabs(c - d.cos_theta));
                const std::size_t b = std::min(bins - 1, static_cast<std::size_t>((d.x - x0) / (1.0 - x0) * bins));
                sum[b] += d.weight * c;
                count[b] += d.weight;
                // The azimuth: the momentum across the axis, on two fixed directions across it.
                const double u[3] = {0.8, 0.6, 0.0}, v[3] = {-0.384, 0.512, 0.768};
                const double tx = d.electron.px * u[0] + d.electron.py * u[1] + d.electron.pz * u[2];
                const double ty = d.electron.px * v[0] + d.electron.py * v[1] + d.electron.pz * v[2];
                const double t = std::sqrt(tx * tx + ty * ty);
                if (t > 0.0) {
                    across[0] += tx / t;
                    across[1] += ty / t;
                }
            }
            // cos theta along the spin: the drawn one is the angle to the
            // spin's direction, which for P < 0 points against `axis`.
            const double a = -charge * std::fabs(p);
            for (std::size_t b = 0; b < bins; ++b) {
                const double expected = a * gi[b] / (3.0 * fi[b]);
                const double sigma = std::sqrt(1.0 / 3.0 / count[b]);
                worst_z = std::max(worst_z, std::fabs(sum[b] / count[b] - expected) / sigma);
            }
            const double az = std::max(std::fabs(across[0]), std::fabs(across[1])) / std::sqrt(n / 2.0);
            std::printf("spin (%.2f, %.2f, %.2f), charge %+d: cos theta from the momenta within %.1e of "
                        "the drawn one; per bin of x, <cos> within %.2f sigma of P A(x) / 3; the azimuth's "
                        "mean cos and sin within %.2f sigma of 0\n",
                        spin[0], spin[1], spin[2], charge, worst_cos, worst_z, az);
            check(worst_cos < 1e-12, "the momentum makes the drawn angle with the spin");
            check(worst_z < 4.5, "the angle to the spin follows 1 + P A(x) cos theta");
            check(az < 4.5, "the azimuth about the spin is uniform");
        }
}

double mass2(const kolvex::FourMomentum &q) {
    return (q.e - q.px) * (q.e + q.px) - q.py * q.py - q.pz * q.pz;
}

void boosts(const kolvex::Spectrum &s) {
    const kolvex::DecayGenerator gen(s);
    const double m_mu = gen.m_mu(), m_e = gen.m_e();
    kolvex::DecayState state(gen);
    std::mt19937_64 g(3);
    // A particle at rest boosted along z: (gamma m, 0, 0, beta gamma m).
    const kolvex::FourMomentum muon{std::sqrt(m_mu * m_mu + 300.0 * 300.0), 0.0, 0.0, 300.0};
    const kolvex::FourMomentum at_rest = kolvex::boost({m_mu, 0.0, 0.0, 0.0}, muon);
    check(std::fabs(at_rest.e - muon.e) < 1e-12 * muon.e && std::fabs(at_rest.pz - 300.0) < 1e-12 * 300.0 &&
              at_rest.px == 0.0 && at_rest.py == 0.0,
          "the muon at rest boosts into its four-momentum");
    const kolvex::FourMomentum moving{0.0, 40.0, -250.0, 120.0};
    const kolvex::FourMomentum lab{std::sqrt(m_mu * m_mu + 40.0 * 40.0 + 250.0 * 250.0 + 120.0 * 120.0),
                                   moving.px, moving.py, moving.pz};
    const kolvex::FourMomentum back{lab.e, -lab.px, -lab.py, -lab.pz};
    double shell = 0.0, sum = 0.0, inverse = 0.0, rest_sum = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const kolvex::Decay d0 = state.decay(g, spin_of(i), i % 2 ? 1 : -1);
        rest_sum = std::max({rest_sum, std::fabs(d0.electron.e + d0.rest.e - m_mu),
                             std::fabs(d0.electron.px + d0.rest.px), std::fabs(d0.electron.py + d0.rest.py),
                             std::fabs(d0.electron.pz + d0.rest.pz)});
        const kolvex::FourMomentum e = kolvex::boost(d0.electron, lab), r = kolvex::boost(d0.rest, lab);
        shell = std::max(shell, std::fabs(mass2(e) - m_e * m_e) / (e.e * e.e));
        sum = std::max({sum, std::fabs(e.e + r.e - lab.e), std::fabs(e.px + r.px - lab.px),
                        std::fabs(e.py + r.py - lab.py), std::fabs(e.pz + r.pz - lab.pz)});
        const kolvex::FourMomentum again = kolvex::boost(e, back);
        inverse = std::max({inverse, std::fabs(again.e - d0.electron.e), std::fabs(again.px - d0.electron.px),
                            std::fabs(again.py - d0.electron.py), std::fabs(again.pz - d0.electron.pz)});
    }
    std::printf("four-momenta: at rest the electron and the rest add up to the muon within %.1e MeV; "
                "boosted, the electron's mass shell within %.1e of E^2, the sum the muon's within %.1e "
                "MeV, boosted back within %.1e MeV\n",
                rest_sum, shell, sum, inverse);
    check(rest_sum < 1e-12, "at rest the electron and the rest add up to the muon");
    check(shell < 1e-12, "a boost keeps the mass shell");
    check(sum < 1e-10, "the boosted electron and rest add up to the muon");
    check(inverse < 1e-10, "the inverse boost gives the rest frame back");
}

// The first-order correction alone: F and G change sign over (x0, 1), so
// max(d, 0) differs from |d| over much of it.  Positive-only events per bin
// of x against the integral of max(d, 0), from the closed form over c of
// F and G on a fine grid; signed events' weights against the bin integrals.
void positive_only(kolvex::TermsEvaluator evaluator) {
    const kolvex::Params param = kolvex::physical_param();
    const kolvex::Spectrum s(param, {kolvex::Term::ffm1}, 0.0, false, evaluator);
    const kolvex::DecayGenerator positive(s, kolvex::electron_mass, kolvex::muon_mass,
                                          kolvex::Weights::positive_only);
    const kolvex::DecayGenerator signed_(s);
    const std::size_t bins = 20, n = 400000, fine = 4000;
    const double x0 = param.x0, p = 0.8;
    std::vector<double> expected(bins);
    for (std::size_t b = 0; b < bins; ++b) {
        const double lo = x0 + (1.0 - x0) * b / bins, hi = x0 + (1.0 - x0) * (b + 1) / bins;
        for (std::size_t k = 0; k < fine; ++k) {  // midpoints
            const double x = lo + (hi - lo) * (k + 0.5) / fine;
            const auto [F, G] = s.evaluate(x);
            expected[b] += kolvex::detail::positive_marginal(F, -p * G) * (hi - lo) / fine;
        }
    }
    double total = 0.0;
    for (double e : expected) total += e;
    kolvex::DecayState st(positive);
    std::mt19937_64 g(21);
    std::vector<double> counts(bins);
    bool all_positive = true, in_range = true;
    for (std::size_t i = 0; i < n; ++i) {
        const kolvex::Event e = st.draw(g, p, 1);
        all_positive = all_positive && e.weight == 1.0;
        // max(d, 0) > 0 where the event is.
        const auto [F, G] = s.evaluate(e.x);
        in_range = in_range && F - p * e.cos_theta * G >= 0.0;
        counts[std::min(bins - 1, static_cast<std::size_t>((e.x - x0) / (1.0 - x0) * bins))] += 1.0;
    }
    double chi2 = 0.0;
    std::size_t empty = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        const double mu = n * expected[b] / total;
        if (mu == 0.0) {  // d < 0 over the whole bin: no event
            check(counts[b] == 0.0, "no positive-only event where d < 0");
            ++empty;
            continue;
        }
        chi2 += (counts[b] - mu) * (counts[b] - mu) / mu;
    }
    // The signed mode's weights over the same bins follow the integral of d.
    std::vector<double> edges(bins + 1), fi(bins), gi(bins), wsum(bins), w2(bins);
    for (std::size_t b = 0; b <= bins; ++b) edges[b] = x0 + (1.0 - x0) * b / bins;
    kolvex::integrate(s, edges.data(), edges.size(), fi.data(), gi.data());
    kolvex::DecayState ss(signed_);
    std::mt19937_64 g2(22);
    double mass = 0.0, net = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const kolvex::Event e = ss.draw(g2, p, 1);
        const std::size_t b = std::min(bins - 1, static_cast<std::size_t>((e.x - x0) / (1.0 - x0) * bins));
        wsum[b] += e.weight;
        w2[b] += 1.0;
        net += e.weight;
    }
    for (double f : fi) mass += 2.0 * f;
    // The weighted counts estimate n int d / int |d|; the ratio is the net weight.
    double chi2_signed = 0.0;
    for (std::size_t b = 0; b < bins; ++b) {
        const double mu = net * 2.0 * fi[b] / mass;
        chi2_signed += (wsum[b] - mu) * (wsum[b] - mu) / w2[b];
    }
    std::printf("positive-only draw of ffm1 alone (P = 0.8, mu+): chi-square %.1f over the %zu bins of max(d, 0) > 0 (%zu "
                "bins empty, as they must be); signed weights: chi-square %.1f over the %zu bins of d\n",
                chi2, bins - empty, empty, chi2_signed, bins);
    check(all_positive && in_range, "positive-only events have weight +1 where d >= 0");
    // 20 degrees of freedom (19 for the first): 50 is p < 1e-4.
    check(chi2 < 50.0, "positive-only events follow max(d, 0)");
    check(chi2_signed < 50.0, "signed weights follow d");
}

void refusals(const kolvex::Spectrum &s) {
    const kolvex::DecayGenerator gen(s);
    kolvex::DecayState state(gen);
    std::mt19937_64 g(1);
    int refused = 0;
    const std::array<double, 3> bad_spins[] = {{0.0, 0.8, 0.8}, {std::nan(""), 0.0, 0.0}, {HUGE_VAL, 0.0, 0.0}};
    for (const auto &spin : bad_spins) {
        try {
            state.decay(g, spin, -1);
        } catch (const std::invalid_argument &) {
            ++refused;
        }
    }
    try {
        state.decay(g, {0.0, 0.0, 1.0}, 0);
    } catch (const std::invalid_argument &) {
        ++refused;
    }
    try {
        const kolvex::DecayGenerator wrong(s, 0.511, 1000.0);
    } catch (const std::invalid_argument &e) {
        std::printf("refused: %s\n", e.what());
        ++refused;
    }
    // A unit vector's rounding is taken as length 1.
    const kolvex::Decay d = state.decay(g, {0.6, 0.8 * (1.0 + 1e-15), 0.0}, 1);
    check(std::isfinite(d.electron.e), "a unit spin with rounding is accepted");
    check(refused == 5, "bad spins, charges and masses are refused");
}

}  // namespace

int main() {
    const kolvex::Params param = kolvex::physical_param();
    const kolvex::Spectrum exact(param, "first-order");
    const kolvex::Spectrum fast(param, "first-order", kolvex::fast::evaluate_terms);
    const kolvex::Spectrum best(param, "best", 0.0);
    for (const auto &[name, s] : {std::pair<const char *, const kolvex::Spectrum *>{"exact", &exact},
                                  {"fast", &fast}, {"best", &best}}) {
        const kolvex::DecayGenerator gen(*s);
        threads_share(name, gen);
        sampler_events(name, *s, s != &best);
    }
    const kolvex::DecayGenerator gen(exact);
    flat_adapter(gen);
    spin_rotation(exact);
    boosts(exact);
    positive_only(nullptr);
    positive_only(kolvex::fast::evaluate_terms);
    refusals(exact);
    std::printf("decay checks: %d mismatches\n", failures);
    return failures ? 1 : 0;
}
