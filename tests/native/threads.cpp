// Every native entry point called from 8 threads at once, many times over a
// grid of arguments: each thread must find, bit for bit, the results of a
// single thread.  A function that kept state or wrote through its arguments
// would show up as a difference.  The functions come from the installed
// catalogue, the parameter vectors from the reference file named on the
// command line (each distinct one of its spectrum checks).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <kolvex/kolvex.h>

namespace {

constexpr int kThreads = 8;
constexpr int kPasses = 50;

using XParam = double (*)(const double *, const double *);
using XAldpParam = double (*)(const double *, const double *, const double *);
using X = double (*)(const double *);

// One function: which member is set follows from its arguments.
struct Entry {
    const char *name;
    XParam xp;
    XAldpParam xap;
    X x1;
};

#define ENTRY_x_param(n) {#n, n##_, nullptr, nullptr}
#define ENTRY_x_aldp_param(n) {#n, nullptr, n##_, nullptr}
#define ENTRY_x(n) {#n, nullptr, nullptr, n##_}
#define KOLVEX_FUNCTION(name, twin, args, conversion, family, order, log_power, slots, \
                        meaning)                                                     \
    ENTRY_##args(name),

const Entry entries[] = {
#include <kolvex/catalogue.def>
};

#undef KOLVEX_FUNCTION

const Entry *lookup(const std::string &name) {
    for (const Entry &e : entries)
        if (name == e.name) return &e;
    return nullptr;
}

using Param = std::array<double, 11>;

// The distinct parameter vectors of the spectrum checks, in file order; empty
// if the file cannot be read or holds a line that is not a check.
std::vector<Param> read_params(const char *path) {
    std::ifstream in(path);
    std::vector<Param> params;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        double x, aldp;
        Param p;
        fields >> name >> x >> aldp;
        for (double &v : p) fields >> v;
        const Entry *e = lookup(name);
        if (!fields || e == nullptr) return {};
        if (e->x1 == nullptr && std::find(params.begin(), params.end(), p) == params.end())
            params.push_back(p);
    }
    if (!in.eof()) return {};
    return params;
}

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

std::vector<Case> make_cases(const std::vector<Param> &params) {
    std::vector<Case> cases;
    for (const Entry &e : entries) {
        if (e.x1 != nullptr) {
            // fspens is the series of the Spence function, summed where it converges.
            const bool series = std::strcmp(e.name, "fspens") == 0;
            for (int i = series ? -100 : -300; i <= (series ? 95 : 300); ++i)
                cases.push_back({nullptr, nullptr, e.x1, i / 100.0 + 0.0007});
            continue;
        }
        for (const Param &param : params)
            for (int i = -2; i <= 102; ++i) {
                const double x = i / 100.0 + 0.0013;
                if (e.xp != nullptr)
                    cases.push_back({e.xp, nullptr, nullptr, x, 0, param.data()});
                else
                    for (double aldp : {0.0, 0.25})
                        cases.push_back({nullptr, e.xap, nullptr, x, aldp, param.data()});
            }
    }
    return cases;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

int main(int argc, char **argv) {
    const std::vector<Param> params = argc == 2 ? read_params(argv[1]) : std::vector<Param>{};
    if (params.empty()) {
        std::cerr << "usage: " << argv[0] << " reference-file (with spectrum checks)\n";
        return 2;
    }
    const std::vector<Case> cases = make_cases(params);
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

    std::printf("threads: %d threads x %d passes x %zu calls (%zu parameter vectors), "
                "%ld differences\n",
                kThreads, kPasses, cases.size(), params.size(), differences.load());
    return differences.load() == 0 ? 0 : 1;
}
