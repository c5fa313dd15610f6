// Reading and writing the observatory and the local date-time directly.
#include <pybind11/pybind11.h>

#include <optional>

#include "algorithm.h"
#include "forced_cast.h"

namespace py = pybind11;

namespace vexo {

const std::vector<std::string> OBS_FIELDS = {
    "longitude", "latitude",    "elevation",  //
    "timezone",  "delta_ut1",   "delta_t",    //
    "pressure",  "temperature", "atmos_refract",
};

void Algorithm::set_observatory(const py::kwargs &fields) {
    // Every recognised value is converted before anything is stored, so a value
    // that does not convert leaves the record exactly as it was.
    std::array<std::optional<double>, OBS_FIELD_COUNT> converted;
    for (std::size_t i = 0; i < OBS_FIELD_COUNT; ++i) {
        py::str key(OBS_FIELDS[i]);
        if (fields.contains(key)) {
            converted[i] = detail::cast_forced<double>(py::object(fields[key]));
        }
    }
    bool found = false;
    for (std::size_t i = 0; i < OBS_FIELD_COUNT; ++i) {
        if (converted[i]) {
            observatory[OBS_FIELDS[i]] = *converted[i];
            found = true;
        }
    }
    if (found) {
        observatory_set = true;
        ++observatory_revision;
    }
}

void Algorithm::set_observatory(const std::map<std::string, double> &fields) {
    bool found = false;
    for (const auto &field : OBS_FIELDS) {
        auto given = fields.find(field);
        if (given != fields.end()) {
            observatory[field] = given->second;
            found = true;
        }
    }
    if (found) {
        observatory_set = true;
        ++observatory_revision;
    }
}

void Algorithm::set_local_datetime(const LocalDatetime &fields) {
    local_datetime = fields;
    local_datetime_set = true;
}

}  // namespace vexo
