// The C++ side of bench/geant4.py's threads section: k threads sharing one
// DecayGenerator, each with its own DecayState and engine, against one
// thread, for the first order in the exact and the fast evaluation.
//
//   decay_threads EVENTS_PER_THREAD K...
//
// Prints one line per evaluation and k: "NAME k events_per_second", the best
// of three runs, every thread drawing EVENTS_PER_THREAD decays (a spin that
// changes from decay to decay, both charges).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "kolvex/decay.hpp"
#include "kolvex/fast.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double rate(const kolvex::DecayGenerator &gen, unsigned k, std::size_t n) {
    double best = 0.0;
    for (int round = 0; round < 3; ++round) {
        std::vector<double> sink(k);
        std::vector<std::thread> pool;
        const auto t0 = Clock::now();
        for (unsigned t = 0; t < k; ++t)
            pool.emplace_back([&, t] {
                kolvex::DecayState state(gen);
                std::mt19937_64 g(1000 + t);
                double s = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double p = 0.5 + 0.5 * std::sin(0.001 * static_cast<double>(i));
                    s += state.decay(g, {0.0, 0.6 * p, 0.8 * p}, i % 2 ? 1 : -1).electron.e;
                }
                sink[t] = s;
            });
        for (auto &th : pool) th.join();
        const std::chrono::duration<double> dt = Clock::now() - t0;
        best = std::max(best, static_cast<double>(k * n) / dt.count());
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::size_t n = std::strtoull(argv[1], nullptr, 10);
    const kolvex::Params param = kolvex::physical_param();
    const kolvex::Spectrum exact(param, "first-order");
    const kolvex::Spectrum fast(param, "first-order", kolvex::fast::evaluate_terms);
    for (const auto &[name, s] : {std::pair<const char *, const kolvex::Spectrum *>{"exact", &exact},
                                  {"fast", &fast}}) {
        const kolvex::DecayGenerator gen(*s);
        for (int a = 2; a < argc; ++a) {
            const unsigned k = static_cast<unsigned>(std::atoi(argv[a]));
            std::printf("%s %u %.6g\n", name, k, rate(gen, k, n));
        }
    }
    return 0;
}
