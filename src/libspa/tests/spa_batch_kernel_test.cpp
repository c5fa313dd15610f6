// The batch kernel's geocentric steps against the record's own intermediates,
// their interpolation against the direct steps, the Earth rotation model's
// values of a series against those of scattered instants, and the pool's
// chunks.
#include "spa_batch_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "small_model.h"
#include "spa.h"
#include "spa_batch_threads.h"

namespace {

using vexo::spa::GeocentricColumns;

struct Columns {
    std::vector<double> alpha, sin_delta, nutation_ra, xi;

    explicit Columns(std::size_t n) : alpha(n), sin_delta(n), nutation_ra(n), xi(n) {}
    GeocentricColumns view() {
        return {alpha.data(), sin_delta.data(), nutation_ra.data(), xi.data()};
    }
};

double circular_difference(double a, double b) {
    const double d = std::fabs(a - b);
    return d > 180.0 ? 360.0 - d : d;
}

TEST(GeocentricDirect, MatchesTheRecordsIntermediates) {
    std::mt19937_64 rng(2003);
    std::uniform_int_distribution<int> year(-2000, 6000), month(1, 12), day(1, 28), hour(0, 23),
        minute(0, 59);
    std::uniform_real_distribution<double> second(0, 59.999), delta_t(-8000, 8000);
    std::vector<spa_data> records;
    std::vector<double> days_tt;
    // Not a multiple of the lane count, so that a short last group is used.
    for (int i = 0; i < 1003; ++i) {
        spa_data s{};
        s.year = year(rng);
        s.month = month(rng);
        s.day = day(rng);
        s.hour = hour(rng);
        s.minute = minute(rng);
        s.second = second(rng);
        s.delta_t = delta_t(rng);
        s.pressure = 1000;
        s.temperature = 10;
        s.function = SPA_ZA;
        ASSERT_EQ(spa_calculate(&s), 0);
        records.push_back(s);
        days_tt.push_back((s.jd - 2451545.0) + s.delta_t / 86400.0);
    }
    Columns c(days_tt.size());
    vexo::spa::geocentric_direct(days_tt.data(), days_tt.size(), c.view());
    // The two sum the same terms in different forms, orders and roundings,
    // which at the ends of the range differ by up to 1e-9 degrees (the
    // longitude's series sum to 1e12 there): a tenth of the tolerance. The
    // radius vector's sums differ there by a relative 7e-14 (each as far from
    // the exact sums), 2e-16 degrees of xi.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const spa_data &s = records[i];
        const double rad = M_PI / 180.0;
        EXPECT_LT(circular_difference(c.alpha[i], s.alpha), 1e-9) << i;
        EXPECT_GE(c.alpha[i], 0.0);
        EXPECT_LT(c.alpha[i], 360.0);
        EXPECT_NEAR(std::asin(c.sin_delta[i]) / rad, s.delta, 1e-9) << i;
        EXPECT_NEAR(c.nutation_ra[i], s.del_psi * std::cos(s.epsilon * rad), 1e-13) << i;
        EXPECT_NEAR(c.xi[i], s.xi, 2e-16) << i;
    }
}

TEST(GeocentricDirect, AShortCallGivesTheBitsOfALongOne) {
    // A short call's last instants take a group of fewer lanes than a long one's.
    std::mt19937_64 rng(36);
    std::uniform_real_distribution<double> day(-1.5e6, 1.5e6);
    std::vector<double> days_tt(40);
    for (double &d : days_tt) d = day(rng);
    Columns whole(days_tt.size());
    vexo::spa::geocentric_direct(days_tt.data(), days_tt.size(), whole.view());
    auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (std::size_t count : {1, 2, 5, 8, 9, 16, 17, 31}) {
        for (std::size_t first = 0; first + count <= days_tt.size(); first += 7) {
            Columns part(count);
            vexo::spa::geocentric_direct(days_tt.data() + first, count, part.view());
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t at = first + i;
                EXPECT_TRUE(same_bits(part.alpha[i], whole.alpha[at])) << count << ", " << at;
                EXPECT_TRUE(same_bits(part.sin_delta[i], whole.sin_delta[at]))
                    << count << ", " << at;
                EXPECT_TRUE(same_bits(part.nutation_ra[i], whole.nutation_ra[at]))
                    << count << ", " << at;
                EXPECT_TRUE(same_bits(part.xi[i], whole.xi[at])) << count << ", " << at;
            }
        }
    }
}

struct Span {
    const char *name;
    double days;
};

// Spans of instants within one segment of the grid and across several.
const Span kSpans[] = {
    {"one_instant", 0.0}, {"one_minute", 1.0 / 1440}, {"one_hour", 1.0 / 24},    {"one_day", 1.0},
    {"four_days", 4.0},   {"ten_days", 10.0},         {"thirty_two_days", 32.0},
};

class Interpolation : public ::testing::TestWithParam<Span> {};

TEST_P(Interpolation, StaysFarWithinTheToleranceOfTheDirectSteps) {
    const Span &span = GetParam();
    std::mt19937_64 rng(static_cast<unsigned>(span.days * 1000));
    // Days since J2000: 1700 to 2300, and the record's whole years -2000 to
    // 6000. The direct steps themselves carry rounding noise, 5e-11 degrees
    // in the right ascension today and 1e-9 at the ends of the range (the
    // longitude's series sum to 1e12 there), which the series smooths out:
    // the differences below are that noise, the same for a span of one
    // instant as for 32 days.
    std::uniform_real_distribution<double> modern(-109500.0, 109500.0),
        whole(-1460000.0, 1460000.0), within(0.0, 1.0);
    double largest[2][4] = {};
    for (int trial = 0; trial < 80; ++trial) {
        const bool ends = trial % 2 == 1;
        const double first = ends ? whole(rng) : modern(rng), last = first + span.days;
        // The segment's own ends too, where the series is least constrained.
        const double segment_start = std::floor(first / 4.0) * 4.0;
        std::vector<double> days{first, last, segment_start, std::nextafter(segment_start, -1e9)};
        for (int i = 0; i < 60; ++i) days.push_back(first + span.days * within(rng));
        Columns direct(days.size()), interpolated(days.size());
        vexo::spa::geocentric_direct(days.data(), days.size(), direct.view());
        vexo::spa::geocentric_on_grid(days.data(), days.size(), interpolated.view());
        for (std::size_t i = 0; i < days.size(); ++i) {
            const double d[4] = {
                circular_difference(interpolated.alpha[i], direct.alpha[i]),
                std::fabs(interpolated.sin_delta[i] - direct.sin_delta[i]),
                std::fabs(interpolated.nutation_ra[i] - direct.nutation_ra[i]),
                std::fabs(interpolated.xi[i] - direct.xi[i]),
            };
            for (int k = 0; k < 4; ++k) largest[ends][k] = std::max(largest[ends][k], d[k]);
            EXPECT_GE(interpolated.alpha[i], 0.0);
            EXPECT_LT(interpolated.alpha[i], 360.0);
        }
    }
    // In degrees, or for the sine of the declination about the same in
    // radians: a fiftieth of the batch's tolerance of 1e-8 degrees or less
    // over 1700-2300, a fifth of it at the ends of the range.
    const double bound[2][4] = {{2e-10, 1e-12, 1e-12, 1e-16}, {2e-9, 2e-11, 2e-12, 1e-15}};
    const char *const names[4] = {"right ascension", "sine of the declination",
                                  "nutation in right ascension", "parallax"};
    for (int range = 0; range < 2; ++range) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_LT(largest[range][k], bound[range][k])
                << names[k] << (range ? " over the whole range" : " over 1700-2300");
        }
        std::printf("%s %s: alpha %.2e sin_delta %.2e nutation_ra %.2e xi %.2e\n", span.name,
                    range ? "whole range" : "1700-2300", largest[range][0], largest[range][1],
                    largest[range][2], largest[range][3]);
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, Interpolation, ::testing::ValuesIn(kSpans),
                         [](const auto &info) { return std::string(info.param.name); });

// An instant's interpolated columns are its own: the same bits alone, in any
// company and in any order.
TEST(Interpolation, DependsOnTheInstantAlone) {
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> within(-30.0, 30.0);
    std::vector<double> days;
    for (int i = 0; i < 700; ++i) days.push_back(-43300.25 + within(rng));
    Columns together(days.size());
    vexo::spa::geocentric_on_grid(days.data(), days.size(), together.view());
    for (std::size_t i = 0; i < days.size(); i += 7) {
        Columns alone(1);
        vexo::spa::geocentric_on_grid(&days[i], 1, alone.view());
        EXPECT_EQ(alone.alpha[0], together.alpha[i]) << i;
        EXPECT_EQ(alone.sin_delta[0], together.sin_delta[i]) << i;
        EXPECT_EQ(alone.nutation_ra[0], together.nutation_ra[i]) << i;
        EXPECT_EQ(alone.xi[0], together.xi[i]) << i;
    }
}

// The threads share the segments they fit: a segment that one thread fitted
// another takes from the shared table, and a segment whose shared slot holds
// another the thread fits itself. Threads that meet the same segments at once,
// each in its own order, so that they race to fill the slots, must all give
// the same bits, and each segment its own series, not its slot's holder's.
TEST(Interpolation, ThreadsSharingTheSegmentsGiveTheSameBits) {
    // Some fifty segments far from those of the other tests, and those that
    // share their slots.
    const double wrap = vexo::spa::kSegmentDays * vexo::spa::kSharedSegments;
    std::mt19937_64 rng(8192);
    std::uniform_real_distribution<double> within(0.0, 200.0);
    std::vector<double> days;
    for (int i = 0; i < 300; ++i) {
        const double d = -700000.0 + within(rng);
        days.push_back(d);
        days.push_back(d + wrap);
    }
    constexpr int kThreads = 8;
    std::vector<Columns> results(kThreads, Columns(days.size()));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::size_t> order(days.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937_64(t));
            while (!go.load()) std::this_thread::yield();
            Columns &c = results[t];
            // A few positions a call, so that runs of one segment alternate
            // with those of its slot's other.
            for (std::size_t i = 0; i < order.size(); i += 4) {
                const std::size_t n = std::min<std::size_t>(4, order.size() - i);
                double d[4];
                Columns one(n);
                for (std::size_t k = 0; k < n; ++k) d[k] = days[order[i + k]];
                vexo::spa::geocentric_on_grid(d, n, one.view());
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t at = order[i + k];
                    c.alpha[at] = one.alpha[k];
                    c.sin_delta[at] = one.sin_delta[k];
                    c.nutation_ra[at] = one.nutation_ra[k];
                    c.xi[at] = one.xi[k];
                }
            }
        });
    }
    go.store(true);
    for (std::thread &t : threads) t.join();
    // Then this thread, from the table the others have filled.
    Columns after(days.size()), direct(days.size());
    vexo::spa::geocentric_on_grid(days.data(), days.size(), after.view());
    results.push_back(after);
    vexo::spa::geocentric_direct(days.data(), days.size(), direct.view());
    for (std::size_t i = 0; i < days.size(); ++i) {
        for (const Columns &c : results) {
            ASSERT_EQ(c.alpha[i], results[0].alpha[i]) << i;
            ASSERT_EQ(c.sin_delta[i], results[0].sin_delta[i]) << i;
            ASSERT_EQ(c.nutation_ra[i], results[0].nutation_ra[i]) << i;
            ASSERT_EQ(c.xi[i], results[0].xi[i]) << i;
        }
        // The bounds of the whole range above.
        EXPECT_LT(circular_difference(after.alpha[i], direct.alpha[i]), 2e-9) << i;
        EXPECT_LT(std::fabs(after.sin_delta[i] - direct.sin_delta[i]), 2e-11) << i;
        EXPECT_LT(std::fabs(after.nutation_ra[i] - direct.nutation_ra[i]), 2e-12) << i;
        EXPECT_LT(std::fabs(after.xi[i] - direct.xi[i]), 1e-15) << i;
    }
}

// The Earth rotation model's values of a block of a series before or after
// the table, within one year and one branch of the polynomials, are worked
// out by a shorter way than those of scattered instants. Each series is taken
// alone, then with an instant on the table after each of its own, which
// scatters every block: both must give the same bits.
TEST(EarthRotationModel, SeriesBlocksGiveTheBitsOfScatteredInstants) {
    SmallModel small;
    small.bound[0] = 2010.5;  // the polynomials change in the middle of 2010
    const struct {
        const char *where;
        std::int64_t start;  // seconds since 1970
    } series[] = {
        {"past the lead-in", 1275350400},               // 2010-06-01
        {"across the polynomials' bound", 1277985600},  // 2010-07-01 12:00
        {"across New Year", 1483185600},                // 2016-12-31 12:00
        {"within the lead-in", 1573776000},             // 2019-11-15
        {"onto the table", 1577793600},                 // 2019-12-31 12:00
        {"within the lead-out", 1614556800},            // 2021-03-01
        {"past the lead-out", 1903824000},              // 2030-05-01
    };
    constexpr std::size_t kMinutes = 2880;
    const std::int64_t on_table = 1577926800;  // 2020-01-02 01:00
    auto values = [&small](const std::vector<std::int64_t> &time, std::vector<double> &delta_t,
                           std::vector<double> &delta_ut1) {
        spa_batch_input in{};
        in.count = time.size();
        in.time = time.data();
        in.ticks_per_second = 1;
        in.earth_rotation = &small.model;
        std::vector<double> row(time.size()), x(time.size());
        delta_t.resize(time.size());
        delta_ut1.resize(time.size());
        for (std::size_t first = 0; first < time.size(); first += vexo::spa::kBlockPositions) {
            const std::size_t count = std::min(vexo::spa::kBlockPositions, time.size() - first);
            vexo::spa::earth_rotation_columns(in, first, count, row.data(), x.data(),
                                              delta_t.data() + first, delta_ut1.data() + first);
        }
    };
    auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const auto &s : series) {
        std::vector<std::int64_t> alone(kMinutes), scattered(2 * kMinutes);
        for (std::size_t i = 0; i < kMinutes; ++i) {
            alone[i] = scattered[2 * i] = s.start + 60 * static_cast<std::int64_t>(i);
            scattered[2 * i + 1] = on_table;
        }
        std::vector<double> delta_t, delta_ut1, scattered_delta_t, scattered_delta_ut1, record(1);
        values(alone, delta_t, delta_ut1);
        values(scattered, scattered_delta_t, scattered_delta_ut1);
        for (std::size_t i = 0; i < kMinutes; ++i) {
            ASSERT_TRUE(same_bits(delta_t[i], scattered_delta_t[2 * i])) << s.where << ", " << i;
            ASSERT_TRUE(same_bits(delta_ut1[i], scattered_delta_ut1[2 * i])) << s.where << ", " << i;
            // And the model's own values, one instant at a time.
            ASSERT_EQ(spa_earth_rotation_values(&small.model, &alone[i], 1, 1, record.data(),
                                                nullptr),
                      0);
            ASSERT_NEAR(delta_t[i], record[0], 1e-9) << s.where << ", " << i;
        }
    }
}

// The kernel computes whole blocks from a chunk's start: every position in one
// chunk, each chunk starting on a block, whatever the count and the threads.
TEST(Pool, EveryPositionFallsInOneChunkStartingOnABlock) {
    for (std::size_t count : {1u, 255u, 256u, 257u, 8760u, 100000u, 525601u}) {
        for (int threads : {1, 2, 15, 64}) {
            std::vector<std::atomic<int>> taken(count);
            std::atomic<bool> off_block{false};
            auto work = [&](std::size_t begin, std::size_t end) {
                if (begin % vexo::spa::kLeastChunkPositions != 0 || end <= begin) off_block = true;
                for (std::size_t i = begin; i < end; ++i) taken[i].fetch_add(1);
            };
            vexo::spa::for_each_chunk(count, threads, work);
            EXPECT_FALSE(off_block) << count << " positions, " << threads << " threads";
            const auto once = std::count_if(taken.begin(), taken.end(),
                                            [](const std::atomic<int> &n) { return n == 1; });
            EXPECT_EQ(static_cast<std::size_t>(once), count)
                << count << " positions, " << threads << " threads";
        }
    }
}

}  // namespace
