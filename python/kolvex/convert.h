// Conversion of Python arguments to what the native entry points take.
#ifndef KOLVEXMODULE_CONVERT_H
#define KOLVEXMODULE_CONVERT_H

#include "host.h"

namespace kolvexmodule {

// A scalar argument to a double.  On failure raises the type of the pending
// error (kolvex.error if none) with `errmess` as its message, returns false;
// an interrupt, an exit or MemoryError propagates unchanged, and so does an
// error whose type cannot be built from the message alone.
bool double_from_pyobj(double *v, PyObject *obj, const char *errmess);

// The parameter vector: a new reference to an array whose data are the 11
// doubles in order, the caller's own array where it is suitable.  Returns
// nullptr on failure with NumPy's error pending, or with `errmess` raised as
// kolvex.error after a diagnostic line on the process's standard error.
PyArrayObject *param_from_pyobj(PyObject *obj, const char *errmess);

// Whether an array that param_from_pyobj returned still holds its 11 doubles
// where it did: user code run by a later conversion may have resized it.
bool param_still_fits(PyArrayObject *arr);

// A list or tuple of exactly 11 floats and ints, read into `row` without a
// temporary array: the doubles NumPy's conversion would make.  nullptr, with
// no error pending, sends every other object to param_from_pyobj.
const double *param_from_numbers(PyObject *obj, double (&row)[11]);

}  // namespace kolvexmodule

#endif
