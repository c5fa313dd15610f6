#include "constructed.h"

#include <string>
#include <vector>

namespace py = pybind11;

namespace vexo::detail {

namespace {

// The binding library's dispatcher, shared by every function it registers; saved
// from the first constructor that is guarded.
PyCFunctionWithKeywords dispatch = nullptr;

std::string qualified_name(PyTypeObject *type) {
    return py::detail::get_fully_qualified_tp_name(type);
}

// The binding library's maker of instances, which the common base class and every
// class registered below it share; saved when the base is guarded.
newfunc create_instance = nullptr;

// The first registered class whose native object `self` carries.
PyTypeObject *native_class(PyObject *self) {
    const auto &registered = py::detail::all_type_info(Py_TYPE(self));
    return registered.empty() ? Py_TYPE(self) : registered.front()->type;
}

// A guarded constructor: the capsule that the binding library passes its
// dispatcher for it, the class it constructs and that class's registration.
struct GuardedInit {
    PyObject *record;
    PyTypeObject *cls;
    const py::detail::type_info *registered;
};
std::vector<GuardedInit> guarded_inits;

// Whether `self`, an instance of a subclass of the guarded class, carries a native
// object of that class for __init__ to construct.
bool has_place(PyObject *self, const GuardedInit &init) {
    auto *instance = reinterpret_cast<py::detail::instance *>(self);
    return instance->get_value_and_holder(init.registered, false).inst != nullptr;
}

PyObject *refuse_init(PyObject *self, const GuardedInit &init) {
    const std::string message = qualified_name(init.cls) +
                                ".__init__() cannot initialise an instance of " +
                                qualified_name(Py_TYPE(self)) + ": " +
                                qualified_name(native_class(self)) + ".__init__() must be called";
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return nullptr;
}

extern "C" PyObject *checked_init(PyObject *record, PyObject *args, PyObject *kwargs) {
    // The dispatcher refuses a self that is no instance of the class. One that is,
    // yet carries the native object of a derived registered class (a SPACalculator
    // given to Algorithm.__init__), has no place for an object of this class, and
    // the dispatcher's search for that place throws where nothing catches it. An
    // instance of the class itself, the common case, always has its place.
    PyObject *self = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
    for (const auto &init : guarded_inits) {
        if (init.record != record) {
            continue;
        }
        if (self != nullptr && Py_TYPE(self) != init.cls && PyObject_TypeCheck(self, init.cls)) {
            try {
                if (!has_place(self, init)) {
                    return refuse_init(self, init);
                }
            } catch (py::error_already_set &error) {
                error.restore();
                return nullptr;
            } catch (const std::exception &error) {
                PyErr_SetString(PyExc_RuntimeError, error.what());
                return nullptr;
            }
        }
        break;
    }
    return dispatch(record, args, kwargs);
}

extern "C" PyObject *checked_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    try {
        // Without a registered class among its bases an instance has no native
        // object to hold, and the maker throws where nothing catches it.
        if (py::detail::all_type_info(type).empty()) {
            const auto cls = py::handle(reinterpret_cast<PyObject *>(type));
            const std::string name = py::str(cls.attr("__module__")).cast<std::string>() + "." +
                                     py::str(cls.attr("__qualname__")).cast<std::string>();
            PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", name.c_str());
            return nullptr;
        }
        return create_instance(type, args, kwargs);
    } catch (py::error_already_set &error) {
        error.restore();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

// Puts the check in front of the maker for `type` and every class below it that
// took the maker over. All of them must agree: object.__new__'s safety test
// refuses X.__new__(X) when X's maker differs from that of the base whose
// __new__ is called.
void redirect_new(PyTypeObject *type) {
    if (type->tp_new == create_instance) {
        type->tp_new = checked_new;
    }
    const auto subclasses = py::handle(reinterpret_cast<PyObject *>(type)).attr("__subclasses__")();
    for (const auto subclass : subclasses) {
        redirect_new(reinterpret_cast<PyTypeObject *>(subclass.ptr()));
    }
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
    guarded_inits.push_back(
        {PyCFunction_GET_SELF(function), type, py::detail::get_type_info(type)});
    method->ml_meth = guarded;
}

void guard_instance_base() {
    // Shared by every module of the process that uses the same binding library;
    // classes registered after this inherit the check with the maker.
    auto *base = reinterpret_cast<PyTypeObject *>(py::detail::get_internals().instance_base);
    if (base->tp_new == checked_new) {
        return;
    }
    create_instance = base->tp_new;
    redirect_new(base);
}

}  // namespace vexo::detail
