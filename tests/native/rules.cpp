// A C++ program through the physics layer's door and its rules: the preset
// "best" built from its name, its (x, cos theta) table printed in
// hexadecimal (the line "table <values>") for the test to compare with the
// Python layer's; then each fault of a table of refused calls as a line
// "<case> <code> <message>", for the test to send the same faults through
// Python and compare the words.  With the argument "repr": for each double
// read from standard input (in hexadecimal, one a line), kolvex::repr of it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <kolvex/integrate.hpp>
#include <kolvex/rules.hpp>

namespace {

using kolvex::Term;

void fault(const char *name, const std::function<void()> &call) {
    try {
        call();
        std::printf("%s accepted\n", name);
    } catch (const kolvex::RuleError &e) {
        std::printf("%s %d %s\n", name, static_cast<int>(e.code()), e.what());
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "repr") {
        char line[64];
        while (std::fgets(line, sizeof line, stdin))
            std::printf("%s\n", kolvex::repr(std::strtod(line, nullptr)).c_str());
        return 0;
    }
    const kolvex::Params p = kolvex::physical_param();
    const kolvex::Spectrum best(p, "best", 0.1);
    const std::vector<double> edges = {p.x0, 0.05, 0.3, 0.5, 0.8, 0.99, 1.0};
    const std::vector<double> cos_edges = {-1.0, -0.3, 0.0, 0.6, 1.0};
    std::vector<double> table((edges.size() - 1) * (cos_edges.size() - 1));
    kolvex::integrate(best, edges.data(), edges.size(), cos_edges.data(), cos_edges.size(), 0.9,
                      +1, table.data());
    std::printf("table");
    for (double v : table) std::printf(" %a", v);
    std::printf("\n");

    const kolvex::Spectrum born(p, {Term::ffm0});
    const double x[2] = {0.5, 1.0 + 1e-9};
    double f[1], g[1];
    kolvex::Params high_x0 = p;
    high_x0.x0 = 1.5;
    const kolvex::Spectrum beyond(high_x0, {Term::ffm0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    fault("param_size", [] { kolvex::require(kolvex::rules::param({10})); });
    fault("unknown_term", [] {
        kolvex::TermSet set;
        kolvex::require(kolvex::rules::add(set, "ffm9"));
    });
    fault("g_name", [] {
        kolvex::TermSet set;
        kolvex::require(kolvex::rules::add(set, "ggm1"));
    });
    fault("unknown_preset_or_term", [] {
        kolvex::TermSet set;
        kolvex::require(kolvex::rules::preset_or_term("second-orde", set));
    });
    fault("duplicate_term", [&] { kolvex::Spectrum(p, {Term::ffm0, Term::ffm1, Term::ffm0}); });
    fault("no_terms", [&] { kolvex::Spectrum(p, kolvex::TermSet{}); });
    fault("born_pair", [&] { kolvex::Spectrum(p, {Term::ffm0, Term::fff0}); });
    fault("first_order_pair", [&] { kolvex::Spectrum(p, {Term::ffm0, Term::fff1, Term::ffm1}); });
    fault("needs_aldp", [&] { kolvex::Spectrum(p, {Term::ffm0, Term::ffsp}); });
    fault("preset_needs_aldp", [&] { kolvex::Spectrum(p, "second-order"); });
    fault("aldp_nan", [&] { kolvex::Spectrum(p, {Term::ffsp}, nan); });
    fault("aldp_inf", [&] { kolvex::Spectrum(p, {Term::ffsp}, -HUGE_VAL); });
    fault("polarization", [&] { born.density(0.5, 0.1, 1.5, -1); });
    fault("polarization_nan", [&] { born.density(0.5, 0.1, nan, -1); });
    fault("charge", [&] { born.density(0.5, 0.1, 1.0, 0); });
    fault("workers", [] { kolvex::resolve_workers(-3); });
    fault("edges_too_few", [&] { kolvex::integrate(born, x, 1, f, g); });
    fault("edges_nan", [&] {
        const double e[2] = {0.5, nan};
        kolvex::integrate(born, e, 2, f, g);
    });
    fault("edges_order", [&] {
        const double e[2] = {0.5, 0.4};
        kolvex::integrate(born, e, 2, f, g);
    });
    fault("edges_below", [&] {
        const double e[2] = {0.001, 0.5};
        kolvex::integrate(born, e, 2, f, g);
    });
    fault("edges_above", [&] { kolvex::integrate(born, x, 2, f, g); });
    fault("cos_edges_below", [&] {
        const double e[2] = {0.2, 0.3}, c[2] = {-1.5, 0.0};
        double t[1];
        kolvex::integrate(born, e, 2, c, 2, 1.0, -1, t);
    });
    fault("x0_range", [&] {
        const double e[2] = {0.2, 0.3};
        kolvex::integrate(beyond, e, 2, f, g);
    });
    return 0;
}
