// The series of kolvex/lanes.hpp for one instruction set: included by
// the unit of that set (src/lanes_<set>.cpp), compiled with its flags, which
// instantiates the kernels for its xsimd architecture A.  Every operation is
// the scalar series' own, in its order, on batches of B::size arguments; the
// last, partial batch is padded with arguments whose series stop at once.
// Only the coefficient tables of the polylogarithm headers are read here (no
// inline function of theirs is called), so nothing compiled for a wider set
// can be merged into the scalar code.
#ifndef KOLVEX_SRC_LANES_KERNEL_HPP
#define KOLVEX_SRC_LANES_KERNEL_HPP

#include <algorithm>
#include <cstddef>
#include <limits>

#include <xsimd/xsimd.hpp>

#include "kolvex/polylog/ddilog.hpp"
#include "kolvex/polylog/spence.hpp"
#include "kolvex/polylog/trilog.hpp"

namespace kolvex::polylog::lanes_kernel {

// f(batch in, batch &out...) over n values, B::size at a time, the tail
// through a padded batch (pad: the value the padding lanes take).
template <class B, class F>
inline void over(const double *in, std::size_t n, double pad, const F &f) {
    constexpr std::size_t w = B::size;
    std::size_t k = 0;
    for (; k + w <= n; k += w) f(B::load_unaligned(in + k), k, w);
    if (k < n) {
        alignas(64) double tail[w];
        for (std::size_t i = 0; i < w; ++i) tail[i] = k + i < n ? in[k + i] : pad;
        f(B::load_unaligned(tail), k, n - k);
    }
}

template <class B>
inline void put(const B &v, double *out, std::size_t count) {
    if (count == B::size) {
        v.store_unaligned(out);
        return;
    }
    alignas(64) double tail[B::size];
    v.store_unaligned(tail);
    for (std::size_t i = 0; i < count; ++i) out[i] = tail[i];
}

// fspens: a = a x, b = a / (an an), f = f + b until b - tch <= 0, per lane;
// NaN stays NaN, x > 1 gives +infinity without summing.  A lane that has
// stopped keeps its f; its a and b run on unread, so that no lane waits for
// another's test.  The batches run until their longest series stops, so the
// arguments are first ordered by |x| (a counting sort on 1/64ths: the length
// grows with |x|), which puts series of like length side by side; several
// batches at a time keep the divider busy, the series of one being a chain
// of dependent steps.
template <class A>
void fspens_sorted(const double *x, double *out, std::size_t n) {
    using B = xsimd::batch<double, A>;
    constexpr std::size_t g = 4, w = B::size;  // batches in flight, lanes a batch
    const B tch(spence_detail::tch), one(1.0), zero(0.0);
    const B inf(std::numeric_limits<double>::infinity());
    alignas(64) double in[g * w], res[g * w];
    for (std::size_t k = 0; k < n; k += g * w) {
        const std::size_t count = std::min(g * w, n - k);
        for (std::size_t i = 0; i < g * w; ++i) in[i] = i < count ? x[k + i] : 0.0;
        B v[g], a[g], f[g];
        xsimd::batch_bool<double, A> summing[g];
        for (std::size_t j = 0; j < g; ++j) {
            v[j] = B::load_aligned(in + j * w);
            a[j] = one;
            f[j] = zero;
            summing[j] = v[j] <= one;  // false for NaN and for v > 1
        }
        double an = 0.0;
        for (;;) {
            bool any = false;
            for (std::size_t j = 0; j < g; ++j) any = any || xsimd::any(summing[j]);
            if (!any) break;
            an = an + 1.0;
            const B an2(an * an);
            for (std::size_t j = 0; j < g; ++j) {
                a[j] = a[j] * v[j];
                const B b = a[j] / an2;
                f[j] = xsimd::select(summing[j], f[j] + b, f[j]);
                summing[j] = summing[j] & !((b - tch) <= zero);
            }
        }
        for (std::size_t j = 0; j < g; ++j)
            xsimd::select(v[j] <= one, f[j], xsimd::select(v[j] > one, inf, v[j]))
                .store_aligned(res + j * w);
        for (std::size_t i = 0; i < count; ++i) out[k + i] = res[i];
    }
}

// The blocks the sort works on.
constexpr std::size_t sort_block = 512;

template <class A>
void fspens(const double *x, double *out, std::size_t n) {
    constexpr int buckets = 65;  // |x| in [j / 64, (j + 1) / 64), and the rest
    for (std::size_t start = 0; start < n; start += sort_block) {
        const std::size_t len = std::min(sort_block, n - start);
        unsigned char key[sort_block];
        unsigned short place[sort_block];
        std::size_t first[buckets + 1] = {};
        for (std::size_t i = 0; i < len; ++i) {
            const double v = x[start + i], m = v < 0 ? -v : v;
            key[i] = static_cast<unsigned char>(m < 1.0 ? static_cast<int>(m * 64.0) : 64);
            ++first[key[i] + 1];
        }
        for (int j = 0; j < buckets; ++j) first[j + 1] += first[j];
        double sorted[sort_block], sums[sort_block];
        for (std::size_t i = 0; i < len; ++i) {
            place[i] = static_cast<unsigned short>(first[key[i]]++);
            sorted[place[i]] = x[start + i];
        }
        fspens_sorted<A>(sorted, sums, len);
        for (std::size_t i = 0; i < len; ++i) out[start + i] = sums[place[i]];
    }
}

// ddilog's Chebyshev sum b0 - h b2, from b2 = c(18), b1 = c(17) + alfa c(18).
template <class A>
void chebyshev(const double *y, double *out, std::size_t n) {
    using B = xsimd::batch<double, A>;
    namespace dd = ddilog_detail;
    over<B>(y, n, 0.0, [&](const B v, std::size_t k, std::size_t count) {
        const B h = v + v - B(1.0);
        const B alfa = h + h;
        B b2(dd::c[18]);
        B b1 = B(dd::c[17]) + alfa * b2;
        B b0 = b1;
        for (int i = 16; i >= 0; --i) {
            b0 = B(dd::c[i]) + alfa * b1 - b2;
            b2 = b1;
            b1 = b0;
        }
        put(b0 - h * b2, out + k, count);
    });
}

// trilog's two Horner series at u: T(u) and N(u).
template <class A>
void trilog_series(const double *u, double *t, double *s, std::size_t n) {
    using B = xsimd::batch<double, A>;
    namespace td = trilog_detail;
    over<B>(u, n, 0.0, [&](const B v, std::size_t k, std::size_t count) {
        B help(td::l[20]);
        for (int i = 19; i >= 0; --i) help = help * v + B(td::l[i]);
        put(help * v, t + k, count);
        const B z = v * v;
        B hn(td::s[10]);
        for (int i = 9; i >= 0; --i) hn = hn * z + B(td::s[i]);
        put(B(0.5) * (hn * z - (z * v) / B(6.0)), s + k, count);
    });
}

}  // namespace kolvex::lanes_kernel

// The kernels of one instruction set, as the dispatcher (src/lanes.cpp)
// takes them.
#define KOLVEX_LANES_INSTANTIATE(set, arch)                                                    \
    namespace kolvex::polylog::lanes_##set {                                                   \
    void fspens(const double *x, double *out, std::size_t n) {                                 \
        lanes_kernel::fspens<arch>(x, out, n);                                                 \
    }                                                                                          \
    void chebyshev(const double *y, double *out, std::size_t n) {                              \
        lanes_kernel::chebyshev<arch>(y, out, n);                                              \
    }                                                                                          \
    void trilog_series(const double *u, double *t, double *s, std::size_t n) {                 \
        lanes_kernel::trilog_series<arch>(u, t, s, n);                                         \
    }                                                                                          \
    }

#endif
