// Every native entry point called from 8 threads at once, many times over a
// grid of arguments: each thread must find, bit for bit, the results of a
// single thread.  A function that kept state or wrote through its arguments
// would show up as a difference.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <kolvex/kolvex.h>

namespace {

constexpr int kThreads = 8;
constexpr int kPasses = 50;

using XParam = double (*)(const double *, const double *);
using XAldpParam = double (*)(const double *, const double *, const double *);
using X = double (*)(const double *);

const XParam x_param[] = {
    fff0_, ggg0_, ffm0_, ggm0_, ffl1_, ggl1_, fff1_, ggg1_, ffm1_, ggm1_,
    ffl2_, ggl2_, fnl2_, gnl2_, ffl3_, ggl3_, fns0_, gns0_, ffs0_, ggs0_,
    fns1_, gns1_, ffs1_, ggs1_, fffi_, gggi_, f3ns_, g3ns_, f3ss_, g3ss_,
    ffvp_, ggvp_, fahe_, gahe_};
const XAldpParam x_aldp_param[] = {ffsp_, ggsp_};
const X polylogs[] = {ddilog_, trilog_, s12_, spence_};

const double params[][11] = {
    {0.75, 0, 1, 0.75, 0.001, 5, 1, 0.1, 0, 0, 0},
    {0.75, 0, 1, 0.75, 0, 10, 1, 0, 0, 0, 0},
    {0.75, 0, 1, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0, 0, 0},
};

// One call: which function, on which arguments.
struct Case {
    XParam xp = nullptr;
    XAldpParam xap = nullptr;
    X x1 = nullptr;
    double x = 0, aldp = 0;
    const double *param = nullptr;

    double operator()() const {
        if (xp) return xp(&x, param);
        if (xap) return xap(&x, &aldp, param);
        return x1(&x);
    }
};

std::vector<Case> make_cases() {
    std::vector<Case> cases;
    for (const auto &param : params) {
        for (int i = -2; i <= 102; ++i) {
            const double x = i / 100.0 + 0.0013;
            for (XParam f : x_param) cases.push_back({f, nullptr, nullptr, x, 0, param});
            for (XAldpParam f : x_aldp_param)
                for (double aldp : {0.0, 0.25})
                    cases.push_back({nullptr, f, nullptr, x, aldp, param});
        }
    }
    for (int i = -300; i <= 300; ++i)
        for (X f : polylogs) cases.push_back({nullptr, nullptr, f, i / 100.0 + 0.0007});
    // fspens is the series of the Spence function, summed where it converges.
    for (int i = -100; i <= 95; ++i)
        cases.push_back({nullptr, nullptr, fspens_, i / 100.0 + 0.0007});
    return cases;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

int main() {
    const std::vector<Case> cases = make_cases();
    std::vector<double> expected;
    for (const Case &c : cases) expected.push_back(c());

    std::atomic<int> waiting{kThreads};
    std::atomic<long> differences{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Start together, each thread at its own place in the list, so
            // that different functions run at the same moment.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            const std::size_t n = cases.size();
            long local = 0;
            for (int pass = 0; pass < kPasses; ++pass)
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t i = (k + t * n / kThreads) % n;
                    if (!same_bits(cases[i](), expected[i])) ++local;
                }
            differences += local;
        });
    }
    for (std::thread &t : threads) t.join();

    std::printf("threads: %d threads x %d passes x %zu calls, %ld differences\n",
                kThreads, kPasses, cases.size(), differences.load());
    return differences.load() == 0 ? 0 : 1;
}
