// The extension module kolvex: initialisation.  Obtains NumPy's interface,
// enters `__version__` and `__doc__`, creates the error class and one function
// object per row of the function table, then their `_cpointer`s.
#define KOLVEXMODULE_OWNS_ARRAY_API
#include "host.h"

#include <string>

#include "function.h"
#include "table.h"

namespace kolvexmodule {

PyObject *error = nullptr;

namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "kolvex", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// NumPy's native interface table, from the array core that NumPy 2 provides.
// On failure prints the underlying error and leaves the ImportError pending.
bool import_numpy() {
    void **api = nullptr;
    if (PyObject *core = PyImport_ImportModule("numpy._core._multiarray_umath")) {
        PyObject *capsule = PyObject_GetAttrString(core, "_ARRAY_API");
        Py_DECREF(core);
        if (capsule) {
            if (PyCapsule_CheckExact(capsule))
                api = static_cast<void **>(PyCapsule_GetPointer(capsule, nullptr));
            Py_DECREF(capsule);
        }
    }
    if (api) {
        PyArray_API = api;
        const unsigned int found = PyArray_GetNDArrayCVersion();
        if (found != NPY_ABI_VERSION) {
            PyErr_Format(PyExc_RuntimeError,
                         "module compiled against version %x of C-API but this version of numpy is %x",
                         static_cast<int>(NPY_ABI_VERSION), static_cast<int>(found));
            PyArray_API = nullptr;
            api = nullptr;
        }
    }
    if (!api) {
        if (PyErr_Occurred()) PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
        return false;
    }
    PyArray_RUNTIME_VERSION = static_cast<int>(PyArray_GetNDArrayCFeatureVersion());
    return true;
}

bool add_string(PyObject *module, const char *name, const std::string &text) {
    PyObject *s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!s) return false;
    const int rc = PyModule_AddObject(module, name, s);
    if (rc < 0) Py_DECREF(s);
    return rc == 0;
}

// __version__ is "$Revision: $" and the error class stays out of the
// namespace, both kept on purpose (docs/compatibility.md).
bool fill(PyObject *module) {
    if (!add_string(module, "__version__", "$Revision: $")) return false;
    if (!add_string(module, "__doc__", module_docstring())) return false;
    if (!(error = PyErr_NewException("kolvex.error", nullptr, nullptr))) return false;
    if (!function_type_ready()) return false;
    for (const Entry &e : table) {
        PyObject *fn = function_new(e);
        if (!fn) return false;
        if (PyModule_AddObject(module, e.name, fn) < 0) {
            Py_DECREF(fn);
            return false;
        }
    }
    for (const Entry &e : table) {
        PyObject *fn = PyObject_GetAttrString(module, e.name);
        if (!fn) return false;
        PyObject *cpointer = PyCapsule_New(e.native.address(), nullptr, nullptr);
        const int rc = cpointer ? PyObject_SetAttrString(fn, "_cpointer", cpointer) : -1;
        Py_XDECREF(cpointer);
        Py_DECREF(fn);
        if (rc < 0) return false;
    }
    return true;
}

}  // namespace

}  // namespace kolvexmodule

PyMODINIT_FUNC PyInit_kolvex(void) {
    using namespace kolvexmodule;
    PyObject *module = PyModule_Create(&module_def);
    if (!module) return nullptr;
    if (!import_numpy()) {
        Py_DECREF(module);
        return nullptr;
    }
    if (!fill(module)) {
        Py_CLEAR(error);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
