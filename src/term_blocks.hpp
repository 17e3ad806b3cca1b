// The terms' formulas over blocks of points, a value per point in each of
// the block's arrays, for the two evaluations compiled in the libraries: the
// exact one (src/exact_blocks.cpp, bit for bit the entry points' values) and
// the fast one (src/fast.cpp).  They differ only in how they form the
// quantities the formulas read (the logarithms, the polylogarithms, ffm1's
// kinematics), which each writes into the block; the loops over points of
// each term and the rows they give are the same code.
//
// Each term's loop holds its two formulas, inlined, and nothing else, so
// that the compiler runs it across the vector lanes of the instruction set
// of the function it is compiled into (AVX-512, AVX2 or the SSE2 baseline,
// chosen once at run time).  A lane computes what the scalar formula
// computes, operation by operation: the lanes take additions,
// subtractions, multiplications, divisions and square roots, correctly
// rounded; contraction is off, and the units are compiled without the
// straight-line vectorizer (which may pack a point's F and G into fused
// multiply-add-subtracts), so no product is fused into a sum.  A term whose
// formula calls the C library's logarithm or exponential (or branches)
// stays a scalar loop.  Lanes and scalar code agree on every number; where
// a NaN meets another NaN the one an operation returns depends on the order
// of its operands, so the exact evaluation keeps blocks whose parameter
// vector is not finite on the scalar path.
//
// Included by the two units before anything else of the formulas: it
// includes the formula headers inside an unnamed namespace (internal
// linkage: no copy of a formula can be merged with another unit's, or with
// the inline functions of the same name that callers of the header-only
// layer compile, whatever its instruction set).
#ifndef KOLVEX_SRC_TERM_BLOCKS_HPP
#define KOLVEX_SRC_TERM_BLOCKS_HPP

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kolvex/catalogue.hpp"

namespace {
namespace kolvex {
using ::kolvex::n_terms;
using ::kolvex::Term;
}  // namespace kolvex
#include "kolvex/term_dispatch.hpp"
}  // namespace

namespace {

namespace sp = kolvex::spectrum;
using ::kolvex::Term;

// Points of a block: a multiple of every vector width.
constexpr std::size_t block = 256;

// Everything of one block, a value per point in each array: the points'
// quantities (the fields of spectrum::Point), ffm1's kinematics (those of
// spectrum::Kinematics: lq, lz, lc and ld in ln[0], ln[1], ln[4], ln[5]),
// the fast evaluation's arguments and logarithms of the vector logarithm,
// and F and G of each term.  Points outside the range hold stand-ins (x =
// 1/2); their values are replaced by put_rows.  exact_kin marks the points
// below ffm1's threshold, whose kinematics are NaN: they take the scalar
// formulas.
// Each array is a cache line longer than the points: arrays a multiple of
// 2 kB apart would share a few cache sets, and a loop reads a dozen of them.
constexpr std::size_t span = block + 8;
struct Block {
    double x[span], dlx[span], dl1x[span], dlq[span], spx[span], sp1x[span], trix[span],
        s12x[span], fctr_massless[span], fctr_sqrt[span];
    double z[span], beta[span], w[span], lsp[span];
    double arg[8][span], ln[8][span];
    double f[kolvex::n_terms][span], g[kolvex::n_terms][span];
    bool inside[block], exact_kin[block];
};

// F and G of the term T at the n points of the block, into b.f[slot],
// b.g[slot]: one loop over the points, every formula inlined into it (the
// loops are compiled flattened), so that nothing but the C library's
// functions is called inside it.
template <Term T>
[[gnu::always_inline]] inline void term_loop(Block &b, std::size_t slot, std::size_t n,
                                             const double *caller_param, double aldp) {
    double *f = b.f[slot], *g = b.g[slot];
    // The formulas read the parameter vector from a copy of the loop's own,
    // which no store to f or g can reach: its slots stay in registers, and
    // the loop runs in lanes without a test of where its arrays lie.
    double param[11];
    for (int i = 0; i < 11; ++i) param[i] = caller_param[i];
    const double alme = sp::slot(param, 6);
    if constexpr (T == Term::ffsp) {
        // ffsp_term::pair with its pair threshold and bracket, which do not
        // depend on x, formed once; zero from the threshold on.
        const double xxp = sp::threshold_xxp(sp::slot(param, 5));
        const double bracket = sp::soft_bracket(alme + 2 * aldp);
        for (std::size_t k = 0; k < n; ++k) {
            const double x = b.x[k], fctr = sp::fctr_sqrt(x, param);
            const bool above = x >= xxp;
            const double fv = sp::ffsp_below(x, param, bracket, fctr);
            const double gv = sp::ggsp_below(x, param, bracket, fctr);
            f[k] = above ? 0.0 : fv;
            g[k] = above ? 0.0 : gv;
        }
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        double fg[2];
        if constexpr (T == Term::ffm1) {
            const sp::Kinematics kin{alme,        b.z[k],      b.beta[k],     b.w[k],     b.ln[0][k],
                                     b.ln[1][k], b.ln[4][k], b.ln[5][k], b.lsp[k]};
            fg[0] = sp::ffm1(kin, param);
            fg[1] = sp::ggm1(kin, param);
        } else {
            const sp::Point p{b.x[k],    b.dlx[k],  b.dl1x[k], b.dlq[k],           b.spx[k],
                              b.sp1x[k], b.trix[k], b.s12x[k], b.fctr_massless[k], b.fctr_sqrt[k]};
            kolvex::terms_detail::pair_inline(T, p, param, aldp, fg);
        }
        f[k] = fg[0];
        g[k] = fg[1];
    }
}

using TermLoop = void (*)(Block &, std::size_t, std::size_t, const double *, double);

// The instruction sets' copies, chosen at run time on x86-64; elsewhere the
// baseline's alone.
#if defined(__x86_64__)
template <Term T>
__attribute__((target("avx512f"), flatten)) void term_avx512(Block &b, std::size_t slot,
                                                             std::size_t n, const double *param,
                                                             double aldp) {
    term_loop<T>(b, slot, n, param, aldp);
}

template <Term T>
__attribute__((target("avx2"), flatten)) void term_avx2(Block &b, std::size_t slot,
                                                        std::size_t n, const double *param,
                                                        double aldp) {
    term_loop<T>(b, slot, n, param, aldp);
}

#endif

template <Term T>
__attribute__((flatten)) void term_sse2(Block &b, std::size_t slot, std::size_t n,
                                        const double *param, double aldp) {
    term_loop<T>(b, slot, n, param, aldp);
}

// One point at a time: the reference the lanes are held to.
template <Term T>
__attribute__((optimize("no-tree-vectorize"), flatten)) void term_scalar(
    Block &b, std::size_t slot, std::size_t n, const double *param, double aldp) {
    term_loop<T>(b, slot, n, param, aldp);
}

// The instruction sets of the term loops, narrowest first (sse2: the
// baseline's, the target's own vector lanes off x86-64).
enum class Lanes { scalar, sse2, avx2, avx512 };

// The widest the processor has.
inline Lanes choose_lanes() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Lanes::avx512;
    if (__builtin_cpu_supports("avx2")) return Lanes::avx2;
#endif
    return Lanes::sse2;
}

template <std::size_t... I>
std::array<TermLoop, sizeof...(I)> term_loops(Lanes lanes, std::index_sequence<I...>) {
#if defined(__x86_64__)
    if (lanes == Lanes::avx512) return {&term_avx512<static_cast<Term>(I)>...};
    if (lanes == Lanes::avx2) return {&term_avx2<static_cast<Term>(I)>...};
#endif
    if (lanes == Lanes::sse2) return {&term_sse2<static_cast<Term>(I)>...};
    return {&term_scalar<static_cast<Term>(I)>...};
}

inline std::array<TermLoop, kolvex::n_terms> term_loops(Lanes lanes) {
    return term_loops(lanes, std::make_index_sequence<kolvex::n_terms>{});
}

// G at a NaN x is that NaN negated (the catalogue's term row).
inline bool g_negates_nan(Term t) {
    namespace cat = ::kolvex::catalogue;
    return cat::terms[static_cast<std::size_t>(t)].g_nan == cat::Nan::negated;
}

// The row of point k of a block whose term loops have run: F and G of the
// i-th of the m terms into out[2 i], out[2 i + 1].  The points outside the
// range as the entry points treat them (0 outside, a NaN x as it comes, and
// where neither holds, a NaN x0, the exact formulas: exact_needs, the
// quantities they read), the points below ffm1's threshold through its
// scalar kinematics.
inline void put_row(const Block &b, std::size_t k, const Term *terms, std::size_t m,
                    const double *param, double aldp, double x, unsigned exact_needs, bool mass,
                    double *out) {
    namespace td = kolvex::terms_detail;
    if (b.inside[k]) {
        for (std::size_t i = 0; i < m; ++i) {
            out[2 * i] = b.f[i][k];
            out[2 * i + 1] = b.g[i][k];
        }
        if (mass && b.exact_kin[k]) {
            for (std::size_t i = 0; i < m; ++i)
                if (terms[i] == Term::ffm1) {
                    const sp::Kinematics kin = sp::kinematics(x, param);
                    out[2 * i] = sp::ffm1(kin, param);
                    out[2 * i + 1] = sp::ggm1(kin, param);
                }
        }
        return;
    }
    if (sp::outside_range(x, param)) {
        for (std::size_t i = 0; i < 2 * m; ++i) out[i] = 0.0;
    } else if (std::isnan(x)) {
        for (std::size_t i = 0; i < m; ++i) {
            out[2 * i] = sp::nan_x(x, false);
            out[2 * i + 1] = sp::nan_x(x, g_negates_nan(terms[i]));
        }
    } else {
        const sp::Point p = sp::point(x, param, exact_needs);
        for (std::size_t i = 0; i < m; ++i) td::pair(terms[i], p, param, aldp, out + 2 * i);
    }
}

// The rows of the n points: point k's into fg + k * 2 m; the loops' values
// first, then the points that take others.
inline void put_rows(const Block &b, const Term *terms, std::size_t m, const double *param,
                     double aldp, const double *x, std::size_t n, unsigned exact_needs, bool mass,
                     double *fg) {
    // Term by term, each array read in order (a row read across the arrays
    // touches a cache line of each).
    const std::size_t row = 2 * m;
    for (std::size_t i = 0; i < m; ++i) {
        const double *f = b.f[i], *g = b.g[i];
        double *out = fg + 2 * i;
        std::size_t k = 0;
#if defined(__SSE2__)
        // Two points at a time: a point's F and G are one pair of lanes.
        for (; k + 2 <= n; k += 2) {
            const __m128d fv = _mm_loadu_pd(f + k), gv = _mm_loadu_pd(g + k);
            _mm_storeu_pd(out + k * row, _mm_unpacklo_pd(fv, gv));
            _mm_storeu_pd(out + (k + 1) * row, _mm_unpackhi_pd(fv, gv));
        }
#endif
        for (; k < n; ++k) {
            out[k * row] = f[k];
            out[k * row + 1] = g[k];
        }
    }
    for (std::size_t k = 0; k < n; ++k)
        if (!b.inside[k] || (mass && b.exact_kin[k]))
            put_row(b, k, terms, m, param, aldp, x[k], exact_needs, mass, fg + k * row);
}

// F and G of the m terms added in order, from +0.0 (kolvex::sum_terms of
// each row, its sum in place): point k's into fg[2 k], fg[2 k + 1].
inline void put_sums(const Block &b, const Term *terms, std::size_t m, const double *param,
                     double aldp, const double *x, std::size_t n, unsigned exact_needs, bool mass,
                     double *fg) {
    double f[block], g[block];
    for (std::size_t k = 0; k < n; ++k) f[k] = g[k] = 0.0;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < n; ++k) {
            f[k] += b.f[i][k];
            g[k] += b.g[i][k];
        }
    for (std::size_t k = 0; k < n; ++k) {
        if (b.inside[k] && !(mass && b.exact_kin[k])) {
            fg[2 * k] = f[k];
            fg[2 * k + 1] = g[k];
            continue;
        }
        double row[2 * kolvex::n_terms];
        put_row(b, k, terms, m, param, aldp, x[k], exact_needs, mass, row);
        double fk = 0.0, gk = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            fk += row[2 * i];
            gk += row[2 * i + 1];
        }
        fg[2 * k] = fk;
        fg[2 * k + 1] = gk;
    }
}

}  // namespace

#endif
