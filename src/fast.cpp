// The fast evaluation of the terms (kolvex/fast.hpp): per block of points,
// the logarithms from the C library's vector logarithm (libmvec, the variant
// of the widest instruction set the machine has, chosen once at run time),
// the dilogarithms from the logarithms held, trilog and s12 from the same
// series and tables as the exact functions, then the exact path's formulas of
// each term.
//
// The formula headers are compiled here inside an unnamed namespace: every
// inline function of them has internal linkage in this unit, so none can be
// merged with the exact path's copies of the same name, whatever this unit's
// instruction sets.  Only kolvex::fast::evaluate_terms and evaluate_sums are
// visible outside.
// Contraction is off as everywhere (no fused multiply-add changes a
// product's rounding), so the formulas' arithmetic is the exact path's; what
// differs is stated in kolvex/fast.hpp and bounded in docs/accuracy.md.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "kolvex/catalogue.hpp"
#include "kolvex/fast.hpp"

#include "term_blocks.hpp"

// The vector logarithms of libmvec (x86-64 vector function ABI): 2, 4 and 8
// lanes for SSE2, AVX2 and AVX-512.
extern "C" {
__m128d _ZGVbN2v_log(__m128d);
#pragma GCC push_options
#pragma GCC target("avx2")
__m256d _ZGVdN4v_log(__m256d);
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f")
__m512d _ZGVeN8v_log(__m512d);
#pragma GCC pop_options
}

namespace {

// ln of each of the n values v[k] into out[k], n a multiple of 8.
void logs_sse2(const double *v, double *out, std::size_t n) {
    for (std::size_t k = 0; k < n; k += 2) _mm_storeu_pd(out + k, _ZGVbN2v_log(_mm_loadu_pd(v + k)));
}

__attribute__((target("avx2"))) void logs_avx2(const double *v, double *out, std::size_t n) {
    for (std::size_t k = 0; k < n; k += 4)
        _mm256_storeu_pd(out + k, _ZGVdN4v_log(_mm256_loadu_pd(v + k)));
}

__attribute__((target("avx512f"))) void logs_avx512(const double *v, double *out, std::size_t n) {
    for (std::size_t k = 0; k < n; k += 8)
        _mm512_storeu_pd(out + k, _ZGVeN8v_log(_mm512_loadu_pd(v + k)));
}

using Logs = void (*)(const double *, double *, std::size_t);

Logs choose_logs() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return logs_avx512;
    if (__builtin_cpu_supports("avx2")) return logs_avx2;
    return logs_sse2;
}

const Logs logs = choose_logs();

// pi^2/6, the nearest double.
constexpr double pi2_6 = 1.6449340668482264;

// B(u) = sum over n of B_n u^(n + 1) / (n + 1)!, the Bernoulli numbers B_n
// (B_1 = -1/2, the odd ones above it zero): Li2(1 - e^-u).  For u <= ln 2
// the terms after u^21 are below 1e-21 of the sum.
constexpr double bernoulli_c[10] = {
    0.027777777777777776,    // 1/36
    -0.0002777777777777778,  // -1/3600
    4.72411186696901e-06,    // 1/211680
    -9.185773074661964e-08,  // -1/10886400
    1.8978869988971e-09,     // 1/526901760
    -4.0647616451442256e-11, // -691/16999766784000
    8.921691020456452e-13,   // 1/1120863744000
    -1.9939295860721074e-14, // -3617/181400588328960000
    4.518980029619918e-16,   // 43867/97072790126247936000
    -1.0356517612181247e-17, // -174611/16860010916664115200000
};

inline double bernoulli_series(double u) {
    const double w = u * u;
    double s = bernoulli_c[9];
#pragma GCC unroll 16
    for (int k = 8; k >= 0; --k) s = s * w + bernoulli_c[k];
    return u * ((1 - 0.25 * u) + w * s);
}

// The two series of trilog and s12 (polylog/trilog.hpp), the same tables and
// operations, unrolled so that a loop over points holding them vectorizes.
inline double series_t(double u) {
    namespace td = kolvex::polylog::trilog_detail;
    double help = td::l[20];
#pragma GCC unroll 32
    for (int k = 19; k >= 0; --k) help = help * u + td::l[k];
    return help * u;
}

inline double series_n(double u) {
    namespace td = kolvex::polylog::trilog_detail;
    const double z = u * u;
    double help = td::s[10];
#pragma GCC unroll 16
    for (int k = 9; k >= 0; --k) help = help * z + td::s[k];
    return 0.5 * (help * z - (z * u) / 6.0);
}

// Li2(u) and Li2(1 - u) for u in [0, 1] from lu = ln u and l1u = ln(1 - u):
// the series on the half where its argument is at most ln 2, the reflection
// for the other.
struct Dilogs {
    double of_u, of_1mu;
};

inline Dilogs dilogs(double u, double lu, double l1u) {
    const bool low = u < 0.5;
    const double b = bernoulli_series(low ? -l1u : -lu);
    // Where u or 1 - u is 0 its logarithm is -inf and the product is 0.
    const double product = (u == 0.0) | (u == 1.0) ? 0.0 : lu * l1u;
    const double other = (pi2_6 - product) - b;
    return low ? Dilogs{b, other} : Dilogs{other, b};
}

// trilog(y) and s12(y) at y = 1 - x given ln x, ln(1 - x) and the dilogarithms
// Li2(x), Li2(1 - x): below y = 0.5 the two series at -ln x (ln(1 - y) is ln x
// there), from 0.5 on the reflections with the series at -ln y.
inline void trilog_s12(double y, double lx, double l1x, const Dilogs &d, double &tri,
                       double &s12) {
    namespace td = kolvex::polylog::trilog_detail;
    const bool low = y < 0.5;
    const double u = low ? -lx : -l1x;
    const double t = series_t(u), s = series_n(u);
    const double tri_reflected = l1x * l1x * (0.5 * lx) + (d.of_1mu * l1x - s) + td::z3;
    const double s12_reflected = lx * lx * (0.5 * l1x) + (d.of_u * lx - t) + td::z3;
    tri = low ? t : tri_reflected;
    s12 = low ? s : s12_reflected;
}

// Asks points() for ln(1 - x) from the C library's scalar logarithm, as the
// exact evaluation forms it: fahe's remainder exp(arg) - 1 - arg - ..., arg
// proportional to ln(1 - x), cancels over most of the range, and would carry
// the vector logarithm's last bits up to 1e-11 of its value.
constexpr unsigned exact_dl1x = 1u << 16;

// The quantities of the points (a point outside the range holds x = 1/2).
[[gnu::always_inline]] inline void points(Block &b, std::size_t n, std::size_t padded,
                                          const double *param, unsigned needs) {
    const bool polylogs = needs & (sp::need_spx | sp::need_sp1x | sp::need_tri);
    for (std::size_t k = 0; k < padded; ++k) {
        const double x = b.x[k];
        b.arg[0][k] = 1.0 - x;
        b.arg[1][k] = (1 - x) / x;
    }
    if (polylogs || (needs & sp::need_dlx)) logs(b.x, b.dlx, padded);
    if (needs & exact_dl1x) {
        for (std::size_t k = 0; k < n; ++k) b.dl1x[k] = std::log(b.arg[0][k]);
    } else if (polylogs || (needs & sp::need_dl1x)) {
        logs(b.arg[0], b.dl1x, padded);
    }
    if (needs & sp::need_dlq) logs(b.arg[1], b.dlq, padded);
    if (polylogs) {
        for (std::size_t k = 0; k < n; ++k) {
            const Dilogs d = dilogs(b.x[k], b.dlx[k], b.dl1x[k]);
            b.spx[k] = d.of_u;
            b.sp1x[k] = d.of_1mu;
            trilog_s12(1.0 - b.x[k], b.dlx[k], b.dl1x[k], d, b.trix[k], b.s12x[k]);
        }
    }
    if (needs & sp::need_fctr_massless)
        for (std::size_t k = 0; k < n; ++k) b.fctr_massless[k] = sp::fctr_massless(b.x[k], param);
    if (needs & sp::need_fctr_sqrt)
        for (std::size_t k = 0; k < n; ++k) b.fctr_sqrt[k] = sp::fctr_sqrt(b.x[k], param);
}

// ffm1's kinematics (first_order_mass.hpp) with its eight logarithms from the
// vector logarithm and its two dilogarithms from them: ln(1 - u1) =
// -(la + ld) and ln(1 - u2) = lz - lb, as the arguments' algebra gives.
// Below threshold (beta = 0, where the formulas are NaN) the point is marked
// for the exact kinematics.
[[gnu::always_inline]] inline void mass_kinematics(Block &b, std::size_t n, std::size_t padded,
                                                   const double *param) {
    const double aem2 = sp::slot(param, 5), alme = sp::slot(param, 6);
    for (std::size_t k = 0; k < padded; ++k) {
        const double x = b.x[k];
        const double z = x * (1 + aem2);
        const double bet2 = 1 - 4 * aem2 / sp::sq(z);
        const double beta = bet2 > 0 ? std::sqrt(bet2) : 0.5;  // 0.5: a harmless stand-in
        b.w[k] = bet2;  // until w itself is formed below
        b.z[k] = z;
        b.beta[k] = beta;
        b.arg[0][k] = (1 - x) * (1 + aem2);
        b.arg[1][k] = z;
        b.arg[2][k] = (1 + beta) / (2 * beta);
        b.arg[3][k] = (2 - z * (1 - beta)) / (2 * beta);
        b.arg[4][k] = (1 + beta) / 2;
        b.arg[5][k] = (2 - z * (1 - beta)) / 2;
        b.arg[6][k] = (1 - beta) * (2 - (1 + beta) * z) / ((1 + beta) * (2 - (1 - beta) * z));
        b.arg[7][k] = (2 - (1 + beta) * z) / (2 - (1 - beta) * z);
    }
    // Apart, so that the loop above holds doubles alone (and runs in lanes).
    for (std::size_t k = 0; k < n; ++k) b.exact_kin[k] = b.inside[k] && !(b.w[k] > 0);
    for (int j = 0; j < 8; ++j) logs(b.arg[j], b.ln[j], padded);
    for (std::size_t k = 0; k < n; ++k) {
        const double lq = b.ln[0][k], lz = b.ln[1][k], la = b.ln[2][k], lb = b.ln[3][k];
        const double lc = b.ln[4][k];
        const double sp1 = dilogs(b.arg[6][k], b.ln[6][k], -(la + b.ln[5][k])).of_u;
        const double sp2 = dilogs(b.arg[7][k], b.ln[7][k], lz - lb).of_u;
        b.lsp[k] = alme * (lq - lz + la + lb) + (lq - 2 * lz + 2 * lc + 4 * lb) * (lc + lz)
                   + 2 * sp1 - 2 * sp2;
        b.w[k] = 1 - sp::sq(b.beta[k]);
    }
}

// What the terms read at the points of a block: ffm1's kinematics (if mass)
// and the points' quantities `needs`, for each instruction set.
using Prepare = void (*)(Block &, std::size_t, std::size_t, const double *, unsigned, bool);

__attribute__((target("avx512f"), flatten)) void prepare_avx512(Block &b, std::size_t n,
                                                                std::size_t padded,
                                                                const double *param,
                                                                unsigned needs, bool mass) {
    if (mass) mass_kinematics(b, n, padded, param);
    points(b, n, padded, param, needs);
}

__attribute__((target("avx2"), flatten)) void prepare_avx2(Block &b, std::size_t n,
                                                           std::size_t padded, const double *param,
                                                           unsigned needs, bool mass) {
    if (mass) mass_kinematics(b, n, padded, param);
    points(b, n, padded, param, needs);
}

__attribute__((flatten)) void prepare_sse2(Block &b, std::size_t n, std::size_t padded,
                                           const double *param, unsigned needs, bool mass) {
    if (mass) mass_kinematics(b, n, padded, param);
    points(b, n, padded, param, needs);
}

Prepare choose_prepare() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return prepare_avx512;
    if (__builtin_cpu_supports("avx2")) return prepare_avx2;
    return prepare_sse2;
}

const Prepare prepare = choose_prepare();

const std::array<TermLoop, kolvex::n_terms> loops = term_loops(choose_lanes());

// The terms at up to `block` points: their rows, or (sums) each row's sum.
void evaluate_block(Block &b, const Term *terms, std::size_t m, const double *param, double aldp,
                    const double *x, std::size_t n, bool sums, double *fg) {
    namespace td = kolvex::terms_detail;
    unsigned needs = 0;
    bool mass = false;
    for (std::size_t i = 0; i < m; ++i) {
        if (terms[i] == Term::ffm1) mass = true;
        else needs |= td::needs(terms[i]);
    }
    const unsigned exact_needs = needs;
    for (std::size_t i = 0; i < m; ++i)
        if (terms[i] == Term::fahe) needs |= exact_dl1x;
    // However few the points (a proposed event, a single node), the vector
    // logarithm over a block padded to its width (the padding outside the
    // range), the rest over the points alone: a point's value is the same in
    // a block of any size.
    const std::size_t padded = (n + 7) / 8 * 8;
    for (std::size_t k = 0; k < padded; ++k) {
        b.inside[k] = k < n && sp::inside_range(x[k], param);
        b.x[k] = b.inside[k] ? x[k] : 0.5;
    }
    prepare(b, n, padded, param, needs, mass);
    for (std::size_t i = 0; i < m; ++i)
        loops[static_cast<std::size_t>(terms[i])](b, i, n, param, aldp);
    (sums ? put_sums : put_rows)(b, terms, m, param, aldp, x, n, exact_needs, mass, fg);
}

// The rows, or their sums, of the n points, block by block.  The exported
// doors check what the block's tables index by: each term a value of Term,
// and no more terms than the block has rows.
void evaluate(const char *name, const Term *terms, std::size_t m, const double *param,
              double aldp, const double *x, std::size_t n, bool sums, double *fg) {
    const auto fail = [name](const std::string &why) {
        throw std::invalid_argument(std::string("kolvex::fast::") + name + ": " + why);
    };
    if (m > ::kolvex::n_terms)
        fail(std::to_string(m) + " terms, more than the " + std::to_string(::kolvex::n_terms) +
             " distinct ones");
    if (n > 0 && ((m > 0 && terms == nullptr) || param == nullptr || x == nullptr ||
                  (m > 0 && fg == nullptr)))
        fail("a null pointer for points to evaluate");
    for (std::size_t i = 0; i < m && n > 0; ++i)
        if (static_cast<std::size_t>(terms[i]) >= ::kolvex::n_terms)
            fail("terms[" + std::to_string(i) + "] = " +
                 std::to_string(static_cast<unsigned>(terms[i])) + " is not a kolvex::Term");
    static thread_local Block b;  // some 200 kB: not on the stack
    const std::size_t per_point = sums ? 2 : 2 * m;
    for (std::size_t start = 0; start < n; start += block) {
        const std::size_t len = std::min(block, n - start);
        evaluate_block(b, terms, m, param, aldp, x + start, len, sums, fg + start * per_point);
    }
}

}  // namespace

namespace kolvex::fast {

void evaluate_terms(const Term *terms, std::size_t m, const double *param, double aldp,
                    const double *x, std::size_t n, double *fg) {
    evaluate("evaluate_terms", terms, m, param, aldp, x, n, false, fg);
}

void evaluate_sums(const Term *terms, std::size_t m, const double *param, double aldp,
                   const double *x, std::size_t n, double *fg) {
    evaluate("evaluate_sums", terms, m, param, aldp, x, n, true, fg);
}

}  // namespace kolvex::fast
