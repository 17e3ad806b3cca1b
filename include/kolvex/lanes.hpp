// The exact evaluation of many points at once, across the lanes of the
// widest vector instruction set the machine has (AVX-512, AVX2, else SSE2
// on x86-64; one lane elsewhere), chosen once at run time: the
// polylogarithms' series (fspens, ddilog's Chebyshev sum, trilog's two
// Horner series) and, over blocks of points, the terms' formulas
// (evaluate_terms, evaluate_sums).  Each value is the double the scalar code
// gives, bit for bit, on every instruction set: the lanes take only
// additions, subtractions, multiplications, divisions and square roots,
// correctly rounded and never contracted, in the scalar order; a lane whose
// series has stopped keeps its sum while the others go on.  The logarithms
// and exponentials stay the C library's scalar calls (kolvex/terms.hpp
// forms them and hands the series their arguments: spence_parts,
// ddilog_parts, trilog_s12_parts; the blocks form them as the entry points
// do).  Compiled in the library (src/lanes*.cpp, src/exact_blocks.cpp);
// C++17.
//
// KOLVEX_LANES, read once from the environment, names the instruction set to
// use instead (scalar, sse2, avx2 or avx512; one the machine lacks falls to
// the widest below it that it has): the values are the same, only the time
// differs, so it is for benchmarks and the tests that hold every instruction
// set to the same bits.
#ifndef KOLVEX_LANES_HPP
#define KOLVEX_LANES_HPP

#include <cstddef>

#include "kolvex/term_names.hpp"

#if defined(__GNUC__)
#define KOLVEX_LANES_API __attribute__((visibility("default")))
#else
#define KOLVEX_LANES_API
#endif

namespace kolvex::lanes {

// fspens(x[k]) into out[k], k < n.
KOLVEX_LANES_API void fspens(const double *x, double *out, std::size_t n);

// ddilog_detail::chebyshev(y[k]) into out[k], k < n.
KOLVEX_LANES_API void chebyshev(const double *y, double *out, std::size_t n);

// trilog_detail::series_t(u[k]) into t[k] and series_n(u[k]) into s[k], k < n.
KOLVEX_LANES_API void trilog_series(const double *u, double *t, double *s, std::size_t n);

// F and G of each of the m distinct terms at each of the n points x[k], as
// TermSet::evaluate_many lays them out (one row of 2 m values per point) and
// bit for bit its values: the series above, and then each term's formulas
// across the lanes (src/term_blocks.hpp).  Every slot of param finite
// (TermSet::evaluate_many takes the others one point at a time, for where
// two NaNs meet the lanes may return the other one).
KOLVEX_LANES_API void evaluate_terms(const Term *terms, std::size_t m, const double *param,
                                     double aldp, const double *x, std::size_t n, double *fg);

// The same terms added in order, from +0.0, at each point (kolvex::sum_terms
// of each row, without the rows): F into fg[2 k], G into fg[2 k + 1].
KOLVEX_LANES_API void evaluate_sums(const Term *terms, std::size_t m, const double *param,
                                    double aldp, const double *x, std::size_t n, double *fg);

// The instruction set in use: "avx512", "avx2", "sse2" or "scalar".
KOLVEX_LANES_API const char *instruction_set();

}  // namespace kolvex::lanes

#endif
