// The C++ side of bench/sample.py: per spectrum, the cost of evaluating F and
// G at a point against the cost of drawing an event, one core.
//
//   sample EVENTS
//
// Prints one line per spectrum: "NAME eval_ns draw_ns batch_ns acceptance
// negative_fraction", times per point or event, best of five sweeps.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "kolvex/sample.hpp"

namespace {

using T = kolvex::Term;
using Clock = std::chrono::steady_clock;

// As bench/sample.py: Standard Model parameters, x0 = 2r / (1 + r^2) rounded up.
const double param[11] = {0.75, 0.0, 1.0, 0.75, 2.3390104302249175e-05, 10.663197518111383, 0.0011614097320976644,
                          0.00967243716, 0.0, 0.0, 0.0};

template <class F>
double best_ns(std::size_t n, F &&sweep) {
    double best = std::numeric_limits<double>::infinity();
    for (int r = 0; r < 5; ++r) {
        const auto t0 = Clock::now();
        sweep();
        const std::chrono::duration<double, std::nano> dt = Clock::now() - t0;
        best = std::min(best, dt.count() / static_cast<double>(n));
    }
    return best;
}

void measure(const char *name, const kolvex::TermSet &terms, std::size_t n) {
    const kolvex::Envelope env(kolvex::Spectrum(kolvex::params_from_slots(param), terms, 0.1));
    std::mt19937_64 g(1);
    std::vector<double> x(n), c(n), w(n);
    for (auto &v : x) v = param[7] + (1.0 - param[7]) * kolvex::uniform01(g);
    volatile double sink = 0.0;
    const double eval = best_ns(n, [&] {
        double s = 0.0;
        for (double v : x) {
            const auto [F, G] = env.evaluate(v);
            s += F + G;
        }
        sink = s;
    });
    kolvex::Sampler sampler(env, 1.0, +1);
    const double draw = best_ns(n, [&] {
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) s += sampler(g).x;
        sink = s;
    });
    kolvex::Sampler batch(env, 1.0, +1);
    const double batch_ns = best_ns(n, [&] { batch.sample(n, g, x.data(), c.data(), w.data()); });
    std::size_t negative = 0;
    for (double v : w) negative += v < 0.0;
    std::printf("%s %.1f %.1f %.1f %.4f %.3g\n", name, eval, draw, batch_ns,
                5.0 * static_cast<double>(n) / static_cast<double>(batch.proposals()),
                static_cast<double>(negative) / static_cast<double>(n));
    (void)sink;
}

}  // namespace

int main(int argc, char **argv) {
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    measure("born+first", {T::ffm0, T::ffm1}, n);
    measure("second-order", {T::ffm0, T::ffm1, T::ffl2, T::fnl2, T::ffl3, T::fns0, T::ffs0, T::fns1,
                             T::ffs1, T::fffi, T::f3ns, T::f3ss, T::ffsp, T::ffvp, T::fahe},
            n);
}
