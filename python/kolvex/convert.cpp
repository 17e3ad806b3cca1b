// The scalar conversion, with its descent through first items, and the
// conversion of the parameter vector, with its shape check.
#include "convert.h"

#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace kolvexmodule {

namespace {

// How many first items the scalar conversion looks into before it gives up;
// a list that contains itself ends here instead of descending for ever.  The
// descent and the diagnostic lines on standard error are kept on purpose
// (docs/compatibility.md).
constexpr int max_descent = 32;

constexpr npy_intp param_size = 11;

// Errors that end a conversion at once, unchanged, as they end float(obj):
// the interrupts and exits (not derived from Exception) and MemoryError.
bool stops_conversion(PyObject *type) {
    return !PyErr_GivenExceptionMatches(type, PyExc_Exception)
           || PyErr_GivenExceptionMatches(type, PyExc_MemoryError);
}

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

// Appends printf-formatted text to a diagnostic line.
void append(std::string &line, const char *format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) line.append(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// Writes a diagnostic line to the process's standard error with the
// interpreter lock released: a standard error that nobody reads (a full pipe)
// then blocks this thread alone, not every thread of the interpreter.  The
// line goes to the descriptor itself, not through stdio, whose lock a blocked
// write would hold and the interpreter's exit would wait on for ever.
void diagnose(const std::string &line) {
    Py_BEGIN_ALLOW_THREADS
    const char *data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    Py_END_ALLOW_THREADS
}

// How many axes are longer than 1, and the last of them.
int effective_rank(PyArrayObject *arr, int *long_axis) {
    const npy_intp *dims = PyArray_DIMS(arr);
    int effrank = 0;
    for (int k = 0; k < PyArray_NDIM(arr); ++k) {
        if (dims[k] > 1) {
            ++effrank;
            *long_axis = k;
        }
    }
    return effrank;
}

// The shape check: true for one dimension of 11, or several dimensions of
// which one is 11 and all others 1; otherwise one diagnostic line.
bool shape_fits(PyArrayObject *arr) {
    const int nd = PyArray_NDIM(arr);
    const npy_intp *dims = PyArray_DIMS(arr);
    std::string line;
    int long_axis = 0;
    const int effrank = effective_rank(arr, &long_axis);
    if (nd == 0) {
        append(line, "%d-th dimension must be %ld but got 0 (not defined).\n", 0,
               static_cast<long>(param_size));
    } else if (nd == 1) {
        if (dims[0] == param_size) return true;
        append(line, "%d-th dimension must be fixed to %ld but got %ld\n", 0,
               static_cast<long>(param_size), static_cast<long>(dims[0]));
    } else if (effrank > 1) {
        append(line, "too many axes: %d (effrank=%d), expected rank=%d\n", nd, effrank, 1);
    } else if (effrank == 1 && dims[long_axis] != param_size) {
        append(line, "%d-th dimension must be fixed to %ld but got %ld (real index=%d)\n", 0,
               static_cast<long>(param_size), static_cast<long>(dims[long_axis]), long_axis);
    } else if (effrank == 1 && PyArray_SIZE(arr) == param_size) {
        return true;
    } else {
        // One axis is 11 long beside a zero-length one, or none is longer
        // than 1.
        append(line, "confused: size=%ld, arr_size=%ld, rank=%d, effrank=%d, arr.nd=%d, dims=[",
               static_cast<long>(param_size), static_cast<long>(PyArray_SIZE(arr)), 1, effrank, nd);
        append(line, " %ld", static_cast<long>(param_size));
        append(line, " ], arr.dims=[");
        for (int k = 0; k < nd; ++k) append(line, " %ld", static_cast<long>(dims[k]));
        append(line, " ]\n");
    }
    diagnose(line);
    return false;
}

// Native-order, aligned, writeable, contiguous doubles: passed as they are.
bool usable_in_place(PyArrayObject *arr) {
    return PyArray_TYPE(arr) == NPY_DOUBLE && PyArray_ISCARRAY(arr);
}

// Step 4 of the scalar conversion: the pending error's type with the
// argument's message.  A type that cannot be built from that one string
// (UnicodeDecodeError, a class taking two arguments) keeps the original
// exception, with the message added as a note where the host has notes.
void replace_message(const char *errmess) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *text = PyUnicode_FromString(errmess);
    PyObject *replaced = text ? PyObject_CallOneArg(type, text) : nullptr;
    if (replaced && PyExceptionInstance_Check(replaced)) {
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(replaced)), replaced);
        Py_DECREF(replaced);
        Py_DECREF(text);
        Py_DECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;
    }
    Py_XDECREF(replaced);
    PyObject *raised = PyErr_Occurred();
    if (raised && stops_conversion(raised)) {  // an interrupt while building it stands
        Py_XDECREF(text);
        Py_DECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;
    }
    PyErr_Clear();
    PyErr_NormalizeException(&type, &value, &traceback);
    if (text && value) {
        if (PyObject *noted = PyObject_CallMethod(value, "add_note", "O", text))
            Py_DECREF(noted);
        else
            PyErr_Clear();  // no notes before Python 3.11, or a foreign __notes__
    }
    Py_XDECREF(text);
    PyErr_Restore(type, value, traceback);
}

}  // namespace

bool double_from_pyobj(double *v, PyObject *obj, const char *errmess) {
    // The common cases first, before the descent takes any reference: a
    // float's stored value, and an int read as float(int) reads it.
    if (PyFloat_Check(obj)) {
        *v = PyFloat_AS_DOUBLE(obj);
        return true;
    }
    if (PyLong_CheckExact(obj)) {
        const double d = PyLong_AsDouble(obj);
        if (!(d == -1.0 && PyErr_Occurred())) {
            *v = d;
            return true;
        }
        PyErr_Clear();  // too large: float(obj) below raises its OverflowError again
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
        PyObject *pending = PyErr_Occurred();
        if (pending && stops_conversion(pending)) {
            Py_DECREF(obj);
            return false;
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
    if (!stops_conversion(type)) replace_message(errmess);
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

bool param_still_fits(PyArrayObject *arr) {
    int long_axis = 0;
    return PyArray_SIZE(arr) == param_size && effective_rank(arr, &long_axis) == 1
           && usable_in_place(arr);
}

const double *param_from_numbers(PyObject *obj, double (&row)[11]) {
    if (!(PyList_CheckExact(obj) || PyTuple_CheckExact(obj))
        || PySequence_Fast_GET_SIZE(obj) != param_size)
        return nullptr;
    // Exact floats and ints only, read as NumPy reads them: a float's stored
    // value, an int correctly rounded as float(int) rounds it.  An int too
    // large for a double is left to NumPy, whose OverflowError it is.
    PyObject *const *items = PySequence_Fast_ITEMS(obj);
    for (npy_intp k = 0; k < param_size; ++k) {
        PyObject *item = items[k];
        if (PyFloat_CheckExact(item)) {
            row[k] = PyFloat_AS_DOUBLE(item);
        } else if (PyLong_CheckExact(item)) {
            row[k] = PyLong_AsDouble(item);
            if (row[k] == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return nullptr;
            }
        } else {
            return nullptr;
        }
    }
    return row;
}

}  // namespace kolvexmodule
