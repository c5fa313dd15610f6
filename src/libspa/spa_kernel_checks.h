// The checks of a chunk's inputs against their ranges, column by column, in
// vector lanes. A stage of the batch kernel (spa_kernel_common.h).
#ifndef VEXO_SPA_KERNEL_CHECKS_H
#define VEXO_SPA_KERNEL_CHECKS_H

#include "spa_kernel_common.h"
#include "spa_kernel_earth_rotation.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

// Whether every element of a column in [begin, end) satisfies `inside`;
// `exempt(i)` positions are not looked at. Loops of comparisons and ands,
// which vectorise.
template <class Inside, class Exempt>
SPA_BATCH_INLINE bool column_inside(const spa_batch_array &a, std::size_t begin, std::size_t end,
                                    Inside inside, Exempt exempt) {
    // Counted in an integer: GCC vectorises a sum where it leaves an and of
    // bools scalar.
    unsigned outside = 0;
    if (a.stride == 0) {
        if (inside(a.data[0])) return true;
        for (std::size_t i = begin; i < end; ++i) outside += !exempt(i);
    } else if (a.stride == 1) {
        for (std::size_t i = begin; i < end; ++i) outside += !(inside(a.data[i]) | exempt(i));
    } else {
        for (std::size_t i = begin; i < end; ++i) outside += !(inside(element(a, i)) | exempt(i));
    }
    return outside == 0;
}

}  // namespace

// The common case first: a whole chunk checked column by column; only a chunk
// with an input out of range goes through the position by position check.
SPA_BATCH_FLATTEN bool chunk_inside(const spa_batch_input &in, bool incidence,
                                    std::int64_t first_tick, std::int64_t last_tick,
                                    std::size_t begin, std::size_t end,
                                    const KeptEarthRotation *kept) {
    const std::int64_t *time = in.time;
    // One scan of the instants for their range, which the Earth rotation
    // model's check takes too.
    std::int64_t least, most;
    tick_range(time + begin, end - begin, &least, &most);
    bool all = least > most || (first_tick <= least && most <= last_tick);
    auto never = [](std::size_t) { return false; };
    auto nat = [time](std::size_t i) { return time[i] == kNaT; };
    auto range = [](double lo, double hi) {
        return [lo, hi](double x) { return (lo <= x) & (x <= hi); };
    };
    if (in.delta_t.data) all &= column_inside(in.delta_t, begin, end, range(-8000.0, 8000.0), nat);
    all &= column_inside(in.longitude, begin, end, range(-180.0, 180.0), never);
    all &= column_inside(in.latitude, begin, end, range(-90.0, 90.0), never);
    all &= column_inside(in.elevation, begin, end, range(kLowestElevation, kHighestElevation),
                         never);
    all &= column_inside(in.pressure, begin, end, range(0.0, 5000.0), never);
    all &= column_inside(
        in.temperature, begin, end, [](double x) { return (-273.0 < x) & (x <= 6000.0); }, never);
    if (incidence) {
        all &= column_inside(in.slope, begin, end, range(-360.0, 360.0), never);
        all &= column_inside(in.azm_rotation, begin, end, range(-360.0, 360.0), never);
    }
    all &= column_inside(in.atmos_refract, begin, end, range(-5.0, 5.0), never);
    if (in.delta_ut1.data) {
        all &= column_inside(
            in.delta_ut1, begin, end, [](double x) { return (-1.0 < x) & (x < 1.0); }, nat);
    }
    if (!in.delta_t.data || !in.delta_ut1.data) {
        all &= earth_rotation_inside_of(in, begin, end, kept, least, most);
    }
    return all;
}

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_CHECKS_H
