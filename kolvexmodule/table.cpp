// The function table and the docstrings built from it.
#include "kolvexmodule/table.h"

#include "kolvex/kolvex.h"

namespace kolvexmodule {

namespace {

constexpr Arg x = Arg::x;
constexpr Arg aldp = Arg::aldp;
constexpr Arg param = Arg::param;
constexpr Arg none = Arg::none;

// Keyword lists in calling order, not conversion order; the closing nullptr is the end mark that
// PyArg_ParseTupleAndKeywords needs.
constexpr const char *names_x[] = {"x", nullptr};
constexpr const char *names_x_param[] = {"x", "param", nullptr};
constexpr const char *names_x_aldp_param[] = {"x", "aldp", "param", nullptr};

// Every argument of the entry point converted exactly once.
constexpr bool order_fits(const Entry &e) {
    // Indexed by argument count, so a count above 3 is no constant expression and stops the build
    // at the static_assert below.
    constexpr Arg by_nargs[4][3] = {
        {none, none, none}, {x, none, none}, {x, param, none}, {x, aldp, param}};
    for (Arg wanted : by_nargs[e.native.nargs]) {
        if (wanted == none) continue;
        int seen = 0;
        for (Arg a : e.order) seen += a == wanted;
        if (seen != 1) return false;
    }
    // The total catches what the loop above cannot: {x, aldp} on a one-argument function has x
    // exactly once, but converts 2 arguments where 1 is taken.
    int converted = 0;
    for (Arg a : e.order) converted += a != none;
    return converted == static_cast<int>(e.native.nargs);
}

}  // namespace

// The braces give the order of conversion, which decides whose error is raised when several
// arguments are bad: with both unusable, fff0 complains of x and ffm0 of param. Callers still pass
// x first, since evaluate finds each argument through Entry::position.
constexpr Entry table[41] = {
    {"fff0", {x, param}, fff0_},
    {"ggg0", {x, param}, ggg0_},
    {"ffm0", {param, x}, ffm0_},
    {"ggm0", {param, x}, ggm0_},
    {"ffl1", {param, x}, ffl1_},
    {"ggl1", {param, x}, ggl1_},
    {"fff1", {param, x}, fff1_},
    {"ggg1", {param, x}, ggg1_},
    {"ffm1", {param, x}, ffm1_},
    {"ggm1", {param, x}, ggm1_},
    {"ffl2", {param, x}, ffl2_},
    {"ggl2", {param, x}, ggl2_},
    {"fnl2", {param, x}, fnl2_},
    {"gnl2", {param, x}, gnl2_},
    {"ffl3", {param, x}, ffl3_},
    {"ggl3", {param, x}, ggl3_},
    {"fns0", {param, x}, fns0_},
    {"gns0", {param, x}, gns0_},
    {"ffs0", {param, x}, ffs0_},
    {"ggs0", {param, x}, ggs0_},
    {"fns1", {param, x}, fns1_},
    {"gns1", {param, x}, gns1_},
    {"ffs1", {param, x}, ffs1_},
    {"ggs1", {param, x}, ggs1_},
    {"fffi", {param, x}, fffi_},
    {"gggi", {param, x}, gggi_},
    {"f3ns", {param, x}, f3ns_},
    {"g3ns", {param, x}, g3ns_},
    {"f3ss", {param, x}, f3ss_},
    {"g3ss", {param, x}, g3ss_},
    {"ffsp", {param, aldp, x}, ffsp_},
    {"ggsp", {param, x, aldp}, ggsp_},
    {"ffvp", {param, x}, ffvp_},
    {"ggvp", {param, x}, ggvp_},
    {"fahe", {x, param}, fahe_},
    {"gahe", {x, param}, gahe_},
    {"ddilog", {x}, ddilog_},
    {"trilog", {x}, trilog_},
    {"s12", {x}, s12_},
    {"spence", {x}, spence_},
    {"fspens", {x}, fspens_},
};

static_assert([] {
    for (const Entry &e : table)
        if (!order_fits(e)) return false;
    return true;
}(), "every row converts each argument of its entry point exactly once");

// The argument count selects the pointer to read, by the same rule evaluate uses for the call.
void *Native::address() const {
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

// Index in the caller's argument list. param comes last, so it is 1 for ffm0 and 2 for ffsp. Ask
// only for arguments the function takes: aldp on a two-argument row would give the index of param.
std::size_t Entry::position(Arg a) const {
    switch (a) {
    case Arg::x: return 0;
    case Arg::aldp: return 1;
    default: return nargs() - 1;
    }
}

// For ffsp this gives "ffsp = ffsp(x,aldp,param)".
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
        // The last argument is the vector only if there are several; the single x of ddilog is
        // last too, yet a float.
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
    // Lists the functions in table order, so moving a row changes this text.
    for (const Entry &e : table) s += "  " + e.signature() + "\n";
    return s + ".";
}

}  // namespace kolvexmodule
