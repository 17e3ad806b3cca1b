// PLACEHOLDER module: replaced by the real extension module.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
static struct PyModuleDef moddef = {PyModuleDef_HEAD_INIT, "kolvex", nullptr, -1, nullptr};
PyMODINIT_FUNC PyInit_kolvex(void) { return PyModule_Create(&moddef); }
