// The interval geometry against the batch engine it integrates: a fine
// trapezoidal sum of the engine's own elevations, and the refusals.
#include "spa_interval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kSecond = 1000000;  // microseconds
// 2025-06-21 00:00 UTC.
constexpr std::int64_t kSolsticeUs = 1750464000LL * kSecond;
// Requests hold pointers to these, with a 0 beside each pointer so that one value serves the whole
// batch; at namespace scope they outlive the calls.
constexpr double kDeltaT = 69.0, kZero = 0.0;

// brute_force fills the first two members only and leaves the angles at 0, so a comparison with it
// must stop at those two.
struct Geometry {
    double mean_cos_zenith, sunlit_fraction, effective_zenith, effective_azimuth;
};

// Runs a batch of one interval and returns the library's code. The scalars are passed by address,
// which holds because the parameters live until the call returns; first_invalid may stay null when
// the caller does not want the index.
int interval(std::int64_t start_us, std::int64_t length_us, double latitude, double longitude,
             Geometry *g, std::size_t *first_invalid = nullptr) {
    spa_interval_input in{};
    in.count = 1;
    in.start = &start_us;
    in.length = length_us;
    in.ticks_per_second = kSecond;
    in.latitude = {&latitude, 0};
    in.longitude = {&longitude, 0};
    in.elevation = {&kZero, 0};
    in.delta_t = {&kDeltaT, 0};
    in.delta_ut1 = {&kZero, 0};
    in.threads = 1;
    spa_interval_output out{&g->mean_cos_zenith, &g->sunlit_fraction, &g->effective_zenith,
                            &g->effective_azimuth};
    return spa_interval_batch(&in, &out, first_invalid);
}

// The mean of max(sin e, 0) and the sunlit fraction from the engine's
// elevations every tenth of a second.
Geometry brute_force(std::int64_t start_us, std::int64_t length_us, double latitude,
                     double longitude) {
    // Ten samples a second: an hour gives 36000 steps and 36001 samples. The length has to be a
    // whole, nonzero number of steps, since a remainder would be cut off and no step at all would
    // divide by zero below.
    const std::int64_t step = kSecond / 10;
    const std::size_t count = static_cast<std::size_t>(length_us / step) + 1;
    std::vector<std::int64_t> time(count);
    for (std::size_t k = 0; k < count; ++k)
        time[k] = start_us + static_cast<std::int64_t>(k) * step;
    const double pressure = 1013.25, temperature = 12.0, refraction = 0.5667;
    spa_batch_input in{};
    in.count = count;
    in.time = time.data();
    in.ticks_per_second = kSecond;
    in.latitude = {&latitude, 0};
    in.longitude = {&longitude, 0};
    in.elevation = {&kZero, 0};
    in.pressure = {&pressure, 0};
    in.temperature = {&temperature, 0};
    in.delta_t = {&kDeltaT, 0};
    in.delta_ut1 = {&kZero, 0};
    in.atmos_refract = {&refraction, 0};
    in.threads = 1;
    std::vector<double> elevation(count);
    spa_batch_output out{};
    out.elevation = elevation.data();
    // EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    double sine = 0.0, lit = 0.0;
    for (std::size_t k = 0; k + 1 < count; ++k) {
        const double a = elevation[k], b = elevation[k + 1];
        const double sa = std::sin(a * M_PI / 180.0), sb = std::sin(b * M_PI / 180.0);
        if (a > 0 && b > 0) {
            sine += 0.5 * (sa + sb);
            lit += 1.0;
        } else if (a > 0 || b > 0) {
            // With a = 0.3 and b = -0.1 degrees x is 0.75, and that is the lit part; with a = -0.1
            // and b = 0.3 x is 0.25 and the lit part is again 0.75. The sine is 0 at the crossing,
            // hence a triangle in place of the trapezoid.
            const double x = a / (a - b);  // the crossing's place in the step
            const double part = a > 0 ? x : 1.0 - x;
            sine += 0.5 * (a > 0 ? sa : sb) * part;
            lit += part;
        }
    }
    const double steps = static_cast<double>(count - 1);
    return {sine / steps, lit / steps, 0.0, 0.0};
}

struct Case {
    const char *what;
    double latitude, longitude;
    std::int64_t start_us, length_us;
};

class AgainstTheEngine : public testing::TestWithParam<Case> {};

TEST_P(AgainstTheEngine, MeanAndFractionMatchAFineSum) {
    const Case c = GetParam();
    Geometry got{};
    ASSERT_EQ(interval(c.start_us, c.length_us, c.latitude, c.longitude, &got), 0);
    const Geometry expected = brute_force(c.start_us, c.length_us, c.latitude, c.longitude);
    EXPECT_NEAR(got.mean_cos_zenith, expected.mean_cos_zenith, 1e-7) << c.what;
    EXPECT_NEAR(got.sunlit_fraction, expected.sunlit_fraction, 1e-7) << c.what;
    // Dividing the mean by the sunlit fraction averages over the lit time alone: a mean of 0.4
    // with half the interval lit must give an effective zenith whose cosine is 0.8. With no lit
    // time there is nothing to average, and both angles must be NaN.
    if (got.sunlit_fraction > 0.0) {
        EXPECT_NEAR(std::cos(got.effective_zenith * M_PI / 180.0),
                    got.mean_cos_zenith / got.sunlit_fraction, 1e-12)
            << c.what;
    } else {
        EXPECT_TRUE(std::isnan(got.effective_zenith) && std::isnan(got.effective_azimuth));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, AgainstTheEngine,
    testing::Values(
        Case{"noon in Paris", 48.85, 2.35, kSolsticeUs + 11 * 3600 * kSecond, 3600 * kSecond},
        Case{"sunset in Paris", 48.85, 2.35, kSolsticeUs + 19 * 3600 * kSecond, 3600 * kSecond},
        Case{"sunrise, 15 minutes", 48.85, 2.35,
             kSolsticeUs + 3 * 3600 * kSecond + 45 * 60 * kSecond, 900 * kSecond},
        Case{"a whole day, hour by hour", -33.9, 18.4, kSolsticeUs, 86400 * kSecond},
        Case{"polar night", -80.0, 0.0, kSolsticeUs, 3600 * kSecond},
        Case{"a dip below the horizon", 66.56, 0.0, kSolsticeUs - 1800 * kSecond, 3600 * kSecond}));

// Each interval's geometry is a function of its own inputs: ten-minute intervals
// over two weeks, then the same with every third one NaT, give the others the
// same bits. A call of many intervals in few segments of the kernel's grid takes
// its series, and NaTs that cut every run of them once made the call take the
// direct steps instead.
TEST(IntervalGeometry, EachIntervalIsAFunctionOfItsOwnInputs) {
    const std::size_t count = 2016;
    std::vector<std::int64_t> start(count), thinned(count);
    for (std::size_t i = 0; i < count; ++i) {
        start[i] = kSolsticeUs + static_cast<std::int64_t>(i) * 600 * kSecond;
        // INT64_MIN is the missing time, NaT; the call below must still return 0 with such entries
        // present.
        thinned[i] = i % 3 == 0 ? INT64_MIN : start[i];
    }
    std::vector<double> all(4 * count), some(4 * count);
    for (auto [times, columns] : {std::pair{&start, &all}, std::pair{&thinned, &some}}) {
        const double latitude = 45.0, longitude = 10.0;
        spa_interval_input in{};
        in.count = count;
        in.start = times->data();
        in.length = 600 * kSecond;
        in.ticks_per_second = kSecond;
        in.latitude = {&latitude, 0};
        in.longitude = {&longitude, 0};
        in.elevation = {&kZero, 0};
        in.delta_t = {&kDeltaT, 0};
        in.delta_ut1 = {&kZero, 0};
        in.threads = 0;
        double *d = columns->data();
        // Four columns of count values lie one after another in a single block, which lets the
        // comparison below find the interval from the position.
        spa_interval_output out{d, d + count, d + 2 * count, d + 3 * count};
        ASSERT_EQ(spa_interval_batch(&in, &out, nullptr), 0);
    }
    std::size_t differ = 0;
    for (std::size_t k = 0; k < 4 * count; ++k) {
        // k % count is the interval within its column: k = 2019 is interval 3 of the second
        // column, one of the missing ones, and is skipped.
        if (k % count % 3 == 0) continue;
        // Bits are compared because the angles are NaN in intervals without sun, and NaN is
        // unequal to itself under ==.
        differ += std::memcmp(&all[k], &some[k], sizeof(double)) != 0;
    }
    EXPECT_EQ(differ, 0u);
}

TEST(IntervalRefusals, NameTheFirstBadInterval) {
    Geometry g{};
    std::size_t first_invalid = 99;
    EXPECT_EQ(interval(kSolsticeUs, 3600 * kSecond, 91.0, 0.0, &g, &first_invalid), 10);
    EXPECT_EQ(first_invalid, 0u);
    EXPECT_EQ(interval(kSolsticeUs, 0, 0.0, 0.0, &g), SPA_ERR_BATCH_ARGUMENT);
    EXPECT_EQ(interval(kSolsticeUs, 400LL * 86400 * kSecond, 0.0, 0.0, &g), SPA_ERR_BATCH_ARGUMENT);
    // The last hour of the year 6000 starts at day 1472292 from 1970, 23:00.
    const std::int64_t last_hour = (1472292LL * 86400 + 23 * 3600) * kSecond;
    EXPECT_EQ(interval(last_hour, 3600 * kSecond, 0.0, 0.0, &g), 0);
    // One second later the interval ends in the year 6001 and is refused with the year's code,
    // while the one before, which ends exactly at midnight, is still accepted.
    EXPECT_EQ(interval(last_hour + kSecond, 3600 * kSecond, 0.0, 0.0, &g, &first_invalid), 1);
}

}  // namespace
