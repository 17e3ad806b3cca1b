// The host interpreter's and NumPy's C interfaces, included the same way by
// every unit of the module, and the module's error class.
#ifndef KOLVEXMODULE_HOST_H
#define KOLVEXMODULE_HOST_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// NumPy 2.1's interface, the oldest NumPy the package accepts, and none of
// what it deprecates; kolvex_ufuncs (ufuncs.cpp, a module of its own) states
// the same two versions.
#define NPY_NO_DEPRECATED_API NPY_2_1_API_VERSION
#define NPY_TARGET_VERSION NPY_2_1_API_VERSION
// One interface table shared by the module's units; the unit that fills it
// at import defines KOLVEXMODULE_OWNS_ARRAY_API.
#define PY_ARRAY_UNIQUE_SYMBOL kolvexmodule_ARRAY_API
#ifndef KOLVEXMODULE_OWNS_ARRAY_API
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace kolvexmodule {

// "kolvex.error": created at import, kept here, not entered into the module
// (docs/compatibility.md).
extern PyObject *error;

}  // namespace kolvexmodule

#endif
