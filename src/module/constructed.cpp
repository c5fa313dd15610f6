#include "constructed.h"

#include <string>

namespace py = pybind11;

namespace vexo::detail {

namespace {

// The binding library's dispatcher, shared by every function it registers; saved
// from the first constructor that is guarded.
PyCFunctionWithKeywords dispatch = nullptr;

std::string qualified_name(PyTypeObject *type) {
    return py::detail::get_fully_qualified_tp_name(type);
}

// The first registered class whose native object `self` carries.
PyTypeObject *native_class(PyObject *self) {
    const auto &registered = py::detail::all_type_info(Py_TYPE(self));
    return registered.empty() ? Py_TYPE(self) : registered.front()->type;
}

extern "C" PyObject *checked_init(PyObject *record_capsule, PyObject *args, PyObject *kwargs) {
    try {
        const auto *record = static_cast<const py::detail::function_record *>(
            PyCapsule_GetPointer(record_capsule, py::detail::get_function_record_capsule_name()));
        if (record == nullptr) {
            return nullptr;
        }
        // The dispatcher refuses a self that is no instance of the class. One that is,
        // yet carries the native object of a derived registered class (a SPACalculator
        // given to Algorithm.__init__), has no place for an object of this class, and
        // the dispatcher's search for that place throws where nothing catches it.
        auto *scope = reinterpret_cast<PyTypeObject *>(record->scope.ptr());
        if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0) {
            PyObject *self = PyTuple_GET_ITEM(args, 0);
            const auto *registered = py::detail::get_type_info(scope);
            if (registered != nullptr && PyObject_TypeCheck(self, scope) &&
                !reinterpret_cast<py::detail::instance *>(self)
                     ->get_value_and_holder(registered, false)
                     .inst) {
                const std::string message =
                    qualified_name(scope) + ".__init__() cannot initialise an instance of " +
                    qualified_name(Py_TYPE(self)) + ": " + qualified_name(native_class(self)) +
                    ".__init__() must be called";
                PyErr_SetString(PyExc_TypeError, message.c_str());
                return nullptr;
            }
        }
    } catch (py::error_already_set &error) {
        error.restore();
        return nullptr;
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
        return nullptr;
    }
    return dispatch(record_capsule, args, kwargs);
}

}  // namespace

bool holder_constructed(py::detail::instance *instance, const void *value) {
    for (const auto &held : py::detail::values_and_holders(instance)) {
        if (held.value_ptr() == value) {
            return held.holder_constructed();
        }
    }
    return true;
}

void refuse_unconstructed(py::handle self, void *value, const py::detail::type_info *converted_to) {
    auto *instance = reinterpret_cast<py::detail::instance *>(self.ptr());
    const bool one_native_object = py::detail::all_type_info(Py_TYPE(self.ptr())).size() == 1;
    for (auto held : py::detail::values_and_holders(instance)) {
        if (held.value_ptr() == value) {
            // The block has the size of the class the conversion was asked for when
            // the instance carries one native object (an Algorithm for the method
            // of Algorithm that a SPACalculator was given), and that of the object's
            // own class otherwise. The binding library would free it, at the
            // instance's end, with the size of the instance's class in either case.
            const auto *allocated = one_native_object ? converted_to : held.type;
            py::detail::call_operator_delete(value, allocated->type_size, allocated->type_align);
            // A later __init__ then starts afresh.
            held.value_ptr() = nullptr;
            break;
        }
    }
    throw py::type_error(qualified_name(native_class(self.ptr())) +
                         ".__init__() must be called before the object is used");
}

void guard_constructor(py::handle cls) {
    // The registered __init__ stays the same function object, with its name,
    // signature and docstring; only the C function that its method entry names is
    // put behind the check. Python reads that entry on every call.
    auto *type = reinterpret_cast<PyTypeObject *>(cls.ptr());
    PyObject *entry = PyDict_GetItemString(type->tp_dict, "__init__");
    if (entry == nullptr || !PyInstanceMethod_Check(entry)) {
        py::pybind11_fail("guard_constructor: no registered __init__");
    }
    PyObject *function = PyInstanceMethod_GET_FUNCTION(entry);
    if (!PyCFunction_Check(function)) {
        py::pybind11_fail("guard_constructor: __init__ is no registered function");
    }
    PyMethodDef *method = reinterpret_cast<PyCFunctionObject *>(function)->m_ml;
    // A METH_KEYWORDS entry holds a function of three arguments under the type of
    // two, as the binding library stores it.
    const auto guarded = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(checked_init));
    if (method->ml_meth == guarded) {
        return;
    }
    const auto current =
        reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(method->ml_meth));
    if ((method->ml_flags & METH_KEYWORDS) == 0 || (dispatch != nullptr && current != dispatch)) {
        py::pybind11_fail("guard_constructor: __init__ has another dispatcher");
    }
    dispatch = current;
    method->ml_meth = guarded;
}

}  // namespace vexo::detail
