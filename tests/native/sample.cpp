// The event generator from C++, as a detector simulation would use it: one
// sampler per thread, one event per call, any standard random bit generator.
// Checks the Born spectrum's moments (closed forms), then a full spectrum's
// events (in range, weights +-1) and the refusals.  Exits 1 on a failure.
#include <kolvex/sample.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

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

}  // namespace

int main() {
    born_moments("mt19937_64", std::mt19937_64(1));
    born_moments("mt19937", std::mt19937(2));
    born_moments("minstd_rand", std::minstd_rand(3));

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
    return failures == 0 ? 0 : 1;
}
