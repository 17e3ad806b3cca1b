// The fast evaluation from C++: kolvex::fast::evaluate_terms of the installed
// library kolvex_fast, through kolvex::Spectrum, against the exact evaluation
// of the installed headers.  Every term alone and the fifteen second-order
// pairs, F and G, over (x0, 1) with both ends approached geometrically: within
// 1e-12 relative where a term is at least 1e-2 of its largest magnitude, and
// 1e-13 of that magnitude everywhere (ggm1 within 1e-6 of its threshold left
// out: noise in both modes); the guards (outside the range, NaN) bit for bit;
// the bits the same for 1 and 7 workers.  Prints the mismatches; exits
// nonzero if there are any.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <kolvex/fast.hpp>
#include <kolvex/physics.hpp>

namespace {

using kolvex::Term;

int mismatches = 0;

void fail(const std::string &what) {
    std::printf("MISMATCH %s\n", what.c_str());
    ++mismatches;
}

std::vector<double> grid(double x0) {
    std::vector<double> x;
    for (int k = 1; k < 4000; ++k) x.push_back(x0 + (1 - x0) * k / 4000.0);
    for (int k = 0; k <= 100; ++k) {
        const double d = std::pow(10.0, -12.0 + 10.0 * k / 100);
        x.push_back(x0 * (1 + d));
        x.push_back(1 - d);
    }
    return x;
}

void bound(const kolvex::Params &p, const kolvex::TermSet &set, const char *label) {
    const kolvex::Spectrum exact(p, set, 0.3, true);
    const kolvex::Spectrum fast(p, set, 0.3, true, kolvex::fast::evaluate_terms);
    const std::vector<double> x = grid(p.x0);
    const std::size_t n = x.size(), m = set.size(), row = 2 * m;
    std::vector<double> a(n * row), b(n * row), b7(n * row);
    exact.evaluate_terms_many(x.data(), n, a.data());
    fast.evaluate_terms_many(x.data(), n, b.data());
    fast.evaluate_terms_many(x.data(), n, b7.data(), 7);
    if (std::memcmp(b.data(), b7.data(), b.size() * sizeof(double)) != 0)
        fail(std::string(label) + ": 7 workers changed the fast bits");
    for (std::size_t c = 0; c < row; ++c) {
        const bool ggm1 = set[c / 2] == Term::ffm1 && c % 2 == 1;
        double size = 0;
        for (std::size_t k = 0; k < n; ++k)
            if (!std::isnan(a[k * row + c])) size = std::max(size, std::fabs(a[k * row + c]));
        for (std::size_t k = 0; k < n; ++k) {
            const double e = a[k * row + c], f = b[k * row + c];
            if (std::isnan(e) != std::isnan(f)) fail(std::string(label) + ": NaN in one mode only");
            if (std::isnan(e) || (ggm1 && !(x[k] > p.x0 * (1 + 1e-6)))) continue;
            const double d = std::fabs(f - e);
            const bool large = std::fabs(e) >= 1e-2 * size;
            if (d > 1e-13 * size || (large && d > 1e-12 * std::fabs(e))) {
                char where[160];
                std::snprintf(where, sizeof where, "%s: column %zu at x = %.17g: %.17g against %.17g",
                              label, c, x[k], f, e);
                fail(where);
                break;
            }
        }
    }
    const double odd[] = {std::nan(""), -std::nan(""), 0.0, p.x0, 1.0, -2.0, 2.0};
    std::vector<double> ga(7 * row), gb(7 * row);
    exact.evaluate_terms_many(odd, 7, ga.data());
    fast.evaluate_terms_many(odd, 7, gb.data());
    if (std::memcmp(ga.data(), gb.data(), ga.size() * sizeof(double)) != 0)
        fail(std::string(label) + ": the guards differ");
    // The composed sums: the fast terms added in order.
    for (std::size_t k = 0; k < n; k += 97) {
        const auto [F, G] = fast.evaluate(x[k]);
        double f = 0.0, g = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            f += b[k * row + 2 * i];
            g += b[k * row + 2 * i + 1];
        }
        if (!(F == f || (std::isnan(F) && std::isnan(f))) || !(G == g || (std::isnan(G) && std::isnan(g))))
            fail(std::string(label) + ": evaluate is not the terms added in order");
    }
}

// The exported function's own checks: a term that is no value of Term, more
// terms than there are, and null arrays are refused with invalid_argument.
void misuse() {
    const kolvex::Params p = kolvex::physical_param();
    const double x[2] = {0.5, 0.6};
    double fg[2 * 2 * (kolvex::n_terms + 1)] = {};
    const Term bad[2] = {Term::ffm0, static_cast<Term>(99)};
    std::vector<Term> many(kolvex::n_terms + 1, Term::ffm0);
    const struct {
        const char *what;
        const Term *terms;
        std::size_t m;
        const double *x;
        double *fg;
    } cases[] = {{"a term of value 99", bad, 2, x, fg},
                 {"more terms than there are", many.data(), many.size(), x, fg},
                 {"null points", bad, 1, nullptr, fg},
                 {"null results", bad, 1, x, nullptr}};
    for (const auto &c : cases) {
        try {
            kolvex::fast::evaluate_terms(c.terms, c.m, &p.rhom, 0.0, c.x, 2, c.fg);
            fail(std::string("evaluate_terms took ") + c.what);
        } catch (const std::invalid_argument &) {
        }
    }
}

}  // namespace

int main() {
    misuse();
    const kolvex::Params params[] = {
        kolvex::physical_param(),
        kolvex::physical_param(0.7, 0.1, -0.9, 0.8, 0.05, 1.0, 0.05),
    };
    for (const kolvex::Params &p : params) {
        for (std::size_t t = 0; t < kolvex::n_terms; ++t) {
            const Term term = static_cast<Term>(t);
            bound(p, kolvex::TermSet{term}, std::string(kolvex::f_function(term).name).c_str());
        }
        bound(p,
              {Term::ffm0, Term::ffm1, Term::ffl2, Term::fnl2, Term::ffl3, Term::fns0, Term::ffs0,
               Term::fns1, Term::ffs1, Term::fffi, Term::f3ns, Term::f3ss, Term::ffsp, Term::ffvp,
               Term::fahe},
              "second order");
    }
    std::printf("fast: %d mismatches\n", mismatches);
    return mismatches == 0 ? 0 : 1;
}
