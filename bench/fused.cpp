// The C++ side of bench/fused.py: the fused evaluation against the entry points.
//
//   fused [REPEATS]
//
// The entry points of the libkolvex.so this program is linked with are timed
// on 10^5 points, uniform in (x0, 1) under the physical parameters (aldp =
// 0.1), each a loop over the points writing one output array as a ufunc does;
// kolvex::TermSet (header-only, compiled in here) is timed on the same points.
// Every timing is the best of REPEATS sweeps (default 9), and the figures are
// ns per point.  Prints:
//   entry NAME NS                  each of the 36 spectrum functions
//   bound NAME NS                  the transcendental calls of NAME alone
//                                  (the logarithms and polylogarithms of
//                                  the point, the threshold square root):
//                                  its lower bound (ffm1, ggm1 form theirs
//                                  inside the formula: not meaningful)
//   pair TERM NS                   TermSet{TERM}: F and G of one term
//   set15 NS                       the fifteen-pair second-order spectrum
//   logs NAME N                    (built with -DKOLVEX_COUNT_LOGS) calls
//                                  of log per point, by interposing log;
//                                  also for each TermSet{TERM} (pair:TERM)
//                                  and the fifteen pairs (set15)
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "kolvex/terms.hpp"

#ifdef KOLVEX_COUNT_LOGS
namespace {
// volatile: the compiler takes log for the library function, which touches
// no memory of this program, and would keep the count in a register.
volatile unsigned long long log_calls = 0;
}
// Every call of log from the libraries and from the code compiled in here
// reaches this definition first.
extern "C" double log(double v) {
    using Log = double (*)(double);
    static const Log next = reinterpret_cast<Log>(dlsym(RTLD_NEXT, "log"));
    log_calls = log_calls + 1;
    return next(v);
}
#endif

namespace {

using kolvex::Term;
using kolvex::TermSet;
namespace sp = kolvex::spectrum;

constexpr std::size_t n_points = 100000;
constexpr double aldp = 0.1;
// rho, eta, xi, delta, aem2, L, coupling, x0 and three unread slots.
constexpr double param[11] = {0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6,
                              0.00116, 0.00967, 0, 0, 0};

int repeats = 9;
std::vector<double> xs, out;
volatile double sink;  // what every sweep leaves behind, so none is optimized away

void keep(const std::vector<double> &v) {
    double s = 0.0;
    for (double e : v) s += e;
    sink = s;
}

template <class Sweep>
double best_ns(Sweep sweep) {
    double best = std::numeric_limits<double>::infinity();
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        sweep();
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        if (dt.count() < best) best = dt.count();
    }
    return best * 1e9 / n_points;
}

using Native2 = double (*)(const double *, const double *);
using Native3 = double (*)(const double *, const double *, const double *);

void sweep_entry(const kolvex::catalogue::Function &f) {
    const double *px = xs.data();
    double *o = out.data();
    if (f.args == kolvex::catalogue::Args::x_aldp_param) {
        const Native3 g = f.native.three;
        for (std::size_t i = 0; i < n_points; ++i) o[i] = g(&px[i], &aldp, param);
    } else {
        const Native2 g = f.native.two;
        for (std::size_t i = 0; i < n_points; ++i) o[i] = g(&px[i], param);
    }
    keep(out);
}

// The transcendental calls of a function alone: the quantities of the point
// it reads, spence and the trilogarithms taking the logarithms held.
double bound_ns(unsigned needs) {
    return best_ns([&] {
        for (std::size_t i = 0; i < n_points; ++i) {
            const sp::Point p = sp::point(xs[i], param, needs);
            out[i] = p.dlx + p.dl1x + p.dlq + p.spx + p.sp1x + p.trix + p.s12x
                     + p.fctr_massless + p.fctr_sqrt;
        }
        keep(out);
    });
}

double set_ns(const TermSet &s) {
    std::vector<double> fg(2 * s.size() * n_points);
    return best_ns([&] {
        s.evaluate_many(xs.data(), n_points, param, fg.data(), aldp);
        keep(fg);
    });
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) repeats = std::atoi(argv[1]);
    if (repeats < 1) {
        std::fprintf(stderr, "usage: %s [REPEATS]\n", argv[0]);
        return 2;
    }
    unsigned long long state = 0x9e3779b97f4a7c15ULL;
    for (std::size_t i = 0; i < n_points; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double r = static_cast<double>(state >> 11) * 0x1p-53;
        xs.push_back(param[7] + (1.0 - param[7]) * r);
    }
    out.resize(n_points);

    for (std::size_t k = 0; k < 2 * kolvex::n_terms; ++k) {
        const auto &f = kolvex::catalogue::functions[k];
#ifdef KOLVEX_COUNT_LOGS
        log_calls = 0;
        sweep_entry(f);
        std::printf("logs %s %.3f\n", f.name.data(), double(log_calls) / n_points);
#else
        // The bound right after the function, so that both see the same load.
        std::printf("entry %s %.2f\n", f.name.data(), best_ns([&] { sweep_entry(f); }));
        std::printf("bound %s %.2f\n", f.name.data(),
                    bound_ns(kolvex::terms_detail::needs(static_cast<Term>(k / 2))));
#endif
    }
#ifdef KOLVEX_COUNT_LOGS
    for (std::size_t t = 0; t < kolvex::n_terms; ++t) {
        const Term term = static_cast<Term>(t);
        std::vector<double> fg(2 * n_points);
        log_calls = 0;
        TermSet{term}.evaluate_many(xs.data(), n_points, param, fg.data(), aldp);
        keep(fg);
        std::printf("logs pair:%s %.3f\n", kolvex::f_function(term).name.data(),
                    double(log_calls) / n_points);
    }
    const TermSet s15{Term::ffm0, Term::ffm1, Term::ffl2, Term::fnl2, Term::ffl3,
                      Term::fns0, Term::ffs0, Term::fns1, Term::ffs1, Term::fffi,
                      Term::f3ns, Term::f3ss, Term::ffsp, Term::ffvp, Term::fahe};
    std::vector<double> fg(2 * s15.size() * n_points);
    log_calls = 0;
    s15.evaluate_many(xs.data(), n_points, param, fg.data(), aldp);
    keep(fg);
    std::printf("logs set15 %.3f\n", double(log_calls) / n_points);
#else
    for (std::size_t t = 0; t < kolvex::n_terms; ++t) {
        const Term term = static_cast<Term>(t);
        std::printf("pair %s %.2f\n", kolvex::f_function(term).name.data(), set_ns(TermSet{term}));
    }
    const TermSet s15{Term::ffm0, Term::ffm1, Term::ffl2, Term::fnl2, Term::ffl3,
                      Term::fns0, Term::ffs0, Term::fns1, Term::ffs1, Term::fffi,
                      Term::f3ns, Term::f3ss, Term::ffsp, Term::ffvp, Term::fahe};
    std::printf("set15 %.2f\n", set_ns(s15));
#endif
    return 0;
}
