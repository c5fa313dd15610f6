// The batch kernel. A block of positions goes through the record's steps as
// columns: the civil time and Julian day of each instant, the geocentric sun
// (directly, or interpolated where the block's instants lie close together),
// then the topocentric steps, every step a loop across vector lanes. This file
// drives the blocks through the stages, which are the headers below, read by
// it alone (spa_kernel_common.h). It defines the entry points of
// spa_batch_kernel.h that run blocks, go through a thread's segments or choose
// between the stages; a stage defines those that are its own.
//
// Compiled once per instruction set (spa_isa.h): this file is the baseline,
// spa_batch_kernel_x86_64_v3.cpp and _v4.cpp include it again.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "fast_trig.h"
#include "spa_batch.h"
#include "spa_batch_earth_rotation.h"
#include "spa_batch_math.h"
#include "spa_batch_time.h"
#include "spa_earth_frequencies.h"
#include "spa_isa.h"
#include "spa_julian_day.h"
#include "spa_limits.h"
#include "spa_terms.h"

// From here on every function is compiled for the unit's instruction set.
SPA_ISA_BEGIN

#define VEXO_SPA_BATCH_KERNEL_VARIANT
#include "spa_batch_kernel.h"
#include "spa_kernel_common.h"
#include "spa_kernel_block.h"
#include "spa_kernel_nutation.h"
#include "spa_kernel_geocentric.h"
#include "spa_kernel_segments.h"
#include "spa_kernel_topocentric.h"
#include "spa_kernel_scratch.h"
#include "spa_kernel_earth_rotation.h"
#include "spa_kernel_gather.h"
#include "spa_kernel_checks.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

using namespace batch_math;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void compute_block(const spa_batch_input &in, const spa_batch_output &out, std::size_t begin,
                   bool interpolate, const KeptEarthRotation *kept, Scratch &scratch) {
    Block &b = scratch.block;
    const bool incidence = out.incidence != nullptr;
    auto column = [begin](double *output, double *own) { return output ? output + begin : own; };
    b.apparent_zenith = column(out.apparent_zenith, b.scratch.apparent_zenith);
    b.zenith = column(out.zenith, b.scratch.zenith);
    b.apparent_elevation = column(out.apparent_elevation, b.scratch.apparent_elevation);
    b.elevation_angle = column(out.elevation, b.scratch.elevation_angle);
    b.azimuth = column(out.azimuth, b.scratch.azimuth);
    b.equation_of_time = column(out.equation_of_time, b.scratch.equation_of_time);
    b.incidence = column(out.incidence, b.scratch.incidence);
    b.declination = column(out.declination, b.scratch.declination);
    b.right_ascension = column(out.right_ascension, b.scratch.right_ascension);
    b.hour_angle = column(out.hour_angle, b.scratch.hour_angle);
    b.geocentric_declination = column(out.geocentric_declination, b.scratch.geocentric_declination);
    b.earth_sun_distance = column(out.earth_sun_distance, b.scratch.earth_sun_distance);
    b.dni_extra = column(out.dni_extra, b.scratch.dni_extra);
    b.ghi_extra = column(out.ghi_extra, b.scratch.ghi_extra);
    gather(in, begin, incidence, kept, b);
    julian_days(b);
    for (std::size_t k = 0; k < b.count; ++k) {
        // From the days since J2000 rather than from jde, as in the record:
        // jd - 2451545 is exact, jde would round to the step of jd.
        b.days_tt[k] = (b.jd[k] - 2451545.0) + b.delta_t[k] * (1.0 / 86400.0);
    }
    const GeocentricColumns geocentric{b.alpha, b.sin_delta, b.nutation_ra, b.xi};
    if (interpolate) {
        evaluate_on_grid(b.days_tt, b.valid, !b.any_nat, b.count, scratch.segments, geocentric);
    } else {
        geocentric_direct_distinct(b.days_tt, b.count, geocentric, scratch.distinct);
    }
    // A call for geocentric quantities alone (the Earth-Sun distance) skips the
    // observer's steps, and with them every position's need of the record.
    const bool topocentric = out.apparent_zenith || out.zenith || out.apparent_elevation ||
                             out.elevation || out.azimuth || incidence || out.declination ||
                             out.right_ascension || out.hour_angle || out.ghi_extra;
    if (topocentric) {
        const bool angles = out.declination || out.right_ascension || out.hour_angle;
        topocentric_impl(b, incidence, in.latitude.stride == 0 && in.elevation.stride == 0,
                         angles);
    } else {
        std::fill(b.needs_record, b.needs_record + b.count, 0.0);
    }
    const Wanted wanted{out.equation_of_time != nullptr, out.geocentric_declination != nullptr,
                        out.earth_sun_distance != nullptr, out.dni_extra != nullptr,
                        out.ghi_extra != nullptr};
    derived_impl(b, wanted, in.solar_constant);

    const bool any_nat = b.any_nat;
    auto store = [&b, begin, any_nat](double *column, const double *values) {
        if (!column) return;
        if (values != column + begin) std::copy(values, values + b.count, column + begin);
        if (!any_nat) return;
        for (std::size_t k = 0; k < b.count; ++k) {
            if (!b.valid[k]) column[begin + k] = kNaN;
        }
    };
    store(out.apparent_zenith, b.apparent_zenith);
    store(out.zenith, b.zenith);
    store(out.apparent_elevation, b.apparent_elevation);
    store(out.elevation, b.elevation_angle);
    store(out.azimuth, b.azimuth);
    store(out.equation_of_time, b.equation_of_time);
    store(out.incidence, b.incidence);
    store(out.declination, b.declination);
    store(out.right_ascension, b.right_ascension);
    store(out.hour_angle, b.hour_angle);
    store(out.geocentric_declination, b.geocentric_declination);
    store(out.geocentric_right_ascension, b.alpha);
    store(out.earth_sun_distance, b.earth_sun_distance);
    store(out.dni_extra, b.dni_extra);
    store(out.ghi_extra, b.ghi_extra);
    // Few blocks have any: a sum across lanes first.
    double record = 0.0;
#pragma omp simd reduction(+ : record)
    for (std::size_t k = 0; k < b.count; ++k) record += b.needs_record[k];
    if (record == 0.0) return;
    // The record's values for the observer alone: the geocentric ones stay the
    // kernel's, which a call that asks for those alone, and so takes none of
    // the observer's steps, gives too.
    spa_batch_output observer = out;
    observer.equation_of_time = nullptr;
    observer.geocentric_declination = nullptr;
    observer.geocentric_right_ascension = nullptr;
    observer.earth_sun_distance = nullptr;
    observer.dni_extra = nullptr;
    for (std::size_t k = 0; k < b.count; ++k) {
        if (b.valid[k] && b.needs_record[k] != 0.0) compute_position(in, observer, begin + k);
    }
}

// One output of the reference path, where it is asked for.
void store(double *out, std::size_t i, double value) {
    if (out) out[i] = value;
}

}  // namespace

void geocentric_on_grid(const double *days_tt, std::size_t count, const GeocentricColumns &out) {
    SegmentCache &cache = thread_scratch().segments;
    double day[kBlockPositions];
    bool valid[kBlockPositions];
    std::fill(valid, valid + kBlockPositions, true);
    for (std::size_t first = 0; first < count; first += kBlockPositions) {
        const std::size_t n = std::min(kBlockPositions, count - first);
        std::copy(days_tt + first, days_tt + first + n, day);
        evaluate_on_grid(
            day, valid, true, n, cache,
            {out.alpha + first, out.sin_delta + first, out.nutation_ra + first, out.xi + first});
    }
}

bool interpolates(const InstantSummary &call) {
    if (call.valid == 0) return false;
    // Where instants repeat (a grid of sites at each hour) the direct steps,
    // once an instant, cost less than a series at every position.
    if (call.valid >= 8 * (call.changes + 1)) return false;
    // A segment's fit costs about as much as twenty positions computed
    // directly, and its series a fifth of one a position: the series pay once
    // a segment holds half as many instants again as it has nodes, as an
    // hourly or three-hourly series does (96 and 32 in four days). A call
    // whose segments other calls have fitted pays for none of them, but the
    // choice weighs only the call's own instants, so that their bits never
    // depend on what ran before. A call of fewer than kSeriesLeast instants,
    // where a cold fit would be most of its cost, keeps the direct steps:
    // the hours of a day cut into calls of a few give the bits of the day
    // in one call.
    return call.valid >= kSeriesLeast &&
           2 * call.valid >= 3 * static_cast<std::size_t>(kSegmentNodes) * call.segment_runs;
}

void compute_range(const spa_batch_input &in, const spa_batch_output &out, std::size_t begin,
                   std::size_t end, bool interpolate, const KeptEarthRotation *kept) {
    Scratch &scratch = thread_scratch();
    scratch.block.shared_filled = false;
    thread_model_steps().filled = false;
    for (std::size_t first = begin; first < end; first += kBlockPositions) {
        scratch.block.count = std::min(kBlockPositions, end - first);
        const bool filled = kept && kept->filled[first / kBlockPositions];
        compute_block(in, out, first, interpolate, filled ? kept : nullptr, scratch);
    }
}

void compute_position(const spa_batch_input &in, const spa_batch_output &out, std::size_t i) {
    const std::int64_t ticks = in.time[i];
    CivilTime civil;
    spa_data s{};
    bool computed = ticks != kNaT && civil_time(ticks, in.ticks_per_second, &civil);
    if (computed) {
        s.year = civil.year;
        s.month = civil.month;
        s.day = civil.day;
        s.hour = civil.hour;
        s.minute = civil.minute;
        s.second = civil.second;
        s.timezone = 0.0;
        const EarthRotation rotation = position_earth_rotation(in, i);
        s.delta_ut1 = rotation.delta_ut1;
        s.delta_t = rotation.delta_t;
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
        // The equation of time comes with rise and set; their cost does not
        // matter on this path.
        s.function = out.incidence ? SPA_ALL : SPA_ZA_RTS;
        computed = spa_calculate(&s) == 0;
    }
    if (!computed) {
        for (double *column :
             {out.apparent_zenith, out.zenith, out.apparent_elevation, out.elevation, out.azimuth,
              out.equation_of_time, out.incidence, out.declination, out.right_ascension,
              out.hour_angle, out.geocentric_declination, out.geocentric_right_ascension,
              out.earth_sun_distance, out.dni_extra, out.ghi_extra})
            store(column, i, kNaN);
        return;
    }
    store(out.apparent_zenith, i, s.zenith);
    store(out.zenith, i, 90.0 - s.e0);
    store(out.apparent_elevation, i, s.e);
    store(out.elevation, i, s.e0);
    store(out.azimuth, i, s.azimuth);
    store(out.equation_of_time, i, s.eot);
    store(out.incidence, i, s.incidence);
    store(out.declination, i, s.delta_prime);
    store(out.right_ascension, i, limit_degrees(s.alpha_prime));
    store(out.hour_angle, i, s.h_prime > 180.0 ? s.h_prime - 360.0 : s.h_prime);
    store(out.geocentric_declination, i, s.delta);
    store(out.geocentric_right_ascension, i, s.alpha);
    store(out.earth_sun_distance, i, s.r);
    const double dni_extra = in.solar_constant / (s.r * s.r);
    store(out.dni_extra, i, dni_extra);
    store(out.ghi_extra, i, dni_extra * std::fmax(std::sin(s.e0 * kRadPerDeg), 0.0));
}

extern const BatchKernel batch_kernel{
    &geocentric_direct, &geocentric_on_grid,     &summarise_instants,
    &interpolates,      &earth_rotation_columns, &earth_rotation_inside,
    &chunk_inside,      &compute_range,          &compute_position,
};

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

SPA_ISA_END
