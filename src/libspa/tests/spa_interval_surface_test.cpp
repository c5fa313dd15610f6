// The mean incidence on a surface over an interval against the batch engine's
// own incidence angles, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "spa_interval.h"

namespace {

// The mean incidence over an interval against the mean of the batch engine's
// own incidence angles at the middles of its seconds (an interval with the sun
// up throughout, so that whole seconds integrate it closely).
TEST(IntervalSurface, MeanIncidenceOfAFixedSurfaceIsTheEnginesOwn) {
    double latitude = 39.74, longitude = -105.18, zero = 0.0, delta_t = 69.0;
    double tilt = 30.0, azimuth = 160.0;
    const std::int64_t start = 1750528800LL * 1000000;  // 2025-06-21 18:00 UTC
    const std::int64_t length = 3600LL * 1000000;
    spa_interval_input in{};
    in.count = 1;
    in.start = &start;
    in.length = length;
    in.ticks_per_second = 1000000;
    in.latitude = {&latitude, 0};
    in.longitude = {&longitude, 0};
    in.elevation = {&zero, 0};
    in.delta_t = {&delta_t, 0};
    in.delta_ut1 = {&zero, 0};
    in.threads = 1;
    spa_interval_surface surface{};
    surface.surface_tilt = {&tilt, 0};
    surface.surface_azimuth = {&azimuth, 0};
    double mean_cos_zenith, mean_cos_aoi;
    spa_interval_output out{};
    out.mean_cos_zenith = &mean_cos_zenith;
    ASSERT_EQ(spa_interval_surface_batch(&in, &surface, &out, &mean_cos_aoi, nullptr), 0);

    std::vector<std::int64_t> time(3600);
    for (std::size_t k = 0; k < time.size(); ++k)
        time[k] = start + static_cast<std::int64_t>(k) * 1000000 + 500000;
    const double pressure = 1013.25, temperature = 12.0, refraction = 0.5667;
    const double rotation = azimuth - 180.0;
    spa_batch_input b{};
    b.count = time.size();
    b.time = time.data();
    b.ticks_per_second = 1000000;
    b.latitude = {&latitude, 0};
    b.longitude = {&longitude, 0};
    b.elevation = {&zero, 0};
    b.pressure = {&pressure, 0};
    b.temperature = {&temperature, 0};
    b.delta_t = {&delta_t, 0};
    b.delta_ut1 = {&zero, 0};
    b.atmos_refract = {&refraction, 0};
    b.slope = {&tilt, 0};
    b.azm_rotation = {&rotation, 0};
    b.threads = 1;
    std::vector<double> incidence(time.size());
    spa_batch_output angles{};
    angles.incidence = incidence.data();
    ASSERT_EQ(spa_calculate_batch(&b, &angles, nullptr), 0);
    double sum = 0.0;
    for (double aoi : incidence) sum += std::max(std::cos(aoi * M_PI / 180.0), 0.0);
    EXPECT_NEAR(mean_cos_aoi, sum / static_cast<double>(time.size()), 1e-8);
    EXPECT_GT(mean_cos_aoi, mean_cos_zenith);  // a surface tilted towards the sun

    // No surface, or one without its inputs, is refused.
    EXPECT_EQ(spa_interval_surface_batch(&in, nullptr, &out, &mean_cos_aoi, nullptr),
              SPA_ERR_BATCH_ARGUMENT);
    surface.surface_tilt.data = nullptr;
    EXPECT_EQ(spa_interval_surface_batch(&in, &surface, &out, &mean_cos_aoi, nullptr),
              SPA_ERR_BATCH_ARGUMENT);
}

}  // namespace
