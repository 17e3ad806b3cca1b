// The native reference of the array benchmark: a plain C++ loop over the same
// points, calling the same entry points as kolvex_ufuncs.
//
//   native_loop POINTS PARAM REPEATS NAME...
//
// POINTS holds the x values and PARAM the 11 parameters, raw native doubles;
// aldp, where a function takes it, is 0.1 as in bench/run.py.  NAME is a
// function of the catalogue.  For each NAME prints "NAME SECONDS", the best
// of REPEATS sweeps writing into one output array.  Built by bench/run.py
// against the build's libkolvex.so.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "kolvex/catalogue.hpp"

namespace {

namespace catalogue = kolvex::catalogue;

constexpr double aldp = 0.1;

std::vector<double> read_doubles(const char *path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
}

void sweep(const catalogue::Function &e, const std::vector<double> &x, const double *param,
           double *out) {
    const std::size_t n = x.size();
    const double *px = x.data();
    switch (e.args) {
    case catalogue::Args::x: {
        const catalogue::Native1 f = e.native.one;
        for (std::size_t i = 0; i < n; ++i) out[i] = f(&px[i]);
        break;
    }
    case catalogue::Args::x_param: {
        const catalogue::Native2 f = e.native.two;
        for (std::size_t i = 0; i < n; ++i) out[i] = f(&px[i], param);
        break;
    }
    default: {
        const catalogue::Native3 f = e.native.three;
        for (std::size_t i = 0; i < n; ++i) out[i] = f(&px[i], &aldp, param);
        break;
    }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s POINTS PARAM REPEATS NAME...\n", argv[0]);
        return 2;
    }
    const std::vector<double> x = read_doubles(argv[1]);
    const std::vector<double> param = read_doubles(argv[2]);
    const int repeats = std::atoi(argv[3]);
    if (param.size() != 11 || x.empty() || repeats < 1) {
        std::fprintf(stderr, "need 11 parameters, some points and a repeat count\n");
        return 2;
    }
    std::vector<double> out(x.size());
    for (int a = 4; a < argc; ++a) {
        const std::size_t i = catalogue::find(argv[a]);
        if (i == catalogue::size) {
            std::fprintf(stderr, "no function %s\n", argv[a]);
            return 2;
        }
        const catalogue::Function &e = catalogue::functions[i];
        double best = std::numeric_limits<double>::infinity();
        for (int r = 0; r < repeats; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            sweep(e, x, param.data(), out.data());
            const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
            if (dt.count() < best) best = dt.count();
        }
        std::printf("%s %.9g\n", argv[a], best);
    }
    return 0;
}
