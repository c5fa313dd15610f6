// Horizon profiles, the sun's crossings of them against a one-second scan of the
// batch engine's own positions, and skylines of synthetic elevation models
// against their closed forms.
#include "spa_horizon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "spa_events.h"
#include "spa_interval.h"

namespace {

// Times here are integer microseconds since 1970, so a day is 86400 * kUs ticks. Batch and
// interval inputs are also given this value as ticks_per_second, while the event solvers take
// their window lengths in plain seconds.
constexpr std::int64_t kUs = 1000000;
constexpr std::int64_t kEquinoxUs = 1742428800LL * kUs;  // 2025-03-20 00:00 UTC
constexpr std::int64_t kWinterUs = 1766275200LL * kUs;   // 2025-12-21 00:00 UTC
constexpr double kRadians = M_PI / 180.0;
// In degrees. Together they make 0.83337, the depth of the sun's centre below a level horizon when
// its upper edge shows.
constexpr double kSunRadius = 0.26667, kRefraction = 0.5667;

// Owns the points that horizon() only points to, so a Profile must outlive its view and keep its
// vectors unchanged meanwhile. The elevations may hold several profiles on the same azimuths, one
// after another: six elevations on three azimuths are two profiles. The division needs at least
// one azimuth.
struct Profile {
    std::vector<double> azimuth, elevation;
    spa_horizon horizon() const {
        return {azimuth.size(), azimuth.data(), elevation.size() / azimuth.size(),
                elevation.data()};
    }
};

// Point k of n stands at 360 k / n degrees, so 48 values lie 7.5 degrees apart from north. No
// point is put at 360, which leaves the last stretch to wrap back to the first value.
Profile equally_spaced(const std::vector<double> &elevation) {
    Profile p;
    for (std::size_t k = 0; k < elevation.size(); ++k)
        p.azimuth.push_back(360.0 * static_cast<double>(k) / static_cast<double>(elevation.size()));
    p.elevation = elevation;
    return p;
}

// Asks for a single azimuth. A failed call is recorded by EXPECT and does not stop the test; out
// starts at -1 so that an unwritten result does not pass for a level horizon.
double interpolated(const spa_horizon &h, double azimuth, std::int64_t profile = 0) {
    double out = -1.0;
    EXPECT_EQ(spa_horizon_elevation(&h, 1, &azimuth, &profile, &out), 0);
    return out;
}

TEST(HorizonProfile, LinearBetweenPointsAndAcrossNorth) {
    std::vector<double> elevation(48);
    // Neighbouring points differ, so picking the wrong pair shows up: points 2 and 3 are 0.2 and
    // 1.3, and 18.75 degrees, midway between them, must give 0.75.
    for (int k = 0; k < 48; ++k) elevation[k] = k % 5 - 2.0 + 0.1 * k;
    const Profile p = equally_spaced(elevation);
    const spa_horizon h = p.horizon();
    EXPECT_DOUBLE_EQ(interpolated(h, 15.0), elevation[2]);
    EXPECT_NEAR(interpolated(h, 18.75), 0.5 * (elevation[2] + elevation[3]), 1e-12);
    // 359 lies between the points at 352.5 and 360 (= 0).
    EXPECT_NEAR(interpolated(h, 359.0), elevation[47] + (elevation[0] - elevation[47]) * 6.5 / 7.5,
                1e-12);
    // Azimuths outside [0, 360) are taken round the turn: -1 reads as 359 and 721 as 1.
    EXPECT_NEAR(interpolated(h, -1.0), interpolated(h, 359.0), 1e-12);
    EXPECT_NEAR(interpolated(h, 721.0), interpolated(h, 1.0), 1e-12);
    // A NaN azimuth is no error: the call still returns 0, as interpolated() expects, and only the
    // value is NaN.
    EXPECT_TRUE(std::isnan(interpolated(h, NAN)));
}

TEST(HorizonProfile, UnevenPointsWrapFromTheLastToTheFirst) {
    // Points from 30 to 300 only: north of them the profile runs from 300 to 390.
    Profile p{{30.0, 100.0, 300.0}, {10.0, 0.0, 40.0, 1.0, 2.0, 3.0}};
    const spa_horizon h = p.horizon();
    // 65 is midway between the points at 30 and 100, whose values are 10 and 0.
    EXPECT_NEAR(interpolated(h, 65.0), 5.0, 1e-12);
    // The closing stretch is 90 degrees wide and falls from 40 to 10. 345 is 45 degrees into it
    // and gives 25; north, read as 360, is 60 degrees in and gives 20.
    EXPECT_NEAR(interpolated(h, 345.0), 40.0 + (10.0 - 40.0) * 45.0 / 90.0, 1e-12);
    EXPECT_NEAR(interpolated(h, 0.0), 40.0 + (10.0 - 40.0) * 60.0 / 90.0, 1e-12);
    // Index 1 picks the second profile, which goes from 2 at 100 degrees to 3 at 300.
    EXPECT_NEAR(interpolated(h, 200.0, 1), 2.5, 1e-12);
    double azimuth = 200.0, out = 0.0;
    // Indices count from 0, so with two profiles 2 is the first one out of range.
    const std::int64_t past = 2;
    EXPECT_EQ(spa_horizon_elevation(&h, 1, &azimuth, &past, &out), SPA_ERR_BATCH_ARGUMENT);
}

TEST(HorizonProfile, APointAt360MayCloseTheTurnOnAnotherValue) {
    // PVGIS's profiles give both ends of the turn; their values may differ.
    const Profile p{{0.0, 90.0, 180.0, 270.0, 360.0}, {0.0, 10.0, 20.0, 30.0, 40.0}};
    const spa_horizon h = p.horizon();
    // Midway between 30 at 270 and 40 at 360. Wrapping to the first point's 0 instead would give
    // 15.
    EXPECT_NEAR(interpolated(h, 315.0), 35.0, 1e-12);
    EXPECT_NEAR(interpolated(h, 45.0), 5.0, 1e-12);
    // North itself takes the value of the point at 0, not the 40 given at 360.
    EXPECT_NEAR(interpolated(h, 0.0), 0.0, 1e-12);
}

TEST(HorizonProfile, InvalidProfilesAreRefused) {
    const std::vector<Profile> bad{
        {{0.0, 90.0}, {0.0, 0.0}},               // two points
        {{0.0, 90.0, 90.0}, {0.0, 0.0, 0.0}},    // not increasing
        {{0.0, 90.0, 361.0}, {0.0, 0.0, 0.0}},   // past 360
        {{0.0, 90.0, 180.0}, {0.0, 91.0, 0.0}},  // above 90
        {{0.0, 90.0, 180.0}, {0.0, NAN, 0.0}},   // NaN
    };
    for (const Profile &p : bad) {
        const spa_horizon h = p.horizon();
        EXPECT_EQ(spa_horizon_valid(&h), 0);
    }
    // The limits themselves are allowed: an azimuth of 360 and elevations of exactly 90 and -90.
    const Profile good{{0.0, 90.0, 360.0}, {0.0, 90.0, -90.0}};
    const spa_horizon h = good.horizon();
    EXPECT_EQ(spa_horizon_valid(&h), 1);
}

// The engine's true elevation and azimuth at each second of a window.
struct Scan {
    std::vector<double> elevation, azimuth;
};

// Takes seconds + 1 samples so that both ends of the window are included and element s lies s
// seconds after the start. The site height and delta_t match those given to the solvers, since a
// different delta_t would shift the sun between the two sides.
Scan scan(std::int64_t start, int seconds, double latitude, double longitude) {
    std::vector<std::int64_t> time(seconds + 1);
    for (int s = 0; s <= seconds; ++s) time[s] = start + s * kUs;
    const double pressure = 1013.25, temperature = 12.0, zero = 0.0, delta_t = 69.0;
    spa_batch_input in{};
    in.count = time.size();
    in.time = time.data();
    in.ticks_per_second = kUs;
    in.latitude = {&latitude, 0};
    in.longitude = {&longitude, 0};
    in.elevation = {&zero, 0};
    in.pressure = {&pressure, 0};
    in.temperature = {&temperature, 0};
    in.delta_t = {&delta_t, 0};
    in.delta_ut1 = {&zero, 0};
    in.atmos_refract = {&kRefraction, 0};
    in.threads = 0;
    Scan s;
    s.elevation.resize(time.size());
    s.azimuth.resize(time.size());
    spa_batch_output out{};
    out.elevation = s.elevation.data();
    out.azimuth = s.azimuth.data();
    EXPECT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    return s;
}

// The true elevation the sun's centre must pass for its upper edge to clear the horizon at this
// azimuth. Refraction is taken off here because the scan's elevations are without it. A horizon at
// 0 gives -0.83337; one at 10 degrees has only some 0.089 of refraction left and gives about
// 9.645.
double target(const spa_horizon &h, double azimuth) {
    // The header's g(h) for sunrise and sunset.
    auto bennett = [](double x) {
        // Below -1 degree the refraction is held at its value there, which also keeps x + 4.4 well
        // away from zero.
        x = std::max(x, -1.0);
        return 1.0 / std::tan((x + 7.31 / (x + 4.4)) * kRadians);
    };
    const double x = interpolated(h, azimuth);
    // Dividing by the value at 0 scales the curve so that a level horizon gets exactly
    // kRefraction.
    return x - kSunRadius - kRefraction * bennett(x) / bennett(0.0);
}

// spans counts the separate stretches above the horizon, including one already under way when the
// window opens. It is a double so that it can be NaN like the rest.
struct Events {
    double first_rising, last_rising, first_setting, last_setting, above, spans, highest, lowest;
};

// Solves one window and hands back the solver's code unchecked, so that tests can expect refusals
// as well. The default offset and refraction describe the same sunrise and sunset as target();
// change one and the other must follow.
int solve(const spa_horizon &h, std::int64_t start, double length, double latitude,
          double longitude, Events &e, double offset = -kSunRadius,
          double refraction = kRefraction) {
    const double zero = 0.0, delta_t = 69.0;
    spa_horizon_events_input in{};
    in.count = 1;
    in.start = &start;
    in.length = {&length, 0};
    in.latitude = {&latitude, 0};
    in.longitude = {&longitude, 0};
    in.elevation = {&zero, 0};
    in.delta_t = {&delta_t, 0};
    in.delta_ut1 = {&zero, 0};
    in.horizon = &h;
    in.offset = {&offset, 0};
    in.refraction = {&refraction, 0};
    in.threads = 1;
    // Filled by position: the pointers must stay in the order of the output struct's members. All
    // are pointers to double, so a swapped pair would still compile.
    spa_horizon_events_output out{&e.first_rising, &e.last_rising, &e.first_setting,
                                  &e.last_setting, &e.above,       &e.spans,
                                  &e.highest,      &e.lowest};
    return spa_horizon_events_batch(&in, &out, nullptr);
}

// Profiles with a ridge, a gap between two peaks, and a tall block.
std::vector<Profile> skylines() {
    std::vector<double> ridge(48), gap(72), block(360);
    // Three waves round the turn, between 2 and 14 degrees: k = 4 is azimuth 30, where the sine is
    // 1, and k = 12 is azimuth 90, where it is -1.
    for (int k = 0; k < 48; ++k) ridge[k] = 8.0 + 6.0 * std::sin(k * 7.5 * kRadians * 3.0);
    for (int k = 0; k < 72; ++k) {
        const double a = k * 5.0;
        gap[k] = 2.0;
        // A 25 degree wall with a notch down to 3 at 140 and 145. Comparing with == is exact
        // because a is a whole multiple of 5. The profile is linear between points, so the notch's
        // sides slope from 135 to 140 and from 145 to 150.
        if (a >= 120.0 && a <= 165.0) gap[k] = a == 140.0 || a == 145.0 ? 3.0 : 25.0;
        if (a >= 190.0 && a <= 240.0) gap[k] = a == 215.0 ? 4.0 : 30.0;
    }
    // Blocks of 45 degrees at azimuths 96 to 109 and 251 to 261, each with sides only one degree
    // wide, so nearly vertical steps.
    for (int k = 0; k < 360; ++k)
        block[k] = (k > 95 && k < 110) || (k > 250 && k < 262) ? 45.0 : 1.0;
    // The gap between two peaks must stay at index 1, where AGapBetweenPeaksGivesTwoSunrises picks
    // it.
    return {equally_spaced(ridge), equally_spaced(gap), equally_spaced(block)};
}

TEST(HorizonEvents, CrossingsMatchAOneSecondScanOfTheEngine) {
    struct Site {
        double latitude, longitude;
        std::int64_t start;
    };
    // The first window opens at 23:00 UTC, midnight in the site's UTC+1 winter time.
    const std::vector<Site> sites{{46.5, 9.0, kWinterUs - 3600 * kUs},
                                  {46.5, 9.0, kEquinoxUs},
                                  {-33.9, 18.4, kWinterUs},
                                  {5.0, -60.0, kEquinoxUs + 90 * 86400 * kUs},
                                  {69.0, 18.9, kEquinoxUs + 20 * 86400 * kUs}};
    for (const Profile &p : skylines()) {
        const spa_horizon h = p.horizon();
        for (const Site &site : sites) {
            const int seconds = 86400;
            const Scan s = scan(site.start, seconds, site.latitude, site.longitude);
            std::vector<double> rising, setting;
            double above = 0.0;
            // The state at the start is only a reference for the first step: a sun already up adds
            // no rising, and is counted separately in the spans below.
            bool was = s.elevation[0] > target(h, s.azimuth[0]);
            for (int t = 1; t <= seconds; ++t) {
                const bool is = s.elevation[t] > target(h, s.azimuth[t]);
                // A change seen at second t happened in the second before it, which is why the
                // crossings are compared to within 1 s.
                if (is && !was) rising.push_back(t);
                if (!is && was) setting.push_back(t);
                // Counts a second as sunlit by its end alone, so each crossing can put the sum
                // wrong by up to a second. The tolerance on e.above grows with the number of
                // crossings for this reason.
                if (is) above += 1.0;
                was = is;
            }
            Events e{};
            ASSERT_EQ(solve(h, site.start, seconds, site.latitude, site.longitude, e), 0);
            const std::string where =
                std::to_string(site.latitude) + " " + std::to_string(p.azimuth.size());
            // Each stretch above the horizon begins with a rising or with the window's start. The
            // count is asserted first, because comparing first and last crossings means little
            // unless both sides found the same ones.
            ASSERT_EQ(e.spans, static_cast<double>(rising.size()) +
                                   (s.elevation[0] > target(h, s.azimuth[0]) ? 1 : 0))
                << where;
            // With no rising in the window the solver reports NaN, not 0, which would read as a
            // crossing at the start.
            if (rising.empty()) {
                EXPECT_TRUE(std::isnan(e.first_rising)) << where;
            } else {
                EXPECT_NEAR(e.first_rising, rising.front(), 1.0) << where;
                EXPECT_NEAR(e.last_rising, rising.back(), 1.0) << where;
            }
            if (setting.empty()) {
                EXPECT_TRUE(std::isnan(e.last_setting)) << where;
            } else {
                EXPECT_NEAR(e.first_setting, setting.front(), 1.0) << where;
                EXPECT_NEAR(e.last_setting, setting.back(), 1.0) << where;
            }
            EXPECT_NEAR(e.above, above, 1.0 + rising.size() + setting.size()) << where;
        }
    }
}

TEST(HorizonEvents, AGapBetweenPeaksGivesTwoSunrises) {
    // An alpine village in winter: the low sun passes behind one peak and then
    // another, with a gap between them.
    const Profile p = skylines()[1];
    const spa_horizon h = p.horizon();
    Events e{};
    ASSERT_EQ(solve(h, kWinterUs - 3600 * kUs, 86400.0, 46.5, 9.0, e), 0);
    // At least two stretches, and the strict order below shows that they begin at different times;
    // a NaN would fail both checks.
    EXPECT_GE(e.spans, 2.0);
    EXPECT_LT(e.first_rising, e.last_rising);
}

TEST(HorizonEvents, ALevelProfileGivesTheLevelSunriseAndSunset) {
    const Profile p = equally_spaced({0.0, 0.0, 0.0, 0.0});
    const spa_horizon h = p.horizon();
    for (double latitude : {-60.0, -20.0, 0.0, 35.0, 64.0}) {
        Events e{};
        ASSERT_EQ(solve(h, kEquinoxUs + 40 * 86400 * kUs, 86400.0, latitude, 12.0, e), 0);
        // The level solver, for the same windows.
        const std::int64_t start = kEquinoxUs + 40 * 86400 * kUs;
        const double length = 86400.0, zero = 0.0, delta_t = 69.0;
        // On a flat profile the refraction is not scaled down, so the target is one constant,
        // -0.83337, that the level solver can take as its threshold.
        const double level = -(kSunRadius + kRefraction), longitude = 12.0;
        double rising, setting, above;
        spa_events_input in{};
        in.count = 1;
        in.start = &start;
        in.length = {&length, 0};
        in.latitude = {&latitude, 0};
        in.longitude = {&longitude, 0};
        in.elevation = {&zero, 0};
        in.delta_t = {&delta_t, 0};
        in.delta_ut1 = {&zero, 0};
        // Only slot 0 of the threshold and output arrays is used. in.last stays 0, asking for the
        // first events; that matches e.last_setting because these windows hold a single setting.
        in.thresholds = 1;
        in.threshold[0] = {&level, 0};
        in.threads = 1;
        spa_events_output out{};
        out.rising[0] = &rising;
        out.setting[0] = &setting;
        out.time_above[0] = &above;
        ASSERT_EQ(spa_sun_events_batch(&in, &out, nullptr), 0);
        EXPECT_NEAR(e.first_rising, rising, 2e-3) << latitude;
        EXPECT_NEAR(e.last_setting, setting, 2e-3) << latitude;
        // The time above is setting less rising, so the two 2 ms allowances can add up to 4 ms.
        EXPECT_NEAR(e.above, above, 5e-3) << latitude;
        EXPECT_EQ(e.spans, 1.0);
    }
}

TEST(HorizonEvents, NatWindowsGiveNanAndBadInputIsRefused) {
    const Profile p = equally_spaced({1.0, 2.0, 3.0});
    const spa_horizon h = p.horizon();
    Events e{};
    // INT64_MIN marks a missing time: the call succeeds and the results are NaN, so one such
    // window is not an error.
    ASSERT_EQ(solve(h, INT64_MIN, 86400.0, 0.0, 0.0, e), 0);
    EXPECT_TRUE(std::isnan(e.first_rising) && std::isnan(e.above) && std::isnan(e.spans));
    // Refusals differ in their code: a latitude or refraction out of range gives its own number,
    // while a zero length, an offset of 95 or a malformed profile gives SPA_ERR_BATCH_ARGUMENT.
    EXPECT_EQ(solve(h, kEquinoxUs, 86400.0, 91.0, 0.0, e), 10);
    EXPECT_EQ(solve(h, kEquinoxUs, 0.0, 0.0, 0.0, e), SPA_ERR_BATCH_ARGUMENT);
    EXPECT_EQ(solve(h, kEquinoxUs, 86400.0, 0.0, 0.0, e, 95.0), SPA_ERR_BATCH_ARGUMENT);
    EXPECT_EQ(solve(h, kEquinoxUs, 86400.0, 0.0, 0.0, e, 0.0, 6.0), 16);
    const Profile broken{{0.0, 10.0}, {0.0, 0.0}};
    const spa_horizon b = broken.horizon();
    EXPECT_EQ(solve(b, kEquinoxUs, 86400.0, 0.0, 0.0, e), SPA_ERR_BATCH_ARGUMENT);
}

// The horizon without the sun's radius or refraction: the interval means are compared for the true
// position of the sun's centre, unlike the events, which use target().
double bare(const spa_horizon &h, double azimuth) { return interpolated(h, azimuth); }

TEST(HorizonIntervals, MatchAOneSecondIntegrationOfTheEngine) {
    // Hours around sunrise, noon and sunset at an alpine site in winter and in
    // spring, against the skylines above and one that dips below the level.
    std::vector<Profile> profiles = skylines();
    std::vector<double> dipping(36);
    // Runs between -5 and 1 degrees, so in places the sun is above the horizon while below the
    // level.
    for (int k = 0; k < 36; ++k) dipping[k] = -2.0 + 3.0 * std::sin(k * 10.0 * kRadians * 2.0);
    profiles.push_back(equally_spaced(dipping));
    const double latitude = 46.5, longitude = 9.0, zero = 0.0, delta_t = 69.0;
    for (const Profile &p : profiles) {
        const spa_horizon h = p.horizon();
        for (std::int64_t day : {kWinterUs, kEquinoxUs}) {
            std::vector<std::int64_t> start;
            for (int hour = 5; hour < 18; ++hour) start.push_back(day + hour * 3600 * kUs);
            std::vector<double> mean(start.size()), fraction(start.size());
            std::vector<double> zenith(start.size()), azimuth(start.size());
            spa_interval_input in{};
            in.count = start.size();
            in.start = start.data();
            // Given in ticks, not seconds, unlike the length of an events window.
            in.length = 3600 * kUs;
            in.ticks_per_second = kUs;
            in.latitude = {&latitude, 0};
            in.longitude = {&longitude, 0};
            in.elevation = {&zero, 0};
            in.delta_t = {&delta_t, 0};
            in.delta_ut1 = {&zero, 0};
            in.threads = 0;
            spa_interval_output out{mean.data(), fraction.data(), zenith.data(), azimuth.data()};
            ASSERT_EQ(spa_horizon_interval_batch(&in, &h, nullptr, &out, nullptr), 0);
            for (std::size_t i = 0; i < start.size(); ++i) {
                const Scan s = scan(start[i], 3600, latitude, longitude);
                // Trapezoids a second, each crossing placed between its two samples.
                double sine = 0.0, lit = 0.0;
                for (int t = 0; t < 3600; ++t) {
                    // f is the clearance over the horizon at each end of the second; the azimuth
                    // moves too, so the profile is read afresh for each sample.
                    const double f0 = s.elevation[t] - bare(h, s.azimuth[t]);
                    const double f1 = s.elevation[t + 1] - bare(h, s.azimuth[t + 1]);
                    // The sine is cut off at 0: over a dipping horizon a sun below the level still
                    // adds to the lit time but takes nothing from the mean.
                    const double g0 = std::max(std::sin(s.elevation[t] * kRadians), 0.0);
                    const double g1 = std::max(std::sin(s.elevation[t + 1] * kRadians), 0.0);
                    if (f0 > 0.0 && f1 > 0.0) {
                        lit += 1.0;
                        sine += 0.5 * (g0 + g1);
                    } else if ((f0 > 0.0) != (f1 > 0.0)) {
                        // Clearances of 0.003 and then -0.001 give u = 0.75, a setting with 0.75 s
                        // lit. With -0.001 and then 0.003, u is 0.25 and the lit part is the
                        // remaining 0.75 s. The denominator cannot be 0, as only one of the two is
                        // above 0.
                        const double u = f0 / (f0 - f1);  // the crossing's fraction
                        const double g = g0 + u * (g1 - g0);
                        const double part = f0 > 0.0 ? u : 1.0 - u;
                        lit += part;
                        // The trapezoid covers just the lit side: from the first sample to the
                        // crossing when setting, from the crossing to the second sample when
                        // rising.
                        sine += f0 > 0.0 ? 0.5 * (g0 + g) * u : 0.5 * (g + g1) * (1.0 - u);
                    }
                }
                // Both are divided by the whole hour, not by the lit time, so an hour half in
                // shadow has its mean lowered accordingly.
                EXPECT_NEAR(mean[i], sine / 3600.0, 1e-6) << i << " " << p.azimuth.size();
                EXPECT_NEAR(fraction[i], lit / 3600.0, 1e-6) << i << " " << p.azimuth.size();
            }
        }
    }
}

TEST(HorizonIntervals, ALevelProfileGivesTheLevelGeometry) {
    const Profile p = equally_spaced({0.0, 0.0, 0.0});
    const spa_horizon h = p.horizon();
    std::vector<std::int64_t> start;
    // 96 quarter hours cover the whole day, so night and the intervals with a crossing are
    // compared as well.
    for (int k = 0; k < 96; ++k) start.push_back(kEquinoxUs + k * 900 * kUs);
    const std::size_t n = start.size();
    // Each buffer holds four columns of n values end to end: mean sine, lit fraction, zenith and
    // azimuth. One loop can then compare them all.
    std::vector<double> level(4 * n), sky(4 * n);
    const double latitude = -33.9, longitude = 18.4, zero = 0.0, delta_t = 69.0;
    spa_interval_input in{};
    in.count = n;
    in.start = start.data();
    in.length = 900 * kUs;
    in.ticks_per_second = kUs;
    in.latitude = {&latitude, 0};
    in.longitude = {&longitude, 0};
    in.elevation = {&zero, 0};
    in.delta_t = {&delta_t, 0};
    in.delta_ut1 = {&zero, 0};
    in.threads = 1;
    spa_interval_output a{&level[0], &level[n], &level[2 * n], &level[3 * n]};
    spa_interval_output b{&sky[0], &sky[n], &sky[2 * n], &sky[3 * n]};
    ASSERT_EQ(spa_interval_batch(&in, &a, nullptr), 0);
    ASSERT_EQ(spa_horizon_interval_batch(&in, &h, nullptr, &b, nullptr), 0);
    for (std::size_t k = 0; k < 4 * n; ++k) {
        // NaN has to be matched by NaN. The two angle columns, from 2 n on, get the wider
        // tolerance.
        if (std::isnan(level[k])) {
            EXPECT_TRUE(std::isnan(sky[k])) << k;
        } else {
            EXPECT_NEAR(sky[k], level[k], k >= 2 * n ? 1e-3 : 1e-7) << k;
        }
    }
}

// A model of 0.001-degree cells (111 m north to south) around (45, 7).
struct Terrain {
    // Covers 44.4 to 45.6 north and 6.2 to 7.8 east, which puts (45, 7) at row 600, column 800.
    // These sizes must be declared before height, whose initializer multiplies them.
    std::size_t rows = 1201, columns = 1601;
    double latitude_first = 44.4, longitude_first = 6.2, step = 0.001;
    std::vector<float> height = std::vector<float>(rows * columns, 0.0f);

    // Points into height, so the Terrain must outlive the model.
    spa_elevation_model model() const {
        return {rows, columns, height.data(), latitude_first, step, longitude_first, step};
    }
    double latitude(std::size_t r) const { return latitude_first + step * r; }
};

constexpr double kEarthRadius = 6371000.0;
// Times the distance squared, this is how far the ground falls below the level: the earth's
// curvature less 13 percent for the bending of light. At 5.56 km it is about 2.1 m.
constexpr double kDrop = (1.0 - 0.13) / (2.0 * kEarthRadius);

// With 360 azimuths, profile[k] is the skyline at k degrees: 0 north, 90 east, 180 south and 270
// west.
int skyline(const Terrain &t, double latitude, double longitude, double above,
            std::vector<double> &profile, double *reach = nullptr, std::size_t *invalid = nullptr,
            double distance = 50000.0) {
    spa_skyline_input in{};
    in.count = 1;
    in.latitude = {&latitude, 0};
    in.longitude = {&longitude, 0};
    in.height_above_ground = {&above, 0};
    in.azimuths = 360;
    in.distance = distance;
    in.threads = 1;
    // Far below any skyline expected here, so a direction left unwritten fails the checks.
    profile.assign(360, -100.0);
    double ground = -1.0;
    spa_skyline_output out{profile.data(), &ground, reach};
    const spa_elevation_model m = t.model();
    return spa_skyline_from_model(&m, &in, &out, invalid);
}

TEST(SkylineFromModel, APlainLiesJustBelowLevelAndShowsTheDipFromAbove) {
    const Terrain t;
    std::vector<double> profile;
    ASSERT_EQ(skyline(t, 45.0, 7.0, 0.0, profile), 0);
    // From ground level the plain's angle is about -kDrop * d, which sinks with distance. The
    // nearest step is therefore the highest, only slightly under 0.
    for (double h : profile) {
        EXPECT_LT(h, 0.0);
        EXPECT_GT(h, -1e-3);
    }
    // 100 m up, the sea's dip: the largest of atan((-100 - kDrop d^2) / d).
    ASSERT_EQ(skyline(t, 45.0, 7.0, 100.0, profile), 0);
    // (100 + kDrop d^2) / d is smallest at d = sqrt(100 / kDrop), about 38 km, where it is 2
    // sqrt(100 kDrop), or 0.30 degrees. That distance must stay inside both the 50 km search and
    // the model.
    const double dip = -2.0 * std::sqrt(100.0 * kDrop) / kRadians;
    for (double h : profile) EXPECT_NEAR(h, dip, 1e-4);
}

TEST(SkylineFromModel, APlateauAndARidgeHaveTheirClosedForms) {
    // A plateau 600 m high from 45.05 degrees north, 5.56 km from the site.
    Terrain plateau;
    // The 1e-9 keeps the row at 45.05 in the plateau should step * r round to just below it.
    for (std::size_t r = 0; r < plateau.rows; ++r)
        if (plateau.latitude(r) >= 45.05 - 1e-9)
            for (std::size_t c = 0; c < plateau.columns; ++c)
                plateau.height[r * plateau.columns + c] = 600.0f;
    std::vector<double> profile;
    ASSERT_EQ(skyline(plateau, 45.0, 7.0, 0.0, profile), 0);
    const double d = 0.05 * kRadians * kEarthRadius;
    const double expected = std::atan((600.0 - kDrop * d * d) / d) / kRadians;
    // The march's steps and the grid's one-cell ramp at the edge: within a cell.
    const double cell = std::atan(600.0 / d) / kRadians - std::atan(600.0 / (d + 111.0)) / kRadians;
    // One cell further away lowers the angle by about 0.12 degrees, on an expected 6.14.
    EXPECT_NEAR(profile[0], expected, cell);
    EXPECT_LT(profile[180], 0.0);
    // A ridge with a flat top of three rows 400 m high, 11.0 to 11.2 km to the
    // south: its nearest top is the highest angle, the ramp before it falling
    // faster than the angle rises.
    Terrain ridge;
    for (std::size_t r = 499; r <= 501; ++r)
        for (std::size_t c = 0; c < ridge.columns; ++c)
            ridge.height[r * ridge.columns + c] = 400.0f;
    // The eye is 10 m up, so the 400 m top stands 390 m above it. Row 501 is 99 rows from the
    // site, hence the 0.099 degrees.
    ASSERT_EQ(skyline(ridge, ridge.latitude(600), 7.0, 10.0, profile), 0);
    const double top = 0.099 * kRadians * kEarthRadius;
    // Within a step (79 m, a cell east to west) of the top's edge.
    EXPECT_NEAR(profile[180], std::atan((390.0 - kDrop * top * top) / top) / kRadians, 0.03);
    EXPECT_LT(profile[0], 0.0);
}

TEST(SkylineFromModel, EdgesMissingCellsAndSitesOutside) {
    Terrain t;
    // A hill 2 km east; a missing cell on it counts no terrain but the rest does.
    const std::size_t r = 600, c = 600 + 25;
    // Columns 625 to 627, the site being at column 600. The first is about 1.97 km away and stands
    // some 8.7 degrees high.
    for (std::size_t dc = 0; dc < 3; ++dc) t.height[r * t.columns + c + dc] = 300.0f;
    std::vector<double> whole, holed;
    ASSERT_EQ(skyline(t, t.latitude(r), t.longitude_first + 0.6, 0.0, whole), 0);
    // Removes the hill's nearest cell. The two behind it still show, but from further off and so
    // slightly lower, which is the order checked below.
    t.height[r * t.columns + c] = NAN;
    ASSERT_EQ(skyline(t, t.latitude(r), t.longitude_first + 0.6, 0.0, holed), 0);
    EXPECT_GT(whole[90], 5.0);
    EXPECT_GT(holed[90], 5.0);
    EXPECT_LT(holed[90], whole[90]);
    // A site on the model's western edge: its rays west leave at once, and see
    // level ground.
    double reach = -1.0;
    ASSERT_EQ(skyline(t, 45.0, t.longitude_first, 0.0, whole, &reach), 0);
    // There is one reach for the whole site: it is 0 here although rays in other directions run on
    // over the model.
    EXPECT_EQ(reach, 0.0);
    EXPECT_LE(whole[270], 0.0);
    EXPECT_GT(whole[270], -1e-3);
    // Starts at a value no site has, so that the 0 below must have been written by the call.
    std::size_t invalid = 9;
    EXPECT_EQ(skyline(t, 43.0, 7.0, 0.0, whole, nullptr, &invalid), SPA_SKYLINE_OUTSIDE);
    EXPECT_EQ(invalid, 0u);
    // The cell under the site itself: without a ground height there is no eye height, so this is
    // an error, unlike the hole in the hill.
    t.height[600 * t.columns + 800] = NAN;
    EXPECT_EQ(skyline(t, t.latitude(600), t.longitude_first + 0.8, 0.0, whole, nullptr, &invalid),
              SPA_SKYLINE_NO_DATA);
    EXPECT_EQ(skyline(t, 45.0, 7.0, -1.0, whole), SPA_ERR_BATCH_ARGUMENT);
}

}  // namespace
