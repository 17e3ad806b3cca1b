// The terms of the spectrum: one per F/G pair of the catalogue, and the
// fused evaluation of a set of them at one point, F and G together.
// Header-only; C++17.
//
//   const kolvex::TermSet s{kolvex::Term::ffm0, kolvex::Term::ffm1};
//   double fg[2 * 2];
//   s.evaluate(0.5, param, fg);            // fg = {F0, G0, F1, G1}
//   auto [F, G] = s.sum(0.5, param);       // F0 + F1, G0 + G1
//
// Every value is the double that the entry point of the same name returns,
// bit for bit.  The set computes what its terms share once per point: ln x,
// ln(1 - x), ln((1 - x) / x), spence(x), spence(1 - x), trilog(1 - x),
// s12(1 - x) and the threshold factors, each formed as the formulas form it,
// and then the two functions of each term from one shared bracket.  The
// formulas are those the library's entry points are built from
// (kolvex/spectrum/*.hpp), compiled here into the caller; many points at
// once (evaluate_many, sum_many) are evaluated in the library instead,
// across vector lanes (kolvex/lanes.hpp), to the same bits.
//
// Same bits therefore need the caller's code compiled as the library is: with
// floating-point contraction off (-ffp-contract=off for GCC and Clang, which
// the CMake target kolvex::kolvex and kolvex.pc's Cflags carry), and never
// with -ffast-math, -Ofast or the like.  Built by another compiler than the
// library, every number is still the same; only the sign of a NaN may differ
// (Clang moves the negation of -(a * b) into the product, which no number
// notices).
#ifndef KOLVEX_TERMS_HPP
#define KOLVEX_TERMS_HPP

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "kolvex/catalogue.hpp"
#include "kolvex/lanes.hpp"
#include "kolvex/spectrum/common.hpp"
#include "kolvex/term_dispatch.hpp"

namespace kolvex {

// Term (the terms named by their F function, in catalogue order) and
// n_terms come from kolvex/term_names.hpp; what a term reads, the sign of its
// G at a NaN x (the catalogue's term row) and its F and G (terms_detail::needs and pair,
// from the struct spectrum::<f>_term of its unit) from
// kolvex/term_dispatch.hpp.  Both are written from the catalogue.

// The catalogue rows of a term's F and G functions.
constexpr const catalogue::Function &f_function(Term t) {
    return catalogue::functions[2 * static_cast<std::size_t>(t)];
}
constexpr const catalogue::Function &g_function(Term t) {
    return catalogue::functions[2 * static_cast<std::size_t>(t) + 1];
}
// What the catalogue's term row says of it.
constexpr const catalogue::TermFacts &term_facts(Term t) {
    return catalogue::terms[static_cast<std::size_t>(t)];
}

// A term by its F name; false if there is none.
constexpr bool find_term(std::string_view f_name, Term &t) {
    for (std::size_t i = 0; i < n_terms; ++i)
        if (catalogue::functions[2 * i].name == f_name) {
            t = static_cast<Term>(i);
            return true;
        }
    return false;
}

static_assert(f_function(Term::fahe).name == "fahe" && g_function(Term::fahe).name == "gahe");
static_assert([] {
    for (std::size_t i = 0; i < catalogue::size; ++i)
        if (catalogue::functions[i].is_spectrum() != (i < 2 * n_terms)) return false;
    return true;
}(), "one term per F/G pair of the catalogue, whose rows come first");
static_assert(f_function(Term::ffsp).args == catalogue::Args::x_aldp_param);

namespace terms_detail {

// The G functions whose value at a NaN x is that NaN negated (spectrum::nan_x).
constexpr bool g_negates_nan(Term t) { return term_facts(t).g_nan == catalogue::Nan::negated; }

// F and G of the term T at each of n points, into fg[2 k], fg[2 k + 1]: the
// range guard, a NaN x, then the quantities T reads, known at compile time,
// so that one term costs what its two entry points share, no more.
template <Term T>
void pairs_at(const double *x, std::size_t n, const double *param, double aldp, double *fg) {
    constexpr unsigned reads = needs(T);
    constexpr bool negated = g_negates_nan(T);
    for (std::size_t k = 0; k < n; ++k, fg += 2) {
        if (!spectrum::inside_range(x[k], param)) {
            if (spectrum::outside_range(x[k], param)) {
                fg[0] = fg[1] = 0.0;
                continue;
            }
            if (std::isnan(x[k])) {
                fg[0] = spectrum::nan_x(x[k], false);
                fg[1] = spectrum::nan_x(x[k], negated);
                continue;
            }
        }
        pair_inline(T, spectrum::point(x[k], param, reads), param, aldp, fg);
    }
}

// Fewer points (a single node, a proposed event) are evaluated one by one:
// the lanes would be mostly padding.
constexpr std::size_t lanes_from = 8;

inline bool finite_slots(const double *param) {
    for (int i = 0; i < 11; ++i)
        if (!std::isfinite(param[i])) return false;
    return true;
}

using PairsAt = void (*)(const double *, std::size_t, const double *, double, double *);

template <std::size_t... I>
constexpr std::array<PairsAt, sizeof...(I)> pairs_at_table(std::index_sequence<I...>) {
    return {&pairs_at<static_cast<Term>(I)>...};
}

inline constexpr std::array<PairsAt, n_terms> single = pairs_at_table(std::make_index_sequence<n_terms>{});

template <std::size_t... I>
constexpr std::array<Term, sizeof...(I)> all_terms(std::index_sequence<I...>) {
    return {static_cast<Term>(I)...};
}
// Every term, by number.
inline constexpr std::array<Term, n_terms> all = all_terms(std::make_index_sequence<n_terms>{});

}  // namespace terms_detail

// F and G of a row of m terms (fg[2 i], fg[2 i + 1]) added in order, from
// +0.0: the one sum over terms of every layer, so that a composed value is
// the same bits whichever path formed it.
inline std::pair<double, double> sum_terms(const double *fg, std::size_t m) {
    double f = 0.0, g = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        f += fg[2 * i];
        g += fg[2 * i + 1];
    }
    return {f, g};
}

// An ordered list of distinct terms.  The sums add the terms in this order.
class TermSet {
public:
    TermSet() = default;
    TermSet(std::initializer_list<Term> terms) {
        for (Term t : terms) add(t);
    }

    // Appends a term; false (and nothing added) if it is already there.
    // Throws std::invalid_argument for a value that names no term.
    bool add(Term t) {
        if (static_cast<std::size_t>(t) >= n_terms)
            throw std::invalid_argument("the value " + std::to_string(static_cast<unsigned>(t)) +
                                        " names no term");
        if (contains(t)) {
            if (!duplicated_) duplicated_ = &terms_detail::all[static_cast<std::size_t>(t)];
            return false;
        }
        terms_[size_++] = t;
        needs_ |= terms_detail::needs(t);
        return true;
    }
    bool contains(Term t) const {
        for (std::size_t i = 0; i < size_; ++i)
            if (terms_[i] == t) return true;
        return false;
    }
    std::size_t size() const { return size_; }
    // The first term added a second time (and then left out), or nullptr.
    const Term *duplicated() const { return duplicated_; }
    Term operator[](std::size_t i) const { return terms_[i]; }
    const Term *begin() const { return terms_; }
    const Term *end() const { return terms_ + size_; }

    // F and G of every term at x: fg[2 i] and fg[2 i + 1] for the i-th term.
    // aldp is read by ffsp alone.
    void evaluate(double x, const double *param, double *fg, double aldp = 0.0) const {
        if (size_ == 1) {
            terms_detail::single[static_cast<std::size_t>(terms_[0])](&x, 1, param, aldp, fg);
            return;
        }
        if (!spectrum::inside_range(x, param)) {
            if (spectrum::outside_range(x, param)) {
                for (std::size_t i = 0; i < 2 * size_; ++i) fg[i] = 0.0;
                return;
            }
            if (std::isnan(x)) {
                for (std::size_t i = 0; i < size_; ++i) {
                    fg[2 * i] = spectrum::nan_x(x, false);
                    fg[2 * i + 1] =
                        spectrum::nan_x(x, terms_detail::g_negates_nan(terms_[i]));
                }
                return;
            }
        }
        const spectrum::Point p = spectrum::point(x, param, needs_);
        for (std::size_t i = 0; i < size_; ++i)
            terms_detail::pair(terms_[i], p, param, aldp, fg + 2 * i);
    }

    // evaluate at each of the n points x[k], into fg[k * 2 size() ...]: one
    // row of 2 size() values per point.
    // Many points at a finite parameter vector are evaluated together, across
    // vector lanes (kolvex/lanes.hpp, compiled in the library): the same bits.
    void evaluate_many(const double *x, std::size_t n, const double *param, double *fg,
                       double aldp = 0.0) const {
        if (n >= terms_detail::lanes_from && terms_detail::finite_slots(param)) {
            lanes::evaluate_terms(terms_, size_, param, aldp, x, n, fg);
            return;
        }
        if (size_ == 1) {
            terms_detail::single[static_cast<std::size_t>(terms_[0])](x, n, param, aldp, fg);
            return;
        }
        const std::size_t row = 2 * size_;
        for (std::size_t k = 0; k < n; ++k) evaluate(x[k], param, fg + k * row, aldp);
    }

    // sum at each of the n points x[k], into fg[2 k], fg[2 k + 1]; many
    // points as evaluate_many takes them, each row summed where it is formed.
    void sum_many(const double *x, std::size_t n, const double *param, double *fg,
                  double aldp = 0.0) const {
        if (n >= terms_detail::lanes_from && terms_detail::finite_slots(param)) {
            lanes::evaluate_sums(terms_, size_, param, aldp, x, n, fg);
            return;
        }
        for (std::size_t k = 0; k < n; ++k)
            std::tie(fg[2 * k], fg[2 * k + 1]) = sum(x[k], param, aldp);
    }

    // The composed F and G at x: the terms added in order, from +0.0.
    std::pair<double, double> sum(double x, const double *param, double aldp = 0.0) const {
        double fg[2 * n_terms];
        evaluate(x, param, fg, aldp);
        return sum_terms(fg, size_);
    }

private:
    Term terms_[n_terms] = {};
    std::size_t size_ = 0;
    unsigned needs_ = 0;  // the union of the terms' needs
    const Term *duplicated_ = nullptr;
};

// An evaluation of terms over points other than TermSet's: F and G of each of
// the m terms at each of the n points x[k], rows of 2 m values per point (the
// layout of TermSet::evaluate_many).  kolvex::fast::evaluate_terms
// (kolvex/fast.hpp) is one; a null pointer stands for TermSet's, bit for bit
// the entry points' values.
using TermsEvaluator = void (*)(const Term *terms, std::size_t m, const double *param, double aldp,
                                const double *x, std::size_t n, double *fg);

// Its sums: F and G of the m terms added in order, from +0.0, at each point
// (sum_terms of each row), fg[2 k] and fg[2 k + 1]; kolvex::fast::
// evaluate_sums is the fast evaluation's.
using SumsEvaluator = TermsEvaluator;

}  // namespace kolvex

#endif
