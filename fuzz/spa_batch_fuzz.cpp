// libFuzzer target for libspa's batch engine: the input's bytes choose the
// count, the unit of the ticks, the thread count, each input's stride (-3 to
// 3), the outputs asked for, the NaT positions and the values (a short input
// leaves the rest zero). Whatever the bytes, spa_calculate_batch returns 0, an input
// code or, only for a solar constant it has to read and cannot, the argument
// code. A refusal writes nothing, names a position whose inputs alone are
// refused with the same code, and every position before it is accepted. A
// success gives NaN at NaT, finite values in each output's range elsewhere,
// the same bits on one thread as on several and when the positions are cut
// into two calls, and the record's zenith and azimuth.
#include <spa.h>
#include <spa_batch.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_input.h"
#include "spa_batch_time.h"

namespace {

[[noreturn]] void fail(const char *why) {
    std::fprintf(stderr, "spa_batch_fuzz: %s\n", why);
    std::abort();
}

constexpr std::size_t kMaxCount = 48;
constexpr int kInputs = 10;  // the double inputs, in spa_batch_input's order
constexpr int kOutputs = 15;
constexpr std::int64_t kTicksPerSecond[] = {1, 1000, 1000000, 1000000000};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
// Where mapped values fall: each input's range with a tenth more on either
// side, so that both edges are crossed often.
constexpr double kRanges[kInputs][2] = {
    {-90, 90},     {-180, 180}, {-500, 9000}, {0, 5000},   {-273, 6000},
    {-8000, 8000}, {-1, 1},     {-5, 5},      {-360, 360}, {-360, 360},
};
using fuzz::Bytes;
using fuzz::same_bits;
using fuzz::ticks_of;
using fuzz::value_in;

struct Case {
    std::size_t count = 0;
    std::int64_t ticks_per_second = 1;
    int threads = 0;
    unsigned outputs = 0;  // bit k: output k is asked for
    double solar_constant = 0;
    std::vector<std::int64_t> time;
    std::vector<double> values[kInputs];
    std::ptrdiff_t stride[kInputs] = {};
    std::size_t origin[kInputs] = {};  // the element of position 0
};

Case read_case(const std::uint8_t *data, std::size_t size) {
    Bytes bytes(data, size);
    Case c;
    c.count = bytes.take<std::uint8_t>() % (kMaxCount + 1);
    c.ticks_per_second = kTicksPerSecond[bytes.take<std::uint8_t>() % 4];
    c.threads = bytes.take<std::uint8_t>() % 9;
    c.outputs = bytes.take<std::uint16_t>() & ((1u << kOutputs) - 1);
    const std::uint64_t nat = bytes.take<std::uint64_t>();
    const double constant = bytes.take<double>();
    c.solar_constant = constant == 0 ? 1361.0 : constant;
    for (int k = 0; k < kInputs; ++k) c.stride[k] = bytes.take<std::uint8_t>() % 7 - 3;
    c.time.resize(c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
        c.time[i] = (nat >> (i % 64)) & 1
                        ? vexo::spa::kNaT
                        : ticks_of(bytes.take<std::uint64_t>(), c.ticks_per_second);
    }
    for (int k = 0; k < kInputs; ++k) {
        // A stride of 0 shares one value; others leave gaps between the used ones,
        // and a negative one reads the column from its end.
        const std::size_t step = static_cast<std::size_t>(std::abs(c.stride[k]));
        const std::size_t length = step == 0 ? 1 : c.count * step + 1;
        c.origin[k] = c.stride[k] < 0 && c.count > 0 ? (c.count - 1) * step : 0;
        c.values[k].resize(length);
        for (double &value : c.values[k]) {
            value = value_in(bytes.take<std::uint64_t>(), kRanges[k][0], kRanges[k][1]);
        }
    }
    return c;
}

// The inputs of positions [begin, begin + count) of the case.
spa_batch_input input_of(const Case &c, std::size_t begin, std::size_t count, int threads) {
    spa_batch_input in{};
    in.count = count;
    in.time = c.time.data() + begin;
    in.ticks_per_second = c.ticks_per_second;
    spa_batch_array *arrays[kInputs] = {
        &in.latitude, &in.longitude, &in.elevation,     &in.pressure, &in.temperature,
        &in.delta_t,  &in.delta_ut1, &in.atmos_refract, &in.slope,    &in.azm_rotation};
    for (int k = 0; k < kInputs; ++k) {
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(c.origin[k]) +
                                     static_cast<std::ptrdiff_t>(begin) * c.stride[k];
        *arrays[k] = {c.values[k].data() + first, c.stride[k]};
    }
    in.threads = threads;
    in.solar_constant = c.solar_constant;
    return in;
}

// Output k of the columns, positions from `begin`, or NULL when not asked for.
struct Outputs {
    std::vector<double> columns[kOutputs];
    spa_batch_output out{};

    Outputs(unsigned asked, std::size_t count, double fill) {
        double **pointers[kOutputs] = {&out.apparent_zenith,
                                       &out.zenith,
                                       &out.apparent_elevation,
                                       &out.elevation,
                                       &out.azimuth,
                                       &out.equation_of_time,
                                       &out.incidence,
                                       &out.declination,
                                       &out.right_ascension,
                                       &out.hour_angle,
                                       &out.geocentric_declination,
                                       &out.geocentric_right_ascension,
                                       &out.earth_sun_distance,
                                       &out.dni_extra,
                                       &out.ghi_extra};
        for (int k = 0; k < kOutputs; ++k) {
            if (!((asked >> k) & 1)) continue;
            columns[k].assign(count + 1, fill);  // one more, which nothing may write
            *pointers[k] = columns[k].data();
        }
    }
};

// Output k's range, for a known instant.
bool in_range(int k, double x) {
    if (!std::isfinite(x)) return false;
    switch (k) {
        case 1:
            return 0 <= x && x <= 180;  // zenith
        case 3:
        case 7:
        case 10:
            return -90 <= x && x <= 90;  // elevation, declinations
        case 4:
        case 8:
        case 11:
            return 0 <= x && x < 360;  // azimuth, right ascensions
        case 6:
            return 0 <= x && x <= 180;  // incidence
        case 9:
            return -180 < x && x <= 180;  // hour angle
        case 12:
            return 0.98 < x && x < 1.02;  // astronomical units
        case 13:
        case 14:
            return x >= 0;  // irradiance
        default:
            return true;  // with refraction, any finite angle; the equation of time
    }
}

double element(const Case &c, int k, std::size_t i) {
    const std::ptrdiff_t at =
        static_cast<std::ptrdiff_t>(c.origin[k]) + static_cast<std::ptrdiff_t>(i) * c.stride[k];
    return c.values[k][static_cast<std::size_t>(at)];
}

// The record's zenith (without refraction) and azimuth of position i.
void compare_with_record(const Case &c, std::size_t i, double zenith, double azimuth) {
    vexo::spa::CivilTime civil;
    if (!vexo::spa::civil_time(c.time[i], c.ticks_per_second, &civil)) {
        fail("a success at an instant outside the record's years");
    }
    spa_data spa{};
    spa.year = civil.year, spa.month = civil.month, spa.day = civil.day;
    spa.hour = civil.hour, spa.minute = civil.minute, spa.second = civil.second;
    spa.latitude = element(c, 0, i), spa.longitude = element(c, 1, i);
    spa.elevation = element(c, 2, i), spa.pressure = element(c, 3, i);
    spa.temperature = element(c, 4, i), spa.delta_t = element(c, 5, i);
    spa.delta_ut1 = element(c, 6, i), spa.atmos_refract = element(c, 7, i);
    spa.function = SPA_ZA;
    if (spa_calculate(&spa) != 0) fail("a success that the record refuses");
    if (std::fabs(zenith - (90.0 - spa.e0)) > 1e-8) fail("a zenith other than the record's");
    // Azimuth is ill-conditioned near the zenith, the nadir and the poles.
    const double sine = std::sin(zenith * kRadiansPerDegree);
    if (sine > 1e-3 && std::fabs(spa.latitude) < 89.9) {
        double gap = std::fabs(azimuth - spa.azimuth);
        gap = std::fmin(gap, 360.0 - gap);
        if (gap > 1e-8 / sine) fail("an azimuth other than the record's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Case c = read_case(data, size);
    const bool irradiance = (c.outputs >> 13) & 3;
    const bool incidence = (c.outputs >> 6) & 1;
    const double sentinel = -1234.5;

    Outputs result(c.outputs, c.count, sentinel);
    const spa_batch_input in = input_of(c, 0, c.count, c.threads);
    std::size_t first_invalid = kMaxCount + 7;
    const int code = spa_calculate_batch(&in, &result.out, &first_invalid);

    const bool bad_constant = !(c.solar_constant > 0 && c.solar_constant <= 1.7e308);
    if (code == SPA_ERR_BATCH_ARGUMENT) {
        if (!(c.count > 0 && irradiance && bad_constant))
            fail("the argument code for valid arguments");
    } else if (c.count > 0 && irradiance && bad_constant) {
        fail("an unreadable solar constant taken");
    }
    if (code != 0) {
        for (const auto &column : result.columns) {
            for (double x : column) {
                if (!same_bits(x, sentinel)) fail("a refusal wrote an output");
            }
        }
        if (code == SPA_ERR_BATCH_ARGUMENT) return 0;
        const bool known = code == 1 || (code >= 7 && code <= 17 && code != 8) ||
                           (incidence && (code == 14 || code == 15));
        if (!known || (!incidence && (code == 14 || code == 15))) fail("an unknown refusal code");
        if (first_invalid >= c.count) fail("a refusal at no position");
        // Only the incidence output, when asked, which has slope and azm_rotation read.
        spa_batch_output asked{};
        std::vector<double> scratch(c.count + 1);
        if (incidence) asked.incidence = scratch.data();
        const spa_batch_input before = input_of(c, 0, first_invalid, 1);
        if (spa_calculate_batch(&before, &asked, nullptr) != 0) {
            fail("a refusal after a position that is refused on its own");
        }
        const spa_batch_input alone = input_of(c, first_invalid, 1, 1);
        std::size_t at = 99;
        if (spa_calculate_batch(&alone, &asked, &at) != code || at != 0) {
            fail("a refused position that alone is refused otherwise");
        }
        return 0;
    }

    for (int k = 0; k < kOutputs; ++k) {
        const auto &column = result.columns[k];
        if (column.empty()) continue;
        if (!same_bits(column[c.count], sentinel)) fail("an output written past its count");
        for (std::size_t i = 0; i < c.count; ++i) {
            if (c.time[i] == vexo::spa::kNaT ? !std::isnan(column[i]) : !in_range(k, column[i])) {
                std::fprintf(stderr,
                             "spa_batch_fuzz: output %d of position %zu is %.17g; latitude %.17g, "
                             "elevation %.17g, time %lld at %lld ticks a second\n",
                             k, i, column[i], element(c, 0, i), element(c, 2, i),
                             static_cast<long long>(c.time[i]),
                             static_cast<long long>(c.ticks_per_second));
                fail("an output out of its range, or a number at NaT");
            }
        }
    }

    // The zenith and azimuth of every position, on one thread, in two calls.
    const unsigned again_asked = c.outputs | (1u << 1) | (1u << 4);
    Outputs first(again_asked, c.count, kNaN), second(again_asked, c.count, kNaN);
    const std::size_t cut = c.count / 2;
    const spa_batch_input head = input_of(c, 0, cut, 1), tail = input_of(c, cut, c.count - cut, 1);
    spa_batch_output tail_out = second.out;
    double **tails[] = {&tail_out.apparent_zenith,
                        &tail_out.zenith,
                        &tail_out.apparent_elevation,
                        &tail_out.elevation,
                        &tail_out.azimuth,
                        &tail_out.equation_of_time,
                        &tail_out.incidence,
                        &tail_out.declination,
                        &tail_out.right_ascension,
                        &tail_out.hour_angle,
                        &tail_out.geocentric_declination,
                        &tail_out.geocentric_right_ascension,
                        &tail_out.earth_sun_distance,
                        &tail_out.dni_extra,
                        &tail_out.ghi_extra};
    for (double **pointer : tails) {
        if (*pointer) *pointer += cut;
    }
    if (spa_calculate_batch(&head, &first.out, nullptr) != 0 ||
        spa_calculate_batch(&tail, &tail_out, nullptr) != 0) {
        fail("a part of an accepted batch refused");
    }
    for (int k = 0; k < kOutputs; ++k) {
        if (result.columns[k].empty()) continue;
        for (std::size_t i = 0; i < c.count; ++i) {
            const double whole = result.columns[k][i];
            const double part = i < cut ? first.columns[k][i] : second.columns[k][i];
            if (!same_bits(whole, part)) fail("other bits on one thread or in two calls");
        }
    }
    for (std::size_t i = 0; i < c.count; ++i) {
        if (c.time[i] == vexo::spa::kNaT) continue;
        const auto &zenith = i < cut ? first.columns[1] : second.columns[1];
        const auto &azimuth = i < cut ? first.columns[4] : second.columns[4];
        compare_with_record(c, i, zenith[i], azimuth[i]);
    }
    return 0;
}
