// What the compiled parts of kolvex_spectrum share: the term set named by a
// tuple of F names.  The package passes the names as a tuple of str.
#ifndef KOLVEXMODULE_SPECTRUM_ARGS_H
#define KOLVEXMODULE_SPECTRUM_ARGS_H

#include <Python.h>

#include <string>
#include <string_view>

#include "kolvex/terms.hpp"

namespace kolvexmodule {

// The terms named in a tuple of str, in order.  False with ValueError or
// TypeError set if one is not a term's F name or is named twice.
inline bool term_set(PyObject *names, kolvex::TermSet &set) {
    if (!PyTuple_Check(names)) {
        PyErr_SetString(PyExc_TypeError, "terms must be a tuple of names");
        return false;
    }
    const Py_ssize_t n = PyTuple_GET_SIZE(names);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = PyTuple_GET_ITEM(names, i);  // borrowed from the tuple
        if (!PyUnicode_Check(item)) {
            PyErr_Format(PyExc_TypeError, "a term is named by a str, not %.100s",
                         Py_TYPE(item)->tp_name);
            return false;
        }
        Py_ssize_t size = 0;
        const char *s = PyUnicode_AsUTF8AndSize(item, &size);
        if (!s) return false;
        const std::string_view name(s, static_cast<std::size_t>(size));
        kolvex::Term t;
        if (!kolvex::find_term(name, t)) {
            // A G name: say which F name stands for its term.
            const std::size_t k = kolvex::catalogue::find(name);
            if (k < kolvex::catalogue::size && kolvex::catalogue::functions[k].is_spectrum()) {
                PyErr_Format(PyExc_ValueError,
                             "unknown term %R: a term is named by its F function, here %s",
                             item, std::string(kolvex::catalogue::functions[k].twin).c_str());
            } else {
                std::string known;
                for (std::size_t j = 0; j < kolvex::n_terms; ++j)
                    known += (j ? ", " : "")
                             + std::string(kolvex::f_function(static_cast<kolvex::Term>(j)).name);
                PyErr_Format(PyExc_ValueError,
                             "unknown term %R: the terms are the F functions %s", item,
                             known.c_str());
            }
            return false;
        }
        if (!set.add(t)) {
            PyErr_Format(PyExc_ValueError, "term %R is named twice", item);
            return false;
        }
    }
    return true;
}

}  // namespace kolvexmodule

#endif
