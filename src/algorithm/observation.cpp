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
    ObservatoryValues values;
    for (std::size_t i = 0; i < OBS_FIELD_COUNT; ++i) {
        py::str key(OBS_FIELDS[i]);
        if (fields.contains(key)) {
            values[i] = detail::cast_forced<double>(py::object(fields[key]));
        }
    }
    store_observatory(values);
}

void Algorithm::set_observatory(const std::map<std::string, double> &fields) {
    ObservatoryValues values;
    for (std::size_t i = 0; i < OBS_FIELD_COUNT; ++i) {
        auto given = fields.find(OBS_FIELDS[i]);
        if (given != fields.end()) {
            values[i] = given->second;
        }
    }
    store_observatory(values);
}

void Algorithm::store_observatory(const ObservatoryValues &values) {
    bool found = false;
    for (std::size_t i = 0; i < OBS_FIELD_COUNT; ++i) {
        if (values[i]) {
            observatory[OBS_FIELDS[i]] = *values[i];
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
