// Every way from Python into a native object requires that its __init__ has run.
//
// pybind11 2.10 leaves three doors open. A method called on an instance that
// __new__ made but no __init__ filled (cls.__new__(cls), copy.copy of a subclass
// that defines __getstate__, a call before super().__init__()) gets a block of raw
// memory in place of the object: a virtual call jumps through garbage and the map
// of the observatory is no map. An __init__ of a class that the instance's native
// object is not, such as Algorithm.__init__ on a SPACalculator, ends in a C++
// exception thrown where nothing catches it, which terminates the interpreter.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace vexo::detail {

// The native object behind the `self` of a bound method or property getter.
template <class Class>
struct Constructed {
    Class &object;
};

// TypeError naming the class whose __init__ has not run on `self`.
[[noreturn]] void refuse_unconstructed(pybind11::handle self);

// Makes the registered __init__ of `cls` refuse, with TypeError, an instance whose
// native object belongs to another registered class.
void guard_constructor(pybind11::handle cls);

// Slow path of is_constructed: instances that carry more than one native object.
bool holders_constructed(pybind11::detail::instance *instance, PyTypeObject *registered);

// Whether the native object of `self`, registered as `registered` or as a class
// derived from it, has been constructed; true for anything else, which the
// ordinary conversion then refuses.
inline bool is_constructed(pybind11::handle self, const pybind11::detail::type_info *registered) {
    if (registered == nullptr || !self || !PyObject_TypeCheck(self.ptr(), registered->type)) {
        return true;
    }
    auto *instance = reinterpret_cast<pybind11::detail::instance *>(self.ptr());
    return instance->simple_layout ? instance->simple_holder_constructed
                                   : holders_constructed(instance, registered->type);
}

// A member function bound as it is would take `self` as a pointer, and the binding
// library lets None through as a null one, or raw memory for an object never
// constructed. Taken as Constructed, None is refused with the usual TypeError for
// unmatched arguments and an unconstructed object with its own; the signature
// Python sees is the same.
template <class Class, class Result, class... Args>
auto on_self(Result (Class::*method)(Args...)) {
    return [method](Constructed<Class> self, Args... args) -> Result {
        return (self.object.*method)(std::forward<Args>(args)...);
    };
}

template <class Class, class Result, class... Args>
auto on_self(Result (Class::*method)(Args...) const) {
    return [method](Constructed<const Class> self, Args... args) -> Result {
        return (self.object.*method)(std::forward<Args>(args)...);
    };
}

}  // namespace vexo::detail

namespace pybind11::detail {

// The class's own conversion, asked only once the instance is known to hold a
// constructed object: checked before the conversion runs, because that conversion
// is what hands out the raw memory.
template <class Class>
class type_caster<vexo::detail::Constructed<Class>> {
    using Native = std::remove_const_t<Class>;

public:
    static constexpr auto name = type_caster_base<Native>::name;

    bool load(handle src, bool convert) {
        if (!vexo::detail::is_constructed(src, native.typeinfo)) {
            vexo::detail::refuse_unconstructed(src);
        }
        return native.load(src, convert);
    }

    template <class>
    using cast_op_type = vexo::detail::Constructed<Class>;

    // A None that the conversion let through fails here, as a reference would, and
    // the binding library moves on to the next overload.
    operator vexo::detail::Constructed<Class>() { return {cast_op<Native &>(native)}; }

private:
    make_caster<Native> native;
};

}  // namespace pybind11::detail
