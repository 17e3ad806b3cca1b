// The scalar conversion, with its descent through first items, and the
// conversion of the parameter vector, with its shape check.
#include "kolvexmodule/convert.h"

#include <cstdio>

namespace kolvexmodule {

namespace {

// How many first items the scalar conversion looks into before it gives up;
// a list that contains itself ends here instead of descending for ever.
constexpr int max_descent = 32;

constexpr npy_intp param_size = 11;

// The next object to try after float(obj) has failed, or nullptr if there is
// none.  A pending error is replaced by the one of taking the item, if any.
PyObject *descend(PyObject *obj) {
    if (PyUnicode_Check(obj) || PyBytes_Check(obj)) return nullptr;
    if (PyComplex_Check(obj)) {
        PyErr_Clear();
        return PyObject_GetAttrString(obj, "real");
    }
    if (PySequence_Check(obj)) {
        PyErr_Clear();
        return PySequence_GetItem(obj, 0);
    }
    return nullptr;
}

// The shape check: true for one dimension of 11, or several dimensions of
// which one is 11 and all others 1; otherwise one diagnostic line.
bool shape_fits(PyArrayObject *arr) {
    const int nd = PyArray_NDIM(arr);
    const npy_intp *dims = PyArray_DIMS(arr);
    if (nd == 0) {
        std::fprintf(stderr, "%d-th dimension must be %ld but got 0 (not defined).\n", 0,
                     static_cast<long>(param_size));
        return false;
    }
    if (nd == 1) {
        if (dims[0] == param_size) return true;
        std::fprintf(stderr, "%d-th dimension must be fixed to %ld but got %ld\n", 0,
                     static_cast<long>(param_size), static_cast<long>(dims[0]));
        return false;
    }
    int effrank = 0;
    int long_axis = 0;
    for (int k = 0; k < nd; ++k) {
        if (dims[k] > 1) {
            ++effrank;
            long_axis = k;
        }
    }
    if (effrank > 1) {
        std::fprintf(stderr, "too many axes: %d (effrank=%d), expected rank=%d\n", nd, effrank, 1);
        return false;
    }
    if (effrank == 1 && dims[long_axis] != param_size) {
        std::fprintf(stderr, "%d-th dimension must be fixed to %ld but got %ld (real index=%d)\n", 0,
                     static_cast<long>(param_size), static_cast<long>(dims[long_axis]), long_axis);
        return false;
    }
    // Here one axis is 11 long, or none is longer than 1; a zero-length axis
    // beside the long one leaves no elements.
    if (effrank == 1 && PyArray_SIZE(arr) == param_size) return true;
    std::fprintf(stderr, "confused: size=%ld, arr_size=%ld, rank=%d, effrank=%d, arr.nd=%d, dims=[",
                 static_cast<long>(param_size), static_cast<long>(PyArray_SIZE(arr)), 1, effrank, nd);
    std::fprintf(stderr, " %ld", static_cast<long>(param_size));
    std::fprintf(stderr, " ], arr.dims=[");
    for (int k = 0; k < nd; ++k) std::fprintf(stderr, " %ld", static_cast<long>(dims[k]));
    std::fprintf(stderr, " ]\n");
    return false;
}

// Native-order, aligned, writeable, contiguous doubles: passed as they are.
bool usable_in_place(PyArrayObject *arr) {
    return PyArray_TYPE(arr) == NPY_DOUBLE && PyArray_ISCARRAY(arr);
}

}  // namespace

bool double_from_pyobj(double *v, PyObject *obj, const char *errmess) {
    // The common case first, before the descent takes any reference.
    if (PyFloat_Check(obj)) {
        *v = PyFloat_AS_DOUBLE(obj);
        return true;
    }
    Py_INCREF(obj);
    for (int depth = 0;; ++depth) {
        if (PyFloat_Check(obj)) {
            *v = PyFloat_AS_DOUBLE(obj);
            Py_DECREF(obj);
            return true;
        }
        PyObject *f = PyNumber_Float(obj);
        if (f) {
            *v = PyFloat_AS_DOUBLE(f);
            Py_DECREF(f);
            Py_DECREF(obj);
            return true;
        }
        PyObject *next = depth < max_descent ? descend(obj) : nullptr;
        Py_DECREF(obj);
        if (!next) break;
        obj = next;
    }
    // A foreign float conversion may fail without setting an error.
    PyObject *type = PyErr_Occurred();
    if (!type) {
        PyErr_SetString(error, errmess);
        return false;
    }
    Py_INCREF(type);
    PyErr_Clear();
    PyErr_SetString(type, errmess);
    Py_DECREF(type);
    return false;
}

PyArrayObject *param_from_pyobj(PyObject *obj, const char *errmess) {
    PyArrayObject *arr = nullptr;
    if (!PyArray_Check(obj)) {
        arr = reinterpret_cast<PyArrayObject *>(
            PyArray_FROMANY(obj, NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY | NPY_ARRAY_FORCECAST));
        if (!arr) return nullptr;
        if (shape_fits(arr)) return arr;
        Py_DECREF(arr);
    } else {
        PyArrayObject *given = reinterpret_cast<PyArrayObject *>(obj);
        if (shape_fits(given)) {
            if (usable_in_place(given)) {
                Py_INCREF(given);
                return given;
            }
            arr = reinterpret_cast<PyArrayObject *>(
                PyArray_SimpleNew(PyArray_NDIM(given), PyArray_DIMS(given), NPY_DOUBLE));
            if (!arr) return nullptr;
            if (PyArray_CopyInto(arr, given) == 0) return arr;
            Py_DECREF(arr);
            return nullptr;
        }
    }
    // The shape check leaves no error pending; NumPy's returned above.
    PyErr_SetString(error, errmess);
    return nullptr;
}

const double *param_from_floats(PyObject *obj, double (&row)[11]) {
    if (!(PyList_CheckExact(obj) || PyTuple_CheckExact(obj))
        || PySequence_Fast_GET_SIZE(obj) != param_size)
        return nullptr;
    // Exact floats only: NumPy takes their stored values, as read here.
    PyObject *const *items = PySequence_Fast_ITEMS(obj);
    for (npy_intp k = 0; k < param_size; ++k) {
        if (!PyFloat_CheckExact(items[k])) return nullptr;
        row[k] = PyFloat_AS_DOUBLE(items[k]);
    }
    return row;
}

}  // namespace kolvexmodule
