// A C++ program using the installed kolvex through find_package and the
// convenience header: it evaluates every check of the reference file named on
// the command line and exits nonzero if any fails.  The functions come from the
// installed catalogue, each called through its overload of kolvex.hpp.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <kolvex/kolvex.hpp>

namespace {

using Call = std::function<double(double x, double aldp, const kolvex::Params &)>;

#define CALL_x_param(n) \
    {#n, [](double x, double, const kolvex::Params &p) { return kolvex::n(x, p); }}
#define CALL_x_aldp_param(n) \
    {#n, [](double x, double a, const kolvex::Params &p) { return kolvex::n(x, a, p); }}
#define CALL_x(n) {#n, [](double x, double, const kolvex::Params &) { return kolvex::n(x); }}
#define KOLVEX_FUNCTION(name, twin, args, conversion, family, order, log_power, slots, \
                        meaning)                                                     \
    CALL_##args(name),

const std::map<std::string, Call> calls = {
#include <kolvex/catalogue.def>
};

#undef KOLVEX_FUNCTION

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " reference-file\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    int checks = 1, failures = 0;
    // Slots left out of a designated initializer are zero: x0 = 0 lets x = 0.5
    // pass the range guard, and the Born F is exactly 0.5 there for rho = 0.75.
    const kolvex::Params born{.rhom = 0.75, .chim = 1, .deltam = 0.75};
    if (kolvex::fff0(0.5, born) != 0.5) {
        ++failures;
        std::printf("FAIL fff0(0.5) with a partly initialized Params: %.17g\n",
                    kolvex::fff0(0.5, born));
    }
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        double x, aldp, s[11], expected, rtol;
        fields >> name >> x >> aldp;
        for (double &v : s) fields >> v;
        fields >> expected >> rtol;
        const auto call = calls.find(name);
        if (!fields || call == calls.end()) {
            std::cerr << "bad reference line: " << line << '\n';
            return 2;
        }
        const kolvex::Params param{
            .rhom = s[0], .etam = s[1], .chim = s[2], .deltam = s[3],
            .aem2 = s[4], .alme = s[5], .coupling = s[6], .x0 = s[7],
            .unused9 = s[8], .unused10 = s[9], .unused11 = s[10]};
        const double value = call->second(x, aldp, param);
        ++checks;
        // Written so that a NaN value fails.
        if (!(std::fabs(value - expected) <= rtol * std::fabs(expected))) {
            ++failures;
            std::printf("FAIL %s(%.17g): %.17g, expected %.17g (rtol %g)\n",
                        name.c_str(), x, value, expected, rtol);
        }
    }
    if (!in.eof()) {
        std::cerr << "cannot read " << argv[1] << '\n';
        return 2;
    }
    std::printf("C++ client: %d checks, %d failures\n", checks, failures);
    return failures ? 1 : 0;
}
