// The class behind instances of Python subclasses of SPACalculator: Python
// overrides where they exist, the calculator's own operations otherwise.
#pragma once

#include "../algorithm/override.h"
#include "spa_calculator.h"

namespace vexo {

class PySPACaculator : public SPACalculator {
public:
    std::string name() override {
        return detail::call_override<std::string>(static_cast<const SPACalculator *>(this), "name",
                                                  [this] { return SPACalculator::name(); });
    }

    std::vector<double> calc_sun_position() override {
        return detail::call_override<std::vector<double>>(
            static_cast<const SPACalculator *>(this), "calc_sun_position",
            [this] { return SPACalculator::calc_sun_position(); });
    }
};

}  // namespace vexo
