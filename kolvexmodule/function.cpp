// The function objects: argument parsing, conversion in the row's order, the
// native call, and the `__doc__` built on first access.  Positional calls come
// by the vectorcall protocol and skip the argument parser; a suitable float64
// array is used in place and a list or tuple of 11 floats read directly,
// without any temporary object.
#include "kolvexmodule/function.h"

#include <cstddef>
#include <cstdio>

#include "kolvexmodule/convert.h"

namespace kolvexmodule {

namespace {

// Long enough for "kolvex.<name>" messages of the longest names.
constexpr std::size_t message_size = 96;

struct Function {
    PyObject_HEAD
    const Entry *entry;
    vectorcallfunc vectorcall;
    PyObject *dict;  // the attribute dictionary: `_cpointer`, the cached `__doc__`
    char format[24];  // "OO:kolvex.fff0", so that the host's errors name the function
    char x_message[message_size];
    char aldp_message[message_size];
    char param_message[message_size];
};

Function *as_function(PyObject *self) { return reinterpret_cast<Function *>(self); }

// Converts the arguments, given in positional order, in the row's conversion
// order, calls the entry point and returns its result as a float.
PyObject *evaluate(Function *fn, PyObject *const *given) {
    const Entry &e = *fn->entry;
    double x = 0.0;
    double aldp = 0.0;
    double row[11];
    const double *p = nullptr;
    PyArrayObject *param = nullptr;  // only when the full conversion made or kept one
    for (Arg a : e.order) {
        bool converted = true;
        switch (a) {
        case Arg::x:
            converted = double_from_pyobj(&x, given[e.position(a)], fn->x_message);
            break;
        case Arg::aldp:
            converted = double_from_pyobj(&aldp, given[e.position(a)], fn->aldp_message);
            break;
        case Arg::param:
            p = param_from_floats(given[e.position(a)], row);
            if (p) break;
            param = param_from_pyobj(given[e.position(a)], fn->param_message);
            converted = param != nullptr;
            if (param) p = static_cast<const double *>(PyArray_DATA(param));
            break;
        case Arg::none:
            break;
        }
        if (!converted) {
            Py_XDECREF(param);
            return nullptr;
        }
    }

    double r = 0.0;
    switch (e.nargs()) {
    case 1: r = e.native.one(&x); break;
    case 2: r = e.native.two(&x, p); break;
    default: r = e.native.three(&x, &aldp, p); break;
    }
    PyObject *result = PyErr_Occurred() ? nullptr : PyFloat_FromDouble(r);
    Py_XDECREF(param);
    return result;
}

// Every call with keywords or a wrong number of arguments: the host's parser,
// whose TypeErrors name the function.
PyObject *function_call(PyObject *self, PyObject *args, PyObject *kwds) {
    Function *fn = as_function(self);
    PyObject *given[3] = {nullptr, nullptr, nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwds, fn->format,
                                     const_cast<char **>(fn->entry->arg_names()),
                                     &given[0], &given[1], &given[2]))
        return nullptr;
    return evaluate(fn, given);
}

// The common call, all arguments positional and as many as the function
// takes, goes straight to the conversions; every other call to function_call.
PyObject *function_vectorcall(PyObject *self, PyObject *const *args, std::size_t nargsf,
                              PyObject *kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (!kwnames && nargs == static_cast<Py_ssize_t>(as_function(self)->entry->nargs()))
        return evaluate(as_function(self), args);
    PyObject *tuple = PyTuple_New(nargs);
    if (!tuple) return nullptr;
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(tuple, i, args[i]);
    }
    PyObject *kwds = nullptr;
    if (kwnames) {
        kwds = PyDict_New();
        for (Py_ssize_t j = 0; kwds && j < PyTuple_GET_SIZE(kwnames); ++j) {
            if (PyDict_SetItem(kwds, PyTuple_GET_ITEM(kwnames, j), args[nargs + j]) < 0)
                Py_CLEAR(kwds);
        }
        if (!kwds) {
            Py_DECREF(tuple);
            return nullptr;
        }
    }
    PyObject *result = function_call(self, tuple, kwds);
    Py_DECREF(tuple);
    Py_XDECREF(kwds);
    return result;
}

// The stored `__doc__`, made and entered into the attribute dictionary on
// first access; an existing entry (set by the caller, say) is left alone.
bool ensure_doc(Function *fn) {
    if (!fn->dict && !(fn->dict = PyDict_New())) return false;
    PyObject *key = PyUnicode_InternFromString("__doc__");
    if (!key) return false;
    int present = PyDict_Contains(fn->dict, key);
    if (present == 0) {
        const std::string doc =
            std::string(fn->entry->name) + " - " + fn->entry->docstring() + "\n";
        PyObject *text = PyUnicode_FromStringAndSize(doc.data(), static_cast<Py_ssize_t>(doc.size()));
        present = text ? PyDict_SetItem(fn->dict, key, text) : -1;
        Py_XDECREF(text);
    }
    Py_DECREF(key);
    return present >= 0;
}

PyObject *function_getattro(PyObject *self, PyObject *name) {
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__doc__") == 0
        && !ensure_doc(as_function(self)))
        return nullptr;
    return PyObject_GenericGetAttr(self, name);
}

PyObject *function_repr(PyObject *self) {
    return PyUnicode_FromFormat("<kolvex function %s>", as_function(self)->entry->name);
}

int function_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(as_function(self)->dict);
    return 0;
}

int function_clear(PyObject *self) {
    Py_CLEAR(as_function(self)->dict);
    return 0;
}

void function_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    function_clear(self);
    PyObject_GC_Del(self);
}

PyGetSetDef function_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject function_type = [] {
    PyTypeObject t{};
    Py_SET_REFCNT(&t, 1);
    t.tp_name = "kolvex.function";
    t.tp_basicsize = sizeof(Function);
    t.tp_dealloc = function_dealloc;
    t.tp_repr = function_repr;
    t.tp_call = function_call;
    t.tp_getattro = function_getattro;
    t.tp_setattro = PyObject_GenericSetAttr;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL;
    t.tp_vectorcall_offset = offsetof(Function, vectorcall);
    t.tp_doc = "A function of kolvex: call it with its arguments, positional or by keyword.";
    t.tp_traverse = function_traverse;
    t.tp_clear = function_clear;
    t.tp_getset = function_getset;
    t.tp_dictoffset = offsetof(Function, dict);
    return t;
}();

}  // namespace

bool function_type_ready() { return PyType_Ready(&function_type) == 0; }

PyObject *function_new(const Entry &entry) {
    Function *fn = PyObject_GC_New(Function, &function_type);
    if (!fn) return nullptr;
    fn->entry = &entry;
    fn->vectorcall = function_vectorcall;
    fn->dict = nullptr;
    std::snprintf(fn->format, sizeof fn->format, "%.*s:kolvex.%s",
                  static_cast<int>(entry.nargs()), "OOO", entry.name);
    std::snprintf(fn->x_message, message_size,
                  "kolvex.%s() 1st argument (x) can't be converted to double", entry.name);
    std::snprintf(fn->aldp_message, message_size,
                  "kolvex.%s() 2nd argument (aldp) can't be converted to double", entry.name);
    std::snprintf(fn->param_message, message_size,
                  "failed in converting %s argument `param' of kolvex.%s to C/Fortran array",
                  entry.nargs() == 3 ? "3rd" : "2nd", entry.name);
    PyObject_GC_Track(reinterpret_cast<PyObject *>(fn));
    return reinterpret_cast<PyObject *>(fn);
}

}  // namespace kolvexmodule
