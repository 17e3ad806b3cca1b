// The extension module kolvex_ufuncs: the 41 functions of kolvex as NumPy
// ufuncs, one per row of kolvex's function table and under the same names.
//
//   functions of x and param     (),(n)->()     n must be 11 (see check_param_length)
//   ffsp, ggsp                   (),(),(n)->()  n must be 11
//   the five polylogarithms      ()->()
//
// One loop, float64 throughout; NumPy casts other real inputs to it and
// broadcasts x, aldp and the rows of param.  The loops call the native entry
// points that kolvex calls, so every value is the same double, and they touch
// no Python object, so NumPy runs them without the interpreter lock.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_1_API_VERSION
// The check of param's length runs before the loop, as a core-dimension hook.
#define NPY_TARGET_VERSION NPY_2_1_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "kolvex/catalogue.hpp"
#include "../kolvex/table.h"

namespace {

using kolvexmodule::Entry;
using kolvexmodule::Native1;
using kolvexmodule::Native2;
using kolvexmodule::Native3;
using kolvexmodule::table;

constexpr npy_intp param_size = 11;
constexpr std::size_t n_functions = sizeof table / sizeof table[0];

double load(const char *p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(char *p, double v) { std::memcpy(p, &v, sizeof v); }

// One row of param as the entry points take it: the caller's 11 doubles where
// they lie contiguous and aligned, else a copy gathered once per distinct row
// (a broadcast row, outer stride 0, is gathered only once per loop call).
class Row {
public:
    explicit Row(npy_intp stride) : stride_(stride) {}

    const double *at(const char *p) {
        if (stride_ == static_cast<npy_intp>(sizeof(double))
            && reinterpret_cast<std::uintptr_t>(p) % alignof(double) == 0)
            return reinterpret_cast<const double *>(p);
        if (p != gathered_) {
            for (npy_intp k = 0; k < param_size; ++k) buf_[k] = load(p + k * stride_);
            gathered_ = p;
        }
        return buf_.data();
    }

private:
    npy_intp stride_;
    const char *gathered_ = nullptr;
    std::array<double, param_size> buf_{};
};

// ()->(): args x, out.
void loop_x(char **args, const npy_intp *dims, const npy_intp *steps, void *data) {
    const Native1 f = reinterpret_cast<Native1>(data);
    const char *px = args[0];
    char *po = args[1];
    for (npy_intp i = 0; i < dims[0]; ++i, px += steps[0], po += steps[1]) {
        const double x = load(px);
        store(po, f(&x));
    }
}

// A param row that does not hold 11 values reaches a loop only where the
// caller ignores invalid values (check_param_length): NaN everywhere, param unread.
bool nan_for_a_wrong_row(npy_intp row_length, npy_intp n, char *po, npy_intp step) {
    if (row_length == param_size) return false;
    for (npy_intp i = 0; i < n; ++i, po += step) store(po, std::numeric_limits<double>::quiet_NaN());
    return true;
}

// (),(n)->(): args x, param, out; dims[1] is n, steps[3] the stride along param's row.
void loop_x_param(char **args, const npy_intp *dims, const npy_intp *steps, void *data) {
    const Native2 f = reinterpret_cast<Native2>(data);
    const char *px = args[0];
    const char *pp = args[1];
    char *po = args[2];
    if (nan_for_a_wrong_row(dims[1], dims[0], po, steps[2])) return;
    Row row(steps[3]);
    for (npy_intp i = 0; i < dims[0]; ++i, px += steps[0], pp += steps[1], po += steps[2]) {
        const double x = load(px);
        store(po, f(&x, row.at(pp)));
    }
}

// (),(),(n)->(): args x, aldp, param, out; dims[1] is n, steps[4] the stride
// along param's row.
void loop_x_aldp_param(char **args, const npy_intp *dims, const npy_intp *steps, void *data) {
    const Native3 f = reinterpret_cast<Native3>(data);
    const char *px = args[0];
    const char *pa = args[1];
    const char *pp = args[2];
    char *po = args[3];
    if (nan_for_a_wrong_row(dims[1], dims[0], po, steps[3])) return;
    Row row(steps[4]);
    for (npy_intp i = 0; i < dims[0];
         ++i, px += steps[0], pa += steps[1], pp += steps[2], po += steps[3]) {
        const double x = load(px);
        const double aldp = load(pa);
        store(po, f(&x, &aldp, row.at(pp)));
    }
}

// 1 where NumPy's error state ignores invalid values (np.errstate(invalid=
// "ignore")), 0 where it does not, -1 with an exception set.
int invalid_values_ignored() {
    PyObject *numpy = PyImport_ImportModule("numpy");
    if (!numpy) return -1;
    PyObject *state = PyObject_CallMethod(numpy, "geterr", nullptr);
    Py_DECREF(numpy);
    if (!state) return -1;
    PyObject *invalid = PyDict_Check(state) ? PyDict_GetItemString(state, "invalid") : nullptr;
    const int ignored = invalid && PyUnicode_Check(invalid)
                        && PyUnicode_CompareWithASCIIString(invalid, "ignore") == 0;
    Py_DECREF(state);
    return ignored;
}

// n, the one core dimension, is param's row length.  A row of another length
// is refused, except a row of one value where the caller ignores invalid
// values: there it gives NaN, as an invalid operation does.  That is how
// Dask's dtype inference calls a ufunc: on stand-ins of one element (param's
// row included) under np.errstate(all="ignore"), so the ufuncs take Dask
// arrays with an ndarray param.  A row of any other length is refused
// whatever the error state, so a wrong param never passes as NaN.
int check_param_length(PyUFuncObject *ufunc, npy_intp *core_dim_sizes) {
    if (core_dim_sizes[0] == param_size) return 0;
    const int ignored = core_dim_sizes[0] == 1 ? invalid_values_ignored() : 0;
    if (ignored != 0) return ignored > 0 ? 0 : -1;
    PyErr_Format(PyExc_ValueError,
                 "kolvex_ufuncs.%s: param must hold %zd values along its last axis, not %zd",
                 ufunc->name, static_cast<Py_ssize_t>(param_size),
                 static_cast<Py_ssize_t>(core_dim_sizes[0]));
    return -1;
}

PyUFuncGenericFunction loops_x[] = {loop_x};
PyUFuncGenericFunction loops_x_param[] = {loop_x_param};
PyUFuncGenericFunction loops_x_aldp_param[] = {loop_x_aldp_param};
constexpr char types_all_double[4] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};

// NumPy keeps the pointers it is given, so the data and docstrings of the
// ufuncs live as long as the process.
std::array<void *, n_functions> loop_data;
std::array<std::string, n_functions> docs;

// "5, 6, 7, 8": the slots of param a function reads, counted from 1.
std::string slot_list(const kolvex::catalogue::Function &f) {
    std::string s;
    for (int k = 1; k <= param_size; ++k)
        if (f.reads(k)) s += (s.empty() ? "" : ", ") + std::to_string(k);
    return s;
}

// The docstring opens with the call as NumPy prints a ufunc's, with the real
// argument names, then says what the function computes (its line of the
// catalogue) and how the arguments broadcast, then the numpydoc sections:
// the arguments, the result, the error and an example that runs as a doctest.
std::string docstring(const Entry &e, const kolvex::catalogue::Function &f) {
    const char *const *names = e.arg_names();
    std::string args;
    for (std::size_t k = 0; k < e.nargs(); ++k) args += std::string(names[k]) + ", ";
    const std::string call = std::string(e.name) + "(" + args.substr(0, args.size() - 2) + ")";
    const bool core = e.nargs() > 1;
    std::string s = std::string(e.name) + "(" + args + "/, out=None, *, "
                    + (core ? "" : "where=True, ")
                    + "casting='same_kind', order='K', dtype=None, subok=True"
                    + (core ? "[, signature, axes, axis])" : "[, signature])") + "\n\n"
                    + std::string(f.meaning) + "\n\n";
    switch (e.nargs()) {
    case 1: s += "Evaluated at every point of x."; break;
    case 2:
        s += "Evaluated at every point of x broadcast against the rows of param, which holds"
             " the 11 parameters along its last axis";
        break;
    default:
        s += "Evaluated at every point of x, aldp and the rows of param, which holds the 11"
             " parameters along its last axis, broadcast together";
    }
    if (core) s += "; reads slots " + slot_list(f) + " of param (counted from 1).";
    s += "\nEach value is bit for bit the float kolvex." + call + " returns.\n\n";

    s += "Parameters\n----------\n";
    s += core ? "x : array_like\n    The reduced electron energy x = E / W; the value is 0 outside"
                " x0 < x < 1.\n"
              : "x : array_like\n    The real argument.\n";
    if (e.nargs() == 3)
        s += "aldp : array_like\n    The number the soft-pair bracket reads (a cubic in L + 2"
             " aldp).\n";
    if (core)
        s += "param : array_like, shape (..., 11)\n    Parameter vectors along the last axis, as"
             " kolvex_spectrum.physical_param() builds one.\n";
    s += "out : ndarray of float64, optional\n    The array the values are written into.\n\n";
    s += "Returns\n-------\nndarray of float64 or float64\n    The values at the broadcast"
         " points; a NumPy float64 for scalar inputs" +
         std::string(core ? " with a single parameter vector" : "") + ".\n\n";
    if (core)
        s += "Raises\n------\nValueError\n    If param's last axis does not hold 11 values (where NumPy"
             " ignores invalid values, np.errstate(invalid='ignore'), the values are NaN"
             " instead).\n\n";

    // The example: an array call against the scalar call at x = 0.5.
    const std::string extra = e.nargs() == 3 ? ", 0.1" : "";
    const std::string tail = core ? extra + ", p" : "";
    s += "Examples\n--------\n>>> import numpy as np\n>>> import kolvex, kolvex_ufuncs\n";
    if (core) s += ">>> from kolvex_spectrum import physical_param\n>>> p = physical_param()\n";
    s += ">>> values = kolvex_ufuncs." + std::string(e.name) + "(np.linspace(0.1, 0.9, 5)" + tail
         + ")\n>>> values.shape, values.dtype\n((5,), dtype('float64'))\n"
         ">>> bool(values[2] == kolvex." + std::string(e.name) + "(0.5" + tail + "))\nTrue";
    return s;
}

// obj.replace(key=value), as inspect's Signature and Parameter offer it.
PyObject *replaced(PyObject *obj, const char *key, PyObject *value) {
    PyObject *replace = PyObject_GetAttrString(obj, "replace");
    if (!replace) return nullptr;
    PyObject *no_args = PyTuple_New(0);
    PyObject *kwargs = no_args ? Py_BuildValue("{sO}", key, value) : nullptr;
    PyObject *result = kwargs ? PyObject_Call(replace, no_args, kwargs) : nullptr;
    Py_XDECREF(kwargs);
    Py_XDECREF(no_args);
    Py_DECREF(replace);
    return result;
}

// inspect.signature: NumPy names the inputs x1, x2, ...; give them their names.
int name_inputs(PyObject *u, const Entry &e) {
    PyObject *signature = PyObject_GetAttrString(u, "__signature__");
    if (!signature) {
        // A NumPy that gives ufuncs no signature object: nothing to rename.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    const Py_ssize_t nin = static_cast<Py_ssize_t>(e.nargs());
    PyObject *parameters = PyObject_GetAttrString(signature, "parameters");
    PyObject *list = parameters ? PyMapping_Values(parameters) : nullptr;
    int status = list ? 0 : -1;
    if (list && PyList_GET_SIZE(list) >= nin) {
        const char *const *names = e.arg_names();
        for (Py_ssize_t k = 0; status == 0 && k < nin; ++k) {
            PyObject *name = PyUnicode_FromString(names[k]);
            PyObject *p = name ? replaced(PyList_GET_ITEM(list, k), "name", name) : nullptr;
            Py_XDECREF(name);
            // PyList_SetItem steals p and releases the parameter it replaces.
            status = p ? PyList_SetItem(list, k, p) : -1;
        }
        PyObject *renamed = status == 0 ? replaced(signature, "parameters", list) : nullptr;
        status = renamed ? PyObject_SetAttrString(u, "__signature__", renamed) : -1;
        Py_XDECREF(renamed);
    }
    Py_XDECREF(list);
    Py_XDECREF(parameters);
    Py_DECREF(signature);
    return status;
}

// NumPy's __doc__ is a signature line it generates (inputs x1, x2, ...) and
// then the docstring; where a ufunc has an instance dictionary (NumPy 2.2 and
// later), the docstring alone, which starts with the real call, becomes __doc__.
int set_doc(PyObject *u, const std::string &doc) {
    PyObject *text = PyUnicode_FromStringAndSize(doc.data(), static_cast<Py_ssize_t>(doc.size()));
    if (!text) return -1;
    const int status = PyObject_SetAttrString(u, "__doc__", text);
    Py_DECREF(text);
    if (status < 0 && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        return 0;
    }
    return status;
}

PyObject *ufunc_new(std::size_t i) {
    const Entry &e = table[i];
    const std::size_t row = kolvex::catalogue::find(e.name);
    if (row == kolvex::catalogue::size) {
        PyErr_Format(PyExc_SystemError, "kolvex_ufuncs: %s is not in the catalogue", e.name);
        return nullptr;
    }
    loop_data[i] = e.native.address();
    docs[i] = docstring(e, kolvex::catalogue::functions[row]);
    PyUFuncGenericFunction *loops = e.nargs() == 1   ? loops_x
                                    : e.nargs() == 2 ? loops_x_param
                                                     : loops_x_aldp_param;
    const int nin = static_cast<int>(e.nargs());
    PyObject *u;
    if (nin == 1) {
        u = PyUFunc_FromFuncAndData(loops, &loop_data[i], types_all_double, 1, nin, 1,
                                    PyUFunc_None, e.name, docs[i].c_str(), 0);
    } else {
        u = PyUFunc_FromFuncAndDataAndSignature(
            loops, &loop_data[i], types_all_double, 1, nin, 1, PyUFunc_None, e.name,
            docs[i].c_str(), 0, nin == 2 ? "(),(n)->()" : "(),(),(n)->()");
        if (u) reinterpret_cast<PyUFuncObject *>(u)->process_core_dims_func = check_param_length;
    }
    if (u && (set_doc(u, docs[i]) < 0 || name_inputs(u, e) < 0)) Py_CLEAR(u);
    return u;
}

// __version__: the version of the kolvex distribution, from its metadata.
int add_version(PyObject *module) {
    PyObject *metadata = PyImport_ImportModule("importlib.metadata");
    if (!metadata) return -1;
    PyObject *version = PyObject_CallMethod(metadata, "version", "s", "kolvex");
    Py_DECREF(metadata);
    if (!version) return -1;
    const int status = PyModule_AddObject(module, "__version__", version);
    if (status < 0) Py_DECREF(version);
    return status;
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "kolvex_ufuncs",
    "kolvex_ufuncs - the functions of kolvex as NumPy ufuncs, under the same names.\n\n"
    "Functions of x and param are generalized ufuncs of signature (),(n)->() (ffsp and ggsp\n"
    "(),(),(n)->()), where param's last axis holds the 11 parameters; the polylogarithms\n"
    "ddilog, trilog, s12, spence and fspens are ufuncs of x.  Arguments broadcast, out= is\n"
    "accepted, other real dtypes are cast to float64, the loops run without the interpreter\n"
    "lock, and every value is bit for bit the one the function of kolvex returns.",
    -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_kolvex_ufuncs(void) {
    import_array();
    import_umath();
    PyObject *module = PyModule_Create(&module_def);
    if (!module) return nullptr;
    if (add_version(module) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    for (std::size_t i = 0; i < n_functions; ++i) {
        PyObject *u = ufunc_new(i);
        if (!u || PyModule_AddObject(module, table[i].name, u) < 0) {
            Py_XDECREF(u);
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}
