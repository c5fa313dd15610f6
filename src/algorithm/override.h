// Dispatch of a native virtual operation to the Python override of a subclass.
// Written once for both override classes: PyAlgorithm fails as a pure virtual
// call when no override exists, PySPACaculator falls back to the native operation.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <typeinfo>

#include "forced_cast.h"

namespace vexo::detail {

// True when the `name` that `self`'s type provides is still one of the module's
// own read-only properties, that is no Python class in its hierarchy defines
// `name`. Evaluating that property to look for an override would call the
// property itself again, without end.
bool inherits_native_name(pybind11::handle self);

// The Python override of `operation` for this native instance, or a null function.
template <class Registered>
pybind11::function find_override(const Registered *native, const char *operation) {
    if (std::strcmp(operation, "name") == 0) {
        const auto *type = pybind11::detail::get_type_info(typeid(Registered));
        pybind11::handle self = pybind11::detail::get_object_handle(native, type);
        if (self && inherits_native_name(self)) {
            return {};
        }
    }
    return pybind11::get_override(native, operation);
}

// Calls the override of `operation` if Python defines one, otherwise `fallback`.
// The interpreter lock is held for the lookup and the override call only.
template <class Result, class Registered, class Fallback>
Result call_override(const Registered *native, const char *operation, Fallback &&fallback) {
    {
        pybind11::gil_scoped_acquire gil;
        if (pybind11::function override = find_override(native, operation)) {
            return cast_forced<Result>(override());
        }
    }
    return fallback();
}

}  // namespace vexo::detail
