// The C++ side of bench/integrate.py: kolvex::integrate of the fifteen
// second-order pairs over 1000 equal bins from x0 to 1, one thread, in the
// exact and the fast evaluation; how many evaluations it makes, of how many
// points, and how much of its time they take.
//
//   integrate_calls REPEATS
//
// Prints "MODE KEY VALUE" lines: ms (the best of REPEATS calls), eval_ms (the
// time inside the evaluations in a call of their own, timed evaluation by
// evaluation), calls, points, single (one-point evaluations), and calls_N
// for each size N of evaluation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

#include "kolvex/fast.hpp"
#include "kolvex/integrate.hpp"

namespace {

using T = kolvex::Term;
using Clock = std::chrono::steady_clock;

// The README's vector, as bench/timing.py's README_PARAM.
const double param[11] = {0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967,
                          0.0, 0.0, 0.0};
const kolvex::TermSet terms{T::ffm0, T::ffm1, T::ffl2, T::fnl2, T::ffl3, T::fns0, T::ffs0, T::fns1,
                            T::ffs1, T::fffi, T::f3ns, T::f3ss, T::ffsp, T::ffvp, T::fahe};

// What the counting evaluators record.
std::map<std::size_t, std::size_t> sizes;
double inside = 0.0;

template <bool fast>
void counted(const T *t, std::size_t m, const double *p, double aldp, const double *x, std::size_t n,
             double *fg) {
    ++sizes[n];
    const auto t0 = Clock::now();
    if (fast) kolvex::fast::evaluate_terms(t, m, p, aldp, x, n, fg);
    else terms.evaluate_many(x, n, p, fg, aldp);
    inside += std::chrono::duration<double>(Clock::now() - t0).count();
}

void measure(const char *mode, kolvex::TermsEvaluator evaluator, kolvex::TermsEvaluator count,
             int repeats) {
    const kolvex::Params p = kolvex::params_from_slots(param);
    const std::size_t n_edges = 1001;
    std::vector<double> edges(n_edges), f(n_edges - 1), g(n_edges - 1);
    for (std::size_t i = 0; i < n_edges; ++i)
        edges[i] = param[7] + (1 - param[7]) * static_cast<double>(i) / (n_edges - 1);
    edges.back() = 1.0;
    const kolvex::Spectrum s(p, terms, 0.1, true, evaluator);
    double best = std::numeric_limits<double>::infinity();
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        kolvex::integrate(s, edges.data(), n_edges, f.data(), g.data(), 1);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const kolvex::Spectrum c(p, terms, 0.1, true, count);
    double eval = std::numeric_limits<double>::infinity();
    for (int r = 0; r < repeats; ++r) {
        sizes.clear();
        inside = 0.0;
        kolvex::integrate(c, edges.data(), n_edges, f.data(), g.data(), 1);
        eval = std::min(eval, inside);
    }
    std::size_t calls = 0, points = 0;
    for (const auto &[n, k] : sizes) {
        calls += k;
        points += n * k;
        std::printf("%s calls_%zu %zu\n", mode, n, k);
    }
    std::printf("%s ms %.6f\n%s eval_ms %.6f\n%s calls %zu\n%s points %zu\n%s single %zu\n", mode,
                best * 1e3, mode, eval * 1e3, mode, calls, mode, points, mode, sizes[1]);
}

}  // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
    measure("fast", kolvex::fast::evaluate_terms, counted<true>, repeats);
    // The exact evaluation is the spectrum's own (no evaluator); counted, the
    // same terms' exact evaluation through a hook.
    measure("exact", nullptr, counted<false>, std::max(1, repeats / 4));
}
