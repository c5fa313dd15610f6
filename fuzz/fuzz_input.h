// The reading of a fuzz input shared by the batch targets: bytes taken in
// order (zero past the end), and values mapped near the ranges of the inputs
// they feed, so that both edges of each range are crossed often.
#ifndef VEXO_FUZZ_INPUT_H
#define VEXO_FUZZ_INPUT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

// The record's years -2000 to 6000 as seconds from 1970, roughly.
constexpr double kFirstSecond = -125.3e9, kLastSecond = 127.2e9;

// The input's bytes in order, zero past the end.
class Bytes {
public:
    Bytes(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    template <class T>
    T take() {
        unsigned char raw[sizeof(T)] = {};
        for (std::size_t k = 0; k < sizeof(T) && at_ < size_; ++k) raw[k] = data_[at_++];
        T value;
        std::memcpy(&value, raw, sizeof value);
        return value;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_, at_ = 0;
};

// Three values in four mapped into [lo, hi] widened by a tenth on either side,
// the fourth the raw bits (any double: NaN, infinities, subnormals).
inline double value_in(std::uint64_t bits, double lo, double hi) {
    if ((bits & 3) == 0) {
        double raw;
        std::memcpy(&raw, &bits, sizeof raw);
        return raw;
    }
    const double unit = static_cast<double>(bits >> 11) * 0x1p-53;
    const double margin = (hi - lo) / 10;
    return lo - margin + unit * (hi - lo + 2 * margin);
}

// Three instants in four within the record's years widened, in ticks of
// ticks_per_second; the fourth any int64.
inline std::int64_t ticks_of(std::uint64_t bits, std::int64_t ticks_per_second) {
    if ((bits & 3) == 0) return static_cast<std::int64_t>(bits);
    const double second = value_in(bits, kFirstSecond, kLastSecond);
    const double ticks = second * static_cast<double>(ticks_per_second);
    if (!(std::fabs(ticks) < 9.2e18)) return static_cast<std::int64_t>(bits >> 2);
    return static_cast<std::int64_t>(ticks);
}

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace fuzz

#endif  // VEXO_FUZZ_INPUT_H
