/*
 * Checks spa_calculate and the library's fast sine and cosine against published values, plain
 * geometry and a slower evaluation in long double. The tests start from the filled record of
 * reference_observation, edit a few fields, pick a function code and call spa_calculate, which
 * writes its outputs into the same record; the return code therefore comes first, and the outputs
 * count only after a 0. A byte pattern in the outputs and a copy taken just before the call show
 * what was written, and a refused record must come back unchanged. Tables of cases feed the
 * parameterised suites.
 */
#include "spa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "fast_trig.h"
#include "spa_terms.h"

// Declared by hand with C linkage so that the name links unmangled. The linker does not compare
// signatures across that boundary, so this line has to be kept in step with the definition.
extern "C" int spa_calculate_from_c(spa_data *spa);

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Also the direction given to std::nextafter, which then returns the first double beyond an upper
// limit; -kInf does the same below a lower one.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The example published with the algorithm: Golden, Colorado.
spa_data reference_observation() {
    spa_data s;
    // Outputs start as a recognisable pattern so that a test can tell a field
    // that was written from one that was left alone.
    std::memset(&s, 0xA5, sizeof s);
    // The time is local: 12:30:30 at timezone -7 is 19:30:30 in universal time. The published
    // values below belong to exactly these inputs.
    s.year = 2003;
    s.month = 10;
    s.day = 17;
    s.hour = 12;
    s.minute = 30;
    s.second = 30;
    s.timezone = -7.0;
    s.delta_ut1 = 0;
    s.delta_t = 67;
    s.longitude = -105.1786;
    s.latitude = 39.742476;
    s.elevation = 1830.14;
    s.pressure = 820;
    s.temperature = 11;
    s.slope = 30;
    s.azm_rotation = -10;
    s.atmos_refract = 0.5667;
    // The default for tests that do not care; those that need incidence or rise and set replace it
    // before the call.
    s.function = SPA_ZA;
    return s;
}

::testing::AssertionResult record_unchanged(const spa_data &before, const spa_data &after) {
    // Comparing bytes and not fields lets a record with a NaN input equal its own copy, and it
    // covers inputs and outputs in one step.
    if (std::memcmp(&before, &after, sizeof before) == 0) return ::testing::AssertionSuccess();
    const auto *b = reinterpret_cast<const unsigned char *>(&before);
    const auto *a = reinterpret_cast<const unsigned char *>(&after);
    // The search needs no bound: memcmp has already shown that some byte differs.
    std::size_t first = 0;
    while (b[first] == a[first]) ++first;
    return ::testing::AssertionFailure() << "record changed, first at byte offset " << first;
}

TEST(ReferenceExample, ReproducesEveryPublishedQuantity) {
    spa_data s = reference_observation();
    ASSERT_EQ(spa_calculate(&s), 0);
    struct Expected {
        const char *name;
        double actual, value, half_unit;
    };
    // Each tolerance is half a unit of the last printed decimal: 50.11162 has five places, so
    // 5e-6. A larger difference would round to another printed value.
    const Expected expected[] = {
        {"jd", s.jd, 2452930.312847, 5e-7},
        {"l", s.l, 24.0182616917, 5e-11},
        {"b", s.b, -0.0001011219, 5e-11},
        {"r", s.r, 0.9965422974, 5e-11},
        {"h", s.h, 11.105902, 5e-7},
        {"del_psi", s.del_psi, -0.00399840, 5e-9},
        {"del_epsilon", s.del_epsilon, 0.00166657, 5e-9},
        {"epsilon", s.epsilon, 23.440465, 5e-7},
        {"lamda", s.lamda, 204.0085519281, 5e-11},
        {"alpha", s.alpha, 202.22741, 5e-6},
        {"delta", s.delta, -9.31434, 5e-6},
        {"zenith", s.zenith, 50.11162, 5e-6},
        {"azimuth", s.azimuth, 194.34024, 5e-6},
    };
    for (const Expected &e : expected) EXPECT_NEAR(e.actual, e.value, e.half_unit) << e.name;
    // One azimuth is counted from north and the other from south, so for this sun, at 194.34
    // degrees, they differ by 180 with no wrap.
    EXPECT_NEAR(s.azimuth_astro, s.azimuth - 180.0, 1e-12);
}

// hh:mm:ss with the seconds rounded to `decimals` places, as the example is printed.
std::string clock_time(double hours, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Rounding comes before the split into hours and minutes, so a carry reaches the minutes and
    // the text never shows 60 seconds. Sunrise at 6.212067 h is 22363.44 s, rounded to 22363,
    // which splits into 6 h, 12 min and 43 s.
    const double seconds = std::round(hours * 3600.0 * scale) / scale;
    const int h = static_cast<int>(seconds / 3600.0);
    const int m = static_cast<int>((seconds - 3600.0 * h) / 60.0);
    char text[32];
    // The width counts two digits for the seconds, the point and the decimals: 5 for two places,
    // which pads 4.96 to 04.96. Without decimals there is no point and the width is 2.
    std::snprintf(text, sizeof text, "%02d:%02d:%0*.*f", h, m, decimals ? decimals + 3 : 2,
                  decimals, seconds - 3600.0 * h - 60.0 * m);
    return text;
}

TEST(ReferenceExample, ReproducesEveryPublishedOutputOfAllFunctions) {
    spa_data s = reference_observation();
    s.function = SPA_ALL;
    ASSERT_EQ(spa_calculate(&s), 0);
    struct Expected {
        const char *name;
        double actual, value, half_unit;
    };
    // These outputs include some that SPA_ZA does not fill, so this table needs the SPA_ALL call
    // above; the tolerances follow the same half-unit rule.
    const Expected expected[] = {
        {"zenith", s.zenith, 50.11162, 5e-6},
        {"azimuth", s.azimuth, 194.34024, 5e-6},
        {"incidence", s.incidence, 25.18700, 5e-6},
        {"eot", s.eot, 14.6415, 5e-5},
        {"suntransit", s.suntransit, 11.768045, 5e-7},
        {"sunrise", s.sunrise, 6.212067, 5e-7},
        {"sunset", s.sunset, 17.338667, 5e-7},
        {"sta", s.sta, 40.954, 5e-4},
        {"srha", s.srha, -83.4963, 5e-5},
        {"ssha", s.ssha, 83.5243, 5e-5},
    };
    for (const Expected &e : expected) EXPECT_NEAR(e.actual, e.value, e.half_unit) << e.name;
    // The text form is a second check on the same numbers: 11.768045 h is 42364.96 s, which reads
    // 11:46:04.96.
    EXPECT_EQ(clock_time(s.suntransit, 2), "11:46:04.96");
    EXPECT_EQ(clock_time(s.sunrise, 0), "06:12:43");
    EXPECT_EQ(clock_time(s.sunset, 0), "17:20:19");
}

TEST(ReferenceExample, LeavesFieldsOfOtherFunctionsAlone) {
    const spa_data before = reference_observation();
    spa_data s = before;
    ASSERT_EQ(spa_calculate(&s), 0);
    // This reads four neighbouring doubles starting at eot, and the next check four starting at
    // incidence, so both depend on the order of the fields in spa_data. A reordered record would
    // make them look at the wrong outputs.
    EXPECT_EQ(std::memcmp(&s.eot, &before.eot, 4 * sizeof(double)), 0) << "eot..sta";
    EXPECT_EQ(std::memcmp(&s.incidence, &before.incidence, 4 * sizeof(double)), 0)
        << "incidence..sunset";
}

TEST(ReferenceExample, SameRecordThroughTheCHeader) {
    spa_data from_cpp = reference_observation();
    spa_data from_c = from_cpp;
    ASSERT_EQ(spa_calculate(&from_cpp), 0);
    ASSERT_EQ(spa_calculate_from_c(&from_c), 0);
    // The whole record is compared, so a field that the C side placed at another offset or gave
    // another size would show up here as a changed byte.
    EXPECT_TRUE(record_unchanged(from_cpp, from_c));
}

// ---- validation ------------------------------------------------------------

struct InputCase {
    const char *name;
    // A plain function pointer, which a lambda without captures converts to. It runs on the
    // reference record after the function code is set, so a case changes only what it is about.
    void (*edit)(spa_data &);
    int code;               // 0: accepted
    int surface_code = -1;  // for SPA_ZA_INC and SPA_ALL, which check slope and azm_rotation;
                            // -1: the same as code
};

// gtest finds this overload through the parameter's namespace and prints the case name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

// min() is the smallest positive normal double, so this value stays nonzero even where subnormal
// numbers are flushed to zero.
const double kBelow = -std::numeric_limits<double>::min();  // just below 0

// Most limits are tested in pairs, the last value accepted and one just refused. The ranges are
// closed except at second = 60, temperature = -273 and delta_ut1 = -1 and 1, which are refused
// themselves. The last case shows both codes at work: with azm_rotation 400 and atmos_refract 9,
// functions without incidence return 16 and the others 15.
const InputCase kInputCases[] = {
    {"year_below", [](spa_data &s) { s.year = -2001; }, 1},
    {"year_lowest", [](spa_data &s) { s.year = -2000; }, 0},
    {"year_highest", [](spa_data &s) { s.year = 6000; }, 0},
    {"year_above", [](spa_data &s) { s.year = 6001; }, 1},
    {"month_below", [](spa_data &s) { s.month = 0; }, 2},
    {"month_lowest", [](spa_data &s) { s.month = 1; }, 0},
    {"month_highest", [](spa_data &s) { s.month = 12; }, 0},
    {"month_above", [](spa_data &s) { s.month = 13; }, 2},
    {"day_below", [](spa_data &s) { s.day = 0; }, 3},
    {"day_lowest", [](spa_data &s) { s.day = 1; }, 0},
    {"day_highest", [](spa_data &s) { s.day = 31; }, 0},
    {"day_above", [](spa_data &s) { s.day = 32; }, 3},
    {"hour_below", [](spa_data &s) { s.hour = -1; }, 4},
    {"hour_lowest", [](spa_data &s) { s.hour = 0; }, 0},
    {"hour_24_00_00", [](spa_data &s) { s.hour = 24, s.minute = 0, s.second = 0; }, 0},
    {"hour_24_01_00", [](spa_data &s) { s.hour = 24, s.minute = 1, s.second = 0; }, 4},
    {"hour_24_00_tiny", [](spa_data &s) { s.hour = 24, s.minute = 0, s.second = 1e-300; }, 4},
    {"hour_above", [](spa_data &s) { s.hour = 25, s.minute = 0, s.second = 0; }, 4},
    {"minute_below", [](spa_data &s) { s.minute = -1; }, 5},
    {"minute_lowest", [](spa_data &s) { s.minute = 0; }, 0},
    {"minute_highest", [](spa_data &s) { s.minute = 59; }, 0},
    {"minute_above", [](spa_data &s) { s.minute = 60; }, 5},
    {"second_below", [](spa_data &s) { s.second = kBelow; }, 6},
    {"second_lowest", [](spa_data &s) { s.second = 0; }, 0},
    {"second_highest", [](spa_data &s) { s.second = std::nextafter(60.0, 0.0); }, 0},
    {"second_above", [](spa_data &s) { s.second = 60; }, 6},
    {"delta_t_below", [](spa_data &s) { s.delta_t = std::nextafter(-8000.0, -kInf); }, 7},
    {"delta_t_lowest", [](spa_data &s) { s.delta_t = -8000; }, 0},
    {"delta_t_highest", [](spa_data &s) { s.delta_t = 8000; }, 0},
    {"delta_t_above", [](spa_data &s) { s.delta_t = std::nextafter(8000.0, kInf); }, 7},
    {"timezone_below", [](spa_data &s) { s.timezone = std::nextafter(-18.0, -kInf); }, 8},
    {"timezone_lowest", [](spa_data &s) { s.timezone = -18; }, 0},
    {"timezone_highest", [](spa_data &s) { s.timezone = 18; }, 0},
    {"timezone_above", [](spa_data &s) { s.timezone = std::nextafter(18.0, kInf); }, 8},
    {"longitude_below", [](spa_data &s) { s.longitude = std::nextafter(-180.0, -kInf); }, 9},
    {"longitude_lowest", [](spa_data &s) { s.longitude = -180; }, 0},
    {"longitude_highest", [](spa_data &s) { s.longitude = 180; }, 0},
    {"longitude_above", [](spa_data &s) { s.longitude = std::nextafter(180.0, kInf); }, 9},
    {"latitude_below", [](spa_data &s) { s.latitude = std::nextafter(-90.0, -kInf); }, 10},
    {"latitude_lowest", [](spa_data &s) { s.latitude = -90; }, 0},
    {"latitude_highest", [](spa_data &s) { s.latitude = 90; }, 0},
    {"latitude_above", [](spa_data &s) { s.latitude = std::nextafter(90.0, kInf); }, 10},
    {"elevation_below", [](spa_data &s) { s.elevation = std::nextafter(-6500000.0, -kInf); }, 11},
    {"elevation_lowest", [](spa_data &s) { s.elevation = -6500000; }, 0},
    {"elevation_highest", [](spa_data &s) { s.elevation = 1e11; }, 0},
    {"elevation_above", [](spa_data &s) { s.elevation = std::nextafter(1e11, kInf); }, 11},
    {"elevation_largest", [](spa_data &s) { s.elevation = std::numeric_limits<double>::max(); },
     11},
    {"pressure_below", [](spa_data &s) { s.pressure = kBelow; }, 12},
    {"pressure_lowest", [](spa_data &s) { s.pressure = 0; }, 0},
    {"pressure_highest", [](spa_data &s) { s.pressure = 5000; }, 0},
    {"pressure_above", [](spa_data &s) { s.pressure = std::nextafter(5000.0, kInf); }, 12},
    {"temperature_lowest_refused", [](spa_data &s) { s.temperature = -273; }, 13},
    {"temperature_lowest", [](spa_data &s) { s.temperature = std::nextafter(-273.0, 0.0); }, 0},
    {"temperature_highest", [](spa_data &s) { s.temperature = 6000; }, 0},
    {"temperature_above", [](spa_data &s) { s.temperature = std::nextafter(6000.0, kInf); }, 13},
    {"slope_below", [](spa_data &s) { s.slope = std::nextafter(-360.0, -kInf); }, 0, 14},
    {"slope_lowest", [](spa_data &s) { s.slope = -360; }, 0},
    {"slope_highest", [](spa_data &s) { s.slope = 360; }, 0},
    {"slope_above", [](spa_data &s) { s.slope = 1e9; }, 0, 14},
    {"azm_rotation_below", [](spa_data &s) { s.azm_rotation = -1e9; }, 0, 15},
    {"azm_rotation_lowest", [](spa_data &s) { s.azm_rotation = -360; }, 0},
    {"azm_rotation_highest", [](spa_data &s) { s.azm_rotation = 360; }, 0},
    {"azm_rotation_above", [](spa_data &s) { s.azm_rotation = std::nextafter(360.0, kInf); }, 0,
     15},
    {"atmos_refract_below", [](spa_data &s) { s.atmos_refract = std::nextafter(-5.0, -kInf); }, 16},
    {"atmos_refract_lowest", [](spa_data &s) { s.atmos_refract = -5; }, 0},
    {"atmos_refract_highest", [](spa_data &s) { s.atmos_refract = 5; }, 0},
    {"atmos_refract_above", [](spa_data &s) { s.atmos_refract = std::nextafter(5.0, kInf); }, 16},
    {"delta_ut1_lowest_refused", [](spa_data &s) { s.delta_ut1 = -1; }, 17},
    {"delta_ut1_lowest", [](spa_data &s) { s.delta_ut1 = std::nextafter(-1.0, 0.0); }, 0},
    {"delta_ut1_highest", [](spa_data &s) { s.delta_ut1 = std::nextafter(1.0, 0.0); }, 0},
    {"delta_ut1_highest_refused", [](spa_data &s) { s.delta_ut1 = 1; }, 17},
    // The first failing code in code order wins.
    {"year_before_delta_ut1", [](spa_data &s) { s.year = 7000, s.delta_ut1 = 5; }, 1},
    {"month_before_second", [](spa_data &s) { s.month = 0, s.second = kNaN; }, 2},
    {"pressure_before_temperature", [](spa_data &s) { s.pressure = -1, s.temperature = -300; }, 12},
    {"temperature_before_slope", [](spa_data &s) { s.temperature = -300, s.slope = 400; }, 13},
    {"slope_before_azm_rotation", [](spa_data &s) { s.slope = kNaN, s.azm_rotation = kNaN; }, 0,
     14},
    {"azm_rotation_before_atmos_refract",
     [](spa_data &s) { s.azm_rotation = 400, s.atmos_refract = 9; }, 16, 15},
};

// Mirrors which function codes fill incidence; the same codes are the ones that check slope and
// azm_rotation, so it also decides which error code a case expects.
bool computes_incidence(int function) { return function == SPA_ZA_INC || function == SPA_ALL; }
bool computes_rise_transit_set(int function) {
    return function == SPA_ZA_RTS || function == SPA_ALL;
}

// Half open, so 24.0 is refused and midnight has the one form 0.0. A NaN fails both comparisons
// and is refused as well.
bool is_local_hour(double hours) { return hours >= 0.0 && hours < 24.0; }

// The promises of a success beyond the values themselves: every output the
// function fills is finite and in its range.
::testing::AssertionResult outputs_in_range(const spa_data &s) {
    auto failure = [](const char *what, double value) {
        return ::testing::AssertionFailure() << what << " = " << value;
    };
    if (!std::isfinite(s.jd)) return failure("jd", s.jd);
    // The refraction formula, given a temperature near -273, lifts the sun
    // without bound: finite is all the zenith promises.
    if (!std::isfinite(s.zenith)) return failure("zenith", s.zenith);
    // The tests are written as a negated range and not as two comparisons for being outside,
    // because a NaN then counts as a failure.
    if (!(s.azimuth >= 0.0 && s.azimuth < 360.0)) return failure("azimuth", s.azimuth);
    if (computes_incidence(s.function) && !(s.incidence >= 0.0 && s.incidence <= 180.0)) {
        return failure("incidence", s.incidence);
    }
    if (computes_rise_transit_set(s.function)) {
        if (!std::isfinite(s.eot)) return failure("eot", s.eot);
        if (!is_local_hour(s.suntransit)) return failure("suntransit", s.suntransit);
        if (!(s.sta >= -90.0 && s.sta <= 90.0)) return failure("sta", s.sta);
        // Sunrise decides for the day: if it holds the sentinel, sunset, srha and ssha must hold
        // it too, and if it does not, none of them may fall outside its range.
        const bool no_rise_set = s.sunrise == SPA_NO_RISE_SET;
        // The second number is the limit on the magnitude and also tells the kinds apart: 180
        // marks an hour angle, which may be negative, and 24 a clock time, which must also pass
        // is_local_hour.
        const double events[4][2] = {{s.sunrise, 24}, {s.sunset, 24}, {s.srha, 180}, {s.ssha, 180}};
        for (const auto &event : events) {
            if (no_rise_set ? event[0] != SPA_NO_RISE_SET
                            : !(std::fabs(event[0]) <= event[1] &&
                                (event[1] == 180 || is_local_hour(event[0])))) {
                return failure(
                    no_rise_set ? "a rise/set field on a day without" : "a rise/set field",
                    event[0]);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class InputRange : public ::testing::TestWithParam<InputCase> {};

// Runs one table entry through the four functions, since the same input can be refused by one and
// accepted by another.
TEST_P(InputRange, RefusesOutsideAndComputesInside) {
    for (int function : {SPA_ZA, SPA_ZA_INC, SPA_ZA_RTS, SPA_ALL}) {
        spa_data s = reference_observation();
        s.function = function;
        GetParam().edit(s);
        // Copied after the edit and before the call, so the comparison for a refused record covers
        // the faulty input as well as the untouched outputs.
        const spa_data before = s;
        const int code = spa_calculate(&s);
        // surface_code applies only where the incidence angle is computed and the case gives one.
        // For slope_below, SPA_ZA and SPA_ZA_RTS expect 0 while SPA_ZA_INC and SPA_ALL expect 14.
        const int expected = computes_incidence(function) && GetParam().surface_code != -1
                                 ? GetParam().surface_code
                                 : GetParam().code;
        ASSERT_EQ(code, expected) << "function " << function;
        if (code != 0) {
            EXPECT_TRUE(record_unchanged(before, s)) << "function " << function;
        } else {
            EXPECT_TRUE(outputs_in_range(s)) << "function " << function;
        }
    }
}

// The case name becomes part of the test name, so names in the table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bounds, InputRange, ::testing::ValuesIn(kInputCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct DoubleInput {
    const char *name;
    // A pointer to member, through which one loop can write any of the double inputs.
    double spa_data::*field;
    int code;
};

// Every double input against NaN and both infinities, for every function;
// slope and azm_rotation are checked only where the incidence angle is.
TEST(InputRange, RefusesNonFiniteDoubles) {
    const DoubleInput inputs[] = {
        {"second", &spa_data::second, 6},
        {"delta_t", &spa_data::delta_t, 7},
        {"timezone", &spa_data::timezone, 8},
        {"longitude", &spa_data::longitude, 9},
        {"latitude", &spa_data::latitude, 10},
        {"elevation", &spa_data::elevation, 11},
        {"pressure", &spa_data::pressure, 12},
        {"temperature", &spa_data::temperature, 13},
        {"slope", &spa_data::slope, 14},
        {"azm_rotation", &spa_data::azm_rotation, 15},
        {"atmos_refract", &spa_data::atmos_refract, 16},
        {"delta_ut1", &spa_data::delta_ut1, 17},
    };
    for (int function : {SPA_ZA, SPA_ZA_INC, SPA_ZA_RTS, SPA_ALL}) {
        for (const DoubleInput &input : inputs) {
            // Codes 14 and 15 belong to slope and azm_rotation. For a function without incidence a
            // NaN there must be ignored: the call returns 0 and its outputs must still be finite
            // and in range.
            const bool checked =
                (input.code != 14 && input.code != 15) || computes_incidence(function);
            for (double value : {kNaN, kInf, -kInf}) {
                spa_data s = reference_observation();
                s.function = function;
                s.*input.field = value;
                const spa_data before = s;
                const int code = spa_calculate(&s);
                EXPECT_EQ(code, checked ? input.code : 0)
                    << input.name << " = " << value << ", function " << function;
                if (code != 0) {
                    EXPECT_TRUE(record_unchanged(before, s)) << input.name;
                } else {
                    EXPECT_TRUE(outputs_in_range(s)) << input.name << ", function " << function;
                }
            }
        }
    }
}

// Up to the highest elevation accepted the observer stays well short of the
// Sun, whatever the season, the hour and the latitude: the topocentric angles
// keep their ranges (beyond about 1.35e11 m the declination leaves them).
TEST(InputRange, TopocentricAnglesKeepTheirRangesUpToTheHighestElevation) {
    // Every fourth day of a year whose months are taken as 31 days long: day 365 becomes 24
    // December and day 61 becomes 30 February, which the calculation is expected to accept.
    for (int day = 1; day <= 365; day += 4) {
        for (double latitude : {-90.0, -60.0, 0.0, 30.0, 90.0}) {
            for (int hour = 0; hour < 24; hour += 3) {
                spa_data s = reference_observation();
                s.month = 1 + (day - 1) / 31, s.day = 1 + (day - 1) % 31, s.hour = hour;
                s.latitude = latitude;
                s.elevation = 1e11;
                ASSERT_EQ(spa_calculate(&s), 0);
                // The magnitudes are tested with <= inside EXPECT_TRUE, so a NaN in either angle
                // fails too. outputs_in_range does not look at these two intermediates.
                EXPECT_TRUE(std::fabs(s.delta_prime) <= 90.0 && std::fabs(s.e0) <= 90.0)
                    << "day " << day << ", latitude " << latitude << ", hour " << hour << ": "
                    << s.delta_prime << " " << s.e0;
                EXPECT_TRUE(outputs_in_range(s));
            }
        }
    }
}

TEST(Function, RefusesValuesBeyondTheFour) {
    // The two direct neighbours of the valid codes, one far value and both ends of int, so that a
    // check on only one side would be noticed.
    const int functions[] = {-1, 4, 1000, std::numeric_limits<int>::min(),
                             std::numeric_limits<int>::max()};
    for (int function : functions) {
        spa_data s = reference_observation();
        s.function = function;
        const spa_data before = s;
        EXPECT_EQ(spa_calculate(&s), SPA_ERR_UNSUPPORTED_FUNCTION) << "function " << function;
        EXPECT_TRUE(record_unchanged(before, s)) << "function " << function;
    }
}

// Each function writes its own outputs and leaves those of the others as
// they were; the intermediates and the position are those of the record's
// instant whatever else is computed.
TEST(Function, WritesItsOwnOutputsOnly) {
    // The SPA_ZA result is the baseline: the other functions must reproduce its intermediates and
    // position bit for bit, not just closely.
    spa_data zenith_azimuth = reference_observation();
    ASSERT_EQ(spa_calculate(&zenith_azimuth), 0);
    for (int function : {SPA_ZA, SPA_ZA_INC, SPA_ZA_RTS, SPA_ALL}) {
        // The lambda is called on the spot so that the record can be const; it keeps the byte
        // pattern in the outputs for the comparisons below.
        const spa_data before = [function] {
            spa_data s = reference_observation();
            s.function = function;
            return s;
        }();
        spa_data s = before;
        ASSERT_EQ(spa_calculate(&s), 0);
        // Covers the fields laid out from jd up to, but not including, eot. A field added between
        // them joins the check by itself.
        EXPECT_EQ(std::memcmp(&s.jd, &zenith_azimuth.jd,
                              offsetof(spa_data, eot) - offsetof(spa_data, jd)),
                  0)
            << "intermediates, function " << function;
        EXPECT_EQ(std::memcmp(&s.zenith, &zenith_azimuth.zenith, 3 * sizeof(double)), 0)
            << "zenith..azimuth, function " << function;
        // Kept means that the bytes still hold the pattern. The two EXPECT_EQ lines below then
        // work both ways: a function must leave the outputs of others alone and must write its
        // own.
        const bool rts_kept =
            std::memcmp(&s.eot, &before.eot, 4 * sizeof(double)) == 0 &&
            std::memcmp(&s.suntransit, &before.suntransit, 3 * sizeof(double)) == 0;
        const bool incidence_kept =
            std::memcmp(&s.incidence, &before.incidence, sizeof(double)) == 0;
        EXPECT_EQ(rts_kept, !computes_rise_transit_set(function)) << "function " << function;
        EXPECT_EQ(incidence_kept, !computes_incidence(function)) << "function " << function;
    }
}

// ---- calendar ----------------------------------------------------------------

struct CalendarCase {
    int year, month, day, hour;
    double jd;
};

// Meeus, Astronomical Algorithms, chapter 7; the first two straddle the
// switch from the Julian to the Gregorian calendar, which skips ten days.
TEST(JulianDay, FollowsBothCalendars) {
    // Julian days begin at noon, so 0 h ends in .5 and 12 h is whole. 4 and 15 October 1582 are
    // one day apart, and 29 February -1000 exists because the Julian calendar makes that year a
    // leap year.
    const CalendarCase cases[] = {
        {1582, 10, 4, 0, 2299159.5},  {1582, 10, 15, 0, 2299160.5},  {2000, 1, 1, 12, 2451545.0},
        {1987, 6, 19, 12, 2446966.0}, {1600, 1, 1, 0, 2305447.5},    {837, 4, 10, 12, 2026872.0},
        {333, 1, 27, 12, 1842713.0},  {-1000, 7, 12, 12, 1356001.0}, {-1000, 2, 29, 0, 1355866.5},
    };
    for (const CalendarCase &c : cases) {
        spa_data s = reference_observation();
        s.year = c.year, s.month = c.month, s.day = c.day, s.hour = c.hour;
        // The time zone and delta_ut1 both shift jd, so they are zeroed to leave the calendar step
        // alone; the reference record's -7 hours would add 7/24 of a day.
        s.minute = 0, s.second = 0, s.timezone = 0, s.delta_ut1 = 0;
        ASSERT_EQ(spa_calculate(&s), 0);
        EXPECT_DOUBLE_EQ(s.jd, c.jd) << c.year << "-" << c.month << "-" << c.day;
    }
}

// ---- refraction --------------------------------------------------------------

// The reference evening at the first minute with the sun within 3 degrees of
// the horizon, with atmos_refract putting the refraction switch exactly at
// the sun's elevation there.
bool switch_at_sunset(spa_data &out) {
    spa_data s = reference_observation();
    // The loops count in the record's own hour and minute, so when the search stops s already
    // holds the time found. The calculation runs on a copy to keep s free of outputs.
    for (s.hour = 16; s.hour < 20; ++s.hour) {
        for (s.minute = 0; s.minute < 60; ++s.minute) {
            spa_data probe = s;
            if (spa_calculate(&probe) == 0 && std::fabs(probe.e0) < 3.0) {
                out = s;
                // Solves e0 = -(0.26667 + atmos_refract) for atmos_refract: with e0 = 2.9 it
                // becomes -3.16667. The search limit of 3 degrees keeps the result between about
                // -3.27 and 2.74, inside the accepted range of -5 to 5.
                out.atmos_refract = -probe.e0 - 0.26667;
                return true;
            }
        }
    }
    return false;
}

TEST(Refraction, SwitchesOffBelowSunRadiusPlusRefraction) {
    spa_data base;
    // base is filled only when the search succeeds, so the test has to stop here otherwise.
    ASSERT_TRUE(switch_at_sunset(base)) << "no sunset in the reference evening";
    struct Side {
        double shift;
        bool refracted;
    };
    // A larger atmos_refract lowers the switch, which leaves the sun just above it and refracted;
    // a smaller one raises the switch past the sun. The shift of 1e-9 degrees is far above the
    // rounding of these values and far below any visible change in elevation.
    for (const Side side : {Side{+1e-9, true}, Side{-1e-9, false}}) {
        spa_data s = base;
        s.atmos_refract += side.shift;
        ASSERT_EQ(spa_calculate(&s), 0);
        if (side.refracted) {
            EXPECT_GT(s.del_e, 0.1) << "refraction near the horizon is some tenths of a degree";
        } else {
            // Exact equality is meant: below the switch no correction is added, so the zenith is
            // the plain complement of e0.
            EXPECT_EQ(s.del_e, 0.0);
            EXPECT_EQ(s.zenith, 90.0 - s.e0);
        }
    }
}

// ---- incidence ---------------------------------------------------------------

struct SurfaceCase {
    const char *name;
    // Slope and expected angle are functions of the zenith, so the table follows the calculated
    // sun and not a copied number.
    double (*slope)(double zenith);
    double rotation_from_sun;  // azm_rotation minus the sun's astronomers' azimuth
    double (*incidence)(double zenith);
};

void PrintTo(const SurfaceCase &c, std::ostream *os) { *os << c.name; }

// With the reference sun at zenith 50.11, a surface tilted 30 degrees away from it sees 80.11. A
// tilt of -30 turned away is the same surface as 30 turned towards the sun, so it sees 20.11. The
// formulas hold for a sun above the horizon.
const SurfaceCase kSurfaceCases[] = {
    {"horizontal", [](double) { return 0.0; }, 0, [](double z) { return z; }},
    {"horizontal_turned", [](double) { return 0.0; }, 123, [](double z) { return z; }},
    {"full_turn_of_tilt", [](double) { return 360.0; }, 40, [](double z) { return z; }},
    {"facing_the_sun", [](double z) { return z; }, 0, [](double) { return 0.0; }},
    {"facing_away", [](double) { return 30.0; }, 180, [](double z) { return z + 30; }},
    {"negative_tilt_facing_away", [](double) { return -30.0; }, 180,
     [](double z) { return std::fabs(z - 30); }},
    {"vertical_facing_the_sun", [](double) { return 90.0; }, 0, [](double z) { return 90 - z; }},
    {"vertical_side_on", [](double) { return 90.0; }, 90, [](double) { return 90.0; }},
    {"upside_down", [](double) { return 180.0; }, 77, [](double z) { return 180 - z; }},
};

class Incidence : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(Incidence, FollowsTheSurfaceGeometry) {
    // The sun is calculated first because both the tilt and the rotation of the surface are set
    // relative to it.
    spa_data sun = reference_observation();
    ASSERT_EQ(spa_calculate(&sun), 0);
    spa_data s = reference_observation();
    s.function = SPA_ZA_INC;
    s.slope = GetParam().slope(sun.zenith);
    // The full turn taken off changes no direction but keeps the value within the accepted -360 to
    // 360 for the rotations in the table. With the sun at 14.34 and a rotation of 180 it is
    // -165.66.
    s.azm_rotation = sun.azimuth_astro + GetParam().rotation_from_sun - 360.0;
    ASSERT_EQ(spa_calculate(&s), 0);
    // acos near 0 and 180 degrees turns a last-bit difference of its argument
    // into 1.5e-8 rad, 1e-6 degrees.
    EXPECT_NEAR(s.incidence, GetParam().incidence(sun.zenith), 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, Incidence, ::testing::ValuesIn(kSurfaceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- rise, transit and set -----------------------------------------------------

spa_data day_at(double latitude, double longitude, double timezone, int year, int month, int day) {
    // The remaining fields stay as in the reference record, including its delta_t of 67, which
    // callers with a distant year replace.
    spa_data s = reference_observation();
    s.function = SPA_ALL;
    s.latitude = latitude, s.longitude = longitude, s.timezone = timezone;
    s.year = year, s.month = month, s.day = day;
    s.hour = 12, s.minute = 0, s.second = 0;
    return s;
}

struct PolarCase {
    const char *name;
    double latitude;
    int month;  // the solstice of that month in 2004
    bool daylight;
};

void PrintTo(const PolarCase &c, std::ostream *os) { *os << c.name; }

const PolarCase kPolarCases[] = {
    {"north_summer", 78, 6, true},        {"north_winter", 78, 12, false},
    {"south_summer", -78, 12, true},      {"south_winter", -78, 6, false},
    {"north_pole_summer", 90, 6, true},   {"north_pole_winter", 90, 12, false},
    {"south_pole_winter", -90, 6, false},
};

class PolarDay : public ::testing::TestWithParam<PolarCase> {};

TEST_P(PolarDay, HasTransitButNoRiseOrSet) {
    const PolarCase &c = GetParam();
    spa_data s = day_at(c.latitude, 15, 1, 2004, c.month, 21);
    ASSERT_EQ(spa_calculate(&s), 0);
    // The four fields share one sentinel, and a day without rise has no set either; the transit
    // still exists and is checked next.
    for (double event : {s.sunrise, s.sunset, s.srha, s.ssha}) EXPECT_EQ(event, SPA_NO_RISE_SET);
    EXPECT_TRUE(is_local_hour(s.suntransit)) << s.suntransit;
    // At transit the sun stands 90 - |latitude - declination| high, the
    // declination being +-23.44 at the solstices.
    const double declination = c.month == 6 ? 23.44 : -23.44;
    // At latitude 78 in June this gives 90 - 54.56 = 35.44, daylight all day. At -78 it gives 90 -
    // 101.44 = -11.44, so the sun stays below the horizon even at its highest.
    EXPECT_NEAR(s.sta, 90.0 - std::fabs(c.latitude - declination), 0.01);
    EXPECT_EQ(s.sta > 0, c.daylight);
}

INSTANTIATE_TEST_SUITE_P(Solstices, PolarDay, ::testing::ValuesIn(kPolarCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct SiteDay {
    const char *name;
    double latitude, longitude, timezone;
    int year, month, day;
    double delta_t;
};

void PrintTo(const SiteDay &c, std::ostream *os) { *os << c.name; }

// The two sites by the date line have clocks almost a day apart at similar longitudes, -11 and
// +14, so the events have to be brought into the local day from either side.
const SiteDay kSiteDays[] = {
    {"golden", 39.742476, -105.1786, -7, 2003, 10, 17, 67},
    {"equator_equinox", 0, 0, 0, 2004, 3, 20, 65},
    {"sydney_summer", -33.87, 151.21, 10, 2004, 1, 15, 65},
    {"helsinki_midsummer", 60.17, 24.94, 3, 2004, 6, 21, 65},
    {"reykjavik_midwinter", 64.13, -21.9, 0, 2004, 12, 21, 65},
    {"samoa_west_of_the_date_line", -13.8, -171.8, -11, 2004, 7, 1, 65},
    {"kiribati_east_of_the_date_line", 1.9, -157.4, 14, 2004, 7, 1, 65},
    {"year_1000", 45, 30, 2, 1000, 5, 1, 1574},
    {"year_5000", -45, -60, -4, 5000, 9, 1, 8000},
};

class RiseTransitSet : public ::testing::TestWithParam<SiteDay> {};

// The record of the instant `local_hours` of the day's UT day, computed with
// refraction off: sunrise and sunset are where the sun's centre stands at
// h0' = -(0.26667 + atmos_refract) without refraction.
spa_data at_event(const spa_data &day, double local_hours) {
    spa_data s = day;
    s.function = SPA_ZA;
    // Zero pressure makes the refraction term vanish, and a sea level observer keeps the horizon
    // free of height effects; atmos_refract is left alone, as it belongs to h0'.
    s.pressure = 0, s.elevation = 0, s.delta_ut1 = 0;
    double ut_hours = std::fmod(local_hours - day.timezone, 24.0);
    // std::fmod keeps the sign of its first argument: 5 h local at timezone 10 gives -5, which
    // becomes 19 h. The date is not moved, since the record is meant for the same UT day.
    if (ut_hours < 0) ut_hours += 24.0;
    s.timezone = 0;
    // The casts drop the fraction, which is a floor because ut_hours is not negative here.
    // 13.212067 h becomes hour 13, minute 12 and second 43.44.
    s.hour = static_cast<int>(ut_hours);
    s.minute = static_cast<int>((ut_hours - s.hour) * 60.0);
    s.second = ut_hours * 3600.0 - s.hour * 3600.0 - s.minute * 60.0;
    return s;
}

// Maps 0 to 360 onto -180 to 180, so 359.9 becomes -0.1. Without it a transit a moment early would
// look a full turn off.
double signed_hour_angle(double h) { return h > 180 ? h - 360 : h; }

// Each event is what it claims to be: at the transit the sun crosses the
// meridian, at sunrise and sunset its centre stands at h0'. The positions at
// those instants come from the zenith-azimuth function, which does not
// interpolate; what stays is the interpolation's error and the parallax
// (0.0024 degrees at most), which the events leave out. sta, srha and ssha
// belong to the first guesses of the events, before their last correction:
// srha and ssha lie within a few tenths of a degree of the hour angles at
// sunrise and sunset, and sta within a few hundredths of a degree of the
// altitude at transit hour angle, its difference in hour angle reaching the
// altitude undamped only with the sun near the zenith (the equator case).
TEST_P(RiseTransitSet, EventsAreWhereTheSunIs) {
    const SiteDay &c = GetParam();
    spa_data day = day_at(c.latitude, c.longitude, c.timezone, c.year, c.month, c.day);
    day.delta_t = c.delta_t;
    ASSERT_EQ(spa_calculate(&day), 0);
    // The checks below compute with sunrise and sunset as times, so each site in the table must
    // have both on its day.
    ASSERT_NE(day.sunrise, SPA_NO_RISE_SET);
    // With the reference atmos_refract of 0.5667 this is -0.83337 degrees.
    const double h0_prime = -(0.26667 + day.atmos_refract);

    spa_data transit = at_event(day, day.suntransit);
    ASSERT_EQ(spa_calculate(&transit), 0);
    // The sun's hour angle grows by about 15 degrees an hour, so 2e-4 degrees allow the transit an
    // error of about 0.05 seconds.
    EXPECT_NEAR(signed_hour_angle(transit.h), 0.0, 2e-4) << "hour angle at transit";
    EXPECT_NEAR(transit.e0, day.sta, 0.01) << "altitude at transit";

    spa_data rise = at_event(day, day.sunrise), set = at_event(day, day.sunset);
    ASSERT_EQ(spa_calculate(&rise), 0);
    ASSERT_EQ(spa_calculate(&set), 0);
    EXPECT_NEAR(rise.e0, h0_prime, 0.003) << "altitude at sunrise";
    EXPECT_NEAR(set.e0, h0_prime, 0.003) << "altitude at sunset";
    EXPECT_NEAR(signed_hour_angle(rise.h), day.srha, 0.5);
    EXPECT_NEAR(signed_hour_angle(set.h), day.ssha, 0.5);
    EXPECT_LT(day.srha, 0.0);
    EXPECT_GT(day.ssha, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Sites, RiseTransitSet, ::testing::ValuesIn(kSiteDays),
                         [](const auto &info) { return std::string(info.param.name); });

// The same meridian written as 180 or -180, with clocks 12 hours either side
// of Greenwich, which show the same hour: the same events.
TEST(RiseTransitSet, DateLineIsOneMeridian) {
    // Calculated once as the common reference. The lambda returns a value, so it has to use EXPECT
    // and not ASSERT.
    const spa_data first = [] {
        spa_data s = day_at(20, 180, 12, 2004, 3, 1);
        EXPECT_EQ(spa_calculate(&s), 0);
        return s;
    }();
    // The four combinations include the reference's own, so any difference comes from the sign of
    // the longitude or the 24 hours between the clocks.
    for (double longitude : {180.0, -180.0}) {
        for (double timezone : {12.0, -12.0}) {
            spa_data s = day_at(20, longitude, timezone, 2004, 3, 1);
            ASSERT_EQ(spa_calculate(&s), 0);
            const double hours[][2] = {{s.suntransit, first.suntransit},
                                       {s.sunrise, first.sunrise},
                                       {s.sunset, first.sunset}};
            for (const auto &h : hours) {
                EXPECT_NEAR(h[0], h[1], 1e-9) << longitude << " " << timezone;
                EXPECT_TRUE(is_local_hour(h[0]));
            }
            EXPECT_NEAR(s.srha, first.srha, 1e-9);
            EXPECT_NEAR(s.ssha, first.ssha, 1e-9);
            // sta must match exactly and not within a tolerance, although the inputs of the
            // combinations differ.
            EXPECT_EQ(s.sta, first.sta);
        }
    }
}

struct DayPair {
    const char *name;
    int year, month, day;
    int next_year, next_month, next_day;
    double delta_t;
};

void PrintTo(const DayPair &c, std::ostream *os) { *os << c.name; }

// A pair means consecutive days, not consecutive dates: 4 October 1582 is followed by 15 October.
// The first and last pairs need positions for a day before or after the accepted years.
const DayPair kDayPairs[] = {
    {"first_days_of_the_range", -2000, 1, 1, -2000, 1, 2, 8000},
    {"new_year_1999", -2000, 12, 31, -1999, 1, 1, 8000},
    {"gregorian_reform", 1582, 10, 4, 1582, 10, 15, 120},
    {"new_year_2000", 1999, 12, 31, 2000, 1, 1, 64},
    {"leap_day", 2004, 2, 28, 2004, 2, 29, 65},
    {"after_leap_day", 2004, 2, 29, 2004, 3, 1, 65},
    {"new_year_6000", 5999, 12, 31, 6000, 1, 1, 8000},
    {"last_days_of_the_range", 6000, 12, 30, 6000, 12, 31, 8000},
};

class ConsecutiveDays : public ::testing::TestWithParam<DayPair> {};

// The day's positions come from its neighbours too, which may lie in another
// year or beyond the range: the events still follow on from the day before,
// and the transit from the equation of time: local mean noon, moved by the
// longitude and the time zone, minus the equation of time. That relation is
// exact only near J2000: the equation of time's mean sun and the sidereal
// time part by some seconds per millennium.
TEST_P(ConsecutiveDays, EventsFollowOnAcrossTheYear) {
    const DayPair &c = GetParam();
    spa_data days[2] = {day_at(40, 10, 1, c.year, c.month, c.day),
                        day_at(40, 10, 1, c.next_year, c.next_month, c.next_day)};
    for (spa_data &s : days) {
        s.delta_t = c.delta_t;
        s.hour = 11;  // near the transit, where the equation of time is wanted
        ASSERT_EQ(spa_calculate(&s), 0);
        ASSERT_TRUE(outputs_in_range(s));
        // For longitude 10 and timezone 1 this is 12 + 1 - 0.6667 = 12.3333 h, that is 12:20.
        const double mean_noon = 12.0 + s.timezone - s.longitude / 15.0;
        // The allowance grows with the distance from the year 2000: 3 seconds there, 23 seconds in
        // the years -2000 and 6000.
        const double seconds = 3.0 + 5.0 * std::fabs(s.year - 2000) / 1000.0;
        // eot is in minutes and the transit in hours, hence the division by 60.
        EXPECT_NEAR(s.suntransit, mean_noon - s.eot / 60.0, seconds / 3600.0)
            << s.year << "-" << s.month << "-" << s.day << " eot " << s.eot;
    }
    // From one day to the next the transit may move by 40 seconds, and sunrise and sunset by 4
    // minutes; an event taken from the wrong day or wrapped by 24 hours would be far outside.
    EXPECT_NEAR(days[1].suntransit, days[0].suntransit, 40.0 / 3600.0);
    EXPECT_NEAR(days[1].sunrise, days[0].sunrise, 4.0 / 60.0);
    EXPECT_NEAR(days[1].sunset, days[0].sunset, 4.0 / 60.0);
}

INSTANTIATE_TEST_SUITE_P(YearEnds, ConsecutiveDays, ::testing::ValuesIn(kDayPairs),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- fast kernels against the straightforward equations ----------------------

TEST(FastTrig, MatchesLibmOverTheWholeArgumentRange) {
    // A fixed seed, so a failure repeats with the same arguments.
    std::mt19937_64 rng(20031017);
    double worst_cos = 0, worst_sin = 0;
    // The growing scales make sure that small arguments are met too; a single draw over the widest
    // range would hardly ever fall below 10.
    for (double scale : {1.0, 10.0, 1e3, 1e5, vexo::spa::kTrigMaxArgument}) {
        std::uniform_real_distribution<double> arg(-scale, scale);
        for (int i = 0; i < 200000; ++i) {
            const double x = arg(rng);
            worst_cos = std::fmax(worst_cos, std::fabs(vexo::spa::fast_cos(x) - std::cos(x)));
            worst_sin = std::fmax(worst_sin, std::fabs(vexo::spa::fast_sin(x) - std::sin(x)));
        }
    }
    // Around odd multiples of pi/2, where the reduced argument reaches its
    // end and the polynomials are least accurate.
    for (long k = -1000001; k <= 1000001; k += 1234) {
        for (double x :
             {std::nextafter(k * M_PI_2, 0.0), k * M_PI_2, std::nextafter(k * M_PI_2, kInf)}) {
            worst_cos = std::fmax(worst_cos, std::fabs(vexo::spa::fast_cos(x) - std::cos(x)));
            worst_sin = std::fmax(worst_sin, std::fabs(vexo::spa::fast_sin(x) - std::sin(x)));
        }
    }
    // The limits are absolute, not relative: near a zero of the cosine the relative error may be
    // much larger.
    EXPECT_LT(worst_cos, 1e-15);
    EXPECT_LT(worst_sin, 1e-15);
}

// The reference evaluation runs in long double (64-bit mantissa on x86-64),
// so that what the comparison measures is the library's own rounding and
// not that of a second double evaluation on top of it.
using real = long double;
constexpr real kPiL = 3.141592653589793238462643383279502884L;

real sind(real deg) { return std::sin(deg * kPiL / 180); }
real cosd(real deg) { return std::cos(deg * kPiL / 180); }
real tand(real deg) { return std::tan(deg * kPiL / 180); }
// Rounding can push a sum of products just beyond 1 or -1, where std::asin returns NaN; the clamp
// turns that into 90 or -90 degrees.
real asind(real x) { return std::asin(std::fmax(real(-1), std::fmin(real(1), x))) * 180 / kPiL; }
real atan2d(real y, real x) { return std::atan2(y, x) * 180 / kPiL; }
real limit360(real deg) {
    const real d = deg - 360 * std::floor(deg / 360);
    // For a tiny negative angle the subtraction rounds to 360 itself: -1e-30 has floor -1 and
    // gives 0 - 1e-30 + 360. Returning 0 keeps the range half open.
    return d >= 360 ? 0 : d;
}

// Series i is a sum of a * cos(b + c * tau) that is multiplied by tau to the power i. The tables
// are scaled by 1e8, which is taken out once at the end.
real series_sum(const vexo::spa::TermSeries *series, int count, real tau) {
    real total = 0;
    for (int i = 0; i < count; ++i) {
        real sum = 0;
        for (int t = 0; t < series[i].count; ++t) {
            const vexo::spa::PeriodicTerm &term = series[i].terms[t];
            sum += term.a * std::cos(term.b + term.c * tau);
        }
        total += sum * std::pow(tau, i);
    }
    return total / 1e8L;
}

struct Position {
    real l, b, r, del_psi, del_epsilon, zenith, azimuth;
};

// The equations one step at a time, every term with std::sin and std::cos,
// from the record's jd (the calendar step is checked separately).
Position straightforward(const spa_data &in, real jd) {
    using namespace vexo::spa;
    // delta_t is in seconds, hence the 86400. The positions of the planets and the nutation use
    // this shifted time, while the rotation of the Earth below stays on jd.
    const real jde = jd + in.delta_t / 86400.0L;
    const real jc = (jd - 2451545) / 36525;
    const real jce = (jde - 2451545) / 36525;
    // The three time scales are centuries and, for the Earth's series, millennia from the same
    // epoch; passing jce to series_sum would stretch time tenfold.
    const real jme = jce / 10;
    Position p;
    p.l = limit360(series_sum(kEarthL, 6, jme) * 180 / kPiL);
    p.b = series_sum(kEarthB, 2, jme) * 180 / kPiL;
    p.r = series_sum(kEarthR, 5, jme);
    // The tables place the Earth as seen from the Sun. Turning the longitude by 180 degrees and
    // negating the latitude gives the Sun as seen from the Earth.
    const real theta = limit360(p.l + 180), beta = -p.b;
    const real t = jce;
    // The multipliers y[j] of a nutation row pair with these by position, so the order must match
    // the library's table.
    const real x[5] = {
        297.85036L + 445267.111480L * t - 0.0019142L * t * t + t * t * t / 189474,
        357.52772L + 35999.050340L * t - 0.0001603L * t * t - t * t * t / 300000,
        134.96298L + 477198.867398L * t + 0.0086972L * t * t + t * t * t / 56250,
        93.27191L + 483202.017538L * t - 0.0036825L * t * t + t * t * t / 327270,
        125.04452L - 1934.136261L * t + 0.0020708L * t * t + t * t * t / 450000,
    };
    real psi = 0, eps = 0;
    for (const NutationTerm &row : kNutation) {
        real s = 0;
        for (int j = 0; j < 5; ++j) s += row.y[j] * x[j];
        psi += (row.a + row.b * t) * sind(s);
        eps += (row.c + row.d * t) * cosd(s);
    }
    // The sums are in units of 0.0001 arcseconds, and 10000 * 3600 of those make a degree.
    p.del_psi = psi / 36000000;
    p.del_epsilon = eps / 36000000;
    // The polynomial below runs in units of ten thousand years, so u is about -0.4 for the year
    // -2000 and 0.4 for 6000. Its sum is in arcseconds, which the 3600 turns into degrees.
    const real u = jme / 10;
    const real c[] = {84381.448L, -4680.93L, -1.55L, 1999.25L, -51.38L, -249.67L,
                      -39.05L,    7.12L,     27.87L, 5.79L,    2.45L};
    real epsilon0 = 0;
    for (int i = 0; i < 11; ++i) epsilon0 += c[i] * std::pow(u, i);
    const real epsilon = epsilon0 / 3600 + p.del_epsilon;
    const real lamda = theta + p.del_psi - 20.4898L / (3600 * p.r);
    // Sidereal time follows jd and not jde. With a delta_t of 8000 seconds the Earth turns about
    // 33 degrees, so the wrong one would move the hour angle by that much.
    const real nu0 = limit360(280.46061837L + 360.98564736629L * (jd - 2451545) +
                              0.000387933L * jc * jc - jc * jc * jc / 38710000);
    const real nu = nu0 + p.del_psi * cosd(epsilon);
    const real alpha =
        limit360(atan2d(sind(lamda) * cosd(epsilon) - tand(beta) * sind(epsilon), cosd(lamda)));
    const real delta = asind(sind(beta) * cosd(epsilon) + cosd(beta) * sind(epsilon) * sind(lamda));
    const real h = limit360(nu + in.longitude - alpha);
    const real xi = 8.794L / (3600 * p.r);
    const real phi = in.latitude;
    // The flattening of the Earth enters here: x_ and y_ are the observer's distances from the
    // axis and from the equatorial plane, in equatorial radii. They scale the parallax, which
    // shifts both right ascension and declination.
    const real uu = std::atan(0.99664719L * tand(phi)) * 180 / kPiL;
    const real x_ = cosd(uu) + in.elevation / 6378140.0L * cosd(phi);
    const real y_ = 0.99664719L * sind(uu) + in.elevation / 6378140.0L * sind(phi);
    const real del_alpha = atan2d(-x_ * sind(xi) * sind(h), cosd(delta) - x_ * sind(xi) * cosd(h));
    const real delta_prime = atan2d((sind(delta) - y_ * sind(xi)) * cosd(del_alpha),
                                    cosd(delta) - x_ * sind(xi) * cosd(h));
    // From here on the angles are those seen by the observer and not from the Earth's centre;
    // using h instead would leave the parallax out of the azimuth.
    const real h_prime = h - del_alpha;
    const real e0 =
        asind(sind(phi) * sind(delta_prime) + cosd(phi) * cosd(delta_prime) * cosd(h_prime));
    real del_e = 0;
    // The same switch that the Refraction test brackets: with atmos_refract 0.5667 an elevation
    // below -0.83337 degrees gets no correction and del_e stays 0.
    if (e0 >= -(0.26667L + in.atmos_refract))
        del_e = in.pressure / 1010 * 283 / (273 + in.temperature) * 1.02L /
                (60 * tand(e0 + 10.3L / (e0 + 5.11L)));
    p.zenith = 90 - (e0 + del_e);
    // The arctangent counts from south, so 180 is added to count from north before the wrap.
    p.azimuth = limit360(
        atan2d(sind(h_prime), cosd(h_prime) * sind(phi) - tand(delta_prime) * cosd(phi)) + 180);
    return p;
}

// The shorter way round the circle: 359.9999 and 0.0001 are 0.0002 apart, not 359.9998.
double angle_difference(real a, real b) {
    const real d = std::fmod(std::fabs(a - b), real(360));
    return static_cast<double>(std::fmin(d, 360 - d));
}

TEST(FastPath, AgreesWithStraightforwardEquations) {
    std::mt19937_64 rng(6283);
    // The generator is captured by reference, so each call moves it on; a copy would return the
    // same draw again and again.
    auto uniform = [&rng](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto integer = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    double worst[7] = {};
    const char *names[7] = {"l", "b", "r", "del_psi", "del_epsilon", "zenith", "azimuth arc"};
    for (int i = 0; i < 20000; ++i) {
        spa_data s = reference_observation();
        // Days stop at 28, so each date exists in every month and year drawn.
        s.year = integer(-2000, 6000), s.month = integer(1, 12), s.day = integer(1, 28);
        s.hour = integer(0, 23), s.minute = integer(0, 59), s.second = uniform(0, 60);
        s.timezone = uniform(-18, 18), s.delta_ut1 = uniform(-0.99, 0.99),
        s.delta_t = uniform(-8000, 8000);
        s.longitude = uniform(-180, 180), s.latitude = uniform(-90, 90);
        s.elevation = uniform(-1000, 9000), s.pressure = uniform(0, 1100),
        s.temperature = uniform(-60, 60);
        s.atmos_refract = uniform(0, 1);
        ASSERT_EQ(spa_calculate(&s), 0);
        // The library's own jd is passed on, which leaves the calendar step out of the comparison,
        // along with the rounding of jd.
        const Position p = straightforward(s, s.jd);
        const double diff[7] = {
            angle_difference(s.l, p.l), double(std::fabs(s.b - p.b)), double(std::fabs(s.r - p.r)),
            double(std::fabs(s.del_psi - p.del_psi)),
            double(std::fabs(s.del_epsilon - p.del_epsilon)),
            double(std::fabs(s.zenith - p.zenith)),
            // As an arc on the sky: near the zenith and the nadir a
            // rounding step in the hour angle turns the azimuth a lot.
            angle_difference(s.azimuth, p.azimuth) * std::sin(s.zenith * M_PI / 180)};
        // Only the largest difference of each quantity is kept, so a failure names the quantity
        // and not the record that caused it.
        for (int k = 0; k < 7; ++k) worst[k] = std::fmax(worst[k], diff[k]);
    }
    // One limit serves for degrees and for the distance r, which is in astronomical units.
    for (int k = 0; k < 7; ++k) EXPECT_LT(worst[k], 1e-9) << names[k];
}

}  // namespace
