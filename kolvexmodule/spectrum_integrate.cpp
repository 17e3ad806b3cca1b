// The extension module kolvex_spectrum._integrate_core: the bin integrals of
// kolvex/integrate.hpp for Python.
//
//   integrate(terms, param, aldp, edges) -> (F, G)
//
// terms: a sequence of distinct F names of terms; param: 11 numbers; aldp: a
// float (read by ffsp alone); edges: a 1-D sequence of at least two increasing
// numbers in [x0, 1].  F and G are new float64 arrays, one value per bin.  The
// checks of the edges that name the problem to the user are the Python
// layer's; this module refuses what it cannot integrate with ValueError.  The
// integration runs without the interpreter lock, which it takes back every 64
// bins to look for a signal: an interrupt ends the call with its exception.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <cmath>
#include <string_view>

#include "kolvex/integrate.hpp"
#include "kolvexmodule/spectrum_args.h"

namespace {

constexpr npy_intp param_size = 11;

using kolvexmodule::term_set;

PyObject *integrate(PyObject *, PyObject *args) {
    PyObject *names, *param_obj, *edges_obj;
    double aldp;
    if (!PyArg_ParseTuple(args, "OOdO:integrate", &names, &param_obj, &aldp, &edges_obj))
        return nullptr;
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
    const char *problem = nullptr;
    if (n_edges < 2) problem = "edges must hold at least two values";
    else if (!(p[7] >= 0 && p[7] < 1)) problem = "x0 = param[7] must lie in [0, 1)";
    for (npy_intp i = 0; !problem && i < n_edges; ++i) {
        if (!(e[i] >= p[7] && e[i] <= 1)) problem = "edges must lie in [x0, 1]";
        else if (i > 0 && !(e[i] > e[i - 1])) problem = "edges must be strictly increasing";
    }
    if (problem) {
        Py_DECREF(param);
        Py_DECREF(edges);
        PyErr_SetString(PyExc_ValueError, problem);
        return nullptr;
    }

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
        kolvex::integrate(set, p, aldp, e, static_cast<std::size_t>(n_edges), fo, go, signalled);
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
     "integrate(terms, param, aldp, edges) -> (F, G)\n\n"
     "The integrals of the composed F and G of the named terms over each bin\n"
     "of the increasing edges in [x0, 1], as two float64 arrays."},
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
