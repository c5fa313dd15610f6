// The gathering of a block's inputs: each instant's civil fields and Julian
// day, the model's days, the caller's columns at the block's positions and
// the Earth rotation model's values there. A stage of the batch kernel
// (spa_kernel_common.h).
#ifndef VEXO_SPA_KERNEL_GATHER_H
#define VEXO_SPA_KERNEL_GATHER_H

#include "spa_kernel_block.h"
#include "spa_kernel_earth_rotation.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

void set_date(Block &b, std::size_t row, int year, int month, int day) {
    const JulianDate date = julian_date(year, month, day);
    b.date_whole[row] = date.whole;
    b.date_day[row] = date.day;
    b.date_correction[row] = date.correction;
}

// The Julian day has to be the very double that spa_calculate computes: one
// ulp of it is 1.7e-7 degrees of sidereal time. Both take it from julian_day
// (spa_julian_day.h), and the record's variant has FMA where the kernel's has
// (spa_isa.h), so that the compiler fuses the same multiply-adds.
void julian_days(Block &b) {
#pragma omp simd
    for (std::size_t i = 0; i < b.count; ++i) {
        const std::int64_t row = index_of_whole(b.date_row[i]);
        const JulianDate date{b.date_whole[row], b.date_day[row], b.date_correction[row]};
        b.jd[i] = julian_day_of(date, b.hour[i], b.minute[i], b.second[i], b.delta_ut1[i], 0.0);
    }
}

// Civil fields of the block's instants, one by one. Instantiated per tick
// unit, so that the divisions by it become multiplications.
template <std::int64_t TicksPerSecond>
void gather_times(const spa_batch_input &in, std::size_t begin, Block &b) {
    constexpr std::int64_t kTicksPerDay = 86400 * TicksPerSecond;
    const std::int64_t first_day = in.earth_rotation ? in.earth_rotation->first_day : 0;
    // The instants of a series share their days: the calendar date is worked
    // out once a day.
    std::int64_t cached_day = INT64_MIN;
    std::size_t dates = 0, date_row = 0, nat_row = 0;
    bool nat_row_set = false;
    for (std::size_t k = 0; k < b.count; ++k) {
        const std::size_t i = begin + k;
        const std::int64_t ticks = in.time[i];
        b.valid[k] = ticks != kNaT;
        if (!b.valid[k]) {
            // Any instant will do: its results are replaced by NaN.
            if (!nat_row_set) {
                nat_row = dates++;
                set_date(b, nat_row, 2000, 1, 1);
                nat_row_set = true;
            }
            b.date_row[k] = static_cast<double>(nat_row);
            b.hour[k] = 12.0;
            b.minute[k] = 0.0;
            b.second[k] = 0.0;
            b.model_row[k] = b.model_x[k] = 0.0;
            b.any_nat = true;
            continue;
        }
        const std::int64_t days = floor_div(ticks, kTicksPerDay);
        if (days != cached_day) {
            int year = 2000, month = 1, day = 1;
            calendar_date(days, &year, &month, &day);  // in range: validated before
            date_row = dates++;
            set_date(b, date_row, year, month, day);
            cached_day = days;
        }
        const std::int64_t of_day = ticks_of_day(ticks, days, kTicksPerDay);
        // Below 86400: 32-bit divisions by constants, a multiplication each.
        const auto seconds = static_cast<std::uint32_t>(of_day / TicksPerSecond);
        const std::int64_t fraction = of_day - static_cast<std::int64_t>(seconds) * TicksPerSecond;
        const std::uint32_t minutes = seconds / 60;
        b.date_row[k] = static_cast<double>(date_row);
        b.hour[k] = static_cast<double>(minutes / 60);
        b.minute[k] = static_cast<double>(minutes % 60);
        b.second[k] = static_cast<double>(seconds - 60 * minutes) +
                      static_cast<double>(fraction) / static_cast<double>(TicksPerSecond);
        // The Earth rotation model's days, as model_days gives them.
        b.model_row[k] = static_cast<double>(days - first_day);
        b.model_x[k] = b.model_row[k] +
                       static_cast<double>(of_day) * (1.0 / static_cast<double>(kTicksPerDay));
    }
}

// The same fields for a block of instants on a few consecutive days (a
// series), across vector lanes: each instant's ticks from the start of the
// first day are below 2^52 and so exact as a double, and every quotient below
// is a whole number plus a fraction that stays further from the next whole
// number than the quotient's rounding reaches, so that each floor is exact.
// false, having changed nothing, for a block of NaT or of more days. Sixteen
// days: a block of an hourly series spans eleven, and sixteen days of
// nanoseconds, 1.4e15, stay below 2^51.
constexpr std::int64_t kDenseBlockDays = 16;

// floor(x / d) for a whole number x in [0, 2^51) and a whole d, by a
// multiplication: (x + 1/2) / d lies at least 1/(2d) from every whole number,
// farther than the two roundings of (x + 1/2) * (1/d) reach, x / d * 2^-52.
// The divisions it replaces keep the vector divider busy for several cycles
// each.
SPA_BATCH_INLINE double whole_quotient(double x, double d) {
    return std::floor((x + 0.5) * (1.0 / d));
}

template <std::int64_t TicksPerSecond>
bool gather_series_times(const spa_batch_input &in, std::size_t begin, Block &b) {
    constexpr std::int64_t kTicksPerDay = 86400 * TicksPerSecond;
    constexpr double kTicksPerSecond = static_cast<double>(TicksPerSecond);
    constexpr double kTicksPerDayAsDouble = static_cast<double>(kTicksPerDay);
    const std::int64_t *const time = in.time + begin;
    const std::size_t count = b.count;
    // NaT is the least of all ticks: the range of the raw ticks shows it.
    std::int64_t first = INT64_MAX, last = INT64_MIN;
#pragma omp simd reduction(min : first) reduction(max : last)
    for (std::size_t k = 0; k < count; ++k) {
        first = time[k] < first ? time[k] : first;
        last = time[k] > last ? time[k] : last;
    }
    if (first == kNaT || first > last) return false;
    const std::int64_t first_date = floor_div(first, kTicksPerDay);
    const std::int64_t dates = floor_div(last, kTicksPerDay) - first_date + 1;
    if (dates > kDenseBlockDays) return false;
    for (std::int64_t d = 0; d < dates; ++d) {
        int year = 2000, month = 1, day = 1;
        calendar_date(first_date + d, &year, &month, &day);  // in range: validated before
        set_date(b, static_cast<std::size_t>(d), year, month, day);
    }
    const std::int64_t first_day = in.earth_rotation ? in.earth_rotation->first_day : 0;
    const double first_row = static_cast<double>(first_date - first_day);
    // In unsigned arithmetic, as ticks_of_day: the product leaves int64 on the
    // first day that nanoseconds reach.
    const std::uint64_t start =
        static_cast<std::uint64_t>(first_date) * static_cast<std::uint64_t>(kTicksPerDay);
#pragma omp simd
    for (std::size_t k = 0; k < count; ++k) {
        const double from_start = whole_of_index(static_cast<std::uint64_t>(time[k]) - start);
        const double date = whole_quotient(from_start, kTicksPerDayAsDouble);
        const double of_day = from_start - date * kTicksPerDayAsDouble;
        const double seconds =
            TicksPerSecond == 1 ? of_day : whole_quotient(of_day, kTicksPerSecond);
        const double fraction = of_day - seconds * kTicksPerSecond;
        const double minutes = whole_quotient(seconds, 60.0);
        const double hour = whole_quotient(minutes, 60.0);
        b.valid[k] = true;
        b.date_row[k] = date;
        b.hour[k] = hour;
        b.minute[k] = minutes - 60.0 * hour;
        b.second[k] = (seconds - 60.0 * minutes) + fraction / kTicksPerSecond;
        b.model_row[k] = first_row + date;
        b.model_x[k] = b.model_row[k] + of_day * (1.0 / kTicksPerDayAsDouble);
    }
    return true;
}

template <std::int64_t TicksPerSecond>
void gather_block_times(const spa_batch_input &in, std::size_t begin, Block &b) {
    if (!gather_series_times<TicksPerSecond>(in, begin, b)) {
        gather_times<TicksPerSecond>(in, begin, b);
    }
}

void gather(const spa_batch_input &in, std::size_t begin, bool incidence,
            const KeptEarthRotation *kept, Block &b) {
    b.any_nat = false;
    switch (in.ticks_per_second) {
        case 1:
            gather_block_times<1>(in, begin, b);
            break;
        case 1000:
            gather_block_times<1000>(in, begin, b);
            break;
        case 1000000:
            gather_block_times<1000000>(in, begin, b);
            break;
        default:
            gather_block_times<1000000000>(in, begin, b);
            break;
    }
    auto column = [&b, begin](const spa_batch_array &a, double *to) {
        if (a.stride == 0) {
            if (!b.shared_filled) std::fill(to, to + kBlockPositions, *a.data);
        } else if (a.stride == 1) {
            std::copy(a.data + begin, a.data + begin + b.count, to);
        } else {
            for (std::size_t k = 0; k < b.count; ++k) to[k] = element(a, begin + k);
        }
    };
    column(in.latitude, b.latitude);
    column(in.longitude, b.longitude);
    column(in.elevation, b.elevation);
    column(in.pressure, b.pressure);
    column(in.temperature, b.temperature);
    column(in.atmos_refract, b.atmos_refract);
    if (in.delta_t.data) column(in.delta_t, b.delta_t);
    if (in.delta_ut1.data) column(in.delta_ut1, b.delta_ut1);
    if (!in.delta_t.data || !in.delta_ut1.data) {
        double *const delta_t = in.delta_t.data ? b.model_delta_t : b.delta_t;
        double *const delta_ut1 = in.delta_ut1.data ? b.model_delta_ut1 : b.delta_ut1;
        if (kept) {
            std::copy(kept->delta_t + begin, kept->delta_t + begin + b.count, delta_t);
            std::copy(kept->delta_ut1 + begin, kept->delta_ut1 + begin + b.count, delta_ut1);
        } else {
            ModelSteps &steps = thread_model_steps();
            if (!steps.filled) steps.fill(*in.earth_rotation);
            model_values(steps, *in.earth_rotation, b.model_row, b.model_x, b.count, delta_t,
                         delta_ut1);
        }
    }
    if (incidence) {
        column(in.slope, b.slope);
        column(in.azm_rotation, b.azm_rotation);
    }
    b.shared_filled = true;
    if (!b.any_nat) return;
    // A NaT's time offsets may be NaN, and its lane is computed like the
    // others before its results are replaced: any finite values will do.
    // That breaks the shared columns for the next block.
    for (std::size_t k = 0; k < b.count; ++k) {
        if (!b.valid[k]) b.delta_t[k] = b.delta_ut1[k] = 0.0;
    }
    b.shared_filled = false;
}

}  // namespace
}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_GATHER_H
