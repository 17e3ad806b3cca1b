// The function objects: one callable per row of the function table.
#ifndef KOLVEXMODULE_FUNCTION_H
#define KOLVEXMODULE_FUNCTION_H

#include "host.h"
#include "table.h"

namespace kolvexmodule {

// Readies the function object type; false with an error pending on failure.
bool function_type_ready();

// A new function object for a row of the table, or nullptr with an error.
PyObject *function_new(const Entry &entry);

}  // namespace kolvexmodule

#endif
