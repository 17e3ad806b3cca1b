// A C++ program using the installed physics layer: prints the parameter
// vectors of physical_param for the cases given, one line of 11 doubles in
// hexadecimal each, and exits nonzero if a refusal is missing or names the
// wrong argument, or a composed value is not the sum of its entry points.
#include <cstdio>
#include <stdexcept>
#include <string>

#include <kolvex/physics.hpp>

namespace {

int failures = 0;

void print(const kolvex::Params &p) {
    const double *slots = &p.rhom;
    for (int k = 0; k < 11; ++k) std::printf(k ? " %a" : "%a", slots[k]);
    std::printf("\n");
}

template <class F>
void refused(F f, const std::string &word) {
    try {
        f();
        std::printf("FAIL no exception, expected one naming %s\n", word.c_str());
        ++failures;
    } catch (const std::invalid_argument &e) {
        if (std::string(e.what()).find(word) == std::string::npos) {
            std::printf("FAIL \"%s\" does not name %s\n", e.what(), word.c_str());
            ++failures;
        }
    }
}

}  // namespace

int main() {
    print(kolvex::physical_param());
    print(kolvex::physical_param(0.7, 0.1, 0.9, 0.6, 0.000511, 0.1056583755, 0.0078));
    print(kolvex::physical_param(0.75, 0, 1, 0.75, 0.03126748185005335, 1.0));

    refused([] { kolvex::physical_param(0.75, 0, 1, 0.75, 0.0); }, "m_e");
    refused([] { kolvex::physical_param(0.75, 0, 1, 0.75, 1.0, -1.0); }, "m_mu");
    refused([] { kolvex::physical_param(0.75, 0, 1, 0.75, 2.0, 1.0); }, "m_e must be below m_mu");
    refused([] { kolvex::physical_param(0.75, 0, 1, 0.75, 0.5, 1.0, 0.0); }, "alpha");
    const kolvex::Params p = kolvex::physical_param();
    using kolvex::Term;
    refused([&] { kolvex::Spectrum(p, kolvex::TermSet{Term::fff0, Term::ffm0}); }, "fff0 and ffm0");
    refused([&] { kolvex::Spectrum(p, kolvex::TermSet{Term::fff1, Term::ffm1}); }, "overlap");
    refused([&] { kolvex::Spectrum(p, kolvex::TermSet{Term::ffsp}); }, "aldp");
    refused([&] { kolvex::Spectrum(p, kolvex::TermSet{Term::ffm0}).density(0.5, 0, 2.0); },
            "polarization");
    refused([&] { kolvex::Spectrum(p, kolvex::TermSet{Term::ffm0}).density(0.5, 0, 1.0, 0); },
            "charge");

    const kolvex::Spectrum s(p, kolvex::TermSet{Term::ffm0, Term::ffm1, Term::ffsp}, 0.1);
    const auto [f, g] = s.evaluate(0.5);
    const double f_sum = kolvex::ffm0(0.5, p) + kolvex::ffm1(0.5, p) + kolvex::ffsp(0.5, 0.1, p);
    const double g_sum = kolvex::ggm0(0.5, p) + kolvex::ggm1(0.5, p) + kolvex::ggsp(0.5, 0.1, p);
    if (f != f_sum || g != g_sum || s.density(0.5, 0.5, 0.8, +1) != f_sum - 0.8 * 0.5 * g_sum) {
        std::printf("FAIL composed values\n");
        ++failures;
    }
    return failures != 0;
}
