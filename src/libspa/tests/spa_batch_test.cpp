#include "spa_batch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "small_model.h"

// Declared by hand with C linkage, since the function is defined in a C source; its signature must
// be kept equal to that definition, as the linker does not compare the two.
extern "C" int spa_calculate_batch_from_c(const spa_batch_input *in, const spa_batch_output *out,
                                          size_t *first_invalid);

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest 64-bit integer marks a missing time, so the earliest real tick count is INT64_MIN +
// 1, which the year cases use.
constexpr std::int64_t kNaT = INT64_MIN;
// Largest accepted difference from the record. The sun's hour angle turns by about 0.0042 degrees
// a second, so 1e-8 degrees is some 2.4 microseconds of time: both sides must be given the very
// same instant.
constexpr double kAngleTolerance = 1e-8;           // degrees
constexpr double kEquationOfTimeTolerance = 1e-7;  // minutes
// Written into every output before a call, to tell untouched from written.
constexpr double kUntouched = -12345.678;

// Days since 1970-01-01 of a date through the record's own Julian day formula,
// in integers: Julian calendar before 1582-10-15, Gregorian after.
std::int64_t days_since_1970(int year, int month, int day) {
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year, where the month term need not know about it.
    if (month < 3) {
        month += 12;
        --year;
    }
    // For 1970-01-01, counted as month 13 of 1969, this is 2441696 + 428 + 1 - 1524 = 2440601; the
    // Gregorian correction of -13 then gives 2440588, and the result is day 0.
    std::int64_t jd_noon = static_cast<std::int64_t>(std::trunc(365.25 * (year + 4716))) +
                           static_cast<std::int64_t>(std::trunc(30.6001 * (month + 1))) + day -
                           1524;
    // The test is on the day number before the correction. 1582-10-04 gives 2299160 and stays
    // Julian; 1582-10-15 gives 2299171, is corrected by 2 - 15 + 3 = -10 and becomes 2299161, the
    // very next day.
    if (jd_noon >= 2299161) {
        const int centuries = year / 100;
        jd_noon += 2 - centuries + centuries / 4;
    }
    return jd_noon - 2440588;
}

// A civil time in UTC. Years before 1 are counted with a year 0, as the day formula needs, and
// dates before the reform are Julian ones.
struct Instant {
    int year, month, day, hour, minute, second;
    std::int64_t fraction_ns;  // below one second
};

// Turns a civil time into the batch's tick count. The unit must divide 1000000000, and digits of
// the fraction finer than one tick are cut off.
std::int64_t ticks_of(const Instant &t, std::int64_t ticks_per_second) {
    const std::int64_t seconds =
        days_since_1970(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    // The fraction is added forwards before 1970 too: half a second after 23:59:59 on 1969-12-31
    // is, in milliseconds, -1 * 1000 + 500 = -500.
    return seconds * ticks_per_second + t.fraction_ns / (1000000000 / ticks_per_second);
}

// One position's inputs in the record's terms.
struct Site {
    // The order matters, because the sites below are written as bare lists of ten numbers. The
    // refusal cases also pick one of these fields by a pointer to member.
    double latitude, longitude, elevation, pressure, temperature, delta_t, delta_ut1, atmos_refract,
        slope, azm_rotation;
};

// The site of the reference example: 1830.14 m, 820 millibars, 11 degrees Celsius, delta T of 67
// s, a surface tilted by 30 degrees and turned by -10. Its expected angles are checked in
// PublishedExampleThroughTheCHeader.
constexpr Site kGolden = {39.742476, -105.1786, 1830.14, 820, 11, 67, 0, 0.5667, 30, -10};

// Columns of inputs and outputs for a batch, one entry per position.
struct Batch {
    std::vector<std::int64_t> time;
    // Unit of the time column, nanoseconds unless a test changes it. It is read only when input()
    // is called, and changing it does not convert ticks already added.
    std::int64_t ticks_per_second = 1000000000;
    std::vector<double> latitude, longitude, elevation, pressure, temperature, delta_t, delta_ut1,
        atmos_refract, slope, azm_rotation;
    std::vector<double> apparent_zenith, zenith, apparent_elevation, elevation_out, azimuth,
        equation_of_time, incidence;
    int threads = 1;

    // Appends one value to every input column, so that they keep one common length; input() takes
    // its count from the time column alone. The ticks must already be in this batch's unit.
    void add(std::int64_t ticks, const Site &s) {
        time.push_back(ticks);
        latitude.push_back(s.latitude);
        longitude.push_back(s.longitude);
        elevation.push_back(s.elevation);
        pressure.push_back(s.pressure);
        temperature.push_back(s.temperature);
        delta_t.push_back(s.delta_t);
        delta_ut1.push_back(s.delta_ut1);
        atmos_refract.push_back(s.atmos_refract);
        slope.push_back(s.slope);
        azm_rotation.push_back(s.azm_rotation);
    }

    std::size_t size() const { return time.size(); }

    // Describes the columns without copying them. The pointers go stale when add() makes a vector
    // grow or when the batch is destroyed, so a test that changes the batch calls this again.
    spa_batch_input input() const {
        // The vector is taken by reference, so the pointer leads into the batch's own column. A
        // stride of 1 means one value for each position.
        auto column = [](const std::vector<double> &v) { return spa_batch_array{v.data(), 1}; };
        // Zeroed first, so there is no Earth rotation model and the solar constant is 0 unless a
        // test sets them.
        spa_batch_input in{};
        in.count = time.size();
        in.time = time.data();
        in.ticks_per_second = ticks_per_second;
        in.latitude = column(latitude);
        in.longitude = column(longitude);
        in.elevation = column(elevation);
        in.pressure = column(pressure);
        in.temperature = column(temperature);
        in.delta_t = column(delta_t);
        in.delta_ut1 = column(delta_ut1);
        in.atmos_refract = column(atmos_refract);
        in.slope = column(slope);
        in.azm_rotation = column(azm_rotation);
        in.threads = threads;
        return in;
    }

    // Sizes the output columns to the batch and fills them with the marker, which also wipes
    // earlier results. Call it once before a calculation, and not again before the results have
    // been read.
    spa_batch_output output() {
        for (auto *v : outputs()) v->assign(time.size(), kUntouched);
        spa_batch_output out{};
        out.apparent_zenith = apparent_zenith.data();
        out.zenith = zenith.data();
        out.apparent_elevation = apparent_elevation.data();
        out.elevation = elevation_out.data();
        out.azimuth = azimuth.data();
        out.equation_of_time = equation_of_time.data();
        out.incidence = incidence.data();
        return out;
    }

    // The order here is shared with kOutputNames and with the values of Expected: index 4 is the
    // azimuth and index 5 the equation of time, and the comparisons rely on both numbers.
    std::vector<std::vector<double> *> outputs() {
        return {&apparent_zenith, &zenith,           &apparent_elevation, &elevation_out,
                &azimuth,         &equation_of_time, &incidence};
    }

    // Runs the batch on its own columns and returns the library's code, 0 for success. Without an
    // argument the index of a bad position goes to a local that is dropped.
    int run(std::size_t *first_invalid = nullptr) {
        const spa_batch_input in = input();
        const spa_batch_output out = output();
        size_t ignored = 0;
        return spa_calculate_batch(&in, &out, first_invalid ? first_invalid : &ignored);
    }
};

const char *const kOutputNames[] = {"apparent_zenith", "zenith",  "apparent_elevation",
                                    "elevation",       "azimuth", "equation_of_time",
                                    "incidence"};

// What the record gives for position i: spa_calculate on the civil fields,
// all four functions at once.
struct Expected {
    // The seven quantities in the order of Batch::outputs().
    double values[7];
};

// The record's inputs for instant t (UTC) at the site.
spa_data record_inputs(const Instant &t, const Site &site, int function) {
    spa_data s{};
    s.year = t.year;
    s.month = t.month;
    s.day = t.day;
    s.hour = t.hour;
    s.minute = t.minute;
    // The record takes seconds as a double with the fraction included, while the batch takes whole
    // ticks.
    s.second = t.second + t.fraction_ns * 1e-9;
    // The civil fields are already in UTC, so no zone shift may be added.
    s.timezone = 0;
    s.delta_ut1 = site.delta_ut1;
    s.delta_t = site.delta_t;
    s.longitude = site.longitude;
    s.latitude = site.latitude;
    s.elevation = site.elevation;
    s.pressure = site.pressure;
    s.temperature = site.temperature;
    s.slope = site.slope;
    s.azm_rotation = site.azm_rotation;
    s.atmos_refract = site.atmos_refract;
    s.function = function;
    return s;
}

Expected record_position(const Instant &t, const Site &site) {
    spa_data s = record_inputs(t, site, SPA_ALL);
    // EXPECT rather than ASSERT, since an ASSERT can only be used in a function returning void. If
    // the record refuses its inputs, the test fails here and still goes on to compare.
    EXPECT_EQ(spa_calculate(&s), 0);
    // The record holds the zenith angle with refraction; the one without it is worked out from e0,
    // the elevation before refraction. With e0 = 30 the second entry is 60.
    return {{s.zenith, 90.0 - s.e0, s.e, s.e0, s.azimuth, s.eot, s.incidence}};
}

// For a circular quantity the shorter way round counts: 359.9999 and 0.0001 differ by 359.9998 at
// first, which becomes 0.0002.
double angle_difference(double a, double b, bool circular) {
    double d = std::fabs(a - b);
    if (circular && d > 180.0) d = 360.0 - d;
    return d;
}

// Compares every output of position i with the record and tracks the largest
// differences over a test.
struct Agreement {
    double largest[7] = {};

    void check(Batch &batch, std::size_t i, const Expected &e, const std::string &where) {
        const auto outs = batch.outputs();
        for (int k = 0; k < 7; ++k) {
            const double got = (*outs[k])[i];
            // Of the seven outputs only the azimuth, index 4, wraps at 360 degrees.
            const double d = angle_difference(got, e.values[k], k == 4);
            const double tolerance = k == 5 ? kEquationOfTimeTolerance : kAngleTolerance;
            // Written as a negation so that NaN fails: every comparison with NaN is false, and d >
            // tolerance would let it through.
            if (!(d <= tolerance)) {
                ADD_FAILURE() << kOutputNames[k] << " at " << where << ": " << got
                              << " against the record's " << e.values[k];
            }
            if (d > largest[k]) largest[k] = d;
        }
    }

    void report() const {
        std::string line = "largest differences from the record:";
        for (int k = 0; k < 7; ++k) {
            // std::to_string prints six decimals, so a difference of 1e-10 would show as zero.
            // Scaled by 1e9 it reads 0.100000e-9.
            line +=
                " " + std::string(kOutputNames[k]) + " " + std::to_string(largest[k] * 1e9) + "e-9";
        }
        // Stores the line with the test's result as well, so that it appears in the XML report and
        // not just in the printed output.
        testing::Test::RecordProperty("largest_differences", line);
        std::printf("%s\n", line.c_str());
    }
};

std::string describe(const Instant &t, const Site &s) {
    char text[200];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d+%lldns lat %.6f lon %.6f h %.1f",
                  t.year, t.month, t.day, t.hour, t.minute, t.second,
                  static_cast<long long>(t.fraction_ns), s.latitude, s.longitude, s.elevation);
    return text;
}

// Draws a site whose values all lie inside the accepted ranges, so that a batch of them must not
// be refused. For delta_ut1 and temperature the draw stays off -1, 1 and -273, which are
// themselves refused.
Site random_site(std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Site s;
    // Poles and elevation extremes a few times in every hundred positions.
    const double pick = u(rng);
    // A continuous draw would practically never hit a pole exactly, so about 2 in 100 sites are
    // set to 90 and another 2 to -90.
    s.latitude = pick < 0.02 ? 90.0 : pick < 0.04 ? -90.0 : -90.0 + 180.0 * u(rng);
    s.longitude = -180.0 + 360.0 * u(rng);
    const double height = u(rng);
    // Both extremes are far from ordinary heights: -6500000 m is the lowest accepted elevation, as
    // a tenth of a metre less is refused.
    s.elevation = height < 0.02 ? -6500000.0 : height < 0.04 ? 9000000.0 : -400 + 9000 * u(rng);
    s.pressure = 5000.0 * u(rng);
    s.temperature = -272.0 + 372.0 * u(rng);
    s.delta_t = -8000.0 + 16000.0 * u(rng);
    s.delta_ut1 = -0.999 + 1.998 * u(rng);
    s.atmos_refract = -5.0 + 10.0 * u(rng);
    s.slope = -360.0 + 720.0 * u(rng);
    s.azm_rotation = -360.0 + 720.0 * u(rng);
    return s;
}

Instant random_instant(std::mt19937_64 &rng, int first_year, int last_year) {
    // Days stop at 28 so that each drawn day exists in any month, February included.
    std::uniform_int_distribution<int> year(first_year, last_year), month(1, 12), day(1, 28),
        hour(0, 23), sixty(0, 59);
    std::uniform_int_distribution<std::int64_t> fraction(0, 999999999);
    // The elements of a braced list are evaluated from left to right, so the generator is used in
    // a fixed order and a seed gives the same instants on each run.
    return {year(rng), month(rng), day(rng), hour(rng), sixty(rng), sixty(rng), fraction(rng)};
}

TEST(BatchAgreement, RandomInstantsOverTheWholeYearRange) {
    std::mt19937_64 rng(20240101);
    std::vector<Instant> instants;
    std::vector<Site> sites;
    Batch batch;
    // Milliseconds reach every year of the range; nanoseconds only 1678-2262.
    batch.ticks_per_second = 1000;
    for (int i = 0; i < 3000; ++i) {
        Instant t = random_instant(rng, -2000, 6000);
        // Cut to whole milliseconds so that ticks and record name the same instant. A lost part of
        // up to 1 ms would turn the hour angle by up to 4.2e-6 degrees, some 400 times the
        // tolerance.
        t.fraction_ns -= t.fraction_ns % 1000000;
        instants.push_back(t);
        sites.push_back(random_site(rng));
        batch.add(ticks_of(t, batch.ticks_per_second), sites.back());
    }
    // After a refusal the outputs hold just the marker, so the test stops here instead of
    // reporting thousands of differences.
    ASSERT_EQ(batch.run(), 0);
    Agreement agreement;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        agreement.check(batch, i, record_position(instants[i], sites[i]),
                        describe(instants[i], sites[i]));
    }
    agreement.report();
}

TEST(BatchAgreement, RandomNanosecondInstants) {
    std::mt19937_64 rng(7);
    std::vector<Instant> instants;
    std::vector<Site> sites;
    Batch batch;
    for (int i = 0; i < 2000; ++i) {
        // The unit is the default nanosecond, so the drawn fraction is kept whole, and the years
        // are held inside what 64 bits of nanoseconds can reach.
        instants.push_back(random_instant(rng, 1700, 2250));
        sites.push_back(random_site(rng));
        batch.add(ticks_of(instants.back(), batch.ticks_per_second), sites.back());
    }
    ASSERT_EQ(batch.run(), 0);
    Agreement agreement;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        agreement.check(batch, i, record_position(instants[i], sites[i]),
                        describe(instants[i], sites[i]));
    }
    agreement.report();
}

// Consecutive instants from a start, one step apart, at one site; every
// `sample`-th position is checked against the record.
struct DenseCase {
    const char *name;
    Instant start;
    std::int64_t step_seconds;
    int count;
    // Distance between checked positions. The batch computes the whole series, while the slower
    // record is worked out for a fraction of it.
    int sample;
    Site site;
};

Instant add_seconds(const Instant &start, std::int64_t seconds) {
    // Whole days through the calendar conversion the test trusts: walk the
    // date forward one day at a time.
    static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    Instant t = start;
    // The time of day plus the added seconds must not be negative: the loop walks forwards only.
    // From 23:00:00, 7200 s give 90000, which is one day and 3600 s, so 01:00 on the next date.
    std::int64_t of_day = t.hour * 3600 + t.minute * 60 + t.second + seconds;
    while (of_day >= 86400) {
        of_day -= 86400;
        // The Gregorian leap rule, also for earlier years: a Julian leap year such as 1500 would
        // lose its 29 February here, and the ten days dropped in October 1582 are not skipped
        // either.
        const bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
        const int length = kLength[t.month - 1] + (t.month == 2 && leap);
        if (++t.day > length) {
            t.day = 1;
            if (++t.month > 12) {
                t.month = 1;
                ++t.year;
            }
        }
    }
    t.hour = static_cast<int>(of_day / 3600);
    t.minute = static_cast<int>(of_day / 60 % 60);
    t.second = static_cast<int>(of_day % 60);
    return t;
}

class DenseSeries : public ::testing::TestWithParam<DenseCase> {};

// The ticks come from adding to the start and the record's date from walking the calendar, so the
// two sides reach each instant by different ways.
TEST_P(DenseSeries, AgreesWithTheRecord) {
    const DenseCase &c = GetParam();
    Batch batch;
    batch.ticks_per_second = 1000000000;
    const std::int64_t start = ticks_of(c.start, batch.ticks_per_second);
    for (int i = 0; i < c.count; ++i) {
        batch.add(start + i * c.step_seconds * batch.ticks_per_second, c.site);
    }
    ASSERT_EQ(batch.run(), 0);
    Agreement agreement;
    Instant t = c.start;
    for (int i = 0; i < c.count; i += c.sample) {
        agreement.check(batch, i, record_position(t, c.site), describe(t, c.site));
        // Moves on by one sample, not one step, to stay level with i. Walking from the last date
        // keeps each walk short even at the end of a year of minutes.
        t = add_seconds(t, c.step_seconds * c.sample);
    }
    agreement.report();
}

// At a pole the longitude does not change the place, but the azimuth still depends on it. The two
// poles use opposite longitudes, 0 and 180, the second being the upper limit of the accepted
// range.
constexpr Site kNorthPole = {90, 0, 0, 1013.25, 12, 69, 0.1, 0.5667, 90, 0};
constexpr Site kSouthPoleHigh = {-90, 180, 2835, 680, -49, 69, -0.2, 0.5667, 10, 180};
constexpr Site kDeadSea = {31.5, 35.5, -430, 1060, 25, 69.2, 0.3, 0.5667, 20, -45};
// Pressure and atmos_refract are both 0, and the elevation lies far above the ground.
constexpr Site kOrbit = {0.0, -179.9, 400000, 0, -270, 64, 0.0, 0.0, 0, 0};

// Counts are chosen to span calendar events: 527040 minutes are the 366 days of 2024, 7200 seconds
// from 23:00 cross into 2000, and 4320 minutes are three days. Samples of 97 minutes and 7 hours
// do not divide a day, so the checks drift through its hours.
const DenseCase kDenseCases[] = {
    {"minutely_year_2024", {2024, 1, 1, 0, 0, 0, 0}, 60, 527040, 97, kGolden},
    {"hourly_year_1850_north_pole", {1850, 1, 1, 0, 0, 0, 0}, 3600, 8760, 7, kNorthPole},
    {"hourly_year_2200_south_pole", {2200, 1, 1, 0, 0, 0, 0}, 3600, 8760, 7, kSouthPoleHigh},
    {"month_end_minutely", {2023, 1, 30, 12, 0, 0, 0}, 60, 4320, 3, kDeadSea},
    {"year_end_secondly", {1999, 12, 31, 23, 0, 0, 0}, 1, 7200, 5, kOrbit},
    {"alpha_wrap_at_march_equinox", {2025, 3, 19, 0, 0, 0, 0}, 60, 4320, 3, kGolden},
};

// The case name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Spans, DenseSeries, ::testing::ValuesIn(kDenseCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BatchReference, PublishedExampleThroughTheCHeader) {
    Batch batch;
    // 2003-10-17 12:30:30 at UTC-7.
    batch.add(ticks_of({2003, 10, 17, 19, 30, 30, 0}, batch.ticks_per_second), kGolden);
    const spa_batch_input in = batch.input();
    const spa_batch_output out = batch.output();
    // Passing null for first_invalid is allowed, and going through the C function also links the
    // header's C declarations.
    ASSERT_EQ(spa_calculate_batch_from_c(&in, &out, nullptr), 0);
    // The reference angles are given to five decimals, so half a unit of the last digit is the
    // closest agreement that can be asked for.
    EXPECT_NEAR(batch.apparent_zenith[0], 50.11162, 5e-6);
    EXPECT_NEAR(batch.azimuth[0], 194.34024, 5e-6);
    EXPECT_NEAR(batch.incidence[0], 25.18700, 5e-6);
    EXPECT_NEAR(batch.equation_of_time[0], 14.6415, 5e-5);
    // Refraction must move zenith and elevation by the same amount: with zenith = 90 - e0, the sum
    // (90 - e0) - e + e0 leaves 90 - e, the apparent zenith.
    EXPECT_NEAR(batch.zenith[0] - batch.apparent_elevation[0] + batch.elevation_out[0],
                batch.apparent_zenith[0], 1e-12);
}

TEST(BatchTime, EveryTickUnitGivesTheSameInstant) {
    // A time before 1970 has a negative tick count, where division that rounds towards zero would
    // pick the wrong second or day.
    const Instant t = {1969, 12, 31, 23, 59, 59, 0};  // one second before the epoch
    const Expected e = record_position(t, kGolden);
    std::vector<double> first;
    for (std::int64_t unit : {1, 1000, 1000000, 1000000000}) {
        Batch batch;
        batch.ticks_per_second = unit;
        batch.add(ticks_of(t, unit), kGolden);
        EXPECT_EQ(batch.time[0], -unit);
        ASSERT_EQ(batch.run(), 0);
        for (int k = 0; k < 7; ++k) {
            const double value = (*batch.outputs()[k])[0];
            EXPECT_NEAR(value, e.values[k], kAngleTolerance) << kOutputNames[k];
            // The first unit fills the list with its seven values; the three later units are then
            // compared with them exactly, because the instant is a whole second in each unit.
            if (first.size() < 7) {
                first.push_back(value);
            } else {
                EXPECT_EQ(value, first[k]) << kOutputNames[k] << " with " << unit << " per second";
            }
        }
    }
}

// The calendar switch: the day after 1582-10-04 (Julian) is 1582-10-15
// (Gregorian), and the instants on both sides keep their true Julian days.
TEST(BatchTime, JulianCalendarBeforeTheGregorianReform) {
    const Instant instants[] = {{1582, 10, 4, 23, 59, 0, 0},
                                {1582, 10, 15, 0, 1, 0, 0},
                                {1000, 2, 29, 12, 0, 0, 0},  // a Julian leap day
                                {-2000, 1, 1, 0, 0, 0, 0}};
    Batch batch;
    batch.ticks_per_second = 1;
    for (const Instant &t : instants) batch.add(ticks_of(t, 1), kGolden);
    // From 23:59 on the last Julian date to 00:01 on the first Gregorian one is two minutes,
    // although the dates are eleven days apart in number.
    EXPECT_EQ(batch.time[1] - batch.time[0], 120);
    ASSERT_EQ(batch.run(), 0);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Expected e = record_position(instants[i], kGolden);
        EXPECT_NEAR(batch.apparent_zenith[i], e.values[0], kAngleTolerance) << i;
        EXPECT_NEAR(batch.azimuth[i], e.values[4], kAngleTolerance) << i;
    }
}

// A series is split into its civil times in blocks of a few days across
// vector lanes; a block of more days, one by one. Both have to give the
// record's fields: series in every tick unit, over midnights, through the
// Gregorian reform (whose last Julian day takes the record's correction from
// its noon on) and in steps long enough that a block spans more days.
TEST(BatchTime, SeriesInEveryTickUnitAgreeWithTheRecord) {
    struct Series {
        std::int64_t unit;
        Instant start;
        // Steps such as 59999 ms or 13999999999 ns fall one tick short of a whole second, so the
        // part below a second changes at each position and runs through many values.
        std::int64_t step_ticks;
        int days_from_reform;  // 1582-10-04 is followed by 1582-10-15
    };
    // The first case takes 1499 steps of 61 s, 25.4 hours from 06:00, and so ends on 1582-10-15.
    // The last starts an hour before 1970, so its ticks change sign on the way.
    const Series cases[] = {
        {1, {1582, 10, 4, 6, 0, 0, 0}, 61, 10},
        {1, {1999, 12, 25, 23, 0, 0, 0}, 4000, 0},  // more than eight days a block
        {1000, {2023, 2, 27, 22, 0, 0, 0}, 59999, 0},
        {1000000, {2100, 12, 31, 23, 30, 0, 0}, 7000001, 0},
        {1000000000, {1969, 12, 31, 23, 0, 0, 0}, 13999999999, 0},
    };
    for (const Series &c : cases) {
        Batch batch;
        batch.ticks_per_second = c.unit;
        const std::int64_t start = ticks_of(c.start, c.unit);
        std::vector<Instant> instants;
        for (int i = 0; i < 1500; ++i) {
            const std::int64_t ticks = start + i * c.step_ticks;
            // The civil fields of the ticks, from the start's day.
            const std::int64_t since = ticks - ticks_of({c.start.year, c.start.month, c.start.day,
                                                         0, 0, 0, 0},
                                                        c.unit);
            // Counted from midnight of the start's day, so the number is not negative even where
            // the ticks are. Division and remainder then split it into whole seconds and a
            // fraction without any rounding the wrong way.
            const std::int64_t seconds = since / c.unit;
            Instant t = add_seconds({c.start.year, c.start.month, c.start.day, 0, 0, 0, 0},
                                    seconds);
            if (c.days_from_reform && t.year == 1582 && t.month == 10 && t.day > 4) {
                // add_seconds walks straight on to 5 October, a date that the reform dropped; ten
                // days more make it the 15th, as the record expects.
                t.day += c.days_from_reform;
                if (t.day > 31) {
                    t.day -= 31;
                    t.month = 11;
                }
            }
            t.fraction_ns = (since % c.unit) * (1000000000 / c.unit);
            // Checks the civil fields against the ticks before they are used, so that a slip in
            // this conversion is not taken for a fault of the batch.
            ASSERT_EQ(ticks_of(t, c.unit), ticks) << i;
            instants.push_back(t);
            batch.add(ticks, kGolden);
        }
        ASSERT_EQ(batch.run(), 0);
        Agreement agreement;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            agreement.check(batch, i, record_position(instants[i], kGolden),
                            describe(instants[i], kGolden));
        }
    }
}

TEST(BatchTime, NaTGivesNaNAndLeavesOtherPositionsAlone) {
    Batch batch;
    const Instant t = {2024, 6, 21, 18, 0, 0, 0};
    Site nan_time_inputs = kGolden;
    // NaN here is refused with code 7 at a real time, yet the run below must return 0: a missing
    // time exempts its position from that check.
    nan_time_inputs.delta_t = kNaN;  // as derived from a NaT time
    nan_time_inputs.delta_ut1 = kNaN;
    batch.add(kNaT, nan_time_inputs);
    batch.add(ticks_of(t, batch.ticks_per_second), kGolden);
    // A missing time with ordinary inputs must give NaN as well, so the NaN does not come from the
    // inputs.
    batch.add(kNaT, kGolden);
    ASSERT_EQ(batch.run(), 0);
    const Expected e = record_position(t, kGolden);
    for (int k = 0; k < 7; ++k) {
        EXPECT_TRUE(std::isnan((*batch.outputs()[k])[0])) << kOutputNames[k];
        EXPECT_TRUE(std::isnan((*batch.outputs()[k])[2])) << kOutputNames[k];
        EXPECT_NEAR((*batch.outputs()[k])[1], e.values[k], kAngleTolerance) << kOutputNames[k];
    }
}

// NaT positions among a dense series of shared inputs (stride 0), in every
// block of the batch: the others keep the record's values.
TEST(BatchTime, NaTAmongSharedInputsAcrossBlocks) {
    Batch columns;
    const Instant start = {2024, 6, 1, 0, 0, 0, 0};
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        // Every seventh position has no time. As 7 and 8 share no factor, the gaps fall on each
        // place within a group of eight in turn.
        columns.add(i % 7 == 3 ? kNaT : ticks_of(start, 1000000000) + i * 60 * 1000000000LL,
                    kGolden);
    }
    spa_batch_input in = columns.input();
    const Site shared = kGolden;
    for (spa_batch_array *a :
         {&in.latitude, &in.longitude, &in.elevation, &in.pressure, &in.temperature, &in.delta_t,
          &in.delta_ut1, &in.atmos_refract, &in.slope, &in.azm_rotation})
        a->stride = 0;
    // Latitude and delta_t are read from a single value outside the columns, so shared values need
    // not be part of an array.
    in.latitude.data = &shared.latitude;
    in.delta_t.data = &shared.delta_t;
    const spa_batch_output out = columns.output();
    ASSERT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    Agreement agreement;
    for (int i = 0; i < count; ++i) {
        if (i % 7 == 3) {
            for (int k = 0; k < 7; ++k) {
                ASSERT_TRUE(std::isnan((*columns.outputs()[k])[i])) << kOutputNames[k] << i;
            }
            continue;
        }
        const Instant t = add_seconds(start, 60LL * i);
        agreement.check(columns, i, record_position(t, kGolden), describe(t, kGolden));
    }
}

// A refused batch: one input of one position out of range.
struct Refusal {
    const char *name;
    // Names the field to spoil, so that one test body serves all of these inputs.
    double Site::*field;
    double value;
    int code;
};

const Refusal kRefusals[] = {
    {"delta_t_low", &Site::delta_t, -8000.001, 7},
    {"delta_t_high", &Site::delta_t, 8000.001, 7},
    {"delta_t_nan", &Site::delta_t, kNaN, 7},
    {"longitude_low", &Site::longitude, -180.0000001, 9},
    {"longitude_high", &Site::longitude, 180.0000001, 9},
    {"longitude_inf", &Site::longitude, kInf, 9},
    {"latitude_low", &Site::latitude, -90.0000001, 10},
    {"latitude_high", &Site::latitude, 90.0000001, 10},
    {"latitude_nan", &Site::latitude, kNaN, 10},
    {"elevation_low", &Site::elevation, -6500000.1, 11},
    {"elevation_high", &Site::elevation, 1.000001e11, 11},
    {"elevation_inf", &Site::elevation, kInf, 11},
    {"elevation_nan", &Site::elevation, kNaN, 11},
    {"pressure_low", &Site::pressure, -0.001, 12},
    {"pressure_high", &Site::pressure, 5000.001, 12},
    {"temperature_low", &Site::temperature, -273.0, 13},
    {"temperature_high", &Site::temperature, 6000.001, 13},
    {"temperature_nan", &Site::temperature, kNaN, 13},
    {"slope_low", &Site::slope, -360.001, 14},
    {"slope_nan", &Site::slope, kNaN, 14},
    {"azm_rotation_high", &Site::azm_rotation, 360.001, 15},
    {"azm_rotation_inf", &Site::azm_rotation, -kInf, 15},
    {"atmos_refract_low", &Site::atmos_refract, -5.001, 16},
    {"atmos_refract_high", &Site::atmos_refract, 5.001, 16},
    {"delta_ut1_low", &Site::delta_ut1, -1.0, 17},
    {"delta_ut1_high", &Site::delta_ut1, 1.0, 17},
    {"delta_ut1_nan", &Site::delta_ut1, kNaN, 17},
};

class BatchRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(BatchRefusal, NamesTheFirstBadPositionAndWritesNothing) {
    const Refusal &r = GetParam();
    // One thread, several, and 0 must report the same position, whichever thread meets a bad one
    // first.
    for (int threads : {1, 4, 0}) {
        Batch batch;
        batch.threads = threads;
        Site bad = kGolden;
        bad.*r.field = r.value;
        const std::int64_t noon = ticks_of({2024, 3, 1, 12, 0, 0, 0}, batch.ticks_per_second);
        // Two positions are bad. The one at the very end may be found first by a helper, but the
        // answer has to be the lower index, 4321.
        for (int i = 0; i < 5000; ++i) batch.add(noon + i, i == 4321 || i == 4999 ? bad : kGolden);
        std::size_t first_invalid = 0;
        EXPECT_EQ(batch.run(&first_invalid), r.code);
        EXPECT_EQ(first_invalid, 4321u);
        for (std::size_t k = 0; k < 7; ++k) {
            // Positions before 4321 are good, yet they must hold the marker too: the whole batch
            // has to be checked before the first result is written.
            for (double v : *batch.outputs()[k]) {
                ASSERT_EQ(v, kUntouched) << kOutputNames[k] << " written by a refused batch";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, BatchRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BatchRefusal, LowestCodeWithinThePosition) {
    Batch batch;
    Site bad = kGolden;
    bad.atmos_refract = 9;
    bad.latitude = 91;
    bad.pressure = -1;
    batch.add(ticks_of({2024, 3, 1, 12, 0, 0, 0}, batch.ticks_per_second), kGolden);
    batch.add(ticks_of({2024, 3, 1, 12, 0, 0, 0}, batch.ticks_per_second), bad);
    std::size_t first_invalid = 0;
    // Codes 10, 12 and 16 all apply to the second position, and the lowest is returned, not the
    // one for the field spoilt first.
    EXPECT_EQ(batch.run(&first_invalid), 10);
    EXPECT_EQ(first_invalid, 1u);
}

TEST(BatchRefusal, SurfaceIsCheckedOnlyForIncidence) {
    Batch batch;
    Site tilted = kGolden;
    tilted.slope = kNaN;
    tilted.azm_rotation = 1000;
    batch.add(ticks_of({2024, 3, 1, 12, 0, 0, 0}, batch.ticks_per_second), tilted);
    const spa_batch_input in = batch.input();
    spa_batch_output out = batch.output();
    // Without the incidence output nothing needs the surface, so a NaN slope and a rotation of
    // 1000 are accepted.
    out.incidence = nullptr;
    EXPECT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    EXPECT_NE(batch.apparent_zenith[0], kUntouched);
    EXPECT_EQ(batch.incidence[0], kUntouched);
}

struct YearCase {
    const char *name;
    std::int64_t ticks;
    std::int64_t ticks_per_second;
    int code;
};

// INT64_MAX is a valid time in nanoseconds, about 292 years after 1970, but far out of range in
// seconds. The lowest cases use INT64_MIN + 1, because INT64_MIN itself means a missing time and
// would not be refused.
const YearCase kYearCases[] = {
    {"first_instant_of_minus_2000", ticks_of({-2000, 1, 1, 0, 0, 0, 0}, 1), 1, 0},
    {"just_before_minus_2000", ticks_of({-2000, 1, 1, 0, 0, 0, 0}, 1) - 1, 1, 1},
    {"last_second_of_6000", ticks_of({6000, 12, 31, 23, 59, 59, 0}, 1), 1, 0},
    {"first_second_of_6001", ticks_of({6001, 1, 1, 0, 0, 0, 0}, 1), 1, 1},
    {"int64_max_seconds", INT64_MAX, 1, 1},
    {"int64_min_plus_one_seconds", INT64_MIN + 1, 1, 1},
    {"int64_max_nanoseconds", INT64_MAX, 1000000000, 0},
    {"int64_min_plus_one_microseconds", INT64_MIN + 1, 1000000, 1},
    {"int64_min_plus_one_nanoseconds", INT64_MIN + 1, 1000000000, 0},
};

class BatchYear : public ::testing::TestWithParam<YearCase> {};

TEST_P(BatchYear, RefusesInstantsOutsideTheYearRange) {
    const YearCase &c = GetParam();
    Batch batch;
    batch.ticks_per_second = c.ticks_per_second;
    // A good position goes first, so that a refusal must name index 1; the start value 99 shows
    // that the index was really written.
    batch.add(0, kGolden);
    batch.add(c.ticks, kGolden);
    std::size_t first_invalid = 99;
    ASSERT_EQ(batch.run(&first_invalid), c.code);
    if (c.code != 0) {
        EXPECT_EQ(first_invalid, 1u);
    } else {
        EXPECT_TRUE(std::isfinite(batch.apparent_zenith[1]));
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, BatchYear, ::testing::ValuesIn(kYearCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BatchArguments, RefusedBeforeAnyPosition) {
    struct Case {
        const char *name;
        // A lambda without captures converts to this plain function pointer, so each case is a
        // name and one edit of otherwise good arguments.
        void (*edit)(spa_batch_input &, spa_batch_output &);
    };
    const Case cases[] = {
        {"null_time", [](spa_batch_input &in, spa_batch_output &) { in.time = nullptr; }},
        {"ticks_per_second_60",
         [](spa_batch_input &in, spa_batch_output &) { in.ticks_per_second = 60; }},
        {"ticks_per_second_0",
         [](spa_batch_input &in, spa_batch_output &) { in.ticks_per_second = 0; }},
        {"negative_threads", [](spa_batch_input &in, spa_batch_output &) { in.threads = -1; }},
        {"null_latitude",
         [](spa_batch_input &in, spa_batch_output &) { in.latitude.data = nullptr; }},
        {"null_slope_with_incidence",
         [](spa_batch_input &in, spa_batch_output &) { in.slope.data = nullptr; }},
    };
    for (const Case &c : cases) {
        Batch batch;
        batch.add(0, kGolden);
        spa_batch_input in = batch.input();
        spa_batch_output out = batch.output();
        c.edit(in, out);
        // An argument error belongs to no position, so the index must keep this value.
        std::size_t first_invalid = 77;
        EXPECT_EQ(spa_calculate_batch(&in, &out, &first_invalid), SPA_ERR_BATCH_ARGUMENT) << c.name;
        EXPECT_EQ(first_invalid, 77u) << c.name;
        EXPECT_EQ(batch.apparent_zenith[0], kUntouched) << c.name;
    }
    Batch batch;
    batch.add(0, kGolden);
    const spa_batch_input in = batch.input();
    const spa_batch_output out = batch.output();
    EXPECT_EQ(spa_calculate_batch(nullptr, &out, nullptr), SPA_ERR_BATCH_ARGUMENT);
    EXPECT_EQ(spa_calculate_batch(&in, nullptr, nullptr), SPA_ERR_BATCH_ARGUMENT);
}

// The record's other quantities, asked for without the angles: each agrees with
// its field, and the solar constant is required only for the irradiances.
TEST(BatchOutputs, RecordQuantitiesAgreeWithTheRecord) {
    std::mt19937_64 rng(19);
    Batch batch;
    batch.ticks_per_second = 1000;
    std::vector<spa_data> records;
    for (int i = 0; i < 2000; ++i) {
        Instant t = random_instant(rng, -2000, 6000);
        t.fraction_ns -= t.fraction_ns % 1000000;
        const Site site = random_site(rng);
        batch.add(ticks_of(t, batch.ticks_per_second), site);
        // The zenith and azimuth function is enough here, as the compared fields are all filled on
        // the way to those angles.
        spa_data s = record_inputs(t, site, SPA_ZA);
        ASSERT_EQ(spa_calculate(&s), 0);
        records.push_back(s);
    }
    const std::size_t n = batch.size();
    std::vector<double> declination(n), right_ascension(n), hour_angle(n), geo_declination(n),
        geo_right_ascension(n), distance(n), dni(n), ghi(n);
    spa_batch_input in = batch.input();
    // Zeroed, so the outputs not named below stay null and are not asked for.
    spa_batch_output out{};
    out.declination = declination.data();
    out.right_ascension = right_ascension.data();
    out.hour_angle = hour_angle.data();
    out.geocentric_declination = geo_declination.data();
    out.geocentric_right_ascension = geo_right_ascension.data();
    out.earth_sun_distance = distance.data();
    out.dni_extra = dni.data();
    out.ghi_extra = ghi.data();
    EXPECT_EQ(spa_calculate_batch(&in, &out, nullptr), SPA_ERR_BATCH_ARGUMENT)
        << "a solar constant never set";
    in.solar_constant = 1361.0;
    ASSERT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const spa_data &s = records[i];
        // Irradiance falls with the square of the distance: at 0.983 astronomical units 1361
        // becomes 1361 / 0.966289, about 1408.5.
        const double dni_expected = 1361.0 / (s.r * s.r);
        // The horizontal value uses the elevation without refraction and is held at 0 while the
        // sun is below the horizon, where the sine is negative.
        const double ghi_expected = dni_expected * std::fmax(std::sin(s.e0 * M_PI / 180.0), 0.0);
        EXPECT_NEAR(declination[i], s.delta_prime, kAngleTolerance) << i;
        // Right ascension and hour angle wrap at 360 degrees, so they are compared the shorter way
        // round; declinations do not wrap.
        EXPECT_LE(angle_difference(right_ascension[i], s.alpha_prime, true), kAngleTolerance) << i;
        EXPECT_LE(angle_difference(hour_angle[i], s.h_prime, true), kAngleTolerance) << i;
        // The batch gives the hour angle in the half-open range from -180 to 180 with 180
        // included, which the circular comparison alone would not show.
        EXPECT_TRUE(hour_angle[i] > -180.0 && hour_angle[i] <= 180.0) << i;
        EXPECT_NEAR(geo_declination[i], s.delta, kAngleTolerance) << i;
        EXPECT_LE(angle_difference(geo_right_ascension[i], s.alpha, true), kAngleTolerance) << i;
        EXPECT_NEAR(distance[i], s.r, 1e-10) << i;
        EXPECT_NEAR(dni[i], dni_expected, 1e-6) << i;
        EXPECT_NEAR(ghi[i], ghi_expected, 1e-6) << i;
    }
}

// The largest solar constant taken still gives a finite irradiance at
// perihelion, the smallest distance; one beyond it, whose irradiance would
// overflow, is refused.
TEST(BatchArguments, TheSolarConstantKeepsTheIrradianceFinite) {
    Batch batch;
    batch.ticks_per_second = 1;
    batch.add(1704240000LL, kGolden);  // 2024-01-03, perihelion's day
    spa_batch_input in = batch.input();
    double dni = 0.0, ghi = 0.0;
    spa_batch_output out{};
    out.dni_extra = &dni;
    out.ghi_extra = &ghi;
    in.solar_constant = 1.7e308;
    ASSERT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    EXPECT_TRUE(std::isfinite(dni) && std::isfinite(ghi)) << dni;
    in.solar_constant = 1.75e308;
    EXPECT_EQ(spa_calculate_batch(&in, &out, nullptr), SPA_ERR_BATCH_ARGUMENT);
}

// A stop check that says stop from its fourth look on: the call takes no chunk
// after it, the calling thread learns that it stopped, and the pool computes the
// next call whole, to the bits of one thread.
TEST(BatchStop, AStoppedCallLeavesThePoolWhole) {
    Batch batch;
    for (int i = 0; i < 400000; ++i)
        batch.add(946684800LL * 1000000000 + i * 60000000000LL, kGolden);
    batch.threads = 4;
    const spa_batch_input in = batch.input();
    spa_batch_output out = batch.output();
    std::atomic<int> looks{0};
    auto fourth = [](void *count) { return ++*static_cast<std::atomic<int> *>(count) > 3 ? 1 : 0; };
    spa_batch_set_stop_check(fourth, &looks);
    EXPECT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    EXPECT_EQ(spa_batch_stopped(), 1);
    std::size_t untouched = 0;
    for (double z : batch.zenith) untouched += z == kUntouched;
    EXPECT_GT(untouched, batch.size() / 2);
    spa_batch_set_stop_check(nullptr, nullptr);
    EXPECT_EQ(spa_batch_stopped(), 0);

    out = batch.output();
    ASSERT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    EXPECT_EQ(spa_batch_stopped(), 0);
    Batch alone = batch;
    alone.threads = 1;
    const spa_batch_input one = alone.input();
    spa_batch_output one_out = alone.output();
    ASSERT_EQ(spa_calculate_batch(&one, &one_out, nullptr), 0);
    EXPECT_EQ(std::memcmp(batch.zenith.data(), alone.zenith.data(), batch.size() * sizeof(double)),
              0);
}

TEST(BatchArguments, EmptyBatchAndNoOutputs) {
    Batch batch;
    // A batch of no positions succeeds, although its columns are empty vectors whose data pointers
    // may be null.
    EXPECT_EQ(batch.run(), 0);
    batch.add(0, kGolden);
    const spa_batch_input in = batch.input();
    const spa_batch_output none{};
    // Asking for no output at all is no error either.
    EXPECT_EQ(spa_calculate_batch(&in, &none, nullptr), 0);
}

// Shared values (stride 0) and reversed columns (negative stride) read the
// same elements as one value per position.
TEST(BatchArguments, StridesPickTheElements) {
    std::mt19937_64 rng(3);
    Batch per_position;
    const Site shared = random_site(rng);
    for (int i = 0; i < 300; ++i) {
        per_position.add(ticks_of(random_instant(rng, 1800, 2200), 1000000000), shared);
    }
    ASSERT_EQ(per_position.run(), 0);

    Batch strided = per_position;
    spa_batch_input in = strided.input();
    const spa_batch_array one[] = {{&shared.latitude, 0},    {&shared.longitude, 0},
                                   {&shared.elevation, 0},   {&shared.pressure, 0},
                                   {&shared.temperature, 0}, {&shared.delta_t, 0},
                                   {&shared.delta_ut1, 0},   {&shared.atmos_refract, 0},
                                   {&shared.slope, 0},       {&shared.azm_rotation, 0}};
    in.latitude = one[0];
    in.longitude = one[1];
    in.elevation = one[2];
    in.pressure = one[3];
    in.temperature = one[4];
    in.delta_t = one[5];
    in.delta_ut1 = one[6];
    in.atmos_refract = one[7];
    in.slope = one[8];
    in.azm_rotation = one[9];
    // The gaps between the values hold NaN, so a step of the wrong size would read one and have
    // the batch refused with code 10.
    std::vector<double> reversed(strided.size() * 3, kNaN);
    for (std::size_t i = 0; i < strided.size(); ++i) {
        reversed[(strided.size() - 1 - i) * 3] = shared.latitude;
    }
    // The pointer leads to the element of position 0, not to the start of the array. Strides count
    // elements, not bytes: with 300 positions it starts at index 897 and steps by -3 down to 0.
    in.latitude = {reversed.data() + (strided.size() - 1) * 3, -3};
    const spa_batch_output out = strided.output();
    ASSERT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
    for (std::size_t k = 0; k < 7; ++k) {
        // Compared without tolerance, since the inputs are the same numbers and only the way of
        // reading them differs.
        EXPECT_EQ(*strided.outputs()[k], *per_position.outputs()[k]) << kOutputNames[k];
    }
}

TEST(BatchThreads, EveryThreadCountGivesTheSameBits) {
    std::mt19937_64 rng(11);
    Batch base;
    for (int i = 0; i < 20000; ++i) {
        base.add(ticks_of(random_instant(rng, 1900, 2100), 1000000000) + (i % 3 == 0 ? i : 0),
                 random_site(rng));
    }
    std::vector<std::vector<double>> reference;
    // The run on one thread comes first and becomes the reference for the others; 64 asks for far
    // more threads than many machines have cores.
    for (int threads : {1, 0, 3, 64}) {
        Batch batch = base;
        batch.threads = threads;
        ASSERT_EQ(batch.run(), 0);
        if (reference.empty()) {
            for (auto *v : batch.outputs()) reference.push_back(*v);
            continue;
        }
        for (std::size_t k = 0; k < 7; ++k) {
            // Compares bits, which is stricter than ==: it tells -0 from 0.
            ASSERT_EQ(std::memcmp(batch.outputs()[k]->data(), reference[k].data(),
                                  reference[k].size() * sizeof(double)),
                      0)
                << kOutputNames[k] << " with " << threads << " threads";
        }
    }
}

// Positions [begin, end) of a computed batch, computed as a call of their own,
// give the same bits.
void expect_part_equal(Batch &whole, std::size_t begin, std::size_t end) {
    // Keeps the default of one thread, so this also compares a part computed by one thread with a
    // whole that may have used several.
    Batch part;
    part.ticks_per_second = whole.ticks_per_second;
    for (std::size_t i = begin; i < end; ++i) {
        part.time.push_back(whole.time[i]);
        // Pairs each column of the part with its source. An input column added to Batch has to be
        // added here too, or the part's column stays empty while its count does not.
        for (auto [to, from] : {std::pair{&part.latitude, &whole.latitude},
                                {&part.longitude, &whole.longitude},
                                {&part.elevation, &whole.elevation},
                                {&part.pressure, &whole.pressure},
                                {&part.temperature, &whole.temperature},
                                {&part.delta_t, &whole.delta_t},
                                {&part.delta_ut1, &whole.delta_ut1},
                                {&part.atmos_refract, &whole.atmos_refract},
                                {&part.slope, &whole.slope},
                                {&part.azm_rotation, &whole.azm_rotation}}) {
            to->push_back((*from)[i]);
        }
    }
    // An ASSERT in a helper ends the helper, not the test that called it; the caller goes on with
    // its next part.
    ASSERT_EQ(part.run(), 0);
    for (std::size_t k = 0; k < 7; ++k) {
        ASSERT_EQ(std::memcmp(part.outputs()[k]->data(), whole.outputs()[k]->data() + begin,
                              (end - begin) * sizeof(double)),
                  0)
            << kOutputNames[k] << " of the call of " << end - begin << " from " << begin;
    }
}

// A grid, many sites at each hour, gives the same bits whole and cut into calls
// of any size: what dask blocks of it compute must equal the eager result.
TEST(BatchGrid, CutIntoCallsGivesTheSameBits) {
    std::mt19937_64 rng(23);
    std::vector<Site> sites;
    // Earth rotation is the instant's, the same at every site.
    for (int s = 0; s < 700; ++s) {
        Site site = random_site(rng);
        site.delta_t = 69.2;
        site.delta_ut1 = -0.1;
        sites.push_back(site);
    }
    const std::int64_t start = days_since_1970(2024, 3, 1) * 86400;
    Batch whole;
    whole.ticks_per_second = 1;
    for (int hour = 0; hour < 30; ++hour) {
        // The sites of one hour lie next to each other: position hour * 700 + s, so that 700
        // positions in a row share an instant, 21000 in all.
        for (const Site &site : sites) whole.add(start + 3600 * hour, site);
    }
    ASSERT_EQ(whole.run(), 0);
    std::size_t begin = 0;
    for (std::size_t length : {1, 37, 700, 2048, 3001, 4096, 100}) {
        for (; begin < whole.size(); begin += length) {
            expect_part_equal(whole, begin, std::min(whole.size(), begin + length));
            if (begin + length >= whole.size()) break;
        }
    }
}

// Steps of a series of one site, from seconds to the coarsest that the
// series take: hourly data, TMY files and ERA5 among them.
const std::int64_t kSeriesSteps[] = {37, 900, 3600, 3 * 3600};

class BatchSeries : public ::testing::TestWithParam<std::int64_t> {};

// A series of one site gives the same bits whole and cut into calls: the
// interpolation nodes lie on a grid of time, not on a call's span.
TEST_P(BatchSeries, CutIntoCallsGivesTheSameBits) {
    const std::int64_t step = GetParam();
    Batch whole;
    whole.ticks_per_second = 1;
    const std::int64_t start = ticks_of({1881, 4, 30, 11, 9, 47, 0}, 1);
    for (int i = 0; i < 40000; ++i) whole.add(start + step * i, kGolden);
    whole.threads = 0;
    ASSERT_EQ(whole.run(), 0);
    // Calls long enough to take the series themselves, the last one too.
    for (std::size_t length : {1000, 2049, 400}) {
        for (std::size_t begin = 0; begin < whole.size(); begin += length) {
            expect_part_equal(whole, begin, std::min(whole.size(), begin + length));
        }
    }
    // Instants alone take the direct steps, which differ from the series by
    // the direct steps' rounding noise.
    double largest[7] = {};
    for (std::size_t i = 0; i < whole.size(); i += 97) {
        Batch alone;
        alone.ticks_per_second = 1;
        alone.add(whole.time[i], kGolden);
        ASSERT_EQ(alone.run(), 0);
        for (std::size_t k = 0; k < 7; ++k) {
            largest[k] = std::max(largest[k],
                                  std::fabs((*alone.outputs()[k])[0] - (*whole.outputs()[k])[i]));
        }
    }
    for (std::size_t k = 0; k < 7; ++k) {
        std::printf("%s %.2e\n", kOutputNames[k], largest[k]);
        // Four minutes of the equation of time a degree of right ascension.
        EXPECT_LT(largest[k], k == 5 ? 4e-10 : 1e-10) << kOutputNames[k] << " of instants alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, BatchSeries, ::testing::ValuesIn(kSeriesSteps),
                         [](const auto &info) { return std::to_string(info.param) + "s"; });

// Callers on several threads at once share the one pool of helpers.
TEST(BatchThreads, ConcurrentCallersGetTheirOwnResults) {
    std::mt19937_64 rng(5);
    std::vector<Batch> batches(4);
    for (std::size_t b = 0; b < batches.size(); ++b) {
        for (int i = 0; i < 9000; ++i) {
            batches[b].add(ticks_of(random_instant(rng, 1900, 2100), 1000000000), random_site(rng));
        }
        // The callers ask for 2, 3, 4 and 5 threads, so their demands on the shared helpers
        // differ.
        batches[b].threads = static_cast<int>(b) + 2;
    }
    std::vector<std::vector<std::vector<double>>> alone;
    // Taken by value, so the reference run on one thread leaves the outputs of the originals
    // alone.
    for (Batch b : batches) {
        b.threads = 1;
        ASSERT_EQ(b.run(), 0);
        alone.emplace_back();
        for (auto *v : b.outputs()) alone.back().push_back(*v);
    }
    std::vector<std::thread> callers;
    // Starts at -1, so that a caller which never stored its code cannot pass for a success.
    std::vector<int> codes(batches.size(), -1);
    for (std::size_t b = 0; b < batches.size(); ++b) {
        // Each thread works on its own batch and its own element of codes, so the callers need no
        // lock; the checks wait until all have been joined.
        callers.emplace_back([&batches, &codes, b] { codes[b] = batches[b].run(); });
    }
    for (std::thread &t : callers) t.join();
    for (std::size_t b = 0; b < batches.size(); ++b) {
        ASSERT_EQ(codes[b], 0);
        for (std::size_t k = 0; k < 7; ++k) {
            EXPECT_EQ(*batches[b].outputs()[k], alone[b][k])
                << kOutputNames[k] << " of caller " << b;
        }
    }
}

// A child made by fork has none of its parent's threads; its batches must
// still run, on helpers of its own.
TEST(BatchThreads, ForkedChildComputes) {
    Batch batch;
    std::mt19937_64 rng(9);
    for (int i = 0; i < 20000; ++i) {
        batch.add(ticks_of(random_instant(rng, 1990, 2030), 1000000000), kGolden);
    }
    batch.threads = 4;
    ASSERT_EQ(batch.run(), 0);  // the parent's helpers exist from here on
    // Copied before the fork, so the child has the expected azimuths in its own memory.
    const std::vector<double> parent = batch.azimuth;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child uses no test macros, because a failure recorded there would be lost to the
        // parent; its exit code carries the verdict.
        Batch again = batch;
        const bool same = again.run() == 0 && again.azimuth == parent;
        // _exit: the leak check of AddressSanitizer at a normal exit would
        // find its record of the parent's threads, which the child has not.
        _exit(same ? 0 : 1);
    }
    int status = 0;
    // Collects the child, so that none is left behind as a zombie, and waits for as long as it
    // runs.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so this must hold before WEXITSTATUS is
    // used.
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not finish";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's batch differed or failed";
}

// Rise, transit and set of one date, through the batch.
struct RtsColumns {
    std::vector<std::int32_t> year, month, day;
    std::vector<double> timezone, latitude, longitude, delta_t, atmos_refract;
    std::vector<double> sunrise, transit, sunset;
    int threads = 1;

    void add(int y, int m, int d, double tz, double lat, double lon, double dt, double refract) {
        year.push_back(y);
        month.push_back(m);
        day.push_back(d);
        timezone.push_back(tz);
        latitude.push_back(lat);
        longitude.push_back(lon);
        delta_t.push_back(dt);
        atmos_refract.push_back(refract);
    }

    // Lends the columns to the call as Batch does and refills the three results with the marker
    // each time. There is no default for first_invalid here.
    int run(std::size_t *first_invalid) {
        auto column = [](const std::vector<double> &v) { return spa_batch_array{v.data(), 1}; };
        spa_rts_batch_input in{};
        in.count = year.size();
        in.year = year.data();
        in.month = month.data();
        in.day = day.data();
        in.timezone = column(timezone);
        in.latitude = column(latitude);
        in.longitude = column(longitude);
        in.delta_t = column(delta_t);
        in.atmos_refract = column(atmos_refract);
        in.threads = threads;
        for (auto *v : {&sunrise, &transit, &sunset}) v->assign(year.size(), kUntouched);
        // Filled by position, in the order sunrise, transit, sunset, which must match the order of
        // the members.
        const spa_rts_batch_output out{sunrise.data(), transit.data(), sunset.data()};
        return spa_rise_set_transit_batch(&in, &out, first_invalid);
    }
};

struct RtsRefusal {
    const char *name;
    int year, month, day;
    double timezone, latitude, longitude, delta_t, atmos_refract;
    int code;
};

// The codes are those of the position batch for the fields they share. In the last case the month
// (2) and the latitude (10) are both bad, and the lower code is expected.
const RtsRefusal kRtsRefusals[] = {
    {"year", 6001, 1, 1, 0, 0, 0, 67, 0.5667, 1},
    {"month", 2003, 13, 1, 0, 0, 0, 67, 0.5667, 2},
    {"day", 2003, 1, 0, 0, 0, 0, 67, 0.5667, 3},
    {"delta_t", 2003, 1, 1, 0, 0, 0, kNaN, 0.5667, 7},
    {"timezone", 2003, 1, 1, 18.5, 0, 0, 67, 0.5667, 8},
    {"longitude", 2003, 1, 1, 0, 0, -181, 67, 0.5667, 9},
    {"latitude", 2003, 1, 1, 0, kInf, 0, 67, 0.5667, 10},
    {"atmos_refract", 2003, 1, 1, 0, 0, 0, 67, 5.5, 16},
    {"month_before_latitude", 2003, 0, 1, 0, 95, 0, 67, 0.5667, 2},
};

class RtsBatchRefusal : public ::testing::TestWithParam<RtsRefusal> {};

TEST_P(RtsBatchRefusal, NamesTheFirstBadDateAndWritesNothing) {
    const RtsRefusal &r = GetParam();
    RtsColumns columns;
    columns.add(2003, 10, 17, -7, 39.742476, -105.1786, 67, 0.5667);
    columns.add(r.year, r.month, r.day, r.timezone, r.latitude, r.longitude, r.delta_t,
                r.atmos_refract);
    std::size_t first_invalid = 0;
    EXPECT_EQ(columns.run(&first_invalid), r.code);
    EXPECT_EQ(first_invalid, 1u);
    for (auto *v : {&columns.sunrise, &columns.transit, &columns.sunset}) {
        // The first date is good, but its results must stay unwritten as well.
        for (double x : *v) EXPECT_EQ(x, kUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, RtsBatchRefusal, ::testing::ValuesIn(kRtsRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtsBatch, PublishedExampleAndPolarDays) {
    RtsColumns columns;
    columns.add(2003, 10, 17, -7, 39.742476, -105.1786, 67, 0.5667);
    columns.add(2024, 6, 21, 0, 80, 15, 69, 0.5667);   // midnight sun
    columns.add(2024, 12, 21, 0, 80, 15, 69, 0.5667);  // polar night
    std::size_t first_invalid = 0;
    ASSERT_EQ(columns.run(&first_invalid), 0);
    // Results are hours of the local day as fractions: 6.212067 is 06:12:43, and 17.338667 is
    // 17:20:19.
    EXPECT_NEAR(columns.sunrise[0], 6.212067, 5e-6);
    EXPECT_NEAR(columns.transit[0], 11.768045, 5e-6);
    EXPECT_NEAR(columns.sunset[0], 17.338667, 5e-6);
    // At 80 degrees north the sun does not cross the horizon on either date, so rise and set are
    // NaN, while the transit exists all the same.
    for (int i : {1, 2}) {
        EXPECT_TRUE(std::isnan(columns.sunrise[i])) << i;
        EXPECT_TRUE(std::isnan(columns.sunset[i])) << i;
        EXPECT_TRUE(std::isfinite(columns.transit[i])) << i;
    }
}

}  // namespace

namespace {

TEST(EarthRotationModel, ValuesOnTheTableAndThePolynomials) {
    SmallModel small;
    const std::int64_t day = 86400;
    const std::int64_t first = 18262 * day;
    const std::vector<std::int64_t> time = {
        first,                        // first line at x = 0
        first + day / 2,              // x = 0.5
        first + day + day / 4,        // second line, after the leap second
        first - 1000 * day,           // before the table, past the lead-in
        first - 50 * day,             // within the lead-in
        first + 3 * day + 500 * day,  // within the lead-out
        kNaT,
    };
    std::vector<double> delta_t(time.size()), delta_ut1(time.size());
    ASSERT_EQ(spa_earth_rotation_values(&small.model, time.data(), time.size(), 1, delta_t.data(),
                                        delta_ut1.data()),
              0);
    auto year_of = [](double days_since_1970) {
        // The years 2017 to 2022 in days since 1970.
        const double starts[] = {17167, 17532, 17897, 18262, 18628, 18993, 19358};
        for (int k = 0; k < 6; ++k) {
            if (days_since_1970 < starts[k + 1])
                return 2017 + k + (days_since_1970 - starts[k]) / (starts[k + 1] - starts[k]);
        }
        return 0.0;
    };
    auto polynomial = [](double year) { return 2.0 * (year - 2000.0) * (year - 2000.0); };
    EXPECT_DOUBLE_EQ(delta_t[0], 69.0);
    EXPECT_DOUBLE_EQ(delta_ut1[0], -0.2);
    // Half a day along the first line: 69.0 + 0.5 * 0.1 for delta_t, and -0.2 - 0.5 * 0.1 = -0.25
    // for UT1 - UTC.
    EXPECT_DOUBLE_EQ(delta_t[1], 69.05);
    EXPECT_DOUBLE_EQ(delta_ut1[1], -0.25);
    // The second line is also measured from the start of the table, not from its own day, so x is
    // 1.25 and delta_t 69.225.
    EXPECT_DOUBLE_EQ(delta_t[2], 69.1 + 1.25 * 0.1);
    EXPECT_DOUBLE_EQ(delta_ut1[2], 0.7 - 1.25 * 0.2);
    EXPECT_NEAR(delta_t[3], polynomial(year_of(18262 - 1000)), 1e-9);
    // 50 of the 100 lead-in days and 500 of the 1000 lead-out days both give one half, so this
    // weight, 0.25 * 2 = 0.5, serves for the two checks.
    const double s = 0.5 * 0.5 * (3.0 - 2.0 * 0.5);  // smoothstep at half the lead-in
    // Before the table the polynomial is shifted by a growing share of lead_in_shift, here 0.5 *
    // 1.5 = 0.75 s.
    EXPECT_NEAR(delta_t[4], polynomial(year_of(18262 - 50)) + s * 1.5, 1e-9);
    const double p = polynomial(year_of(18262 + 503));
    // After the table the value moves from the last line's 69.4 towards the polynomial and is
    // halfway there.
    EXPECT_NEAR(delta_t[5], 69.4 + s * (p - 69.4), 1e-9);
    // Outside the table UT1 - UTC is exactly 0, in the lead-in and lead-out as well.
    for (int k = 3; k < 6; ++k) EXPECT_EQ(delta_ut1[k], 0.0) << k;
    EXPECT_TRUE(std::isnan(delta_t[6]) && std::isnan(delta_ut1[6]));
    EXPECT_EQ(spa_earth_rotation_values(nullptr, time.data(), 1, 1, nullptr, nullptr),
              SPA_ERR_BATCH_ARGUMENT);
    // 60 is not an accepted tick unit, whatever the model.
    EXPECT_EQ(spa_earth_rotation_values(&small.model, time.data(), 1, 60, nullptr, nullptr),
              SPA_ERR_BATCH_ARGUMENT);
}

// Inputs left to the model give the bits of the model's values passed in, on
// the table, before and after it, with NaT among them, on any thread count.
TEST(EarthRotationModel, GivesThePositionsOfItsValuesPassedIn) {
    SmallModel small;
    std::mt19937_64 rng(31);
    Batch given;
    given.ticks_per_second = 1000;
    const std::int64_t first = 18262LL * 86400 * 1000;
    std::uniform_int_distribution<std::int64_t> near(-3000LL * 86400 * 1000, 3000LL * 86400 * 1000);
    for (int i = 0; i < 6000; ++i) {
        // A dense run over the table's days, then instants spread around it.
        const std::int64_t t = i < 3000 ? first + i * 86400LL : first + near(rng);
        given.add(i % 501 == 7 ? kNaT : t, random_site(rng));
    }
    std::vector<double> delta_t(given.size()), delta_ut1(given.size());
    ASSERT_EQ(spa_earth_rotation_values(&small.model, given.time.data(), given.size(), 1000,
                                        delta_t.data(), delta_ut1.data()),
              0);
    for (std::size_t i = 0; i < given.size(); ++i) {
        // The model gives NaN for a missing time. Zeros take its place, so the two runs differ in
        // their inputs there and must still give the same output.
        given.delta_t[i] = given.time[i] == kNaT ? 0.0 : delta_t[i];
        given.delta_ut1[i] = given.time[i] == kNaT ? 0.0 : delta_ut1[i];
    }
    ASSERT_EQ(given.run(), 0);
    for (int threads : {1, 0}) {
        for (int left_out : {1, 2, 3}) {  // delta_t, delta_ut1, both
            Batch modelled = given;
            modelled.threads = threads;
            spa_batch_input in = modelled.input();
            // The model is set in each round, yet a column that is still given takes precedence:
            // leaving out one input must not replace the other.
            in.earth_rotation = &small.model;
            if (left_out & 1) in.delta_t = {nullptr, 0};
            if (left_out & 2) in.delta_ut1 = {nullptr, 0};
            const spa_batch_output out = modelled.output();
            ASSERT_EQ(spa_calculate_batch(&in, &out, nullptr), 0);
            for (std::size_t k = 0; k < 7; ++k) {
                // The missing times are compared too, so even the bits of their NaN results have
                // to agree.
                ASSERT_EQ(std::memcmp(modelled.outputs()[k]->data(), given.outputs()[k]->data(),
                                      given.size() * sizeof(double)),
                          0)
                    << kOutputNames[k] << ", " << threads << " threads, left out " << left_out;
            }
        }
    }
}

// The model's values that the checks keep for the computation live in room
// that calls share one at a time, from call to call: callers at once, and
// calls of growing and shrinking sizes after each other, must each get the
// results of their own instants.
TEST(EarthRotationModel, CallsAtOnceAndInTurnKeepTheirOwnValues) {
    SmallModel small;
    std::mt19937_64 rng(37);
    const std::int64_t first = 18262LL * 86400;
    std::uniform_int_distribution<std::int64_t> near(-3000LL * 86400, 3000LL * 86400);
    std::vector<Batch> batches(4);
    for (std::size_t b = 0; b < batches.size(); ++b) {
        // Sizes alternate between 3000 and 12000, so that a call follows both a smaller and a
        // larger one.
        const int count = b % 2 == 0 ? 3000 : 12000;
        for (int i = 0; i < count; ++i) batches[b].add(first + near(rng), random_site(rng));
        batches[b].ticks_per_second = 1;
        batches[b].threads = static_cast<int>(b % 3);
    }
    auto run = [&small](Batch &b) {
        // Input and output are local to the call, and the one model is only read, so callers at
        // once share nothing that they write.
        spa_batch_input in = b.input();
        in.earth_rotation = &small.model;
        in.delta_t = {nullptr, 0};
        in.delta_ut1 = {nullptr, 0};
        const spa_batch_output out = b.output();
        return spa_calculate_batch(&in, &out, nullptr);
    };
    std::vector<std::vector<std::vector<double>>> alone;
    // Runs the batches one after another as the reference; the loop variable is a copy, which
    // leaves the originals for the threads.
    for (Batch b : batches) {
        ASSERT_EQ(run(b), 0);
        alone.emplace_back();
        for (auto *v : b.outputs()) alone.back().push_back(*v);
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> callers;
        std::vector<int> codes(batches.size(), -1);
        for (std::size_t b = 0; b < batches.size(); ++b) {
            callers.emplace_back([&, b] { codes[b] = run(batches[b]); });
        }
        for (std::thread &t : callers) t.join();
        for (std::size_t b = 0; b < batches.size(); ++b) {
            ASSERT_EQ(codes[b], 0);
            for (std::size_t k = 0; k < 7; ++k) {
                EXPECT_EQ(*batches[b].outputs()[k], alone[b][k])
                    << kOutputNames[k] << " of caller " << b << ", round " << round;
            }
        }
    }
}

TEST(EarthRotationModel, ItsValuesOutOfRangeAreRefused) {
    SmallModel small;
    // Replaces the line's intercept, so UT1 - UTC is near 4.8 s throughout the second day.
    small.ut1_intercept[1] = 5.0;  // the second day's UT1 - UTC beyond 1 s
    Batch batch;
    batch.ticks_per_second = 1;
    for (int i = 0; i < 3000; ++i) batch.add(18262LL * 86400 + 60 * i, kGolden);
    spa_batch_input in = batch.input();
    in.earth_rotation = &small.model;
    in.delta_ut1 = {nullptr, 0};
    const spa_batch_output out = batch.output();
    std::size_t first_invalid = 0;
    EXPECT_EQ(spa_calculate_batch(&in, &out, &first_invalid), 17);
    // At one position a minute, index 1440 is midnight of the second day, the first instant that
    // uses the changed line.
    EXPECT_EQ(first_invalid, 1440u);
    EXPECT_EQ(batch.apparent_zenith[0], kUntouched);
    // Far from the table the polynomial leaves -8000 to 8000 s: in 2100 it
    // gives 2 (2100 - 2000)^2 = 20000 s.
    batch.time[2999] = 47482LL * 86400;
    in = batch.input();
    in.earth_rotation = &small.model;
    // Now delta_t comes from the model and delta_ut1 from its column again, so the changed second
    // day no longer matters and the instant in 2100 is the first bad one.
    in.delta_t = {nullptr, 0};
    EXPECT_EQ(spa_calculate_batch(&in, &out, &first_invalid), 7);
    EXPECT_EQ(first_invalid, 2999u);
    // Neither given nor modelled.
    in.earth_rotation = nullptr;
    // With no column and no model delta_t has no source, which is an error of the arguments and
    // not of a position.
    EXPECT_EQ(spa_calculate_batch(&in, &out, &first_invalid), SPA_ERR_BATCH_ARGUMENT);
}

// Instants scattered over a long table reach more of its days than a chunk
// checks line by line: the whole table's lines are looked at once for the
// call, and one out of range must still refuse the instant on it, and only it.
TEST(EarthRotationModel, ALineOutOfRangeRefusesTheScatteredInstantOnIt) {
    SmallModel small;
    constexpr std::size_t kDays = 4000, kBad = 3000;
    std::vector<double> level(kDays, 0.0), delta_t(kDays, 69.0), ut1(kDays, 0.1);
    ut1[kBad] = 5.0;
    small.model.days = kDays;
    small.model.delta_t_intercept = delta_t.data();
    small.model.delta_t_slope = level.data();
    small.model.ut1_utc_intercept = ut1.data();
    small.model.ut1_utc_slope = level.data();
    std::vector<std::int64_t> days(kDays - 1);
    for (std::size_t d = 0; d < days.size(); ++d) days[d] = static_cast<std::int64_t>(d);
    std::shuffle(days.begin(), days.end(), std::mt19937(7));
    Batch batch;
    batch.ticks_per_second = 1;
    for (const std::int64_t d : days) batch.add((18262 + d) * 86400 + 43200, kGolden);
    const std::size_t on_bad = static_cast<std::size_t>(
        std::find(days.begin(), days.end(), static_cast<std::int64_t>(kBad)) - days.begin());
    for (const bool reached : {true, false}) {
        if (!reached) batch.time[on_bad] -= 86400;
        spa_batch_input in = batch.input();
        in.earth_rotation = &small.model;
        in.delta_ut1 = {nullptr, 0};
        const spa_batch_output out = batch.output();
        std::size_t first_invalid = 0;
        EXPECT_EQ(spa_calculate_batch(&in, &out, &first_invalid), reached ? 17 : 0);
        if (reached) {
            EXPECT_EQ(first_invalid, on_bad);
        }
    }
}

}  // namespace
