// The fast evaluation of the spectrum's terms, precision "fast": the same
// terms as kolvex/terms.hpp, within a stated bound of its values instead of
// bit for bit (docs/accuracy.md).  Declared here, compiled apart (the units
// src/fast.cpp, in the library kolvex_fast); C++17.
//
//   const kolvex::Spectrum s(param, terms, aldp, has_aldp, kolvex::fast::evaluate_terms,
//                            kolvex::fast::evaluate_sums);
//
// What differs from the exact evaluation, per block of points:
// - the logarithms of the points (ln x, ln(1 - x), ln((1 - x) / x), and for
//   ffm1 its eight of mass-dependent arguments) come from the C library's
//   vector logarithm over the block, at the widest instruction set the
//   machine has (AVX-512, AVX2, else SSE2), chosen at run time;
// - each dilogarithm is formed from the two logarithms the point holds, ln u
//   and ln(1 - u) of its argument u, by the series of Li2 in -ln(1 - u) with
//   Bernoulli coefficients, ten terms, on the half of [0, 1] where it
//   converges fastest, and the reflection Li2(u) + Li2(1 - u) = pi^2/6 -
//   ln u ln(1 - u) on the other: no loop with a division per term, no branch;
// - trilog(1 - x) and s12(1 - x) sum the same two series with the same
//   tables as the exact functions, their reflection taking the point's ln x
//   and its fast dilogarithms.
// The formulas of the terms are the exact path's, compiled into the fast
// units with internal linkage (so that the linker cannot merge them with the
// exact path's inline functions), from these quantities.  A value depends on
// its point alone, not on the block or the thread, but may differ in its last
// bits between machines of different instruction sets.
#ifndef KOLVEX_FAST_HPP
#define KOLVEX_FAST_HPP

#include <cstddef>

#include "kolvex/term_names.hpp"

namespace kolvex::fast {

// The library's exported functions, whatever visibility it is built with.
#if defined(__GNUC__)
#define KOLVEX_FAST_API __attribute__((visibility("default")))
#else
#define KOLVEX_FAST_API
#endif

// F and G of each of the m distinct terms at each of the n points x[k]: one
// row of 2 m values per point, fg[k * 2 m + 2 i] and fg[k * 2 m + 2 i + 1]
// for the i-th term, as TermSet::evaluate_many lays them out.  aldp is read
// by ffsp alone.  Throws std::invalid_argument, writing nothing, for a term
// that is no value of Term, more than n_terms terms, or a null pointer where
// n > 0 points are to be read or written.
KOLVEX_FAST_API void evaluate_terms(const Term *terms, std::size_t m, const double *param,
                                    double aldp, const double *x, std::size_t n, double *fg);

// The same terms added in order, from +0.0, at each point (kolvex::sum_terms
// of each row, without the rows): F into fg[2 k], G into fg[2 k + 1].
// Throws as evaluate_terms.  A Spectrum given both sums this way.
KOLVEX_FAST_API void evaluate_sums(const Term *terms, std::size_t m, const double *param,
                                   double aldp, const double *x, std::size_t n, double *fg);

}  // namespace kolvex::fast

#endif
