#include "override.h"

namespace py = pybind11;

namespace vexo::detail {

bool inherits_native_name(py::handle self) {
    // The first class of the MRO whose own dictionary holds `name` provides it.
    // Descriptors are not evaluated and nothing here can raise.
    PyObject *mro = Py_TYPE(self.ptr())->tp_mro;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto *base = reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro, i));
        if (base->tp_dict != nullptr && PyDict_GetItemString(base->tp_dict, "name") != nullptr) {
            // A class registered natively, not a Python subclass of one: only those
            // have their own entry in the binding library's type registry.
            const auto &registry = py::detail::get_internals().registered_types_py;
            auto entry = registry.find(base);
            if (entry == registry.end()) {
                return false;
            }
            for (const auto *info : entry->second) {
                if (info->type == base) {
                    return true;
                }
            }
            return false;
        }
    }
    return false;
}

}  // namespace vexo::detail
