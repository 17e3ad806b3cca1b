// Conversion of Python arguments to what the native entry points take.
#ifndef KOLVEXMODULE_CONVERT_H
#define KOLVEXMODULE_CONVERT_H

#include "kolvexmodule/host.h"

namespace kolvexmodule {

// A scalar argument to a double.  On failure raises the type of the pending
// error (kolvex.error if none) with `errmess` as its message, returns false.
bool double_from_pyobj(double *v, PyObject *obj, const char *errmess);

// The parameter vector: a new reference to an array whose data are the 11
// doubles in order, the caller's own array where it is suitable.  Returns
// nullptr on failure with NumPy's error pending, or with `errmess` raised as
// kolvex.error after a diagnostic line on the process's standard error.
PyArrayObject *param_from_pyobj(PyObject *obj, const char *errmess);

}  // namespace kolvexmodule

#endif
