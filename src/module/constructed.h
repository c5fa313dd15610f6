// Every way from Python into a native object requires that its __init__ has run.
//
// pybind11 2.10 leaves these doors open. A method called on an instance that
// __new__ made but no __init__ filled (cls.__new__(cls), copy.copy of a subclass
// that defines __getstate__, a call before super().__init__()) gets a block of raw
// memory in place of the object: a virtual call jumps through garbage and the map
// of the observatory is no map. An __init__ of a class that the instance's native
// object is not, such as Algorithm.__init__ on a SPACalculator, ends in a C++
// exception thrown where nothing catches it, which terminates the interpreter; so
// does an instance of the binding library's common base class (Algorithm.__base__)
// or of a Python class derived from it alone, which has no native object at all.
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

namespace vexo::detail {

// The native object behind the `self` of a bound method or property getter.
template <class Class>
struct Constructed {
    Class &object;
};

// Frees the block that the conversion to `converted_to` allocated for `self` and
// raises TypeError naming the class whose __init__ has not run.
[[noreturn]] void refuse_unconstructed(pybind11::handle self, void *value,
                                       const pybind11::detail::type_info *converted_to);

// Makes the registered __init__ of `cls` refuse, with TypeError, an instance whose
// native object belongs to another registered class.
void guard_constructor(pybind11::handle cls);

// Makes the binding library's common base class, and Python classes derived from
// it and from no registered class, refuse to create instances, with TypeError.
void guard_instance_base();

// Slow path of is_constructed: instances that carry more than one native object.
bool holder_constructed(pybind11::detail::instance *instance, const void *value);

// Whether the object that the binding library's conversion found in `self` (the
// native pointer `value`) is one that an __init__ constructed, and not a block
// that the conversion itself just allocated for an instance without one.
inline bool is_constructed(pybind11::handle self, const void *value) {
    // A conversion that succeeded with a native pointer had a registered instance
    // before it. An instance that owns its object and holds it without a holder
    // has had no __init__: every __init__ here builds the holder, and only
    // instances that own nothing (references handed out from native code) are
    // legitimately without one.
    auto *instance = reinterpret_cast<pybind11::detail::instance *>(self.ptr());
    if (instance->simple_layout) {
        return instance->simple_holder_constructed || !instance->owned;
    }
    return holder_constructed(instance, value) || !instance->owned;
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

// The class's own conversion, then a look at what it found: for an instance
// without a constructed object it hands out a fresh block of raw memory, which
// must go back before anything reads it. Looking afterwards costs a normal call
// two flag tests; testing the instance's type beforehand would repeat the
// conversion's own type checks.
template <class Class>
class type_caster<vexo::detail::Constructed<Class>> {
    using Native = std::remove_const_t<Class>;

public:
    static constexpr auto name = type_caster_base<Native>::name;

    bool load(handle src, bool convert) {
        if (!native.load(src, convert)) {
            return false;
        }
        // A null pointer is a None, refused below as a reference refuses it.
        if (native.value != nullptr && !vexo::detail::is_constructed(src, native.value)) {
            vexo::detail::refuse_unconstructed(src, native.value, native.typeinfo);
        }
        return true;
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
