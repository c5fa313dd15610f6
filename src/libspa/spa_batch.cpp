// Batch entry points: argument checks, validation of every position before
// anything is written, then the positions computed in chunks over the pool.
#include "spa_batch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "spa_batch_threads.h"
#include "spa_batch_time.h"

namespace vexo::spa {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = kPi / 180.0;
constexpr double kDegPerRad = 180.0 / kPi;

double element(const spa_batch_array &a, std::size_t i) {
    return a.data[static_cast<std::ptrdiff_t>(i) * a.stride];
}

// The record's ranges, written so that NaN, which fails every comparison, is
// refused too.
bool within(double x, double lo, double hi) { return lo <= x && x <= hi; }

struct Inputs {
    const spa_batch_input &in;
    bool incidence;

    // The first validation code of position i in code order, or 0.
    int code(std::size_t i) const {
        const std::int64_t ticks = in.time[i];
        const bool known_time = ticks != kNaT;
        if (known_time) {
            CivilTime civil;
            if (!civil_time(ticks, in.ticks_per_second, &civil)) return 1;
            if (!within(element(in.delta_t, i), -8000.0, 8000.0)) return 7;
        }
        if (!within(element(in.longitude, i), -180.0, 180.0)) return 9;
        if (!within(element(in.latitude, i), -90.0, 90.0)) return 10;
        const double elevation = element(in.elevation, i);
        if (!(elevation >= -6500000.0 && std::isfinite(elevation))) return 11;
        if (!within(element(in.pressure, i), 0.0, 5000.0)) return 12;
        const double temperature = element(in.temperature, i);
        if (!(-273.0 < temperature && temperature <= 6000.0)) return 13;
        if (incidence) {
            if (!within(element(in.slope, i), -360.0, 360.0)) return 14;
            if (!within(element(in.azm_rotation, i), -360.0, 360.0)) return 15;
        }
        if (!within(element(in.atmos_refract, i), -5.0, 5.0)) return 16;
        if (known_time) {
            const double delta_ut1 = element(in.delta_ut1, i);
            if (!(-1.0 < delta_ut1 && delta_ut1 < 1.0)) return 17;
        }
        return 0;
    }
};

bool readable(const spa_batch_array &a) { return a.data != nullptr; }

void store(double *out, std::size_t i, double value) {
    if (out) out[i] = value;
}

// Equation of time in minutes from the record's intermediates of the instant.
double equation_of_time(const spa_data &s) {
    const double jme = s.jme;
    double m =
        280.4664567 +
        jme * (360007.6982779 +
               jme * (0.03032028 +
                      jme * (1.0 / 49931.0 + jme * (-1.0 / 15300.0 + jme * (-1.0 / 2000000.0)))));
    m = std::fmod(m, 360.0);
    if (m < 0.0) m += 360.0;
    double e = 4.0 * (m - 0.0057183 - s.alpha + s.del_psi * std::cos(s.epsilon * kRadPerDeg));
    if (e < -20.0) e += 1440.0;
    if (e > 20.0) e -= 1440.0;
    return e;
}

// Incidence angle of a surface from the record's zenith and astronomers' azimuth.
double incidence(const spa_data &s) {
    const double zenith_rad = s.zenith * kRadPerDeg;
    const double slope_rad = s.slope * kRadPerDeg;
    const double cosine = std::cos(zenith_rad) * std::cos(slope_rad) +
                          std::sin(slope_rad) * std::sin(zenith_rad) *
                              std::cos((s.azimuth_astro - s.azm_rotation) * kRadPerDeg);
    // Rounding can carry the cosine of a surface facing the sun just past 1.
    return std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) * kDegPerRad;
}

void write_nan(const spa_batch_output &out, std::size_t i) {
    store(out.apparent_zenith, i, kNaN);
    store(out.zenith, i, kNaN);
    store(out.apparent_elevation, i, kNaN);
    store(out.elevation, i, kNaN);
    store(out.azimuth, i, kNaN);
    store(out.equation_of_time, i, kNaN);
    store(out.incidence, i, kNaN);
}

void compute_position(const spa_batch_input &in, const spa_batch_output &out, std::size_t i) {
    const std::int64_t ticks = in.time[i];
    CivilTime civil;
    if (ticks == kNaT || !civil_time(ticks, in.ticks_per_second, &civil)) {
        write_nan(out, i);
        return;
    }
    spa_data s{};
    s.year = civil.year;
    s.month = civil.month;
    s.day = civil.day;
    s.hour = civil.hour;
    s.minute = civil.minute;
    s.second = civil.second;
    s.timezone = 0.0;
    s.delta_ut1 = element(in.delta_ut1, i);
    s.delta_t = element(in.delta_t, i);
    s.longitude = element(in.longitude, i);
    s.latitude = element(in.latitude, i);
    s.elevation = element(in.elevation, i);
    s.pressure = element(in.pressure, i);
    s.temperature = element(in.temperature, i);
    s.atmos_refract = element(in.atmos_refract, i);
    if (out.incidence) {
        s.slope = element(in.slope, i);
        s.azm_rotation = element(in.azm_rotation, i);
    }
    s.function = SPA_ZA;
    if (spa_calculate(&s) != 0) {
        write_nan(out, i);
        return;
    }
    store(out.apparent_zenith, i, s.zenith);
    store(out.zenith, i, 90.0 - s.e0);
    store(out.apparent_elevation, i, s.e);
    store(out.elevation, i, s.e0);
    store(out.azimuth, i, s.azimuth);
    if (out.equation_of_time) out.equation_of_time[i] = equation_of_time(s);
    if (out.incidence) out.incidence[i] = incidence(s);
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_calculate_batch(const spa_batch_input *in, const spa_batch_output *out,
                                   size_t *first_invalid) {
    using namespace vexo::spa;
    if (!in || !out || !known_ticks_per_second(in->ticks_per_second) || in->threads < 0)
        return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    const bool incidence = out->incidence != nullptr;
    if (!in->time || !readable(in->latitude) || !readable(in->longitude) ||
        !readable(in->elevation) || !readable(in->pressure) || !readable(in->temperature) ||
        !readable(in->delta_t) || !readable(in->delta_ut1) || !readable(in->atmos_refract) ||
        (incidence && (!readable(in->slope) || !readable(in->azm_rotation))))
        return SPA_ERR_BATCH_ARGUMENT;

    const Inputs inputs{*in, incidence};
    for (std::size_t i = 0; i < in->count; ++i) {
        const int code = inputs.code(i);
        if (code != 0) {
            if (first_invalid) *first_invalid = i;
            return code;
        }
    }

    auto work = [in, out](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) compute_position(*in, *out, i);
    };
    for_each_chunk(in->count, in->threads, work);
    return 0;
}

namespace vexo::spa {
namespace {

struct RtsInputs {
    const spa_rts_batch_input &in;

    int code(std::size_t i) const {
        const int year = in.year[i], month = in.month[i], day = in.day[i];
        if (year < -2000 || year > 6000) return 1;
        if (month < 1 || month > 12) return 2;
        if (day < 1 || day > 31) return 3;
        if (!within(element(in.delta_t, i), -8000.0, 8000.0)) return 7;
        if (!within(element(in.timezone, i), -18.0, 18.0)) return 8;
        if (!within(element(in.longitude, i), -180.0, 180.0)) return 9;
        if (!within(element(in.latitude, i), -90.0, 90.0)) return 10;
        if (!within(element(in.atmos_refract, i), -5.0, 5.0)) return 16;
        return 0;
    }
};

// The record's marker for a rise or set that does not happen that day.
constexpr double kNoEvent = -99999.0;

double event_hours(double hours) { return hours == kNoEvent ? kNaN : hours; }

// Rise, transit and set of date i through the record; its status code.
int rise_set_transit(const spa_rts_batch_input &in, std::size_t i, double hours[3]) {
    spa_data s{};
    s.year = in.year[i];
    s.month = in.month[i];
    s.day = in.day[i];
    s.timezone = element(in.timezone, i);
    s.delta_t = element(in.delta_t, i);
    s.longitude = element(in.longitude, i);
    s.latitude = element(in.latitude, i);
    s.pressure = 1013.25;
    s.temperature = 12.0;
    s.atmos_refract = element(in.atmos_refract, i);
    s.function = SPA_ZA_RTS;
    const int code = spa_calculate(&s);
    if (code != 0) return code;
    hours[0] = event_hours(s.sunrise);
    hours[1] = s.suntransit;
    hours[2] = event_hours(s.sunset);
    return 0;
}

void store_rts(const spa_rts_batch_output &out, std::size_t i, const double hours[3]) {
    store(out.sunrise, i, hours[0]);
    store(out.transit, i, hours[1]);
    store(out.sunset, i, hours[2]);
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_rise_set_transit_batch(const spa_rts_batch_input *in,
                                          const spa_rts_batch_output *out, size_t *first_invalid) {
    using namespace vexo::spa;
    if (!in || !out || in->threads < 0) return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    if (!in->year || !in->month || !in->day || !readable(in->timezone) || !readable(in->latitude) ||
        !readable(in->longitude) || !readable(in->delta_t) || !readable(in->atmos_refract))
        return SPA_ERR_BATCH_ARGUMENT;
    const RtsInputs inputs{*in};
    for (std::size_t i = 0; i < in->count; ++i) {
        const int code = inputs.code(i);
        if (code != 0) {
            if (first_invalid) *first_invalid = i;
            return code;
        }
    }
    // The first date on the calling thread, before any other: a library that
    // cannot compute rise and set refuses here with nothing written.
    double first[3];
    const int code = rise_set_transit(*in, 0, first);
    if (code != 0) return code;
    store_rts(*out, 0, first);
    auto work = [in, out](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin < 1 ? 1 : begin; i < end; ++i) {
            double hours[3] = {kNaN, kNaN, kNaN};
            rise_set_transit(*in, i, hours);
            store_rts(*out, i, hours);
        }
    };
    for_each_chunk(in->count, in->threads, work);
    return 0;
}
