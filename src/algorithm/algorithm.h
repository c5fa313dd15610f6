// The algorithm interface and the observation state that every algorithm carries.
#pragma once

#include <pybind11/pytypes.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "container_casters.h"

namespace vexo {

// Observatory field names, in the order the setters and the calculator visit them.
// They are also the names of the solar position record's input fields.
constexpr std::size_t OBS_FIELD_COUNT = 9;
extern const std::vector<std::string> OBS_FIELDS;

class Algorithm {
public:
    // Year, month, day, hour, minute, second of local civil time.
    using LocalDatetime = std::array<unsigned int, 6>;

    virtual ~Algorithm() = default;
    virtual std::string name() = 0;
    virtual std::vector<double> calc_sun_position() = 0;

    bool has_set_observatory() const { return observatory_set; }
    std::map<std::string, double> get_observatory() const { return observatory; }
    void set_observatory(const pybind11::kwargs &fields);
    void set_observatory(const std::map<std::string, double> &fields);

    bool has_set_local_datetime() const { return local_datetime_set; }
    LocalDatetime get_local_datetime() const { return local_datetime; }
    void set_local_datetime(const LocalDatetime &fields);
    void set_local_datetime(const std::string &text);
    void set_local_datetime(const std::chrono::system_clock::time_point &when);

protected:
    // A value for each name of OBS_FIELDS that a setter was given, in list order.
    using ObservatoryValues = std::array<std::optional<double>, OBS_FIELD_COUNT>;
    // Stores the given values; marks the observatory set if there was one.
    void store_observatory(const ObservatoryValues &values);

    // No constructor of our own: creation value-initialises, so both flags start
    // false, the map empty and the six integers zero.
    bool observatory_set;
    bool local_datetime_set;
    std::map<std::string, double> observatory;
    LocalDatetime local_datetime;
    // Counts the calls that stored into the observatory: a calculator compares it
    // with the count at its last copy and reads the map only when it has changed.
    // In a loop over many calculators the map's scattered nodes would otherwise
    // cost more than the calculation itself.
    std::uint64_t observatory_revision;
};

}  // namespace vexo
