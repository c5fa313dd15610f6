#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <utility>

#include "container_casters.h"

namespace vexo::detail {

// A Python value converted where the conversion is forced: an override's result,
// a keyword value of set_observatory. Failure keeps the binding library's error
// type but always with this one message, whatever the library's build options.
[[noreturn]] inline void fail_forced_cast() {
    throw pybind11::cast_error(
        "Unable to cast Python instance to C++ type (compile in debug mode for details)");
}

template <class T>
T cast_forced(pybind11::object &&value) {
    // A text is a str (taken as UTF-8) or bytes (taken byte for byte), nothing else.
    if constexpr (std::is_same_v<T, std::string>) {
        if (PyByteArray_Check(value.ptr())) {
            fail_forced_cast();
        }
    }
    try {
        return pybind11::detail::cast_safe<T>(std::move(value));
    } catch (const pybind11::cast_error &) {
        fail_forced_cast();
    }
}

}  // namespace vexo::detail
