#include "timestamps.h"

#include <datetime.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace vexo_engine {

namespace {

template <typename Field>
Field field_at(PyObject *object, py::ssize_t offset) {
    Field value;
    std::memcpy(&value, reinterpret_cast<const char *>(object) + offset, sizeof value);
    return value;
}

// The one offset, aligned to the field's size and past the object's header, at
// which every sample holds its expected value; -1 if none or more than one.
template <typename Field>
py::ssize_t only_offset(const std::vector<PyObject *> &samples,
                        const std::vector<Field> &expected) {
    const py::ssize_t size = Py_TYPE(samples[0])->tp_basicsize;
    py::ssize_t found = -1;
    for (py::ssize_t offset = sizeof(PyObject);
         offset + static_cast<py::ssize_t>(sizeof(Field)) <= size; offset += sizeof(Field)) {
        bool everywhere = true;
        for (std::size_t k = 0; k < samples.size() && everywhere; ++k) {
            everywhere = field_at<Field>(samples[k], offset) == expected[k];
        }
        if (!everywhere) continue;
        if (found != -1) return -1;
        found = offset;
    }
    return found;
}

// More zones than a call's times have in any zone's history: such an array takes
// the general path.
constexpr std::size_t kMostZones = 64;
// How many items ahead the objects' memory is asked for.
constexpr std::size_t kAhead = 16;

}  // namespace

py::tuple timestamp_layout(const py::list &samples, const py::list &values, const py::list &units) {
    const std::size_t count = samples.size();
    if (count < 2 || values.size() != count || units.size() != count) {
        throw py::value_error("timestamp_layout needs two or more samples with their values");
    }
    std::vector<PyObject *> objects;
    std::vector<std::int64_t> counts;
    std::vector<std::int32_t> codes;
    for (std::size_t k = 0; k < count; ++k) {
        objects.push_back(samples[k].ptr());
        counts.push_back(values[k].cast<std::int64_t>());
        codes.push_back(units[k].cast<std::int32_t>());
        if (Py_TYPE(objects[k]) != Py_TYPE(objects[0])) {
            throw py::value_error("timestamp_layout's samples must be of one type");
        }
    }
    const py::ssize_t value_offset = only_offset(objects, counts);
    const py::ssize_t unit_offset = only_offset(objects, codes);
    if (value_offset == -1 || unit_offset == -1) return py::make_tuple(-1, -1);
    return py::make_tuple(value_offset, unit_offset);
}

namespace {

// What one run of items holds: its unit (-1 before any instant), its distinct
// zones, and whether it holds an item of another type or unit.
struct Run {
    std::int32_t unit = -1;
    std::vector<PyObject *> zones;
    bool other = false;

    void read(PyObject *const *items, std::size_t begin, std::size_t end, PyTypeObject *timestamp,
              py::ssize_t value_offset, py::ssize_t unit_offset, PyObject *nat, std::int64_t *out) {
        for (std::size_t i = begin; i < end; ++i) {
            // The objects lie apart from their array: ask for those a few items on
            // while this one is read, as the reads of an array's own values stream.
            if (i + kAhead < end) {
                const char *ahead = reinterpret_cast<const char *>(items[i + kAhead]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            PyObject *item = items[i];
            if (item == nat || item == Py_None) {
                out[i] = std::numeric_limits<std::int64_t>::min();
                continue;
            }
            if (Py_TYPE(item) != timestamp) {
                other = true;
                return;
            }
            const auto code = field_at<std::int32_t>(item, unit_offset);
            if (unit == -1) {
                unit = code;
            } else if (code != unit) {
                other = true;
                return;
            }
            out[i] = field_at<std::int64_t>(item, value_offset);
            note(PyDateTime_DATE_GET_TZINFO(item));
            if (other) return;
        }
    }

    void note(PyObject *zone) {
        if (!zones.empty() && zones.back() == zone) return;
        if (std::find(zones.begin(), zones.end(), zone) != zones.end()) return;
        if (zones.size() == kMostZones) {
            other = true;
            return;
        }
        zones.push_back(zone);
    }
};

// Runs shorter than this are read on the calling thread alone.
constexpr std::size_t kRunItems = 1 << 16;

}  // namespace

py::object timestamp_ticks(const py::array &objects, const py::handle &type,
                           py::ssize_t value_offset, py::ssize_t unit_offset, const py::handle &nat,
                           int threads) {
    if (objects.ndim() != 1 || objects.dtype().kind() != 'O' ||
        (objects.shape(0) > 1 &&
         objects.strides(0) != static_cast<py::ssize_t>(sizeof(PyObject *)))) {
        throw py::value_error("timestamp_ticks takes a contiguous 1-D object array");
    }
    if (!PyType_Check(type.ptr())) throw py::type_error("timestamp_ticks: type must be a type");
    if (PyDateTimeAPI == nullptr) {
        PyDateTime_IMPORT;
        if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    }
    auto *timestamp = reinterpret_cast<PyTypeObject *>(type.ptr());
    const py::ssize_t size = timestamp->tp_basicsize;
    // The zone is read as a datetime's: only a datetime's layout is known to hold one.
    if (!PyType_IsSubtype(timestamp, PyDateTimeAPI->DateTimeType) || value_offset < 0 ||
        unit_offset < 0 || value_offset + 8 > size || unit_offset + 4 > size) {
        throw py::value_error("timestamp_ticks: no such fields in objects of that type");
    }
    const auto count = static_cast<std::size_t>(objects.shape(0));
    auto *const *items = static_cast<PyObject *const *>(objects.data());
    // From a shape, not a count: pybind11 2.10's constructor from a count (CPython
    // 3.10's build) gives the array a stride of 0, every item the first's.
    py::array_t<std::int64_t> ticks(std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
    std::int64_t *out = ticks.mutable_data();
    // The interpreter lock stays held while the runs are read, by this thread or by
    // helpers that it waits for: no Python code can drop an item meanwhile. The
    // helpers only read memory; the reads are bound by its latency, one object's
    // line after another, so a few threads read a long array several times as fast.
    const std::size_t wanted = std::max(1, std::min(threads, 16));
    const std::size_t parts = std::max<std::size_t>(1, std::min(wanted, count / kRunItems));
    std::vector<Run> runs(parts);
    auto read = [&](std::size_t part) {
        const std::size_t begin = count * part / parts, end = count * (part + 1) / parts;
        runs[part].read(items, begin, end, timestamp, value_offset, unit_offset, nat.ptr(), out);
    };
    if (parts == 1) {
        read(0);
    } else {
        std::vector<std::thread> helpers;
        for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(read, part);
        read(0);
        for (auto &helper : helpers) helper.join();
    }
    Run all;
    for (const Run &run : runs) {
        if (run.other || (run.unit != -1 && all.unit != -1 && run.unit != all.unit))
            return py::none();
        if (run.unit != -1) all.unit = run.unit;
        for (PyObject *zone : run.zones) all.note(zone);
        if (all.other) return py::none();
    }
    py::list distinct;
    for (PyObject *zone : all.zones) distinct.append(py::handle(zone));
    return py::make_tuple(std::move(ticks), all.unit, std::move(distinct));
}

}  // namespace vexo_engine
