// The fused evaluation against the entry points: for every parameter vector
// and aldp given, at every point of a dense grid that reaches every branch
// (both ends of the range, the polylogarithms' reflection points, beyond the
// range, the infinities and NaN), TermSet's F and G of each of the 18 terms,
// alone, in the set of all 18 and in a shuffled subset, must be the bits of
// the entry points; evaluate_many must be evaluate row by row, and sum and
// sum_many the values added in order (the same NaN or not where NaNs of
// both signs meet).  evaluate_many and sum_many run the polylogarithms'
// series and the terms' formulas across vector lanes (kolvex/lanes.hpp):
// run once per instruction set (KOLVEX_LANES), the program holds each to the
// entry points' bits; the grid has both sides of every length of the
// dilogarithm's series.  Prints the instruction set, one line per
// mismatch (at most 20) and then "checked N values, M mismatches"; exits 1
// on any mismatch.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "kolvex/lanes.hpp"
#include "kolvex/terms.hpp"

namespace {

using kolvex::Term;
using kolvex::TermSet;

std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double entry(const kolvex::catalogue::Function &f, double x, double aldp, const double *param) {
    return f.args == kolvex::catalogue::Args::x_aldp_param ? f.native.three(&x, &aldp, param)
                                                           : f.native.two(&x, param);
}

std::vector<double> grid() {
    std::vector<double> x;
    for (int i = 0; i <= 20000; ++i) x.push_back(i / 20000.0);
    for (int i = 0; i <= 600; ++i) {
        const double t = std::pow(10.0, -300.0 + i * 0.5);
        x.push_back(t);
        x.push_back(1.0 - t);
    }
    std::vector<double> edges = {0.5, 0.25, 0.75, 0.1, 0.9, 0.99, 0.2, 0.3846153846153846,
                                 0.00967, 0.9903277912763206, 1.0, -1.3407807929942596e154};
    // x_n, where the series x + x^2/4 + ... stops after n terms instead of
    // n + 1 (x_n^n / n^2 = 1e-16), and 1 - x_n.
    for (int n = 2; n <= 47; ++n) {
        const double x_n = std::exp((std::log(1e-16) + 2 * std::log(double(n))) / n);
        edges.push_back(x_n);
        edges.push_back(1.0 - x_n);
    }
    for (double b : edges) {
        double v = b, w = b;
        for (int k = 0; k < 64; ++k) {
            x.push_back(v = std::nextafter(v, 2.0));
            x.push_back(w = std::nextafter(w, -2.0));
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {-0.0, -0.5, -3.0, 1.5, 1e300, -1e300, inf, -inf,
                     std::numeric_limits<double>::quiet_NaN(),
                     -std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::denorm_min()})
        x.push_back(v);
    return x;
}

}  // namespace

int main() {
    // rho, eta, xi, delta, aem2, L, coupling, x0, three unread slots.
    const double params[][11] = {
        {0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0, 0, 0},
        {0.75, 0.0, 1.0, 0.75, 0.0, 10.0, 0.00116, 0.0, 0, 0, 0},
        {0.7, 0.1, -0.9, 0.8, 0.01, 4.6, 0.01, 0.2, 1, 2, 3},
        {0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 1.0, 1e-300, 0, 0, 0},
        {0.0, 0.0, 0.0, 0.0, 1e-12, 27.6, 0.5, 1e-6, 0, 0, 0},
        {0.75, 0.0, 1.0, 0.75, 0.04, 3.2, 0.0116, 0.3846153846153846, 0, 0, 0},
        {0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, -4.0, 0, 0, 0},
        // x0 = NaN: no x below 1 is guarded off, negative and huge ones included.
        {0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, std::nan(""), 0, 0, 0},
    };
    const double aldps[] = {0.0, 0.1, -3.0};
    const std::vector<double> x = grid();
    std::printf("lanes: %s\n", kolvex::lanes::instruction_set());

    std::vector<TermSet> sets;
    TermSet all, shuffled;
    for (std::size_t i = 0; i < kolvex::n_terms; ++i) {
        sets.push_back(TermSet{static_cast<Term>(i)});
        all.add(static_cast<Term>(i));
    }
    for (std::size_t i = 0; i < kolvex::n_terms; i += 1)
        if (i % 3 != 1) shuffled.add(static_cast<Term>((i * 7) % kolvex::n_terms));
    sets.push_back(all);
    sets.push_back(shuffled);

    long checked = 0, mismatches = 0;
    // A sum holding NaNs of both signs may come out as either: which one an
    // addition returns depends on the order of its operands in the machine
    // code, so sums are compared as NaN or not there; so is every value at
    // x0 = NaN, where the formulas meet NaNs of both signs far outside the
    // range.
    auto check = [&](double got, double want, const char *what, const char *name, double xv,
                     int pi, bool any_nan = false) {
        ++checked;
        any_nan = any_nan || std::isnan(params[pi][7]);
        if (bits(got) == bits(want) || (any_nan && std::isnan(got) && std::isnan(want))) return;
        if (++mismatches <= 20)
            std::printf("%s %s x=%.17g param#%d: %.17g != %.17g\n", what, name, xv, pi, got, want);
    };
    std::vector<double> fg(2 * kolvex::n_terms), rows;
    for (int pi = 0; pi < int(sizeof params / sizeof params[0]); ++pi) {
        const double *param = params[pi];
        for (double aldp : aldps) {
            for (const TermSet &s : sets) {
                for (double xv : x) {
                    s.evaluate(xv, param, fg.data(), aldp);
                    double fsum = 0.0, gsum = 0.0;
                    for (std::size_t i = 0; i < s.size(); ++i) {
                        const auto &f = kolvex::f_function(s[i]);
                        const auto &g = kolvex::g_function(s[i]);
                        const double fv = entry(f, xv, aldp, param), gv = entry(g, xv, aldp, param);
                        check(fg[2 * i], fv, "evaluate", f.name.data(), xv, pi);
                        check(fg[2 * i + 1], gv, "evaluate", g.name.data(), xv, pi);
                        fsum += fv;
                        gsum += gv;
                    }
                    const auto [F, G] = s.sum(xv, param, aldp);
                    check(F, fsum, "sum", "F", xv, pi, true);
                    check(G, gsum, "sum", "G", xv, pi, true);
                }
                rows.assign(x.size() * 2 * s.size(), 0.0);
                s.evaluate_many(x.data(), x.size(), param, rows.data(), aldp);
                for (std::size_t k = 0; k < x.size(); ++k) {
                    s.evaluate(x[k], param, fg.data(), aldp);
                    for (std::size_t j = 0; j < 2 * s.size(); ++j)
                        check(rows[k * 2 * s.size() + j], fg[j], "evaluate_many", "row", x[k], pi);
                }
                rows.assign(x.size() * 2, 0.0);
                s.sum_many(x.data(), x.size(), param, rows.data(), aldp);
                for (std::size_t k = 0; k < x.size(); ++k) {
                    const auto [F, G] = s.sum(x[k], param, aldp);
                    check(rows[2 * k], F, "sum_many", "F", x[k], pi, true);
                    check(rows[2 * k + 1], G, "sum_many", "G", x[k], pi, true);
                }
            }
        }
    }
    std::printf("checked %ld values, %ld mismatches\n", checked, mismatches);
    return mismatches == 0 ? 0 : 1;
}
