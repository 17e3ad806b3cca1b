// The event generator from C++, as a detector simulation would use it: one
// sampler per thread, one event per call, any standard random bit generator.
// Checks uniform01 from generators of every width, the Born spectrum's
// moments (closed forms), a full spectrum's events (in range, weights +-1),
// a tiny x0, the stop hook, threads sharing one envelope (each its own
// sampler and generator) and the refusals.  Exits 1 on a failure.
#include <kolvex/sample.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Weighted means of x and cos over n events of a sampler.
template <class URBG>
void born_moments(const char *name, URBG g) {
    // Massless Born at the Standard Model's Michel parameters; x0 = 1e-3 moves
    // the integrals over (0, 1) by less than 1e-8.
    const double param[11] = {0.75, 0.0, 1.0, 0.75, 0.0, 0.0, 0.0, 1e-3, 0.0, 0.0, 0.0};
    const kolvex::Spectrum born(kolvex::params_from_slots(param), {kolvex::Term::fff0});
    kolvex::Sampler sampler(kolvex::Envelope(born), 1.0, -1);
    const int n = 400000;
    double sx = 0.0, sc = 0.0, sw = 0.0;
    for (int i = 0; i < n; ++i) {
        const kolvex::Event e = sampler(g);
        sx += e.weight * e.x;
        sc += e.weight * e.cos_theta;
        sw += e.weight;
    }
    // Integrals over x of F: 1/2, of x F: 0.35, of G: -1/6; so <x> = 0.7 and
    // <cos> = (1/3) (-1/6) / (1/2) = -1/9 for mu- at P = 1.
    const double mean_x = sx / sw, mean_c = sc / sw;
    std::printf("%s: <x> = %.5f (0.7), <cos> = %.5f (%.5f), acceptance %.3f\n", name, mean_x, mean_c,
                -1.0 / 9.0, n / static_cast<double>(sampler.proposals()));
    check(sw == n, "Born weights are all +1");
    check(std::fabs(mean_x - 0.7) < 5 * 0.19 / std::sqrt(n), "Born <x>");
    check(std::fabs(mean_c + 1.0 / 9.0) < 5 * 0.58 / std::sqrt(n), "Born <cos>");
}

// The mean (1/2) and variance (1/12) of uniform01 over n draws.
template <class URBG>
void uniform_moments(const char *name, URBG g) {
    const int n = 1000000;
    double s = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double u = kolvex::uniform01(g);
        check(u >= 0.0 && u < 1.0, "uniform01 in [0, 1)");
        s += u;
        s2 += (u - 0.5) * (u - 0.5);
    }
    const double mean = s / n, variance = s2 / n;
    std::printf("%s: uniform01 mean %.5f (0.5), variance %.5f (%.5f)\n", name, mean, variance, 1.0 / 12);
    // Standard deviations: sqrt(1/12 / n) of the mean, sqrt(1/80 - 1/144) / sqrt(n) of the variance.
    check(std::fabs(mean - 0.5) < 5 * 0.2887 / std::sqrt(n), "uniform01 mean");
    check(std::fabs(variance - 1.0 / 12) < 5 * 0.0745 / std::sqrt(n), "uniform01 variance");
}

// A 16-bit generator whose smallest output is 1, not 0.
struct FromOne16 {
    using result_type = std::uint16_t;
    static constexpr result_type min() { return 1; }
    static constexpr result_type max() { return 0xffff; }
    result_type operator()() {
        for (;;)
            if (const auto v = static_cast<result_type>(g() >> 16)) return v;
    }
    std::mt19937 g;
};

using Bits16 = std::independent_bits_engine<std::mt19937, 16, std::uint16_t>;
using Bits8 = std::independent_bits_engine<std::mt19937, 8, std::uint8_t>;

template <class F>
bool throws_logic_error(F f) {
    try {
        f();
    } catch (const std::logic_error &) {
        return true;
    }
    return false;
}

}  // namespace

int main() {
    uniform_moments("mt19937_64", std::mt19937_64(1));
    uniform_moments("mt19937", std::mt19937(8));
    uniform_moments("minstd_rand", std::minstd_rand(3));
    uniform_moments("ranlux24", std::ranlux24(4));
    uniform_moments("16-bit engine", Bits16(5));
    uniform_moments("8-bit engine", Bits8(6));
    uniform_moments("16-bit from 1", FromOne16{std::mt19937(7)});

    born_moments("mt19937_64", std::mt19937_64(1));
    born_moments("mt19937", std::mt19937(2));
    born_moments("minstd_rand", std::minstd_rand(3));
    born_moments("16-bit engine", Bits16(4));
    born_moments("8-bit engine", Bits8(5));

    // A second-order spectrum at physical parameters, mu+.
    const double param[11] = {0.75, 0.0, 1.0, 0.75, 2.3389104e-05, 10.663, 1.1614e-03, 9.672437155e-03,
                              0.0, 0.0, 0.0};
    using T = kolvex::Term;
    const kolvex::TermSet terms{T::ffm0, T::ffm1, T::ffl2, T::fnl2, T::ffl3, T::fns0, T::ffs0, T::fns1,
                                T::ffs1, T::fffi, T::f3ns, T::f3ss, T::ffsp, T::ffvp, T::fahe};
    const kolvex::Spectrum second(kolvex::params_from_slots(param), terms, 0.1);
    kolvex::Sampler sampler(kolvex::Envelope(second), 0.9, +1);
    std::vector<double> x(100000), c(x.size()), w(x.size());
    std::mt19937_64 g(4);
    sampler.sample(x.size(), g, x.data(), c.data(), w.data());
    bool ok = true;
    for (std::size_t i = 0; i < x.size(); ++i)
        ok = ok && x[i] > param[7] && x[i] < 1.0 && std::fabs(c[i]) <= 1.0 && std::fabs(w[i]) == 1.0;
    check(ok, "second-order events in range with weights +-1");
    check(sampler.violations() == 0, "no proposed point above the envelope");

    // Four threads copy one envelope into their own samplers: each draws
    // what it draws alone.
    const kolvex::Envelope shared(second);
    const auto draw = [&shared](unsigned seed, std::vector<double> &out) {
        kolvex::Sampler own(shared, 0.9, +1);
        std::mt19937_64 bits(seed);
        out.resize(3 * 20000);
        own.sample(20000, bits, out.data(), out.data() + 20000, out.data() + 40000);
    };
    std::vector<std::vector<double>> alone(4), together(4);
    for (unsigned t = 0; t < 4; ++t) draw(t, alone[t]);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < 4; ++t) workers.emplace_back(draw, t, std::ref(together[t]));
    for (std::thread &t : workers) t.join();
    check(alone == together, "threads sharing an envelope draw what they draw alone");

    bool refused = false;
    try {
        kolvex::Sampler bad(kolvex::Envelope(second), 1.5, -1);
    } catch (const std::invalid_argument &) {
        refused = true;
    }
    check(refused, "|P| > 1 refused");
    refused = false;
    try {
        kolvex::Sampler bad(kolvex::Envelope(second), 1.0, 0);
    } catch (const std::invalid_argument &) {
        refused = true;
    }
    check(refused, "charge 0 refused");

    // Massless, x0 = 1e-30: ffs0 grows like 1/x, and the envelope still
    // accepts most proposals.
    const double tiny[11] = {0.75, 0.0, 1.0, 0.75, 0.0, 10.0, 1e-3, 1e-30, 0.0, 0.0, 0.0};
    const kolvex::Spectrum massless(kolvex::params_from_slots(tiny), {T::ffm0, T::ffs0});
    kolvex::Sampler small_x0(kolvex::Envelope(massless), 1.0, -1);
    for (int i = 0; i < 100000; ++i) small_x0(g);
    const double acceptance = 100000.0 / static_cast<double>(small_x0.proposals());
    std::printf("x0 = 1e-30, ffm0 ffs0: acceptance %.3f\n", acceptance);
    check(acceptance > 0.5, "x0 = 1e-30 sampled efficiently");

    // The stop hook: called every check_every proposals, and its true ends
    // the call at once.
    kolvex::Sampler stopped(kolvex::Envelope(second), 0.9, +1);
    int calls = 0;
    const bool whole = stopped.sample(x.size(), g, x.data(), c.data(), w.data(),
                                      [&calls] { return ++calls == 3; });
    check(!whole && calls == 3 && stopped.proposals() == 3 * kolvex::Sampler::check_every,
          "the stop hook ends sample() after 3 x check_every proposals");

    // An envelope far above the spectrum is refused, not sampled for ever.
    kolvex::Envelope loose(second);
    loose.rebound(loose.cells() / 2, 1e12, 1e12);
    refused = false;
    try {
        kolvex::Sampler bad(loose, 1.0, -1);
    } catch (const std::domain_error &e) {
        refused = std::string(e.what()).find("cannot be sampled efficiently") != std::string::npos;
    }
    check(refused, "a spectrum that cannot be sampled efficiently refused");

    // Misuse: a moved-from sampler, a value past the last term.
    const kolvex::Spectrum born(kolvex::params_from_slots(param), {T::ffm0});
    kolvex::Sampler moved(kolvex::Envelope(born), 1.0, -1);
    kolvex::Sampler taker(std::move(moved));
    check(throws_logic_error([&] { moved(g); }), "a moved-from sampler refuses operator()");
    check(throws_logic_error([&] { moved.sample(1, g, x.data(), c.data(), w.data()); }),
          "a moved-from sampler refuses sample()");
    kolvex::TermSet set;
    check(throws_logic_error([&] { set.add(static_cast<T>(kolvex::n_terms)); }) && set.size() == 0,
          "a value past the last term refused");
    return failures == 0 ? 0 : 1;
}
