// The extension module kolvex_spectrum._sample_core: the event generator of
// kolvex/sample.hpp for Python, drawing its random bits from a NumPy bit
// generator, so that a seeded numpy.random.Generator gives the same events.
//
//   envelope(terms, param, aldp) -> capsule      the cells and their bounds
//   cells(envelope) -> (edges, bound_f, bound_g)  the same, as arrays
//   sample(envelope, n, polarization, charge, bitgen) -> (x, cos_theta, weight)
//
// `bitgen` is the "BitGenerator" capsule of a NumPy bit generator, whose lock
// the caller holds; sample() runs without the interpreter lock.  Checks of the
// arguments' meaning (n >= 0, |P| <= 1, ...) are the Python layer's; here
// they are enforced again by the C++ classes, as ValueError.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#define NPY_TARGET_VERSION NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/random/bitgen.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "kolvex/sample.hpp"
#include "spectrum_args.h"

namespace {

constexpr const char *envelope_name = "kolvex_spectrum._sample_core.Envelope";
constexpr std::size_t chunk = std::size_t(1) << 18;  // events between interrupt checks

// A NumPy bit generator as a C++ uniform random bit generator.
struct BitGenerator {
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()() { return bitgen->next_uint64(bitgen->state); }
    bitgen_t *bitgen;
};

// Sets the Python error for a C++ exception caught by the caller.
void set_error(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::domain_error &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
}

void envelope_free(PyObject *capsule) {
    delete static_cast<kolvex::Envelope *>(PyCapsule_GetPointer(capsule, envelope_name));
}

kolvex::Envelope *envelope_of(PyObject *capsule) {
    return static_cast<kolvex::Envelope *>(PyCapsule_GetPointer(capsule, envelope_name));
}

using kolvexmodule::term_set;

PyObject *envelope(PyObject *, PyObject *args) {
    PyObject *names, *param_obj;
    double aldp;
    if (!PyArg_ParseTuple(args, "OOd:envelope", &names, &param_obj, &aldp)) return nullptr;
    kolvex::TermSet set;
    if (!term_set(names, set)) return nullptr;
    PyArrayObject *param = reinterpret_cast<PyArrayObject *>(PyArray_FROMANY(
        param_obj, NPY_DOUBLE, 1, 1, NPY_ARRAY_IN_ARRAY));
    if (!param) return nullptr;
    if (PyArray_SIZE(param) != 11) {
        Py_DECREF(param);
        PyErr_SetString(PyExc_ValueError, "param must hold 11 numbers");
        return nullptr;
    }
    double p[11];
    const double *data = static_cast<const double *>(PyArray_DATA(param));
    for (int k = 0; k < 11; ++k) p[k] = data[k];
    Py_DECREF(param);

    kolvex::Envelope *env = nullptr;
    std::exception_ptr failure;
    Py_BEGIN_ALLOW_THREADS
    try {
        // The names were checked against the composition rules when the
        // spectrum was made.
        env = new kolvex::Envelope(kolvex::Spectrum(kolvex::params_from_slots(p), set, aldp));
    } catch (...) {
        failure = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (failure) {
        set_error(failure);
        return nullptr;
    }
    PyObject *capsule = PyCapsule_New(env, envelope_name, envelope_free);
    if (!capsule) delete env;
    return capsule;
}

PyObject *new_vector(npy_intp n) { return PyArray_SimpleNew(1, &n, NPY_DOUBLE); }

PyObject *cells(PyObject *, PyObject *capsule) {
    const kolvex::Envelope *env = envelope_of(capsule);
    if (!env) return nullptr;
    const npy_intp n = static_cast<npy_intp>(env->cells());
    PyObject *edges = new_vector(n + 1), *bf = new_vector(n), *bg = new_vector(n);
    PyObject *result = nullptr;
    if (edges && bf && bg) {
        double *e = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(edges)));
        double *f = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(bf)));
        double *g = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(bg)));
        for (npy_intp i = 0; i <= n; ++i) e[i] = env->edges()[static_cast<std::size_t>(i)];
        for (npy_intp i = 0; i < n; ++i) {
            f[i] = env->bound_f(static_cast<std::size_t>(i));
            g[i] = env->bound_g(static_cast<std::size_t>(i));
        }
        result = PyTuple_Pack(3, edges, bf, bg);
    }
    Py_XDECREF(edges);
    Py_XDECREF(bf);
    Py_XDECREF(bg);
    return result;
}

PyObject *sample(PyObject *, PyObject *args) {
    PyObject *capsule, *bits;
    Py_ssize_t n;
    double polarization;
    int charge;
    if (!PyArg_ParseTuple(args, "OndiO:sample", &capsule, &n, &polarization, &charge, &bits))
        return nullptr;
    kolvex::Envelope *env = envelope_of(capsule);
    if (!env) return nullptr;
    bitgen_t *bitgen = static_cast<bitgen_t *>(PyCapsule_GetPointer(bits, "BitGenerator"));
    if (!bitgen) return nullptr;
    if (n < 0) {
        PyErr_SetString(PyExc_ValueError, "n must be >= 0");
        return nullptr;
    }
    PyObject *x = new_vector(n), *c = new_vector(n), *w = new_vector(n);
    PyObject *result = nullptr;
    if (x && c && w) {
        double *px = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(x)));
        double *pc = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(c)));
        double *pw = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(w)));
        // The envelope is shared by every call on this spectrum: the sampler
        // takes its own copy, and a raised bound is copied back, both under
        // the interpreter lock.
        kolvex::Sampler *sampler = nullptr;
        std::exception_ptr failure;
        try {
            sampler = new kolvex::Sampler(*env, polarization, charge);
        } catch (...) {
            failure = std::current_exception();
        }
        // In chunks, to answer an interrupt between them.  A raised bound
        // starts the whole batch again, as within a chunk.
        bool interrupted = false;
        if (sampler) {
            BitGenerator g{bitgen};
            std::size_t done = 0, raised = 0;
            while (!failure && !interrupted && done < static_cast<std::size_t>(n)) {
                const std::size_t m = std::min(chunk, static_cast<std::size_t>(n) - done);
                Py_BEGIN_ALLOW_THREADS
                try {
                    sampler->sample(m, g, px + done, pc + done, pw + done);
                } catch (...) {
                    failure = std::current_exception();
                }
                Py_END_ALLOW_THREADS
                if (sampler->violations() != raised) {
                    raised = sampler->violations();
                    done = 0;
                } else {
                    done += m;
                }
                interrupted = PyErr_CheckSignals() < 0;
            }
            if (!failure && sampler->violations() > 0) *env = sampler->envelope();
            delete sampler;
        }
        if (failure) {
            set_error(failure);
        } else if (!interrupted) {
            result = PyTuple_Pack(3, x, c, w);
        }
    }
    Py_XDECREF(x);
    Py_XDECREF(c);
    Py_XDECREF(w);
    return result;
}

PyMethodDef methods[] = {
    {"envelope", envelope, METH_VARARGS,
     "envelope(terms, param, aldp) -> the cells of (x0, 1) with bounds of |F| and |G|"},
    {"cells", cells, METH_O, "cells(envelope) -> (edges, bound_f, bound_g)"},
    {"sample", sample, METH_VARARGS,
     "sample(envelope, n, polarization, charge, bitgen) -> (x, cos_theta, weight)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "kolvex_spectrum._sample_core",
    "Event generation for kolvex_spectrum: the compiled core of Spectrum.sample.", -1, methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__sample_core() {
    import_array();
    return PyModule_Create(&module_def);
}
