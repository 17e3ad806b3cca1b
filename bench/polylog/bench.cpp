// ns per call of the five polylogarithms through their native entry points,
// with the real dilogarithm of GSL (gsl_sf_dilog) timed on the same arguments.
// Each domain holds 4096 pseudo-random arguments, spread uniformly or
// log-uniformly; a timing is the best of 25 sweeps over them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gsl/gsl_sf_dilog.h>

#include "kolvex/kolvex.h"

namespace {

constexpr int n_args = 4096;
constexpr int n_sweeps = 25;

struct Domain {
    const char *name;
    double lo, hi;
    bool log_spread;  // uniform in ln|x| over [lo, hi] (same sign), else in x
};

// The generator restarts from the same seed on every call, so a domain gets the same arguments in
// every run, and all domains share one sequence of r.
std::vector<double> arguments(const Domain &d) {
    std::vector<double> v(n_args);
    unsigned long long state = 0x9e3779b97f4a7c15ULL;
    for (double &x : v) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits of the state convert to a double exactly, and scaling by 2^-53 puts r in
        // [0, 1).
        const double r = static_cast<double>(state >> 11) * 0x1p-53;
        if (d.log_spread) {
            const double sign = d.lo < 0 ? -1.0 : 1.0;
            // Interpolates between the logarithms of the magnitudes and puts the sign back
            // afterwards, so neither end may be 0. With lo = -2, hi = -100 and r = 0.5, x is
            // -sqrt(200), about -14.1.
            const double a = std::log(std::fabs(d.lo)), b = std::log(std::fabs(d.hi));
            x = sign * std::exp(a + r * (b - a));
        } else {
            x = d.lo + r * (d.hi - d.lo);
        }
    }
    return v;
}

// A volatile store must be carried out, so the sums, and the calls behind them, cannot be dropped
// as unused.
volatile double sink;

// The time per call includes the loop, the wrapper and one addition. The minimum over the sweeps
// discards those slowed by other load.
template <class F>
double ns_per_call(const std::vector<double> &v, F f) {
    double best = INFINITY;
    for (int k = 0; k < n_sweeps; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        double acc = 0.0;
        for (double x : v) acc += f(x);
        const auto t1 = std::chrono::steady_clock::now();
        // Stored after t1 is read, outside the timed span.
        sink = acc;
        best = std::fmin(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / n_args);
    }
    return best;
}

double gsl(double x) { return gsl_sf_dilog(x); }
// The native entry points take their argument by address; the by-value parameter supplies one.
double dd(double x) { return ddilog_(&x); }
double sp(double x) { return spence_(&x); }
double fs(double x) { return fspens_(&x); }
double tl(double x) { return trilog_(&x); }
double sn(double x) { return s12_(&x); }

}  // namespace

int main() {
    // Log-spread rows keep to one side of zero; ranges touching or crossing it are spread
    // uniformly.
    const Domain dilog_domains[] = {
        {"[-1e6, -100]", -100.0, -1e6, true}, {"[-100, -2]", -2.0, -100.0, true},
        {"[-2, -1]", -2.0, -1.0, false},       {"[-1, 0]", -1.0, 0.0, false},
        {"[0, 0.5]", 0.0, 0.5, false},         {"[0.5, 1]", 0.5, 1.0, false},
        {"[1, 2]", 1.0, 2.0, false},           {"[2, 100]", 2.0, 100.0, true},
        {"[100, 1e6]", 100.0, 1e6, true},      {"[-10, 10] mixed", -10.0, 10.0, false},
    };
    std::printf("%-18s %10s %10s %10s %12s\n", "x", "ddilog", "spence", "gsl_dilog",
                "gsl/ddilog");
    for (const Domain &d : dilog_domains) {
        const std::vector<double> v = arguments(d);
        // All three run over the same v, so the last column compares like with like: above 1, GSL
        // is the slower.
        const double t_dd = ns_per_call(v, dd), t_sp = ns_per_call(v, sp),
                     t_gsl = ns_per_call(v, gsl);
        std::printf("%-18s %10.1f %10.1f %10.1f %12.2f\n", d.name, t_dd, t_sp, t_gsl,
                    t_gsl / t_dd);
    }
    const Domain unit[] = {{"(0, 0.5)", 0.0, 0.5, false}, {"[0.5, 1)", 0.5, 1.0, false}};
    std::printf("\n%-18s %10s %10s %10s\n", "x", "trilog", "s12", "gsl_dilog");
    for (const Domain &d : unit) {
        const std::vector<double> v = arguments(d);
        std::printf("%-18s %10.1f %10.1f %10.1f\n", d.name, ns_per_call(v, tl), ns_per_call(v, sn),
                    ns_per_call(v, gsl));
    }
    // fspens is timed only up to 0.5, since its sum grows very long near 1.
    const std::vector<double> v = arguments({"", 0.0, 0.5, false});
    std::printf("\n%-18s %10s\n%-18s %10.1f\n", "x", "fspens", "[0, 0.5]", ns_per_call(v, fs));
    return 0;
}
