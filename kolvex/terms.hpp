// The terms of the spectrum: one per F/G pair of the catalogue, and the
// evaluation of a set of them at one point, F and G together.  Header-only;
// C++17.
//
//   const kolvex::TermSet s{kolvex::Term::ffm0, kolvex::Term::ffm1};
//   double fg[2 * 2];
//   s.evaluate(0.5, param, fg);            // fg = {F0, G0, F1, G1}
//   auto [F, G] = s.sum(0.5, param);       // F0 + F1, G0 + G1
//
// Every value is the double that the entry point of the same name returns.
#ifndef KOLVEX_TERMS_HPP
#define KOLVEX_TERMS_HPP

#include <cstddef>
#include <initializer_list>
#include <utility>

#include "kolvex/catalogue.hpp"
#include "kolvex/term_names.hpp"

namespace kolvex {

// Term (the terms named by their F function, in catalogue order) and
// n_terms come from kolvex/term_names.hpp, written from the catalogue.

// The catalogue rows of a term's F and G functions.
constexpr const catalogue::Function &f_function(Term t) {
    return catalogue::functions[2 * static_cast<std::size_t>(t)];
}
constexpr const catalogue::Function &g_function(Term t) {
    return catalogue::functions[2 * static_cast<std::size_t>(t) + 1];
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

// An ordered list of distinct terms.  The sums add the terms in this order.
class TermSet {
public:
    TermSet() = default;
    TermSet(std::initializer_list<Term> terms) {
        for (Term t : terms) add(t);
    }

    // Appends a term; false (and nothing added) if it is already there.
    bool add(Term t) {
        if (contains(t)) return false;
        terms_[size_++] = t;
        return true;
    }
    bool contains(Term t) const {
        for (std::size_t i = 0; i < size_; ++i)
            if (terms_[i] == t) return true;
        return false;
    }
    std::size_t size() const { return size_; }
    Term operator[](std::size_t i) const { return terms_[i]; }
    const Term *begin() const { return terms_; }
    const Term *end() const { return terms_ + size_; }

    // F and G of every term at x: fg[2 i] and fg[2 i + 1] for the i-th term.
    // aldp is read by ffsp alone.
    void evaluate(double x, const double *param, double *fg, double aldp = 0.0) const {
        for (std::size_t i = 0; i < size_; ++i) {
            const Term t = terms_[i];
            if (f_function(t).args == catalogue::Args::x_aldp_param) {
                fg[2 * i] = f_function(t).native.three(&x, &aldp, param);
                fg[2 * i + 1] = g_function(t).native.three(&x, &aldp, param);
            } else {
                fg[2 * i] = f_function(t).native.two(&x, param);
                fg[2 * i + 1] = g_function(t).native.two(&x, param);
            }
        }
    }

    // The composed F and G at x: the terms added in order, from +0.0.
    std::pair<double, double> sum(double x, const double *param, double aldp = 0.0) const {
        double fg[2 * n_terms];
        evaluate(x, param, fg, aldp);
        double f = 0.0, g = 0.0;
        for (std::size_t i = 0; i < size_; ++i) {
            f += fg[2 * i];
            g += fg[2 * i + 1];
        }
        return {f, g};
    }

private:
    Term terms_[n_terms] = {};
    std::size_t size_ = 0;
};

}  // namespace kolvex

#endif
