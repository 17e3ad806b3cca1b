// workers from C++: the installed kolvex/parallel.hpp and the calls over arrays
// of kolvex::Spectrum and kolvex::integrate.  Checks that parallel_for runs
// every task once and passes on a task's exception, that resolve_workers
// refuses what is neither positive nor -1 and takes -1 as available_workers(),
// which is at most the affinity mask, and that every array call gives the
// bits of one thread for 2 to 16 threads.  Prints the mismatches found; exits
// nonzero if there are any.
#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include <kolvex/integrate.hpp>
#include <kolvex/parallel.hpp>
#include <kolvex/physics.hpp>

namespace {

// A plain int is enough because check runs only on the main thread, after the parallel calls have
// returned. Calling check from inside a task would make this counter a data race.
int mismatches = 0;

void check(bool ok, const char *what, unsigned workers) {
    if (ok) return;
    std::printf("MISMATCH %s with %u workers\n", what, workers);
    ++mismatches;
}

// Compares bytes, not values: a NaN matches the same NaN, which == would reject, and 0.0 differs
// from -0.0. The size test comes first so that memcmp cannot read past the shorter vector.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void pool() {
    for (unsigned workers : {1u, 2u, 5u, 64u}) {
        // Atomic because tasks on different threads write here; the counts start at zero, so a
        // skipped task leaves 0 and a repeated one gives 2 or more.
        std::vector<std::atomic<int>> runs(1000);
        kolvex::parallel_for(runs.size(), workers, [&](std::size_t t) { ++runs[t]; });
        bool once = true;
        for (auto &r : runs) once = once && r == 1;
        check(once, "parallel_for runs every task once", workers);
        bool passed = false;
        try {
            kolvex::parallel_for(100, workers, [](std::size_t t) {
                if (t == 37) throw std::runtime_error("task 37");
            });
        } catch (const std::runtime_error &e) {
            // Comparing the text shows that the task's own exception reached the caller, not just
            // some runtime_error.
            passed = std::strcmp(e.what(), "task 37") == 0;
        }
        check(passed, "parallel_for passes on the exception", workers);
    }
    cpu_set_t set;
    // If the affinity call fails, mask is 0 and the upper bound below is skipped; only all >= 1 is
    // then tested.
    const unsigned mask = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    const unsigned all = kolvex::available_workers();
    check(all >= 1 && (mask == 0 || all <= mask), "available_workers within the mask", all);
    check(kolvex::resolve_workers(-1) == all && kolvex::resolve_workers(3) == 3,
          "resolve_workers", all);
    for (long bad : {0L, -2L, -100L}) {
        bool refused = false;
        try {
            kolvex::resolve_workers(bad);
        } catch (const std::invalid_argument &) {
            refused = true;
        }
        // The 0 here is just a label for the message, as no worker count applies.
        check(refused, "resolve_workers refuses 0 and negatives other than -1", 0);
    }
}

void spectrum() {
    using kolvex::Term;
    const kolvex::Params p = kolvex::physical_param();
    // The set contains ffsp, which the spectrum refuses without aldp, hence the 0.3.
    const kolvex::Spectrum s(p, {Term::ffm0, Term::ffm1, Term::ffl2, Term::fnl2, Term::ffs0,
                                 Term::ffsp, Term::fahe}, 0.3);
    // n is 12305, which leaves a remainder when divided by 2, 3 or 16, so those thread counts
    // cannot share the points equally.
    const std::size_t n = 3 * 4096 + 17, m = s.terms().size();
    std::mt19937_64 g(27);
    // Both ranges overshoot [0, 1] and [-1, 1], so points outside the physical range are compared
    // too.
    std::uniform_real_distribution<double> u(-0.1, 1.1), c(-1.2, 1.2);
    std::vector<double> x(n), cos_theta(n);
    for (std::size_t k = 0; k < n; ++k) {
        x[k] = u(g);
        cos_theta[k] = c(g);
    }
    // These overwrite random points, so they must follow the fill.
    x[0] = std::nan("");
    x[1] = p.x0;
    x[2] = 1.0;
    // Gives 43 edges and 42 bins, with a bin 1e-9 wide at each end. They ascend only while p.x0 +
    // 1e-9 is below 0.025, the first edge of the loop.
    std::vector<double> edges{p.x0, p.x0 + 1e-9};
    for (int k = 1; k < 40; ++k) edges.push_back(0.025 * k);
    edges.push_back(1 - 1e-9);
    edges.push_back(1.0);
    const std::size_t bins = edges.size() - 1;

    auto run = [&](unsigned workers, std::vector<double> &sums, std::vector<double> &terms,
                   std::vector<double> &density, std::vector<double> &integrals) {
        sums.assign(2 * n, 0.0);
        terms.assign(2 * m * n, 0.0);
        density.assign(n, 0.0);
        // One buffer holds F over the bins, then G, then the per-term pairs: with 42 bins and 7
        // terms, 84 + 588 = 672 values.
        integrals.assign(2 * bins + 2 * m * bins, 0.0);
        s.evaluate_many(x.data(), n, sums.data(), workers);
        s.evaluate_terms_many(x.data(), n, terms.data(), workers);
        s.density_many(x.data(), cos_theta.data(), n, 0.8, +1, density.data(), workers);
        kolvex::integrate(s, edges.data(), edges.size(), integrals.data(), integrals.data() + bins,
                          workers);
        kolvex::integrate_terms(s, edges.data(), edges.size(), integrals.data() + 2 * bins,
                                workers);
    };
    std::vector<double> sums1, terms1, density1, integrals1;
    run(1, sums1, terms1, density1, integrals1);
    // One thread is the single-point calls.
    for (std::size_t k = 0; k < n; ++k) {
        const auto [f, gv] = s.evaluate(x[k]);
        const double d = s.density(x[k], cos_theta[k], 0.8, +1);
        // memcmp because x[0] is NaN, where == could fail on identical results.
        check(std::memcmp(&f, &sums1[2 * k], sizeof f) == 0
                  && std::memcmp(&gv, &sums1[2 * k + 1], sizeof gv) == 0
                  && std::memcmp(&d, &density1[k], sizeof d) == 0,
              "one thread against evaluate and density", 1);
    }
    // The last count depends on the machine and may repeat another or be 1.
    for (unsigned workers : {2u, 3u, 16u, kolvex::resolve_workers(-1)}) {
        std::vector<double> sums, terms, density, integrals;
        run(workers, sums, terms, density, integrals);
        check(same_bits(sums, sums1), "evaluate_many", workers);
        check(same_bits(terms, terms1), "evaluate_terms_many", workers);
        check(same_bits(density, density1), "density_many", workers);
        check(same_bits(integrals, integrals1), "integrate and integrate_terms", workers);
    }
    bool refused = false;
    try {
        // density1 can serve as the output here only because the comparisons against it are
        // finished.
        s.density_many(x.data(), cos_theta.data(), n, 1.5, +1, density1.data(), 4);
    } catch (const std::invalid_argument &) {
        refused = true;
    }
    check(refused, "density_many refuses a polarization above 1", 4);
}

}  // namespace

int main() {
    pool();
    spectrum();
    std::printf("workers: %d mismatches\n", mismatches);
    return mismatches == 0 ? 0 : 1;
}
