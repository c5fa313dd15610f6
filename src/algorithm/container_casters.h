// Conversion of the sequences and dicts that Python hands to an algorithm: the six
// integers of a local date-time, an observatory dict, an override's result.
//
// pybind11 2.10's own conversions run the objects' code (__len__, __getitem__,
// __float__, __index__) while trusting what they saw before it ran. They ask a
// sequence for its length twice, once to check it and again to know where to
// stop, and store every item into the fixed six integers: a sequence that says 6
// and then 20 writes past their end. They walk a dict by borrowed references, so a
// value whose __float__ empties the dict is freed while it is being converted.
// These convert the same objects to the same values, but ask the length once and
// hold a reference to everything they read. They must be seen before any use of
// the conversions, which is why every header that declares these types includes
// this one.
#pragma once

#include <pybind11/stl.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pybind11 {
namespace detail {

// Reads exactly `size` items, converting each while a reference to it is held.
template <class Item, class Store>
bool load_items(const sequence &items, std::size_t size, bool convert, Store &&store) {
    for (std::size_t i = 0; i < size; ++i) {
        object element = items[i];
        make_caster<Item> item;
        if (!item.load(element, convert)) {
            return false;
        }
        store(i, cast_op<Item &&>(std::move(item)));
    }
    return true;
}

template <>
struct type_caster<std::array<unsigned int, 6>>
    : array_caster<std::array<unsigned int, 6>, unsigned int, false, 6> {
    bool load(handle src, bool convert) {
        if (!isinstance<sequence>(src)) {
            return false;
        }
        auto items = reinterpret_borrow<sequence>(src);
        if (items.size() != value.size()) {
            return false;
        }
        return load_items<unsigned int>(items, value.size(), convert,
                                        [this](std::size_t i, unsigned int v) { value[i] = v; });
    }
};

template <>
struct type_caster<std::vector<double>> : list_caster<std::vector<double>, double> {
    bool load(handle src, bool convert) {
        if (!isinstance<sequence>(src) || isinstance<bytes>(src) || isinstance<str>(src)) {
            return false;
        }
        auto items = reinterpret_borrow<sequence>(src);
        const std::size_t size = items.size();
        value.clear();
        value.reserve(size);
        return load_items<double>(items, size, convert,
                                  [this](std::size_t, double v) { value.push_back(v); });
    }
};

template <>
struct type_caster<std::map<std::string, double>>
    : map_caster<std::map<std::string, double>, std::string, double> {
    bool load(handle src, bool convert) {
        if (!isinstance<dict>(src)) {
            return false;
        }
        // The dict as it is now, each key and value held: whatever their
        // conversions do to the dict, they convert what was passed.
        std::vector<std::pair<object, object>> entries;
        PyObject *key = nullptr;
        PyObject *item = nullptr;
        Py_ssize_t position = 0;
        while (PyDict_Next(src.ptr(), &position, &key, &item)) {
            entries.emplace_back(reinterpret_borrow<object>(key), reinterpret_borrow<object>(item));
        }
        value.clear();
        for (const auto &[name, number] : entries) {
            make_caster<std::string> name_conv;
            make_caster<double> number_conv;
            if (!name_conv.load(name, convert) || !number_conv.load(number, convert)) {
                return false;
            }
            value.emplace(cast_op<std::string &&>(std::move(name_conv)),
                          cast_op<double &&>(std::move(number_conv)));
        }
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
