// The tracker against values of pvlib's (tracking.singleaxis and the shading
// functions, pvlib 0.16), against its own geometry, and the sun and tracker
// of one call against the two computed apart.
#include "spa_tracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace {

// Checks a solar tracker library in three ways: against pvlib's figures, against geometry that can
// be worked by hand, and by comparing the chained sun-and-tracker call with the two steps run
// apart. Small structs hold inputs by value and hand the C interface pointers into themselves, so
// a struct has to outlive the call that reads it. An input is a pointer with a stride, where 0
// repeats one value for the whole batch and 1 walks an array. Single-sun tests go through one
// helper, while the batch tests build their input from a run of minutes at one site.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Tracker {
    double axis_tilt, axis_azimuth, min_angle, max_angle, gcr, cross_axis_tilt;
    bool backtrack;
    // NaN means no stow angle: a sun below the horizon then gives NaN angles instead of a parked
    // position.
    double stow = kNaN;

    // The result points into this object, so call it on a named Tracker that stays alive, not on a
    // temporary. Fields changed later are seen through the pointers, except backtrack, which is
    // copied.
    spa_tracker c() const {
        return {{&axis_tilt, 0}, {&axis_azimuth, 0},    {&min_angle, 0}, {&max_angle, 0},
                {&gcr, 0},       {&cross_axis_tilt, 0}, {&stow, 0},      backtrack ? 1 : 0};
    }
};

// The order matches both spa_tracker_output and the braces of the expected values, so the fields
// cannot be reordered alone.
struct Angles {
    double theta, tilt, azimuth, aoi;
};

// Runs one sun through one tracker on one thread. The check is an EXPECT because a fatal ASSERT
// cannot be used in a function that returns a value; after a failure the caller still gets an
// Angles, which starts at zero.
Angles track(double zenith, double azimuth, const Tracker &tracker) {
    Angles a{};
    const spa_tracker t = tracker.c();
    const spa_tracker_output out{&a.theta, &a.tilt, &a.azimuth, &a.aoi};
    EXPECT_EQ(spa_single_axis(1, {&zenith, 0}, {&azimuth, 0}, &t, &out, 1), 0);
    return a;
}

struct PvlibCase {
    double zenith, azimuth;
    Tracker tracker;
    Angles expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PvlibCase.
void PrintTo(const PvlibCase &c, std::ostream *os) {
    *os << "sun at zenith " << c.zenith << ", azimuth " << c.azimuth;
}

class SingleAxisPvlib : public ::testing::TestWithParam<PvlibCase> {};

// In the first case the axis is level, so theta is atan(tan 60 * sin(100 - 180)) = -59.62. In the
// second, true tracking would give -74.95, and backtracking takes off acos(cos 74.95 / 0.35) =
// 42.1, leaving -32.86, well inside the limit of 60.
TEST_P(SingleAxisPvlib, AgreesWithPvlib) {
    const PvlibCase &c = GetParam();
    const Angles a = track(c.zenith, c.azimuth, c.tracker);
    EXPECT_NEAR(a.theta, c.expected.theta, 1e-9);
    EXPECT_NEAR(a.tilt, c.expected.tilt, 1e-9);
    EXPECT_NEAR(a.azimuth, c.expected.azimuth, 1e-9);
    EXPECT_NEAR(a.aoi, c.expected.aoi, 1e-9);
}

// pvlib.tracking.singleaxis of each sun and tracker. The third is pvlib's own
// tracker on a slope (its calc_axis_tilt test), the fourth has limits of its
// own on either side.
INSTANTIATE_TEST_SUITE_P(
    Trackers, SingleAxisPvlib,
    ::testing::Values(
        PvlibCase{60.0,
                  100.0,
                  {0.0, 180.0, -90.0, 90.0, 2.0 / 7.0, 0.0, false},
                  {-59.6187448575295, 59.6187448575295, 90.0, 8.649165105287576}},
        PvlibCase{75.0,
                  95.0,
                  {0.0, 180.0, -60.0, 60.0, 0.35, 0.0, true},
                  {-32.857403209848655, 32.857403209848655, 90.0, 42.312607481932794}},
        PvlibCase{80.0,
                  250.0,
                  {2.239, 0.0, -75.0, 75.0, 0.33292759, 9.86649274360294, true},
                  {9.721255103486627, 9.97335047871918, 77.15352143576214, 89.89728322286317}},
        PvlibCase{40.0,
                  200.0,
                  {10.0, 180.0, -50.0, 30.0, 0.4, -5.0, true},
                  {14.35101706603054, 17.431221098346203, 235.83434471004608, 27.504875395958365}},
        PvlibCase{
            88.0,
            80.0,
            {20.0, 200.0, -55.0, 55.0, 0.5, 3.0, true},
            {-33.81694099495614, 38.673878716509876, 137.04780910840634, 68.47298768769659}}));

TEST(SingleAxis, TrueTrackingFacesASunAcrossTheAxis) {
    // An axis running south: a sun due east at 30 degrees from the zenith
    // turns the modules 30 degrees to face east, square to the sun.
    const Tracker flat{0.0, 180.0, -90.0, 90.0, 0.4, 0.0, false};
    const Angles a = track(30.0, 90.0, flat);
    EXPECT_NEAR(a.theta, -30.0, 1e-12);
    EXPECT_NEAR(a.tilt, 30.0, 1e-12);
    EXPECT_NEAR(a.azimuth, 90.0, 1e-12);
    // Looser than the others because an arccosine near 1 turns a rounding error of 1e-16 into
    // nearly 1e-6 degrees.
    EXPECT_NEAR(a.aoi, 0.0, 1e-6);
    // Level modules face the sky, their azimuth axis_azimuth - 90 by convention.
    const Angles noon = track(20.0, 180.0, flat);
    // The sun stands in the vertical plane of the axis, so the rotation is exactly zero and the
    // angle of incidence is just the zenith.
    EXPECT_EQ(noon.theta, 0.0);
    EXPECT_EQ(noon.azimuth, 90.0);
    EXPECT_NEAR(noon.aoi, 20.0, 1e-12);
}

TEST(SingleAxis, BacktrackingEndsTheShadowAtTheNextRow) {
    // Rows of width 1 at pitch 1 / gcr on level ground: the shadow of a row
    // at theta reaches cos(theta) + sin|theta| tan(psz) along the ground from
    // its foot, which backtracking holds at the pitch.
    const double gcr = 0.4;
    const Tracker rows{0.0, 180.0, -90.0, 90.0, gcr, 0.0, true};
    // Backtracking starts only beyond acos(0.4) = 66.4 degrees, so a smaller zenith would fail the
    // equality below. At 70 true tracking would reach 1 / cos 70 = 2.92, past the pitch of 2.5;
    // turning back to 38.8 gives 0.78 + 0.63 * 2.75 = 2.5.
    for (double zenith : {70.0, 80.0, 85.0}) {
        const Angles a = track(zenith, 90.0, rows);
        // The sun is square to the axis, so its projected zenith equals its zenith.
        const double theta = a.theta * M_PI / 180.0, psz = zenith * M_PI / 180.0;
        const double reach = std::cos(theta) + std::sin(std::fabs(theta)) * std::tan(psz);
        EXPECT_NEAR(reach, 1.0 / gcr, 1e-9) << "zenith " << zenith;
        EXPECT_LT(std::fabs(a.theta), zenith);
    }
}

TEST(SingleAxis, SunBelowTheHorizonGivesNaNOrTheStowAngle) {
    Tracker tracker{5.0, 180.0, -60.0, 60.0, 0.35, 0.0, true};
    const Angles night = track(95.0, 300.0, tracker);
    EXPECT_TRUE(std::isnan(night.theta) && std::isnan(night.tilt) && std::isnan(night.azimuth) &&
                std::isnan(night.aoi));
    tracker.stow = 30.0;
    const Angles stowed = track(95.0, 300.0, tracker);
    EXPECT_EQ(stowed.theta, 30.0);
    // A rotation of 30 on an axis tilted 5 gives acos(cos 30 * cos 5), about 30.4.
    EXPECT_GT(stowed.tilt, 30.0);  // with the axis's own tilt
    EXPECT_TRUE(std::isfinite(stowed.azimuth) && std::isfinite(stowed.aoi));
    // NaN in is NaN out, stow or not.
    EXPECT_TRUE(std::isnan(track(kNaN, 300.0, tracker).theta));
}

TEST(SingleAxis, RefusesMissingArguments) {
    const Tracker tracker{0.0, 180.0, -60.0, 60.0, 0.35, 0.0, true};
    spa_tracker t = tracker.c();
    double zenith = 30.0, azimuth = 90.0, theta;
    // Null outputs are skipped, as the accepted call at the end shows, so only theta is asked for.
    const spa_tracker_output out{&theta, nullptr, nullptr, nullptr};
    EXPECT_EQ(spa_single_axis(1, {&zenith, 0}, {&azimuth, 0}, nullptr, &out, 1),
              SPA_ERR_BATCH_ARGUMENT);
    EXPECT_EQ(spa_single_axis(1, {&zenith, 0}, {&azimuth, 0}, &t, &out, -1),
              SPA_ERR_BATCH_ARGUMENT);
    t.gcr.data = nullptr;
    EXPECT_EQ(spa_single_axis(1, {&zenith, 0}, {&azimuth, 0}, &t, &out, 1), SPA_ERR_BATCH_ARGUMENT);
    t.backtrack = 0;  // gcr is not read then
    EXPECT_EQ(spa_single_axis(1, {&zenith, 0}, {&azimuth, 0}, &t, &out, 1), 0);
}

// A day of minutes at a site, for the sun of the batch engine.
struct Day {
    std::vector<std::int64_t> time;
    double latitude = 39.74, longitude = -105.18, elevation = 1830.0, pressure = 820.0,
           temperature = 11.0, delta_t = 69.0, delta_ut1 = 0.0, refraction = 0.5667;

    explicit Day(std::size_t minutes) {
        for (std::size_t k = 0; k < minutes; ++k)
            time.push_back(1750464000LL + 60 * static_cast<std::int64_t>(k));
    }

    // The input borrows the vector and the fields of this Day, which must stay alive and keep its
    // time vector unresized until the call returns.
    spa_batch_input input(int threads) const {
        spa_batch_input in{};
        in.count = time.size();
        in.time = time.data();
        in.ticks_per_second = 1;
        in.latitude = {&latitude, 0};
        in.longitude = {&longitude, 0};
        in.elevation = {&elevation, 0};
        in.pressure = {&pressure, 0};
        in.temperature = {&temperature, 0};
        in.delta_t = {&delta_t, 0};
        in.delta_ut1 = {&delta_ut1, 0};
        in.atmos_refract = {&refraction, 0};
        in.threads = threads;
        return in;
    }
};

TEST(SingleAxisBatch, EqualsTheSunThenTheTracker) {
    // Three whole days, 4320 rows, take in nights as well, so the stow angle is compared along
    // with the tracking.
    const Day day(1440 * 3);
    const std::size_t n = day.time.size();
    Tracker tracker{3.0, 170.0, -55.0, 60.0, 0.35, 4.0, true};
    tracker.stow = 10.0;
    const spa_tracker t = tracker.c();

    // One buffer holds four runs of n values, in the order theta, tilt, azimuth, aoi.
    std::vector<double> zenith(n), azimuth(n), apart(4 * n);
    spa_batch_output sun{};
    sun.apparent_zenith = zenith.data();
    sun.azimuth = azimuth.data();
    const spa_batch_input in = day.input(1);
    ASSERT_EQ(spa_calculate_batch(&in, &sun, nullptr), 0);
    const spa_tracker_output apart_out{apart.data(), apart.data() + n, apart.data() + 2 * n,
                                       apart.data() + 3 * n};
    ASSERT_EQ(spa_single_axis(n, {zenith.data(), 1}, {azimuth.data(), 1}, &t, &apart_out, 1), 0);

    // The results must be identical to the last bit whatever the thread count, hence exact
    // comparisons.
    for (int threads : {1, 3}) {
        std::vector<double> z(n), a(n), together(4 * n), elevation(n);
        spa_batch_output chained{};
        chained.apparent_zenith = z.data();
        chained.azimuth = a.data();
        chained.elevation = elevation.data();
        const spa_tracker_output out{together.data(), together.data() + n, together.data() + 2 * n,
                                     together.data() + 3 * n};
        const spa_batch_input each = day.input(threads);
        ASSERT_EQ(spa_single_axis_batch(&each, &t, &chained, &out, nullptr), 0);
        EXPECT_EQ(z, zenith);
        EXPECT_EQ(a, azimuth);
        for (std::size_t i = 0; i < 4 * n; ++i) {
            // NaN never equals itself, so a pair of NaNs has to be accepted separately.
            ASSERT_TRUE(together[i] == apart[i] ||
                        (std::isnan(together[i]) && std::isnan(apart[i])))
                << "threads " << threads << " at " << i;
        }
    }
}

TEST(SingleAxisBatch, RefusesAsTheSunWithNothingWritten) {
    Day day(10);
    day.latitude = 91.0;
    const Tracker tracker{0.0, 180.0, -60.0, 60.0, 0.35, 0.0, true};
    const spa_tracker t = tracker.c();
    // Filled with -1 so that a stray write to theta would show.
    std::vector<double> z(10, -1.0), a(10, -1.0), theta(10, -1.0);
    spa_batch_output sun{};
    sun.apparent_zenith = z.data();
    sun.azimuth = a.data();
    const spa_tracker_output out{theta.data(), nullptr, nullptr, nullptr};
    const spa_batch_input in = day.input(1);
    // Starts at a value that is no row index, so the 0 read back must have been written by the
    // call. The bad latitude is shared by the whole batch, so the first row already fails.
    std::size_t first = 99;
    EXPECT_EQ(spa_single_axis_batch(&in, &t, &sun, &out, &first), 10);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(theta, std::vector<double>(10, -1.0));
    // The tracker reads the sun's zenith and azimuth: both must be asked for.
    sun.azimuth = nullptr;
    // With the latitude valid again, the missing azimuth is the only reason left to refuse.
    day.latitude = 40.0;
    const spa_batch_input valid = day.input(1);
    EXPECT_EQ(spa_single_axis_batch(&valid, &t, &sun, &out, nullptr), SPA_ERR_BATCH_ARGUMENT);
}

TEST(Shading, ProjectedZenithIsTrueTracking) {
    double zenith = 50.0, azimuth = 120.0, tilt = 10.0, axis = 170.0, projected;
    ASSERT_EQ(
        spa_projected_zenith(1, {&zenith, 0}, {&azimuth, 0}, {&tilt, 0}, {&axis, 0}, &projected, 1),
        0);
    // Limits of 180 either way never clamp the angle and backtracking is off, so theta is the bare
    // projection. The equality is exact, which needs both functions to do the same arithmetic.
    const Tracker truly{tilt, axis, -180.0, 180.0, 0.3, 0.0, false};
    EXPECT_EQ(projected, track(zenith, azimuth, truly).theta);
}

struct ShadingCase {
    double zenith, azimuth, axis_azimuth, shaded, shading, width, pitch, axis_tilt, offset, slope;
    double expected;
};

void PrintTo(const ShadingCase &c, std::ostream *os) {
    *os << "sun at zenith " << c.zenith << ", azimuth " << c.azimuth;
}

class ShadedFraction : public ::testing::TestWithParam<ShadingCase> {};

// In the first case the projected zenith is atan(tan 80 * sin 45) = 76.0. Both rows are turned 30,
// so the offset cancels and the fraction is 1 - 3 cos 76 / (2 cos 46) = 0.478.
TEST_P(ShadedFraction, AgreesWithPvlib) {
    ShadingCase c = GetParam();
    // axis_tilt comes fourth here but eighth in ShadingCase. The entries have one type, so a
    // swapped pair would still compile.
    const spa_shading_input in{
        {&c.zenith, 0},  {&c.azimuth, 0}, {&c.axis_azimuth, 0}, {&c.axis_tilt, 0}, {&c.shaded, 0},
        {&c.shading, 0}, {&c.width, 0},   {&c.pitch, 0},        {&c.offset, 0},    {&c.slope, 0}};
    double fraction;
    ASSERT_EQ(spa_shaded_fraction(1, &in, &fraction, 1), 0);
    EXPECT_NEAR(fraction, c.expected, 1e-12);
}

// The examples of pvlib's shaded_fraction1d documentation.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShadedFraction,
    ::testing::Values(ShadingCase{80, 135, 90, 30, 30, 2, 3, 0, 0.05, 0, 0.47755694708090535},
                      ShadingCase{80, 75.5, 270, 50, 30, 2.5, 4, 10, 0.05, 0, 0.793244836197256},
                      ShadingCase{80, 90, 180, -30, -30, 1.4, 3, 0, 0.10, 7, 0.8242176864434579},
                      ShadingCase{80, 270, 180, 30, 30, 1.4, 3, 0, 0.10, 7, 0.018002567182254348}));

}  // namespace
