// The rules of the physics layer, in one place and one wording: the
// parameter vector, the muon's polarization and charge, the number of
// threads, the edges of bins and the lower end x0, and which terms may be
// added together, named one by one or by a preset of the catalogue
// (kolvex/physics.hpp applies them to every Spectrum).
// Header-only; C++17.
//
// Each rule gives a Fault: a structured code and the message, whose values
// are printed as Python's repr prints them (repr(double): the shortest
// digits that read back as the same double), so that C++ and the Python
// package, which carries these messages, say the same words for the same
// fault.  A refused value throws RuleError, a std::invalid_argument that
// keeps the code.
//
//   const kolvex::Fault f = kolvex::rules::muon(1.5, -1);
//   // f.code == kolvex::Code::polarization,
//   // f.message == "polarization must be a real number in [-1, 1], got 1.5"
#ifndef KOLVEX_RULES_HPP
#define KOLVEX_RULES_HPP

#include <charconv>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kolvex/terms.hpp"

namespace kolvex {

// What a rule refused; none when nothing.
enum class Code {
    none,
    param_size,        // the parameter vector does not hold 11 numbers
    unknown_term,      // a name that is no term's F name
    g_name,            // a G name where its term's F name is wanted
    duplicate_term,    // a term named twice
    no_terms,          // a set of no terms
    unknown_preset,    // a name that is no preset
    born_pair,         // fff0 with ffm0
    first_order_pair,  // two of ffl1, fff1, ffm1
    needs_aldp,        // ffsp without aldp
    preset_needs_aldp, // a preset holding ffsp without aldp
    aldp_not_finite,   // aldp NaN or infinite
    polarization,      // P NaN or outside [-1, 1]
    charge,            // a charge other than -1 and +1
    workers,           // neither a positive number of threads nor -1
    edges_too_few,     // fewer than two edges
    edges_nan,         // an edge is NaN
    edges_order,       // the edges are not strictly increasing
    edges_below,       // the first edge lies below the range
    edges_above,       // the last edge lies above the range
    x0_range,          // x0 = param[7] outside [0, 1) for bin integrals
};

struct Fault {
    Code code = Code::none;
    std::string message;
    explicit operator bool() const { return code != Code::none; }
};

class RuleError : public std::invalid_argument {
public:
    explicit RuleError(Fault fault) : std::invalid_argument(fault.message), code_(fault.code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// Throws RuleError for a fault; nothing for none.
inline void require(const Fault &fault) {
    if (fault) throw RuleError(fault);
}

// v as Python's repr(float) prints it: the shortest digits that read back as
// v, in positional notation for decimal exponents from -4 to 15 (with ".0"
// on an integer), else as d.ddde+XX; "nan", "inf", "-inf".
inline std::string repr(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    const std::string_view s(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = s.find('e');
    std::string sign, digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] == '-') sign = "-";
        else if (s[i] != '.') digits += s[i];
    }
    const int exponent = std::stoi(std::string(s.substr(e + 1)));
    const int point = exponent + 1;  // digits before the decimal point
    const int n = static_cast<int>(digits.size());
    if (point > 16 || point < -3) {
        std::string out = sign + digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        const int a = exponent < 0 ? -exponent : exponent;
        out += exponent < 0 ? "e-" : "e+";
        if (a < 10) out += "0";
        return out + std::to_string(a);
    }
    if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    if (point >= n) return sign + digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
    return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
}

// A name as Python's repr(str) prints it: in single quotes (double ones if
// it holds a single quote and no double one), backslashes, the quote and the
// control characters escaped.
inline std::string repr(std::string_view name) {
    const bool dq = name.find('\'') != std::string_view::npos &&
                    name.find('"') == std::string_view::npos;
    const char quote = dq ? '"' : '\'';
    std::string out(1, quote);
    static const char hex[] = "0123456789abcdef";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == quote || ch == '\\') out += {'\\', ch};
        else if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else if (ch == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        else out += ch;
    }
    return out + quote;
}

namespace rules {

// The parameter vector: an array of the given shape.
inline Fault param(const std::vector<std::size_t> &shape) {
    if (shape.size() == 1 && shape[0] == 11) return {};
    std::string dims;
    for (std::size_t i = 0; i < shape.size(); ++i) dims += (i ? ", " : "") + std::to_string(shape[i]);
    if (shape.size() == 1) dims += ",";
    return {Code::param_size,
            "param must hold 11 numbers (rho, eta, xi, delta, aem2, L, coupling, x0 and three "
            "zeros), got an array of shape (" + dims + ")"};
}

inline Fault aldp(double aldp) {
    if (std::isfinite(aldp)) return {};
    return {Code::aldp_not_finite, "aldp must be finite, got " + repr(aldp)};
}

// A muon's polarization P (in [-1, 1]) and charge (-1 or +1); the charge as
// a double is what Python gives (printed as an integer where it is one).
inline Fault muon(double polarization, double charge) {
    if (!(polarization >= -1 && polarization <= 1))
        return {Code::polarization,
                "polarization must be a real number in [-1, 1], got " + repr(polarization)};
    if (charge != -1 && charge != 1) {
        const std::string got = std::isfinite(charge) && charge == std::trunc(charge) &&
                                        std::fabs(charge) < 1e15
                                    ? std::to_string(static_cast<long long>(charge))
                                    : repr(charge);
        return {Code::charge, "charge must be -1 (mu-) or +1 (mu+), got " + got};
    }
    return {};
}

// The number of threads: positive, or -1 for every core the process may use.
inline Fault workers(long long workers) {
    if (workers == -1 || workers >= 1) return {};
    return {Code::workers, "workers must be a positive number of threads or -1 (every core), got " +
                               std::to_string(workers)};
}

// The lower end of x for bin integrals.
inline Fault x0(double x0) {
    if (x0 >= 0 && x0 < 1) return {};
    return {Code::x0_range, "x0 = param[7] = " + repr(x0) + " must lie in [0, 1)"};
}

// n edges of bins in [low, high], named `name`; low_name says what low is
// ("x0 = " for the x edges of bin integrals, "" where low is a number).
inline Fault edges(const double *e, std::size_t n, double low, double high,
                   std::string_view name = "edges", std::string_view low_name = "") {
    const std::string at(name);
    if (n < 2)
        return {Code::edges_too_few, at + " must hold at least two values, not " + std::to_string(n)};
    for (std::size_t i = 0; i < n; ++i)
        if (std::isnan(e[i]))
            return {Code::edges_nan, at + " holds NaN at index " + std::to_string(i)};
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!(e[i + 1] > e[i]))
            return {Code::edges_order, at + " must be strictly increasing: " + at + "[" +
                                           std::to_string(i) + "] = " + repr(e[i]) + " and " + at +
                                           "[" + std::to_string(i + 1) + "] = " + repr(e[i + 1])};
    if (e[0] < low)
        return {Code::edges_below, at + "[0] = " + repr(e[0]) + " lies below " +
                                       std::string(low_name) + repr(low)};
    if (e[n - 1] > high)
        return {Code::edges_above, at + "[-1] = " + repr(e[n - 1]) + " lies above " + repr(high)};
    return {};
}

// The x edges of bin integrals: x0 in [0, 1), then the edges in [x0, 1].
inline Fault x_edges(const double *e, std::size_t n, double x0) {
    if (Fault f = rules::x0(x0)) return f;
    return edges(e, n, x0, 1.0, "edges", "x0 = ");
}

// The term whose F function is `name`, into t.
inline Fault term(std::string_view name, Term &t) {
    if (find_term(name, t)) return {};
    const std::size_t k = catalogue::find(name);
    if (k < catalogue::size && catalogue::functions[k].is_spectrum())
        return {Code::g_name, "unknown term " + repr(name) +
                                  ": a term is named by its F function, here " +
                                  std::string(catalogue::functions[k].twin)};
    std::string known;
    for (std::size_t j = 0; j < n_terms; ++j)
        known += (j ? ", " : "") + std::string(f_function(static_cast<Term>(j)).name);
    return {Code::unknown_term, "unknown term " + repr(name) + ": the terms are the F functions " + known};
}

// The term named `name` added to the set: unknown, or named twice.
inline Fault add(TermSet &set, std::string_view name) {
    Term t;
    if (Fault f = term(name, t)) return f;
    if (!set.add(t)) return {Code::duplicate_term, "term " + repr(name) + " is named twice"};
    return {};
}

// The preset of that name, or nullptr.
inline const catalogue::Preset *find_preset(std::string_view name) {
    for (const catalogue::Preset &p : catalogue::presets)
        if (p.name == name) return &p;
    return nullptr;
}

inline std::string preset_names() {
    std::string names;
    for (const catalogue::Preset &p : catalogue::presets)
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    return names;
}

// The terms of the preset named `name`, into set.
inline Fault preset(std::string_view name, TermSet &set) {
    const catalogue::Preset *p = find_preset(name);
    if (!p) return {Code::unknown_preset, "unknown preset " + repr(name) + "; the presets are " +
                                              preset_names()};
    for (std::string_view rest = p->terms; !rest.empty();) {
        const std::size_t space = rest.find(' ');
        require(add(set, rest.substr(0, space)));  // the catalogue's own rows
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    return {};
}

// One name that is a preset's or a term's, into set.  A G name keeps its
// hint to the F name; any other unknown name may have meant either.
inline Fault preset_or_term(std::string_view name, TermSet &set) {
    if (find_preset(name)) return preset(name, set);
    Fault f = add(set, name);
    if (f.code == Code::unknown_term) {
        f.message = "unknown preset or term " +
                    f.message.substr(std::string_view("unknown term ").size());
        f.code = Code::unknown_preset;
    }
    if (f) f.message += "; the presets are " + preset_names();
    return f;
}

// Why the terms of a set cannot be added together.  A set must name a term,
// once each, and no two terms of one group of the catalogue's term rows
// (they hold the same physics twice):
//   born         fff0, ffm0: the Born spectrum without and with the mass terms;
//   first_order  ffl1, fff1, ffm1: fff1 is ffl1 plus the terms without L,
//                ffm1 the same correction with the electron mass kept;
// and ffsp reads aldp, which must be given (preset: the name of the preset
// the set is, if it is one).
inline Fault composition(const TermSet &terms, bool has_aldp, std::string_view preset = {}) {
    if (terms.duplicated())
        return {Code::duplicate_term,
                "term " + repr(f_function(*terms.duplicated()).name) + " is named twice"};
    if (terms.size() == 0) return {Code::no_terms, "terms must name at least one term"};
    // Pairs in catalogue order, so that the first pair found does not depend
    // on the order the set names them in.
    for (std::size_t i = 0; i < n_terms; ++i)
        for (std::size_t j = i + 1; j < n_terms; ++j) {
            const Term a = static_cast<Term>(i), b = static_cast<Term>(j);
            const catalogue::Group group = term_facts(a).group;
            if (group == catalogue::Group::none || group != term_facts(b).group ||
                !terms.contains(a) || !terms.contains(b))
                continue;
            const std::string pair = std::string(f_function(a).name) + " and " +
                                     std::string(f_function(b).name);
            if (group == catalogue::Group::born)
                return {Code::born_pair, pair + " are two forms of the same Born spectrum (ffm0 "
                                                "keeps the electron-mass terms); choose one"};
            return {Code::first_order_pair,
                    pair + " overlap: ffl1 is the leading logarithm of the first-order correction, "
                           "fff1 the whole of it, ffm1 the whole of it with the electron mass kept; "
                           "choose one"};
        }
    if (terms.contains(Term::ffsp) && !has_aldp) {
        const std::string why = "ffsp needs aldp, the logarithm of its soft-pair bracket; pass aldp";
        if (preset.empty()) return {Code::needs_aldp, why};
        return {Code::preset_needs_aldp, "the preset " + repr(preset) + " holds ffsp, and " + why};
    }
    return {};
}

}  // namespace rules

}  // namespace kolvex

#endif
