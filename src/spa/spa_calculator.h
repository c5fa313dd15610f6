// The sun's position by our solar position library, from the observation state.
#pragma once

#include <spa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../algorithm/algorithm.h"

namespace vexo {

class SPACalculator : public Algorithm {
public:
    std::string name() override;
    // Zenith and azimuth (eastward from north) in degrees, and the Julian day.
    std::vector<double> calc_sun_position() override;

private:
    // The nine observatory values into the record's fields of the same names.
    void copy_observatory();

    // Zeroed by value-initialisation; slope and azm_rotation are never written,
    // so they stay 0.0 for the life of the instance.
    spa_data spa;
    // The observatory revision whose values the record holds.
    std::uint64_t copied_revision;
};

}  // namespace vexo
