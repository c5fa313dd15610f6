// The sun's position by our solar position library, from the observation state.
#pragma once

#include <string>
#include <vector>

#include <spa.h>

#include "../algorithm/algorithm.h"

namespace vexo {

class SPACalculator : public Algorithm {
public:
    std::string name() override;
    // Zenith and azimuth (eastward from north) in degrees, and the Julian day.
    std::vector<double> calc_sun_position() override;

private:
    // Zeroed by value-initialisation; slope and azm_rotation are never written,
    // so they stay 0.0 for the life of the instance.
    spa_data spa;
};

}  // namespace vexo
