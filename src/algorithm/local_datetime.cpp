// Local date-time from a text and from a system-clock instant.
#include <stdexcept>

#include "algorithm.h"

namespace vexo {

void Algorithm::set_local_datetime(const std::string &text) {
    throw std::invalid_argument("Mismatched datetime string: '" + text + "'");
}

void Algorithm::set_local_datetime(const std::chrono::system_clock::time_point &) {
    throw std::runtime_error("not yet");
}

}  // namespace vexo
