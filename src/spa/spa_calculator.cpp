/*
 * Turns the observatory values and local datetime held by the base class into a sun position. A
 * calculation refuses unset state, refreshes the observatory part of a record that lives as long
 * as the instance, writes the date and time into it and hands it to the solar position library.
 * The library answers with a return code, and a nonzero one becomes an exception with a readable
 * message. Inputs and results share that one record, so an instance must not calculate on two
 * threads at once.
 */
#include "spa_calculator.h"

#include <array>
#include <stdexcept>

namespace vexo {

namespace {

using Field = double spa_data::*;

// The record field of each observatory name, in the order of OBS_FIELDS.
constexpr std::array<Field, OBS_FIELD_COUNT> kRecordFields = {
    &spa_data::longitude, &spa_data::latitude,    &spa_data::elevation,
    &spa_data::timezone,  &spa_data::delta_ut1,   &spa_data::delta_t,
    &spa_data::pressure,  &spa_data::temperature, &spa_data::atmos_refract,
};

// Expects the nonzero code of a failed calculation and the record that still holds the refused
// input: month 13 gives code 2 and a text ending in 13.
std::string validation_message(int code, const spa_data &spa) {
    using std::to_string;
    switch (code) {
        case 1:
            return "Year Not in valid range: -2000 to 6000, " + to_string(spa.year);
        case 2:
            return "Month Not in valid range: 1 to 12, " + to_string(spa.month);
        case 3:
            return "Day Not in valid range: 1 to 31, " + to_string(spa.day);
        case 4:
            return "Hour Not in valid range: 0 to 24, " + to_string(spa.hour);
        case 5:
            return "Minute Not in valid range: 0 to 59, " + to_string(spa.minute);
        // Doubles print with six decimals, so 60 seconds end the text as 60.000000.
        case 6:
            return "Second Not in valid range: 0 to <60, " + to_string(spa.second);
        case 7:
            return "Delta_t Not in valid range: -8000 to 8000 seconds, " + to_string(spa.delta_t);
        case 8:
            return "Timezone Not in valid range: -18 to 18 hours, " + to_string(spa.timezone);
        case 9:
            return "Longitude Not in valid range: -180 to 180 degrees, " + to_string(spa.longitude);
        case 10:
            return "Latitude Not in valid range: -90 to 90 degrees, " + to_string(spa.latitude);
        case 11:
            return "Elevation Not in valid range: -6500000 or higher meters, " +
                   to_string(spa.elevation);
        case 12:
            return "Pressure Not in valid range: 0 to 5000 millibars, " + to_string(spa.pressure);
        case 13:
            return "Temperature Not in valid range: -273 to 6000 degrees Celsius, " +
                   to_string(spa.temperature);
        case 14:
            return "Slope Not in valid range: -360 to 360 degrees, ";
        case 15:
            return "AZM_rotation Not in valid range: -360 to 360 degrees, ";
        case 16:
            return "Atmos_Refract Not in valid range: -5 to 5 degrees, " +
                   to_string(spa.atmos_refract);
        case 17:
            return "Delta_ut1 Not in valid range: -1 to 1 second (exclusive), " +
                   to_string(spa.delta_ut1);
        default:
            return "Unknown SPA validation error code " + to_string(code);
    }
}

}  // namespace

std::string SPACalculator::name() { return "SPA"; }

void SPACalculator::copy_observatory() {
    // Absent names are inserted with 0.0 and stay in the record.
    for (std::size_t i = 0; i < OBS_FIELD_COUNT; ++i) {
        // Position i pairs a name with a field, so reordering one table alone would put values
        // into the wrong fields without any error.
        spa.*kRecordFields[i] = observatory[OBS_FIELDS[i]];
    }
}

std::vector<double> SPACalculator::calc_sun_position() {
    // Python sees this refusal and the next as RuntimeError; with both parts unset, the
    // observatory is the one reported.
    if (!observatory_set) {
        throw std::runtime_error("Observatory is unset");
    }
    if (!local_datetime_set) {
        throw std::runtime_error("Local datetime is unset");
    }

    // Calls that follow a change of datetime alone skip the nine lookups. The revision is noted
    // after the copy, so a copy that throws is repeated on the next call.
    if (copied_revision != observatory_revision) {
        copy_observatory();
        copied_revision = observatory_revision;
    }

    spa.function = SPA_ZA;
    // The record's integers are signed: the bits pass unchanged, so an element
    // above 2147483647 arrives negative.
    spa.year = static_cast<int>(local_datetime[0]);
    spa.month = static_cast<int>(local_datetime[1]);
    spa.day = static_cast<int>(local_datetime[2]);
    spa.hour = static_cast<int>(local_datetime[3]);
    spa.minute = static_cast<int>(local_datetime[4]);
    // The record keeps seconds as a double, so a large element stays positive here instead of
    // turning negative like the integers above.
    spa.second = static_cast<double>(local_datetime[5]);

    const int code = spa_calculate(&spa);
    // Python receives this as ValueError. Throwing before the return keeps results of an earlier
    // call, still in the record, from passing as new ones.
    if (code != 0) {
        throw std::invalid_argument(validation_message(code, spa));
    }
    return {spa.zenith, spa.azimuth, spa.jd};
}

}  // namespace vexo
