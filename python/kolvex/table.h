// The function table of the modules: the catalogue's rows (kolvex/catalogue.hpp)
// as the binding uses them, in the order of the module docstring, of the
// function objects and of their `_cpointer`s; and the docstrings built from them.
#ifndef KOLVEXMODULE_TABLE_H
#define KOLVEXMODULE_TABLE_H

#include <cstddef>
#include <string>

#include "kolvex/catalogue.hpp"

namespace kolvexmodule {

// The arguments a function takes.  Their positional order is fixed: x, then
// aldp, then param; a function takes x, x and param, or all three.  `none`
// pads an order listing fewer than three.
using Arg = kolvex::catalogue::Arg;

// The order in which a call converts its arguments; it decides which error a
// call with several bad arguments reports (docs/compatibility.md).
using Order = kolvex::catalogue::Conversion;

using Native1 = kolvex::catalogue::Native1;
using Native2 = kolvex::catalogue::Native2;
using Native3 = kolvex::catalogue::Native3;

// A native entry point; its signature gives the function's argument list.
struct Native {
    constexpr Native(Native1 f) : nargs(1), one(f) {}
    constexpr Native(Native2 f) : nargs(2), two(f) {}
    constexpr Native(Native3 f) : nargs(3), three(f) {}

    std::size_t nargs;
    union {
        Native1 one;
        Native2 two;
        Native3 three;
    };

    void *address() const;
};

struct Entry {
    const char *name;
    Order order;
    Native native;
    const kolvex::catalogue::Function *function;  // the catalogue's row

    // Argument names in positional order, which are also the keyword names;
    // nullptr-terminated as the host's argument parser wants them.
    const char *const *arg_names() const;
    std::size_t nargs() const { return native.nargs; }
    // The position of an argument in the call.
    std::size_t position(Arg a) const;
    // "fff0 = fff0(x,param)"
    std::string signature() const;
    // The function docstring: signature, arguments and return object.
    std::string docstring() const;
};

extern const Entry table[kolvex::catalogue::size];

// The module docstring: a title line, then every function's signature.
std::string module_docstring();

}  // namespace kolvexmodule

#endif
