// The extension module kolvex_spectrum._integrate_core: the bin integrals of
// kolvex/integrate.hpp for Python.
//
//   integrate(terms, param, aldp, edges, fast, workers) -> (F, G)
//   check_edges(edges, low, high, name, low_name) -> None
//
// terms: a sequence of distinct F names of terms; param: 11 numbers; aldp: a
// float (read by ffsp alone); edges: a 1-D float64 array of at least two
// increasing numbers in [x0, 1].  F and G are new float64 arrays, one value
// per bin.  Edges are checked once, by kolvex::edge_error; ValueError names
// the edge at fault with Python's spelling of its value.  The integration
// runs without the interpreter lock, which it takes back every 64 bins (per
// thread) to look for a signal: an interrupt ends the call with its exception.
// Its bins are shared among workers threads (a positive int, or -1 for every
// core the process may use); fast: true for the fast evaluation of the terms
// (kolvex/fast.hpp).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "kolvex/fast.hpp"
#include "kolvex/integrate.hpp"
#include "spectrum_args.h"

namespace {

constexpr npy_intp param_size = 11;

using kolvexmodule::term_set;

PyObject *repr_of(double v) {
    PyObject *f = PyFloat_FromDouble(v);
    if (!f) return nullptr;
    PyObject *r = PyObject_Repr(f);
    Py_DECREF(f);
    return r;
}

// False with ValueError set, naming the edge at fault, if kolvex::edge_error
// refuses n edges of bins in [low, high].  low_name says what low is.
bool edges_ok(const double *e, npy_intp n, double low, double high, const char *name,
              const char *low_name) {
    const kolvex::EdgeError problem =
        kolvex::edge_error(e, static_cast<std::size_t>(n), low, high);
    const auto i = static_cast<Py_ssize_t>(problem.index);
    PyObject *a = nullptr, *b = nullptr;
    switch (problem.kind) {
    case kolvex::EdgeError::none: return true;
    case kolvex::EdgeError::too_few:
        PyErr_Format(PyExc_ValueError, "%s must hold at least two values, not %zd", name,
                     static_cast<Py_ssize_t>(n));
        return false;
    case kolvex::EdgeError::nan:
        PyErr_Format(PyExc_ValueError, "%s holds NaN at index %zd", name, i);
        return false;
    case kolvex::EdgeError::not_increasing:
        a = repr_of(e[i]);
        b = a ? repr_of(e[i + 1]) : nullptr;
        if (b)
            PyErr_Format(PyExc_ValueError,
                         "%s must be strictly increasing: %s[%zd] = %U and %s[%zd] = %U", name,
                         name, i, a, name, i + 1, b);
        break;
    case kolvex::EdgeError::below:
        a = repr_of(e[0]);
        b = a ? repr_of(low) : nullptr;
        if (b) PyErr_Format(PyExc_ValueError, "%s[0] = %U lies below %s%U", name, a, low_name, b);
        break;
    case kolvex::EdgeError::above:
        a = repr_of(e[n - 1]);
        b = a ? repr_of(high) : nullptr;
        if (b) PyErr_Format(PyExc_ValueError, "%s[-1] = %U lies above %U", name, a, b);
        break;
    }
    Py_XDECREF(a);
    Py_XDECREF(b);
    return false;
}

PyObject *check_edges(PyObject *, PyObject *args) {
    PyArrayObject *edges;
    double low, high;
    const char *name, *low_name;
    if (!PyArg_ParseTuple(args, "O!ddss:check_edges", &PyArray_Type, &edges, &low, &high, &name,
                          &low_name))
        return nullptr;
    if (PyArray_TYPE(edges) != NPY_DOUBLE || PyArray_NDIM(edges) != 1 ||
        !PyArray_IS_C_CONTIGUOUS(edges)) {
        PyErr_SetString(PyExc_TypeError, "edges must be a contiguous 1-D float64 array");
        return nullptr;
    }
    if (!edges_ok(static_cast<const double *>(PyArray_DATA(edges)), PyArray_DIM(edges, 0), low,
                  high, name, low_name))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *integrate(PyObject *, PyObject *args) {
    PyObject *names, *param_obj, *edges_obj;
    double aldp;
    int fast;
    long workers;
    if (!PyArg_ParseTuple(args, "OOdOpl:integrate", &names, &param_obj, &aldp, &edges_obj,
                          &fast, &workers))
        return nullptr;
    unsigned threads;
    try {
        threads = kolvex::resolve_workers(workers);
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
        return nullptr;
    }
    kolvex::TermSet set;
    if (!term_set(names, set)) return nullptr;

    PyArrayObject *param = reinterpret_cast<PyArrayObject *>(PyArray_FROMANY(
        param_obj, NPY_DOUBLE, 1, 1, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST | NPY_ARRAY_ENSURECOPY));
    if (!param) return nullptr;
    if (PyArray_DIM(param, 0) != param_size) {
        Py_DECREF(param);
        PyErr_SetString(PyExc_ValueError, "param must hold 11 numbers");
        return nullptr;
    }
    PyArrayObject *edges = reinterpret_cast<PyArrayObject *>(PyArray_FROMANY(
        edges_obj, NPY_DOUBLE, 1, 1, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST | NPY_ARRAY_ENSURECOPY));
    if (!edges) {
        Py_DECREF(param);
        return nullptr;
    }
    const npy_intp n_edges = PyArray_DIM(edges, 0);
    const double *p = static_cast<const double *>(PyArray_DATA(param));
    const double *e = static_cast<const double *>(PyArray_DATA(edges));
    bool ok = true;
    if (!(p[7] >= 0 && p[7] < 1)) {
        PyObject *x0 = repr_of(p[7]);
        if (x0) PyErr_Format(PyExc_ValueError, "x0 = param[7] = %U must lie in [0, 1)", x0);
        Py_XDECREF(x0);
        ok = false;
    }
    ok = ok && edges_ok(e, n_edges, p[7], 1.0, "edges", "x0 = ");
    if (!ok) {
        Py_DECREF(param);
        Py_DECREF(edges);
        return nullptr;
    }
    // The names were checked against the composition rules when the
    // spectrum was made.
    const kolvex::Spectrum spectrum(kolvex::params_from_slots(p), set, aldp, true,
                                    fast ? kolvex::fast::evaluate_terms : nullptr);

    const npy_intp bins = n_edges - 1;
    PyObject *f = PyArray_SimpleNew(1, &bins, NPY_DOUBLE);
    PyObject *g = f ? PyArray_SimpleNew(1, &bins, NPY_DOUBLE) : nullptr;
    PyObject *result = g ? PyTuple_New(2) : nullptr;
    if (!result) {
        Py_XDECREF(f);
        Py_XDECREF(g);
        Py_DECREF(param);
        Py_DECREF(edges);
        return nullptr;
    }
    double *fo = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(f)));
    double *go = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(g)));
    bool failed = false, interrupted = false;
    // param and edges are private copies, so no other thread can change them.
    Py_BEGIN_ALLOW_THREADS
    const auto signalled = [&_save, &interrupted] {
        Py_BLOCK_THREADS
        interrupted = PyErr_CheckSignals() < 0;
        Py_UNBLOCK_THREADS
        return interrupted;
    };
    try {
        kolvex::integrate(spectrum, e, static_cast<std::size_t>(n_edges), fo, go, signalled,
                          threads);
    } catch (...) {
        failed = true;  // std::bad_alloc from the work arrays
    }
    Py_END_ALLOW_THREADS
    Py_DECREF(param);
    Py_DECREF(edges);
    if (failed || interrupted) {
        Py_DECREF(f);
        Py_DECREF(g);
        Py_DECREF(result);
        return interrupted ? nullptr : PyErr_NoMemory();
    }
    PyTuple_SET_ITEM(result, 0, f);  // steals
    PyTuple_SET_ITEM(result, 1, g);
    return result;
}

PyMethodDef methods[] = {
    {"integrate", integrate, METH_VARARGS,
     "integrate(terms, param, aldp, edges, fast, workers) -> (F, G)\n\n"
     "The integrals of the composed F and G of the named terms over each bin\n"
     "of the increasing edges in [x0, 1], as two float64 arrays."},
    {"check_edges", check_edges, METH_VARARGS,
     "check_edges(edges, low, high, name, low_name) -> None\n\n"
     "ValueError, naming the edge at fault, unless edges (a 1-D float64 array)\n"
     "are at least two, strictly increasing, in [low, high]."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "kolvex_spectrum._integrate_core",
    "Bin integrals of kolvex's terms (the compiled core of kolvex_spectrum.integrate).",
    -1, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__integrate_core(void) {
    import_array();
    return PyModule_Create(&module_def);
}
