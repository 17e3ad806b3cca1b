// The function table, a thin adapter over the catalogue, and the docstrings
// built from it.
#include "table.h"

namespace kolvexmodule {

namespace {

namespace catalogue = kolvex::catalogue;

// The order of names here must agree with Entry::position, because arg_names and position describe
// the same call independently.
constexpr const char *names_x[] = {"x", nullptr};
constexpr const char *names_x_param[] = {"x", "param", nullptr};
constexpr const char *names_x_aldp_param[] = {"x", "aldp", "param", nullptr};

// The type of the returned pointer picks the Native constructor, which records nargs as 1, 2 or 3
// for later code to choose the union member by.
constexpr Native native(const catalogue::Function &f) {
    switch (f.args) {
    case catalogue::Args::x: return f.native.one;
    case catalogue::Args::x_param: return f.native.two;
    default: return f.native.three;
    }
}

// The catalogue's names are string literals, so their data ends in a NUL.
constexpr Entry entry(std::size_t i) {
    const catalogue::Function &f = catalogue::functions[i];
    return {f.name.data(), f.conversion, native(f), &f};
}

// Every argument of the entry point converted exactly once.
constexpr bool order_fits(const Entry &e) {
    // Row n lists the arguments an entry point of n arguments needs, padded with none.
    constexpr Arg by_nargs[4][3] = {{Arg::none, Arg::none, Arg::none},
                                    {Arg::x, Arg::none, Arg::none},
                                    {Arg::x, Arg::param, Arg::none},
                                    {Arg::x, Arg::aldp, Arg::param}};
    for (Arg wanted : by_nargs[e.native.nargs]) {
        if (wanted == Arg::none) continue;
        int seen = 0;
        for (Arg a : e.order) seen += a == wanted;
        if (seen != 1) return false;
    }
    // The loop above finds missing or repeated arguments but not surplus ones. With nargs 2, the
    // order x, param, aldp passes it, yet converts 3 arguments and is refused here.
    int converted = 0;
    for (Arg a : e.order) converted += a != Arg::none;
    return converted == static_cast<int>(e.native.nargs);
}

}  // namespace

// Each catalogue line becomes one row, looked up by its stringized name; the macro's other
// arguments are dropped.
#define KOLVEX_FUNCTION(name, ...) entry(catalogue::find(#name)),
constexpr Entry table[catalogue::size] = {
#include "kolvex/catalogue.def"
};
#undef KOLVEX_FUNCTION

// This also pins row i to catalogue row i, so one index serves both tables.
static_assert([] {
    for (std::size_t i = 0; i < catalogue::size; ++i)
        if (table[i].function != &catalogue::functions[i] || !order_fits(table[i])) return false;
    return true;
}(), "every row converts each argument of its entry point exactly once");

void *Native::address() const {
    // Only the union member set by the constructor may be read, and nargs tells which one that is.
    switch (nargs) {
    case 1: return reinterpret_cast<void *>(one);
    case 2: return reinterpret_cast<void *>(two);
    default: return reinterpret_cast<void *>(three);
    }
}

const char *const *Entry::arg_names() const {
    switch (nargs()) {
    case 1: return names_x;
    case 2: return names_x_param;
    default: return names_x_aldp_param;
    }
}

std::size_t Entry::position(Arg a) const {
    switch (a) {
    case Arg::x: return 0;
    case Arg::aldp: return 1;
    // param comes last, at 1 of two arguments or 2 of three. The function's argument list is not
    // checked: for a function of x alone, param would give 0, the position of x.
    default: return nargs() - 1;
    }
}

std::string Entry::signature() const {
    std::string s = std::string(name) + " = " + name + "(";
    const char *const *names = arg_names();
    for (std::size_t i = 0; i < nargs(); ++i) {
        if (i) s += ",";
        s += names[i];
    }
    return s + ")";
}

std::string Entry::docstring() const {
    std::string s = "Function signature:\n  " + signature() + "\nRequired arguments:\n";
    const char *const *names = arg_names();
    for (std::size_t i = 0; i < nargs(); ++i) {
        // The last argument is the array, unless it is also the first: a lone x stays a float.
        const bool is_param = i + 1 == nargs() && nargs() > 1;
        s += std::string("  ") + names[i]
             + (is_param ? " : input rank-1 array('d') with bounds (11)\n" : " : input float\n");
    }
    return s + "Return objects:\n  " + name + " : float";
}

std::string module_docstring() {
    std::string s =
        "kolvex - the electron energy spectrum of polarized muon decay, F(x) and G(x),"
        " and its QED radiative corrections, term by term.\nFunctions:\n";
    for (const Entry &e : table) s += "  " + e.signature() + "\n";
    // The last signature ends in a newline, so the period stands on its own line.
    return s + ".";
}

}  // namespace kolvexmodule
