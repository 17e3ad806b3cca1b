// The polylogarithms' series across vector lanes (kolvex/lanes.hpp):
// the choice of the instruction set, once, and the kernels of the baseline
// (SSE2 on x86-64) and of one lane (the scalar series themselves).  The
// AVX2 and AVX-512 kernels are units of their own (src/lanes_avx2.cpp,
// src/lanes_avx512.cpp), compiled with their instruction sets; the choice
// takes one only where the processor has it.
#include "kolvex/lanes.hpp"

#include <cstdlib>
#include <cstring>

#include "kolvex/polylog/ddilog.hpp"
#include "kolvex/polylog/spence.hpp"
#include "kolvex/polylog/trilog.hpp"

#if defined(KOLVEX_LANES_X86)
#include "lanes_kernel.hpp"

KOLVEX_LANES_INSTANTIATE(sse2, xsimd::sse2)

namespace kolvex::polylog {
#define KOLVEX_LANES_DECLARE(set)                                                              \
    namespace lanes_##set {                                                                    \
    void fspens(const double *x, double *out, std::size_t n);                                  \
    void chebyshev(const double *y, double *out, std::size_t n);                               \
    void trilog_series(const double *u, double *t, double *s, std::size_t n);                  \
    }
KOLVEX_LANES_DECLARE(avx2)
KOLVEX_LANES_DECLARE(avx512)
#undef KOLVEX_LANES_DECLARE
}  // namespace kolvex::polylog
#endif

namespace kolvex::polylog {
namespace {

namespace lanes_scalar {
void fspens(const double *x, double *out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out[k] = polylog::fspens(x[k]);
}
void chebyshev(const double *y, double *out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out[k] = ddilog_detail::chebyshev(y[k]);
}
void trilog_series(const double *u, double *t, double *s, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        t[k] = trilog_detail::series_t(u[k]);
        s[k] = trilog_detail::series_n(u[k]);
    }
}
}  // namespace lanes_scalar

struct Kernels {
    const char *name;
    void (*fspens)(const double *, double *, std::size_t);
    void (*chebyshev)(const double *, double *, std::size_t);
    void (*trilog_series)(const double *, double *, double *, std::size_t);
};

#define KOLVEX_LANES_KERNELS(set) \
    Kernels { #set, lanes_##set::fspens, lanes_##set::chebyshev, lanes_##set::trilog_series }

// The widest set the processor has, or the one KOLVEX_LANES names if it has
// that (else the widest below it).
Kernels choose() {
    const char *asked = std::getenv("KOLVEX_LANES");
    const auto allowed = [asked](const char *set) {
        if (asked == nullptr || *asked == '\0') return true;
        static const char *const order[] = {"scalar", "sse2", "avx2", "avx512"};
        int a = -1, s = -1;
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(asked, order[i]) == 0) a = i;
            if (std::strcmp(set, order[i]) == 0) s = i;
        }
        return a < 0 || s <= a;  // an unknown name asks for nothing narrower
    };
#if defined(KOLVEX_LANES_X86)
    __builtin_cpu_init();
    if (allowed("avx512") && __builtin_cpu_supports("avx512f")) return KOLVEX_LANES_KERNELS(avx512);
    if (allowed("avx2") && __builtin_cpu_supports("avx2")) return KOLVEX_LANES_KERNELS(avx2);
    if (allowed("sse2")) return KOLVEX_LANES_KERNELS(sse2);
#endif
    return KOLVEX_LANES_KERNELS(scalar);
}

const Kernels &kernels() {
    static const Kernels chosen = choose();
    return chosen;
}

}  // namespace

}  // namespace kolvex::polylog

namespace kolvex::lanes {

using polylog::kernels;

void fspens(const double *x, double *out, std::size_t n) { kernels().fspens(x, out, n); }

void chebyshev(const double *y, double *out, std::size_t n) { kernels().chebyshev(y, out, n); }

void trilog_series(const double *u, double *t, double *s, std::size_t n) {
    kernels().trilog_series(u, t, s, n);
}

const char *instruction_set() { return kernels().name; }

}  // namespace kolvex::lanes
