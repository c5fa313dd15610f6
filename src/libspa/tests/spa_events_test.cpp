// The event solver against the batch engine it solves on: each crossing is a
// root of the engine's elevation, each culmination a root of its hour angle.
#include "spa_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kUs = 1000000;
// 2025-03-20 00:00 UTC, the March equinox's day.
constexpr std::int64_t kEquinoxUs = 1742428800LL * kUs;
constexpr double kSunrise = -0.83337;

struct Position {
    double elevation, hour_angle;
};

// A second member of 0 makes the engine reuse the one value pointed to, where solve gives its
// latitudes a 1 to step through them. The pointers aim at parameters and locals, which stay alive
// until the call returns.
Position engine_at(std::int64_t us, double latitude, double longitude) {
    const double pressure = 1013.25, temperature = 12.0, refraction = 0.5667, zero = 0.0;
    const double delta_t = 69.0;
    spa_batch_input in{};
    in.count = 1;
    in.time = &us;
    in.ticks_per_second = kUs;
    in.latitude = {&latitude, 0};
    in.longitude = {&longitude, 0};
    in.elevation = {&zero, 0};
    in.pressure = {&pressure, 0};
    in.temperature = {&temperature, 0};
    in.delta_t = {&delta_t, 0};
    in.delta_ut1 = {&zero, 0};
    in.atmos_refract = {&refraction, 0};
    in.threads = 1;
    Position p{};
    spa_batch_output out{};
    out.elevation = &p.elevation;
    out.hour_angle = &p.hour_angle;
    // ASSERT_EQ returns void and so cannot stand in a function with a result; after a failure here
    // the zeroed position goes back to the caller.
    EXPECT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    return p;
}

// One entry per window in each column. The event times are seconds from that window's own start,
// above is a duration in seconds, and highest and lowest are elevations in degrees.
struct Solved {
    std::vector<double> rising, setting, above, transit, antitransit, highest, lowest;
};

// Length, longitude and threshold are shared by the windows, while lat is read with step 1 and so
// needs as many entries as start.
int solve(const std::vector<std::int64_t> &start, double length, const std::vector<double> &lat,
          double longitude, double threshold, int last, Solved &s, std::size_t *invalid) {
    const std::size_t n = start.size();
    // Sizes the columns before their data pointers are taken, and fills them with -1, which is
    // neither a time inside a window nor NaN, so an entry left unwritten fails the checks.
    for (auto *column :
         {&s.rising, &s.setting, &s.above, &s.transit, &s.antitransit, &s.highest, &s.lowest})
        column->assign(n, -1.0);
    const double zero = 0.0, delta_t = 69.0;
    spa_events_input in{};
    in.count = n;
    in.start = start.data();
    in.length = {&length, 0};
    in.latitude = {lat.data(), 1};
    in.longitude = {&longitude, 0};
    in.elevation = {&zero, 0};
    in.delta_t = {&delta_t, 0};
    in.delta_ut1 = {&zero, 0};
    in.thresholds = 1;
    in.threshold[0] = {&threshold, 0};
    in.last = last;
    in.threads = 0;
    spa_events_output out{};
    out.rising[0] = s.rising.data();
    out.setting[0] = s.setting.data();
    out.time_above[0] = s.above.data();
    out.transit = s.transit.data();
    out.antitransit = s.antitransit.data();
    out.max_elevation = s.highest.data();
    out.min_elevation = s.lowest.data();
    return spa_sun_events_batch(&in, &out, invalid);
}

// Rounds to the nearest microsecond: 0.005 s becomes 5000 ticks, so the brackets below keep their
// width.
std::int64_t at(std::int64_t start, double seconds) {
    return start + static_cast<std::int64_t>(std::llround(seconds * kUs));
}

TEST(SunEvents, CrossingsAndCulminationsAreRootsOfTheEnginesPositions) {
    std::vector<double> latitudes;
    std::vector<std::int64_t> starts;
    for (int k = 0; k < 60; ++k) {
        // Runs from -63.63 to 54.37 degrees, short of the polar circles, so each day has both a
        // rising and a setting.
        latitudes.push_back(-64.0 + 2.0 * k + 0.37);
        starts.push_back(kEquinoxUs + k * 5 * 86400LL * kUs);
    }
    Solved s;
    ASSERT_EQ(solve(starts, 86400.0, latitudes, 30.0, kSunrise, 0, s, nullptr), 0);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const double lat = latitudes[i];
        for (double t : {s.rising[i], s.setting[i]}) {
            ASSERT_TRUE(t >= 0.0 && t < 86400.0) << lat;
            const double before = engine_at(at(starts[i], t - 0.005), lat, 30.0).elevation;
            const double after = engine_at(at(starts[i], t + 0.005), lat, 30.0).elevation;
            // A negative product means that the elevation passes the threshold between the two
            // samples, which places the root within 5 ms of t.
            EXPECT_LT((before - kSunrise) * (after - kSunrise), 0.0) << lat << " " << t;
        }
        // The sign change alone would also accept a setting; being above the threshold a minute
        // later makes it a rising.
        EXPECT_GT(engine_at(at(starts[i], s.rising[i] + 60), lat, 30.0).elevation, kSunrise);
        const double noon = engine_at(at(starts[i], s.transit[i]), lat, 30.0).hour_angle;
        // The hour angle turns 360 degrees in 86400 s, so 5 ms allows about 2.1e-5 degrees. An
        // angle just before noon has to come out near 0, not near 360.
        EXPECT_NEAR(noon, 0.0, 360.0 * 0.005 / 86400.0) << lat;
        const double midnight = engine_at(at(starts[i], s.antitransit[i]), lat, 30.0).hour_angle;
        EXPECT_NEAR(std::fabs(midnight), 180.0, 360.0 * 0.005 / 86400.0) << lat;
        // Holds because at 30 degrees east a UTC day contains the rising before the setting; in
        // the other order the time above would be two separate pieces.
        EXPECT_NEAR(s.above[i], s.setting[i] - s.rising[i], 1e-3) << lat;
        EXPECT_LT(s.lowest[i], kSunrise);
        EXPECT_GT(s.highest[i], kSunrise);
    }
}

// The highest (sign 1) or lowest (-1) elevation of [start, start + length), by
// a scan of the engine's positions every minute and a golden-section search about
// the best sample.
double scanned_extreme(std::int64_t start, double length, double latitude, double longitude,
                       double sign) {
    auto f = [&](double t) {
        return sign * engine_at(at(start, t), latitude, longitude).elevation;
    };
    double best_t = 0.0, best = f(0.0);
    for (double t = 60.0; t <= length; t += 60.0) {
        const double e = f(t);
        if (e > best) best = e, best_t = t;
    }
    best = std::max(best, f(length));
    double a = std::max(0.0, best_t - 60.0), b = std::min(length, best_t + 60.0);
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int k = 0; k < 50; ++k) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (f(c) > f(d)) {
            b = d;
        } else {
            a = c;
        }
    }
    return sign * std::max(best, f(0.5 * (a + b)));
}

// Near the poles the declination's drift moves the day's extremes far from the
// meridian (at 89.83 degrees on an equinox's day, some 20 degrees of hour angle
// away), and at the poles themselves only the turn of the declination makes one:
// the extremes reported are the day's true ones.
TEST(SunEvents, TheDaysExtremesAreTheTrueOnesNearThePoles) {
    struct Day {
        std::int64_t start_day;  // days from 1970
        double latitude;
    };
    const Day days[] = {
        {6842, 89.83},     // 1988-09-25, two days after the equinox
        {12352, 89.2381},  // 2003-10-27
        {19893, 89.99},    // 2024-06-20, the solstice's day
        {19893, 90.0},    {20078, -90.0}, {20078, -89.5}, {19800, 75.0},    {19900, -66.6},
        {19985, 88.0},    {20160, 62.0},  {19820, -80.0}, {19893, 89.9999},
    };
    std::vector<std::int64_t> starts;
    std::vector<double> latitudes;
    for (const Day &d : days) {
        starts.push_back(d.start_day * 86400LL * kUs);
        latitudes.push_back(d.latitude);
    }
    Solved s;
    ASSERT_EQ(solve(starts, 86400.0, latitudes, -32.4452, -12.0, 0, s, nullptr), 0);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const double lat = latitudes[i];
        EXPECT_NEAR(s.highest[i], scanned_extreme(starts[i], 86400.0, lat, -32.4452, 1.0), 1e-6)
            << lat << " on day " << days[i].start_day;
        EXPECT_NEAR(s.lowest[i], scanned_extreme(starts[i], 86400.0, lat, -32.4452, -1.0), 1e-6)
            << lat << " on day " << days[i].start_day;
    }
    // 2003-10-27 at 89.2381: the sun rises through -12 degrees by some 0.0005 degrees
    // before noon and sets again, both crossings roots of the engine's elevation.
    for (double t : {s.rising[1], s.setting[1]}) {
        ASSERT_TRUE(t >= 0.0 && t < 86400.0);
        const double before = engine_at(at(starts[1], t - 0.5), 89.2381, -32.4452).elevation;
        const double after = engine_at(at(starts[1], t + 0.5), 89.2381, -32.4452).elevation;
        EXPECT_LT((before + 12.0) * (after + 12.0), 0.0) << t;
    }
}

TEST(SunEvents, PolarNightHasNoCrossingAndItsExtremesSayWhy) {
    // 80 degrees north at the December solstice: the sun stays below all day.
    const std::vector<std::int64_t> start{1766275200LL * kUs};  // 2025-12-21
    Solved s;
    ASSERT_EQ(solve(start, 86400.0, {80.0}, 15.0, kSunrise, 0, s, nullptr), 0);
    EXPECT_TRUE(std::isnan(s.rising[0]) && std::isnan(s.setting[0]));
    EXPECT_EQ(s.above[0], 0.0);
    // The noon sun stands at about 90 - 80 - 23.44 = -13.44 degrees, so even the highest elevation
    // is far below the threshold.
    EXPECT_LT(s.highest[0], -13.0);
    EXPECT_FALSE(std::isnan(s.transit[0]));
}

TEST(SunEvents, TheLastEventsOfLongWindowsAreTheLatest) {
    const std::vector<std::int64_t> start{kEquinoxUs};
    Solved first, last;
    ASSERT_EQ(solve(start, 4 * 86400.0, {40.0}, 0.0, kSunrise, 0, first, nullptr), 0);
    ASSERT_EQ(solve(start, 4 * 86400.0, {40.0}, 0.0, kSunrise, 1, last, nullptr), 0);
    EXPECT_LT(first.rising[0], 86400.0);
    EXPECT_GT(last.rising[0], 3 * 86400.0);
    // Three days apart, give or take the drift of the equation of time, which is near 18 s a day
    // around the equinox.
    EXPECT_NEAR(last.transit[0] - first.transit[0], 3 * 86400.0, 120.0);
}

TEST(SunEvents, NatWindowsGiveNanAndBadInputIsRefused) {
    Solved s;
    std::size_t invalid = 99;
    const std::vector<std::int64_t> starts{INT64_MIN, kEquinoxUs};
    ASSERT_EQ(solve(starts, 86400.0, {0.0, 0.0}, 0.0, kSunrise, 0, s, nullptr), 0);
    // INT64_MIN stands for a missing time: its row turns to NaN while the call still returns 0.
    EXPECT_TRUE(std::isnan(s.rising[0]) && std::isnan(s.transit[0]) && std::isnan(s.highest[0]));
    EXPECT_EQ(solve(starts, 86400.0, {0.0, 91.0}, 0.0, kSunrise, 0, s, &invalid), 10);
    // The index of the bad row, the 91 degree latitude; the initial 99 shows that it was really
    // written.
    EXPECT_EQ(invalid, 1u);
    EXPECT_EQ(solve(starts, 0.0, {0.0, 0.0}, 0.0, kSunrise, 0, s, nullptr), SPA_ERR_BATCH_ARGUMENT);
    EXPECT_EQ(solve(starts, 86400.0, {0.0, 0.0}, 0.0, 95.0, 0, s, nullptr), SPA_ERR_BATCH_ARGUMENT);
    // A window that runs past the last year of the algorithm.
    const std::vector<std::int64_t> late{(1472293LL - 1) * 86400LL * kUs};
    EXPECT_EQ(solve(late, 86400.0, {0.0}, 0.0, kSunrise, 0, s, &invalid), 1);
}

}  // namespace
