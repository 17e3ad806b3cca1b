// The extension module kolvex_spectrum._evaluate: the compiled part of the
// physics layer, over kolvex/physics.hpp.  The package kolvex_spectrum
// prepares its arguments (float64 C-contiguous arrays, a param of 11, a tuple
// of term names) and gives the errors their context; here the loops run
// without the interpreter lock.
//
//   physical_param(rho, eta, xi, delta, m_e, m_mu, alpha)  -> float64[11]
//   available_workers()                                    -> what workers=-1 means
//   check(terms, has_aldp)                                 -> None
//   sums(x, param, terms, aldp, fast, workers)             -> x.shape + (2,)
//   terms(x, param, terms, aldp, fast, workers)            -> x.shape + (n, 2)
//   density(x, cos_theta, param, terms, aldp, polarization, charge, fast, workers)
//                                                          -> x.shape
//
// fast: true for the fast evaluation (kolvex/fast.hpp), false for the exact
// one; workers: the threads of kolvex::Spectrum's calls over arrays, a
// positive int or -1 for every core the process may use (kolvex/parallel.hpp).
//
// What the C++ layer refuses becomes ValueError with its reason; the module
// asks for the reasons first and so never makes the layer throw.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#define NPY_TARGET_VERSION NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "kolvex/fast.hpp"
#include "kolvex/physics.hpp"
#include "spectrum_args.h"

namespace {

using kolvexmodule::term_set;

constexpr npy_intp param_size = 11;

// False with ValueError set if the terms cannot be added together.
bool composable(const kolvex::TermSet &set, bool has_aldp) {
    const std::string why = kolvex::composition_error(set, has_aldp);
    if (why.empty()) return true;
    PyErr_SetString(PyExc_ValueError, why.c_str());
    return false;
}

// The spectrum of a tuple of names and a float64 array of 11; false with an
// exception set if the terms cannot be composed.
bool spectrum(PyObject *names, PyArrayObject *param, bool has_aldp, kolvex::Params &p,
              kolvex::TermSet &set) {
    if (PyArray_NDIM(param) != 1 || PyArray_DIM(param, 0) != param_size) {
        PyErr_SetString(PyExc_ValueError, "param must hold 11 numbers");
        return false;
    }
    std::memcpy(&p, PyArray_DATA(param), sizeof p);
    if (!term_set(names, set)) return false;
    return composable(set, has_aldp);
}

// A float64 C-contiguous aligned array: a new reference, or nullptr with
// TypeError set.
PyArrayObject *doubles(PyObject *obj, const char *name) {
    if (!PyArray_Check(obj) || PyArray_TYPE(reinterpret_cast<PyArrayObject *>(obj)) != NPY_FLOAT64
        || !PyArray_IS_C_CONTIGUOUS(reinterpret_cast<PyArrayObject *>(obj))
        || !PyArray_ISALIGNED(reinterpret_cast<PyArrayObject *>(obj))) {
        PyErr_Format(PyExc_TypeError, "%s must be a C-contiguous float64 array", name);
        return nullptr;
    }
    Py_INCREF(obj);
    return reinterpret_cast<PyArrayObject *>(obj);
}

// A new float64 array of x's shape followed by the extra dimensions.
PyArrayObject *result(PyArrayObject *x, std::initializer_list<npy_intp> extra) {
    npy_intp dims[NPY_MAXDIMS];
    const int nd = PyArray_NDIM(x);
    if (nd + static_cast<int>(extra.size()) > NPY_MAXDIMS) {
        PyErr_SetString(PyExc_ValueError, "x has too many dimensions");
        return nullptr;
    }
    for (int k = 0; k < nd; ++k) dims[k] = PyArray_DIM(x, k);
    int k = nd;
    for (npy_intp e : extra) dims[k++] = e;
    return reinterpret_cast<PyArrayObject *>(PyArray_SimpleNew(k, dims, NPY_FLOAT64));
}

// The thread count of a workers argument; false with ValueError set if it is
// neither positive nor -1.
bool thread_count(long workers, unsigned &threads) {
    try {
        threads = kolvex::resolve_workers(workers);
        return true;
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
        return false;
    }
}

// The stop() of a call over arrays run without the interpreter lock (saved
// in save): takes the lock back to look for a signal (Ctrl-C), whose
// exception is then set, and tells the call to stop if there is one.
auto signalled(PyThreadState *&save, bool &interrupted) {
    return [&save, &interrupted] {
        PyEval_RestoreThread(save);
        interrupted = PyErr_CheckSignals() < 0;
        save = PyEval_SaveThread();
        return interrupted;
    };
}

// The arguments common to sums and terms: x, param, terms, aldp (None or a
// float).
struct Common {
    PyArrayObject *x = nullptr;
    PyArrayObject *param = nullptr;
    kolvex::Params p;
    kolvex::TermSet set;
    double aldp = 0.0;
    kolvex::TermsEvaluator evaluator = nullptr;

    ~Common() {
        Py_XDECREF(x);
        Py_XDECREF(param);
    }

    bool parse(PyObject *ox, PyObject *oparam, PyObject *names, PyObject *oaldp, int fast) {
        if (fast) evaluator = kolvex::fast::evaluate_terms;
        bool has_aldp = false;
        if (oaldp != Py_None) {
            aldp = PyFloat_AsDouble(oaldp);
            if (aldp == -1.0 && PyErr_Occurred()) return false;
            has_aldp = true;
        }
        x = doubles(ox, "x");
        if (!x) return false;
        param = doubles(oparam, "param");
        if (!param) return false;
        return spectrum(names, param, has_aldp, p, set);
    }
};

PyObject *physical_param(PyObject *, PyObject *args) {
    double rho, eta, xi, delta, m_e, m_mu, alpha;
    if (!PyArg_ParseTuple(args, "ddddddd:physical_param", &rho, &eta, &xi, &delta, &m_e, &m_mu,
                          &alpha))
        return nullptr;
    kolvex::Params p;
    const std::string why = kolvex::make_physical_param(p, rho, eta, xi, delta, m_e, m_mu, alpha);
    if (!why.empty()) {
        PyErr_SetString(PyExc_ValueError, why.c_str());
        return nullptr;
    }
    npy_intp dims[1] = {param_size};
    PyObject *out = PyArray_SimpleNew(1, dims, NPY_FLOAT64);
    if (!out) return nullptr;
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject *>(out)), &p, sizeof p);
    return out;
}

PyObject *available_workers(PyObject *, PyObject *) {
    return PyLong_FromUnsignedLong(kolvex::available_workers());
}

PyObject *muon_error(PyObject *, PyObject *args) {
    double polarization, charge;
    if (!PyArg_ParseTuple(args, "dd:muon_error", &polarization, &charge)) return nullptr;
    const std::string why = kolvex::muon_error(polarization, charge);
    return PyUnicode_FromStringAndSize(why.data(), static_cast<Py_ssize_t>(why.size()));
}

PyObject *check(PyObject *, PyObject *args) {
    PyObject *names;
    int has_aldp;
    if (!PyArg_ParseTuple(args, "Op:check", &names, &has_aldp)) return nullptr;
    kolvex::TermSet set;
    if (!term_set(names, set) || !composable(set, has_aldp != 0)) return nullptr;
    Py_RETURN_NONE;
}

PyObject *sums(PyObject *, PyObject *args) {
    PyObject *ox, *oparam, *names, *oaldp;
    long workers;
    unsigned threads;
    int fast;
    if (!PyArg_ParseTuple(args, "OOOOpl:sums", &ox, &oparam, &names, &oaldp, &fast, &workers)
        || !thread_count(workers, threads))
        return nullptr;
    Common c;
    if (!c.parse(ox, oparam, names, oaldp, fast)) return nullptr;
    PyArrayObject *out = result(c.x, {2});
    if (!out) return nullptr;
    const kolvex::Spectrum s(c.p, c.set, c.aldp, true, c.evaluator);  // checked by parse
    const double *x = static_cast<const double *>(PyArray_DATA(c.x));
    double *o = static_cast<double *>(PyArray_DATA(out));
    const npy_intp n = PyArray_SIZE(c.x);
    bool interrupted = false;
    Py_BEGIN_ALLOW_THREADS
    s.evaluate_many(x, static_cast<std::size_t>(n), o, threads, signalled(_save, interrupted));
    Py_END_ALLOW_THREADS
    if (interrupted) {
        Py_DECREF(out);
        return nullptr;
    }
    return reinterpret_cast<PyObject *>(out);
}

PyObject *terms(PyObject *, PyObject *args) {
    PyObject *ox, *oparam, *names, *oaldp;
    long workers;
    unsigned threads;
    int fast;
    if (!PyArg_ParseTuple(args, "OOOOpl:terms", &ox, &oparam, &names, &oaldp, &fast, &workers)
        || !thread_count(workers, threads))
        return nullptr;
    Common c;
    if (!c.parse(ox, oparam, names, oaldp, fast)) return nullptr;
    const npy_intp m = static_cast<npy_intp>(c.set.size());
    PyArrayObject *out = result(c.x, {m, 2});
    if (!out) return nullptr;
    const kolvex::Spectrum s(c.p, c.set, c.aldp, true, c.evaluator);  // checked by parse
    const double *x = static_cast<const double *>(PyArray_DATA(c.x));
    double *o = static_cast<double *>(PyArray_DATA(out));
    const npy_intp n = PyArray_SIZE(c.x);
    bool interrupted = false;
    Py_BEGIN_ALLOW_THREADS
    s.evaluate_terms_many(x, static_cast<std::size_t>(n), o, threads, signalled(_save, interrupted));
    Py_END_ALLOW_THREADS
    if (interrupted) {
        Py_DECREF(out);
        return nullptr;
    }
    return reinterpret_cast<PyObject *>(out);
}

PyObject *density(PyObject *, PyObject *args) {
    PyObject *ox, *ocos, *oparam, *names, *oaldp;
    double polarization;
    int charge;
    long workers;
    unsigned threads;
    int fast;
    if (!PyArg_ParseTuple(args, "OOOOOdipl:density", &ox, &ocos, &oparam, &names, &oaldp,
                          &polarization, &charge, &fast, &workers)
        || !thread_count(workers, threads))
        return nullptr;
    const std::string why = kolvex::muon_error(polarization, charge);
    if (!why.empty()) {
        PyErr_SetString(PyExc_ValueError, why.c_str());
        return nullptr;
    }
    Common c;
    if (!c.parse(ox, oparam, names, oaldp, fast)) return nullptr;
    PyArrayObject *cos_theta = doubles(ocos, "cos_theta");
    if (!cos_theta) return nullptr;
    if (!PyArray_SAMESHAPE(c.x, cos_theta)) {
        Py_DECREF(cos_theta);
        PyErr_SetString(PyExc_ValueError, "x and cos_theta must have the same shape");
        return nullptr;
    }
    PyArrayObject *out = result(c.x, {});
    if (!out) {
        Py_DECREF(cos_theta);
        return nullptr;
    }
    const kolvex::Spectrum s(c.p, c.set, c.aldp, true, c.evaluator);  // checked by parse
    const double *x = static_cast<const double *>(PyArray_DATA(c.x));
    const double *ct = static_cast<const double *>(PyArray_DATA(cos_theta));
    double *o = static_cast<double *>(PyArray_DATA(out));
    const npy_intp n = PyArray_SIZE(c.x);
    bool interrupted = false;
    Py_BEGIN_ALLOW_THREADS
    s.density_many(x, ct, static_cast<std::size_t>(n), polarization, charge, o, threads, signalled(_save, interrupted));
    Py_END_ALLOW_THREADS
    Py_DECREF(cos_theta);
    if (interrupted) {
        Py_DECREF(out);
        return nullptr;
    }
    return reinterpret_cast<PyObject *>(out);
}

PyMethodDef methods[] = {
    {"physical_param", physical_param, METH_VARARGS,
     "physical_param(rho, eta, xi, delta, m_e, m_mu, alpha): the parameter vector."},
    {"available_workers", available_workers, METH_NOARGS,
     "available_workers(): the cores this process may use, which workers=-1 takes."},
    {"muon_error", muon_error, METH_VARARGS,
     "muon_error(polarization, charge): what the physics layer refuses in them, or ''."},
    {"check", check, METH_VARARGS,
     "check(terms, has_aldp): ValueError if the named terms cannot be added together."},
    {"sums", sums, METH_VARARGS,
     "sums(x, param, terms, aldp, fast, workers): F and G, shape x.shape + (2,)."},
    {"terms", terms, METH_VARARGS,
     "terms(x, param, terms, aldp, fast, workers): F and G of each term, shape x.shape + (n, 2)."},
    {"density", density, METH_VARARGS,
     "density(x, cos_theta, param, terms, aldp, polarization, charge, fast, workers): the "
     "decay density."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "kolvex_spectrum._evaluate",
    "The compiled part of kolvex_spectrum: parameter vectors and composed spectra.", -1,
    methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__evaluate(void) {
    import_array();
    return PyModule_Create(&module_def);
}
