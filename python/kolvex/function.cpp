// The function objects: argument parsing, conversion in the row's order, the
// native call, and the `__doc__` built on first access.  Calls come by the
// vectorcall protocol: positional calls and keyword calls whose names match
// go straight to the conversions, every other call to the host's argument
// parser, which words the TypeErrors.  A suitable float64 array is used in
// place and a list or tuple of 11 floats and ints read directly, without any
// temporary object.  A function object pickles by reference, as the module's
// attribute of its name.
#include "function.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "convert.h"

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
    PyObject *keywords[3];  // the argument names, interned: what kwnames usually hold
};

// Every argument name, interned once at import and kept.
constexpr const char *keyword_texts[3] = {"x", "aldp", "param"};
PyObject *interned[3] = {nullptr, nullptr, nullptr};

Function *as_function(PyObject *self) { return reinterpret_cast<Function *>(self); }

// Converts the arguments, given in positional order, in the row's conversion
// order (which differs between functions on purpose: docs/compatibility.md),
// calls the entry point and returns its result as a float.
PyObject *convert_and_call(Function *fn, PyObject *const *given) {
    const Entry &e = *fn->entry;
    double x = 0.0;
    double aldp = 0.0;
    double row[11];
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
            if (param_from_numbers(given[e.position(a)], row)) break;
            param = param_from_pyobj(given[e.position(a)], fn->param_message);
            converted = param != nullptr;
            break;
        case Arg::none:
            break;
        }
        if (!converted) {
            Py_XDECREF(param);
            return nullptr;
        }
    }
    // The data pointer only now: the conversion of a later argument may have
    // run user code that resized or reshaped the array, which is then
    // converted again, as it is now.
    if (param && !param_still_fits(param)) {
        PyArrayObject *again = param_from_pyobj(reinterpret_cast<PyObject *>(param), fn->param_message);
        Py_DECREF(param);
        if (!(param = again)) return nullptr;
    }
    const double *p = param ? static_cast<const double *>(PyArray_DATA(param)) : row;

    double r = 0.0;
    switch (e.nargs()) {
    case 1: r = e.native.one(&x); break;
    case 2: r = e.native.two(&x, p); break;
    default: r = e.native.three(&x, &aldp, p); break;
    }
    Py_XDECREF(param);
    // The native call touches no Python object, but a conversion may have
    // returned a value with an error set (an extension type's nb_float can):
    // that error is the call's.
    return PyErr_Occurred() ? nullptr : PyFloat_FromDouble(r);
}

// The call owns a reference to every argument until it returns: user code
// run by a conversion may drop all others (delete them from the caller's
// keyword dictionary, say).
PyObject *evaluate(Function *fn, PyObject *const *given) {
    const std::size_t n = fn->entry->nargs();
    for (std::size_t i = 0; i < n; ++i) Py_INCREF(given[i]);
    PyObject *result = convert_and_call(fn, given);
    for (std::size_t i = 0; i < n; ++i) Py_DECREF(given[i]);
    return result;
}

// Every call that the vectorcall does not take, and `__call__`: the host's
// parser, whose TypeErrors name the function.
PyObject *function_call(PyObject *self, PyObject *args, PyObject *kwds) {
    Function *fn = as_function(self);
    // The parser hands out borrowed references to the dictionary's values,
    // and may run user code (a key's own __eq__) before they are taken.
    PyObject *held = nullptr;
    if (kwds && PyDict_Check(kwds)) {
        if (!(held = PyTuple_New(PyDict_GET_SIZE(kwds)))) return nullptr;
        Py_ssize_t pos = 0, i = 0;
        PyObject *key, *value;
        while (i < PyTuple_GET_SIZE(held) && PyDict_Next(kwds, &pos, &key, &value)) {
            Py_INCREF(value);
            PyTuple_SET_ITEM(held, i++, value);
        }
    }
    PyObject *given[3] = {nullptr, nullptr, nullptr};
    PyObject *result = nullptr;
    if (PyArg_ParseTupleAndKeywords(args, kwds, fn->format,
                                    const_cast<char **>(fn->entry->arg_names()),
                                    &given[0], &given[1], &given[2]))
        result = evaluate(fn, given);
    Py_XDECREF(held);
    return result;
}

// The arguments of a keyword call in positional order, when each keyword is
// exactly the name of one argument not given by position and all are given;
// false otherwise (the host's parser then decides and words the error).
bool match_keywords(const Function *fn, PyObject *const *args, Py_ssize_t nargs,
                    PyObject *kwnames, PyObject **given) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(fn->entry->nargs());
    if (nargs + PyTuple_GET_SIZE(kwnames) != n) return false;
    const char *const *names = fn->entry->arg_names();
    for (Py_ssize_t i = 0; i < n; ++i) given[i] = i < nargs ? args[i] : nullptr;
    for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(kwnames); ++j) {
        PyObject *key = PyTuple_GET_ITEM(kwnames, j);
        Py_ssize_t i = nargs;
        while (i < n && key != fn->keywords[i]) ++i;
        if (i == n) {
            // Not the interned name: compare the text of an exact str only,
            // as no user code may run here.
            if (!PyUnicode_CheckExact(key)) return false;
            i = nargs;
            while (i < n && PyUnicode_CompareWithASCIIString(key, names[i]) != 0) ++i;
        }
        if (i == n || given[i]) return false;
        given[i] = args[nargs + j];
    }
    return true;
}

PyObject *function_vectorcall(PyObject *self, PyObject *const *args, std::size_t nargsf,
                              PyObject *kwnames) {
    Function *fn = as_function(self);
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (!kwnames) {
        if (nargs == static_cast<Py_ssize_t>(fn->entry->nargs())) return evaluate(fn, args);
    } else {
        PyObject *given[3];
        if (match_keywords(fn, args, nargs, kwnames, given)) return evaluate(fn, given);
    }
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

// `__doc__`: the stored text, made and entered into the attribute dictionary
// on first access; an existing entry (set by the caller, say) is returned as
// it is.  A data descriptor of the type, so that every lookup reaches it, the
// generic one too (help() reads the object's own `__doc__` so, and else shows
// the type's).
PyObject *function_doc(PyObject *self, void *) {
    Function *fn = as_function(self);
    if (!fn->dict && !(fn->dict = PyDict_New())) return nullptr;
    PyObject *key = PyUnicode_InternFromString("__doc__");
    if (!key) return nullptr;
    // A key's own __eq__ may replace the object's dictionary during the lookup.
    PyObject *dict = fn->dict;
    Py_INCREF(dict);
    PyObject *doc = PyDict_GetItemWithError(dict, key);
    Py_XINCREF(doc);
    if (!doc && !PyErr_Occurred()) {
        const std::string text =
            std::string(fn->entry->name) + " - " + fn->entry->docstring() + "\n";
        doc = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        if (doc && PyDict_SetItem(dict, key, doc) < 0) Py_CLEAR(doc);
    }
    Py_DECREF(dict);
    Py_DECREF(key);
    return doc;
}

// Setting `__doc__` replaces the stored text; deleting it removes the entry,
// so that the next access makes it again.
int function_set_doc(PyObject *self, PyObject *value, void *) {
    Function *fn = as_function(self);
    if (!fn->dict && !(fn->dict = PyDict_New())) return -1;
    PyObject *dict = fn->dict;
    Py_INCREF(dict);
    int r = value ? PyDict_SetItemString(dict, "__doc__", value)
                  : PyDict_DelItemString(dict, "__doc__");
    Py_DECREF(dict);
    if (r < 0 && !value && PyErr_ExceptionMatches(PyExc_KeyError)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_AttributeError, "__doc__");
    }
    return r;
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

PyObject *function_name(PyObject *self, void *) {
    return PyUnicode_FromString(as_function(self)->entry->name);
}

PyObject *function_module(PyObject *, void *) { return PyUnicode_FromString("kolvex"); }

// inspect.signature's answer, (x, aldp, param) and so on, made on each access
// so that the object keeps no state beyond its `__doc__`.
PyObject *function_signature(PyObject *self, void *) {
    const Entry &e = *as_function(self)->entry;
    PyObject *inspect = PyImport_ImportModule("inspect");
    if (!inspect) return nullptr;
    PyObject *signature = nullptr;
    PyObject *parameter = PyObject_GetAttrString(inspect, "Parameter");
    PyObject *kind = parameter ? PyObject_GetAttrString(parameter, "POSITIONAL_OR_KEYWORD") : nullptr;
    PyObject *parameters = kind ? PyTuple_New(static_cast<Py_ssize_t>(e.nargs())) : nullptr;
    if (parameters) {
        bool made = true;
        for (std::size_t i = 0; made && i < e.nargs(); ++i) {
            PyObject *one = PyObject_CallFunction(parameter, "sO", e.arg_names()[i], kind);
            made = one != nullptr;
            if (made) PyTuple_SET_ITEM(parameters, static_cast<Py_ssize_t>(i), one);
        }
        if (made) signature = PyObject_CallMethod(inspect, "Signature", "(O)", parameters);
    }
    Py_XDECREF(parameters);
    Py_XDECREF(kind);
    Py_XDECREF(parameter);
    Py_DECREF(inspect);
    return signature;
}

PyGetSetDef function_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {"__name__", function_name, nullptr, nullptr, nullptr},
    {"__qualname__", function_name, nullptr, nullptr, nullptr},
    {"__module__", function_module, nullptr, nullptr, nullptr},
    {"__signature__", function_signature, nullptr, nullptr, nullptr},
    {"__doc__", function_doc, function_set_doc, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Pickled by reference: the name of the module's attribute, which pickle
// looks up in `__module__`, and which copy and deepcopy take as the object
// itself.
PyObject *function_reduce(PyObject *self, PyObject *) { return function_name(self, nullptr); }

// Read as a class's attribute, the object itself, as a built-in function is:
// a descriptor that binds nothing, which is what makes inspect and help()
// take it for a routine and show its signature and text.
PyObject *function_descr_get(PyObject *self, PyObject *, PyObject *) {
    Py_INCREF(self);
    return self;
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject function_type = [] {
    PyTypeObject t{};
    Py_SET_REFCNT(&t, 1);
    t.tp_name = "kolvex.function";
    t.tp_basicsize = sizeof(Function);
    t.tp_dealloc = function_dealloc;
    t.tp_repr = function_repr;
    t.tp_call = function_call;
    t.tp_getattro = PyObject_GenericGetAttr;
    t.tp_setattro = PyObject_GenericSetAttr;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL;
    t.tp_vectorcall_offset = offsetof(Function, vectorcall);
    t.tp_doc = "A function of kolvex: call it with its arguments, positional or by keyword.";
    t.tp_traverse = function_traverse;
    t.tp_clear = function_clear;
    t.tp_getset = function_getset;
    t.tp_methods = function_methods;
    t.tp_descr_get = function_descr_get;
    t.tp_dictoffset = offsetof(Function, dict);
    return t;
}();

}  // namespace

bool function_type_ready() {
    for (int k = 0; k < 3; ++k)
        if (!interned[k] && !(interned[k] = PyUnicode_InternFromString(keyword_texts[k])))
            return false;
    return PyType_Ready(&function_type) == 0;
}

PyObject *function_new(const Entry &entry) {
    Function *fn = PyObject_GC_New(Function, &function_type);
    if (!fn) return nullptr;
    fn->entry = &entry;
    fn->vectorcall = function_vectorcall;
    fn->dict = nullptr;
    for (std::size_t i = 0; i < 3; ++i) {
        fn->keywords[i] = nullptr;
        for (int k = 0; i < entry.nargs() && k < 3; ++k)
            if (std::strcmp(entry.arg_names()[i], keyword_texts[k]) == 0) fn->keywords[i] = interned[k];
    }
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
