// A C++ program using the installed templates: for each case prints one line
// of four fields separated by " ; ": the term names, aldp, the edges, then the
// six basis rows one after another (the numbers in hexadecimal), for the test
// to compare with Templates.basis of the Python layer.  Exits nonzero if a row
// is not the difference of the integrals it stands for.
#include <cstdio>
#include <string_view>
#include <vector>

#include <kolvex/templates.hpp>

namespace {

using kolvex::Term;
using kolvex::TermSet;

struct Case {
    TermSet terms;
    double aldp;
    std::vector<double> edges;
};

int failures = 0;

void run(const Case &c) {
    const kolvex::Params p = kolvex::physical_param(0.74, 0.01, 0.98, 0.76);
    const kolvex::Spectrum s(p, c.terms, c.aldp);
    const std::size_t bins = c.edges.size() - 1;
    std::vector<double> basis(kolvex::template_rows * bins);
    kolvex::templates(s, c.edges.data(), c.edges.size(), basis.data());
    // F at rho = 1, eta = 0 is F0 + F_rho: the row is that difference.
    kolvex::Params one = p;
    one.rhom = 1.0, one.etam = 0.0, one.chim = 1.0, one.deltam = 0.0;
    std::vector<double> f(bins), g(bins);
    kolvex::integrate(kolvex::Spectrum(one, c.terms, c.aldp), c.edges.data(), c.edges.size(),
                      f.data(), g.data());
    for (std::size_t b = 0; b < bins; ++b)
        if (f[b] - basis[b] != basis[bins + b]) {
            std::printf("FAIL bin %zu: F_rho is not F(rho = 1) - F0\n", b);
            ++failures;
        }
    for (std::size_t i = 0; i < c.terms.size(); ++i) {
        const std::string_view name = kolvex::f_function(c.terms[i]).name;
        std::printf(i ? ",%.*s" : "%.*s", static_cast<int>(name.size()), name.data());
    }
    std::printf(" ; %a ;", c.aldp);
    for (double e : c.edges) std::printf(" %a", e);
    std::printf(" ;");
    for (double v : basis) std::printf(" %a", v);
    std::printf("\n");
}

}  // namespace

int main() {
    const double x0 = kolvex::physical_param().x0;
    const Case cases[] = {
        {TermSet{Term::ffm0, Term::ffm1}, 0.0, {x0, 0.25, 0.5, 0.75, 1.0}},
        // the best spectrum's terms, the exponentiated term among them
        {TermSet{Term::ffm0, Term::ffm1, Term::ffl2, Term::fnl2, Term::ffl3, Term::fns0, Term::ffs0,
                 Term::fns1, Term::ffs1, Term::fffi, Term::f3ns, Term::f3ss, Term::ffsp, Term::ffvp,
                 Term::fahe},
         0.0, {0.3, 0.5, 0.9, 0.99, 0.999, 1.0}},
    };
    for (const Case &c : cases) run(c);
    return failures != 0;
}
