// The class behind every Python Algorithm object: the native Algorithm is abstract,
// so its operations exist only as Python overrides.
#pragma once

#include <stdexcept>

#include "algorithm.h"
#include "override.h"

namespace vexo {

class PyAlgorithm : public Algorithm {
public:
    std::string name() override {
        return detail::call_override<std::string>(
            static_cast<const Algorithm *>(this), "name", []() -> std::string {
                throw std::runtime_error("Tried to call pure virtual function \"Algorithm::name\"");
            });
    }

    std::vector<double> calc_sun_position() override {
        return detail::call_override<std::vector<double>>(
            static_cast<const Algorithm *>(this), "calc_sun_position", []() -> std::vector<double> {
                throw std::runtime_error(
                    "Tried to call pure virtual function \"Algorithm::calc_sun_position\"");
            });
    }
};

}  // namespace vexo
