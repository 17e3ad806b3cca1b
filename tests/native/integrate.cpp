// A C++ program using the installed bin integrals: for each case prints one
// line of five fields separated by " ; ": the term names, aldp, the parameter
// vector, the edges, then the integrals of the composed F over the bins and of
// G after them (the numbers in hexadecimal), for the test to compare with
// Spectrum.integrate of the Python layer, which runs the same header; then
// one line "refused: <message>" for each set that the spectrum refuses, for
// the test to compare with Python's refusal.  Exits nonzero if integrate is
// not integrate_terms added in order.
#include <cstdio>
#include <string_view>
#include <vector>

#include <kolvex/integrate.hpp>

namespace {

using kolvex::Term;
using kolvex::TermSet;

// rho, eta, xi, delta, aem2, L, coupling, x0, three unread slots.
constexpr double standard[11] = {0.75, 0.0, 1.0, 0.75, 2.3390104302249175e-05, 10.663197518111383,
                                 0.0011614097320976644, 0.009672437158581989, 0, 0, 0};
constexpr double heavy[11] = {0.7, 0.1, -0.9, 0.8, 0.01, 4.6, 0.01, 0.1, 0, 0, 0};

struct Case {
    const double *param;
    TermSet terms;
    double aldp;
    std::vector<double> edges;
};

int failures = 0;

void run(const Case &c) {
    const std::size_t bins = c.edges.size() - 1, m = c.terms.size();
    std::vector<double> f(bins), g(bins), t(2 * m * bins);
    const kolvex::Spectrum s(kolvex::params_from_slots(c.param), c.terms, c.aldp);
    kolvex::integrate(s, c.edges.data(), c.edges.size(), f.data(), g.data());
    kolvex::integrate_terms(s, c.edges.data(), c.edges.size(), t.data());
    for (std::size_t bin = 0; bin < bins; ++bin) {
        double fs = 0.0, gs = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            fs += t[2 * (bin * m + i)];
            gs += t[2 * (bin * m + i) + 1];
        }
        if (fs != f[bin] || gs != g[bin]) {
            std::printf("FAIL bin %zu: integrate is not the sum of integrate_terms\n", bin);
            ++failures;
        }
    }
    for (std::size_t i = 0; i < m; ++i) {
        const std::string_view name = kolvex::f_function(c.terms[i]).name;
        std::printf(i ? ",%.*s" : "%.*s", static_cast<int>(name.size()), name.data());
    }
    std::printf(" ; %a ;", c.aldp);
    for (int k = 0; k < 11; ++k) std::printf(" %a", c.param[k]);
    std::printf(" ;");
    for (double e : c.edges) std::printf(" %a", e);
    std::printf(" ;");
    for (std::size_t k = 0; k < 2 * bins; ++k) std::printf(" %a", k < bins ? f[k] : g[k - bins]);
    std::printf("\n");
}

}  // namespace

int main() {
    const double x0 = standard[7];
    const double xm = 2 * 0.1 / (1 + 0.01);   // ffm1's threshold for heavy (aem2 = 0.01)
    const Case cases[] = {
        // the whole range, one bin and a histogram with an edge at 1/2
        {standard, TermSet{Term::ffm0, Term::ffm1}, 0.0, {x0, 1.0}},
        {standard, TermSet{Term::ffm0, Term::ffm1}, 0.0, {x0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}},
        // bins 1e-9 wide touching both ends, the soft pairs' threshold crossed
        {standard, TermSet{Term::ffm0, Term::ffm1, Term::ffsp, Term::ffvp}, 0.1,
         {x0, x0 + 1e-9, 0.3, 0.99, 1.0 - 1e-9, 1.0}},
        // corrections of every family; the s family's 1/x away from x = 0
        {standard, TermSet{Term::ffl1, Term::ffl2, Term::fnl2, Term::ffl3, Term::fns0, Term::ffs0,
                           Term::fns1, Term::ffs1, Term::fffi, Term::f3ns, Term::f3ss, Term::fahe},
         0.0, {x0, 0.05, 0.5, 0.999, 1.0}},
        // a large mass, x0 = 0.1 below ffm1's threshold xm: xm inside a bin and on an edge
        {heavy, TermSet{Term::fff0, Term::fff1}, 0.0, {0.1, 0.3, 0.6, 1.0}},
        {heavy, TermSet{Term::ffm0, Term::ffm1}, 0.0, {0.1, xm - 1e-6, xm, 0.5, 1.0}},
    };
    for (const Case &c : cases) run(c);
    // Sets the spectrum refuses: first order counted twice, ffsp without aldp.
    const TermSet refused[] = {TermSet{Term::ffm0, Term::fff1, Term::ffm1},
                               TermSet{Term::ffm0, Term::ffsp}};
    for (const TermSet &terms : refused) {
        try {
            const kolvex::Spectrum s(kolvex::params_from_slots(standard), terms);
            std::printf("FAIL: a set the rules refuse was accepted\n");
            ++failures;
        } catch (const std::invalid_argument &e) {
            std::printf("refused: %s\n", e.what());
        }
    }
    return failures != 0;
}
