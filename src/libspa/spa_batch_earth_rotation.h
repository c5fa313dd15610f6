// delta_t and delta_ut1 of a UTC instant from a caller's Earth rotation
// model (spa_earth_rotation), evaluated at each position inside the batch.
// The arithmetic follows vexo.earth_rotation step by step, the model's
// public reference, so that both give the same seconds to well below 1e-9.
#ifndef VEXO_SPA_BATCH_EARTH_ROTATION_H
#define VEXO_SPA_BATCH_EARTH_ROTATION_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "spa_batch.h"
#include "spa_batch_time.h"

namespace vexo::spa {

struct EarthRotation {
    double delta_t, delta_ut1;  // seconds
};

// Days since 1970-01-01 of January 1 of a proleptic Gregorian year.
constexpr std::int64_t days_to_january_first(std::int64_t year) {
    const std::int64_t y = year - 1;  // the years before it, from year 1
    return 365 * y + y / 4 - y / 100 + y / 400 - 719162;
}

// The Gregorian calendar repeats every 400 years, 146,097 days; one cycle
// begins on 2000-01-01, day 10,957. January 1 of year 1999 + whole (whole a
// whole number from 0 to 402), in days from that start: as vexo.earth_rotation
// tabulates them, worked out rather than read from a table, since vector
// lanes read a table one lane at a time. Every term is a whole number, exact,
// and each floor exact too: of a quarter of a whole number, and of the
// quotients that whole_quotient (spa_kernel_gather.h) shows exact.
inline __attribute__((always_inline)) double january_first(double whole) {
    const double y = whole + 1998.0;  // the years before it, from year 1
    return 365.0 * y + std::floor(0.25 * y) - std::floor((y + 0.5) * 0.01) +
           std::floor((y + 0.5) * 0.0025) - 730119.0;
}

// A whole number in [0, 2^52) as a 64-bit index, from the mantissa of its
// sum with 2^52: vector lanes convert it so without AVX-512's conversion
// to 64-bit integers, which a conversion to 32 bits would need too once
// widened into an address.
inline __attribute__((always_inline)) std::int64_t index_of_whole(double whole) {
    const double shifted = whole + 4503599627370496.0;
    std::int64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return bits - 0x4330000000000000;
}

// A day's place in the calendar: its 400-year cycle, the days since that
// cycle began, and its year's `whole` (the year 1999 + whole of the cycle, as
// january_first counts) with the year's first day and length.
struct YearOfDay {
    double cycle, in_cycle, whole, start, length;
};

constexpr double kCycleDays = 146097.0;

// The days since cycle `cycle` began, of a day since 1970 with its fraction.
// The product is a whole number, exact, so a multiply-add gives the same.
inline __attribute__((always_inline)) double days_in_cycle(double day, double cycle) {
    return (day - 10957.0) - cycle * kCycleDays;
}

// The place of a day in the calendar, in its cycle `cycle` as year_of_day
// finds it. Without branches or library calls, so that a loop of it
// vectorises.
inline __attribute__((always_inline)) YearOfDay year_of_day_in(double day, double cycle) {
    const double in_cycle = days_in_cycle(day, cycle);
    // The mean year puts a day near New Year at most one year off either way,
    // and its product with the reciprocal as well: the steps below find the
    // year from either.
    const double estimate = in_cycle * (1.0 / 365.2425);
    double whole = std::trunc(estimate < 0.0 ? 0.0 : estimate > 399.0 ? 399.0 : estimate) + 1.0;
    whole -= in_cycle < january_first(whole) ? 1.0 : 0.0;
    whole += in_cycle >= january_first(whole + 1.0) ? 1.0 : 0.0;
    const double start = january_first(whole);
    return {cycle, in_cycle, whole, start, january_first(whole + 1.0) - start};
}

inline __attribute__((always_inline)) YearOfDay year_of_day(double day) {
    return year_of_day_in(day, std::floor((day - 10957.0) / kCycleDays));
}

// The year with the fraction of it elapsed, (in_cycle - start) / length. Its
// whole part is a sum of whole numbers, exact in any order; only the
// fraction's division and its addition round.
inline __attribute__((always_inline)) double year_with(const YearOfDay &y, double fraction) {
    return 1999.0 + 400.0 * y.cycle + y.whole + fraction;
}

inline __attribute__((always_inline)) double year_with_fraction(const YearOfDay &y) {
    return year_with(y, (y.in_cycle - y.start) / y.length);
}

// The year with its elapsed fraction, of days since 1970 with their fraction.
inline __attribute__((always_inline)) double decimal_year(double day) {
    return year_with_fraction(year_of_day(day));
}

inline __attribute__((always_inline)) double polynomial_delta_t(const spa_earth_rotation &m,
                                                                double year) {
    // The branch is the number of bounds at or below the year: a count, not
    // a search, so that every lane takes the same path.
    std::size_t row = 0;
    for (std::size_t k = 0; k + 1 < m.branches; ++k) row += m.branch_bound[k] <= year;
    const double x = (year - m.branch_origin[row]) / m.branch_scale[row];
    const double *c = m.branch_coefficients;
    double result = c[(m.terms - 1) * m.branches + row];
    for (std::size_t k = m.terms - 1; k-- > 0;) result = result * x + c[k * m.branches + row];
    return result;
}

// 0 up to x = 0, 1 from x = 1, a smooth S between.
inline __attribute__((always_inline)) double smoothstep(double x) {
    x = x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
    return x * x * (3.0 - 2.0 * x);
}

// The model's values at `x` days (with their fraction) after its first day,
// `row` = floor(x) the whole days. Both the table's lines and the
// polynomials are worked out and one is chosen, so that lanes do not branch.
inline __attribute__((always_inline)) EarthRotation
earth_rotation_at_row(const spa_earth_rotation &m, std::int64_t row, double x) {
    const std::int64_t last_row = static_cast<std::int64_t>(m.days) - 1;
    const bool inside = (row >= 0) & (row < last_row);
    const std::int64_t r = inside ? row : 0;
    const double table_delta_t = m.delta_t_intercept[r] + x * m.delta_t_slope[r];
    const double table_delta_ut1 = m.ut1_utc_intercept[r] + x * m.ut1_utc_slope[r];
    const double polynomial =
        polynomial_delta_t(m, decimal_year(x + static_cast<double>(m.first_day)));
    const double before = polynomial + smoothstep(1.0 + x / m.lead_in_days) * m.lead_in_shift;
    const double last = m.delta_t_intercept[last_row];
    const double from_last = x - static_cast<double>(last_row);
    const double after = last + smoothstep(from_last / m.lead_out_days) * (polynomial - last);
    return {inside ? table_delta_t : x < 0.0 ? before : after, inside ? table_delta_ut1 : 0.0};
}

// The model's values at tick `of_day` of day `day` (since 1970-01-01).
inline EarthRotation earth_rotation_on_day(const spa_earth_rotation &m, std::int64_t day,
                                           std::int64_t of_day, std::int64_t ticks_per_day) {
    const std::int64_t row = day - m.first_day;
    const double x = static_cast<double>(row) +
                     static_cast<double>(of_day) * (1.0 / static_cast<double>(ticks_per_day));
    return earth_rotation_at_row(m, row, x);
}

// delta_t and delta_ut1 of position i, whose time is not NaT: as given, or
// from the model where the input's data is NULL.
inline EarthRotation position_earth_rotation(const spa_batch_input &in, std::size_t i) {
    EarthRotation r{0.0, 0.0};
    if (!in.delta_t.data || !in.delta_ut1.data) {
        const std::int64_t ticks_per_day = 86400 * in.ticks_per_second;
        const std::int64_t day = floor_div(in.time[i], ticks_per_day);
        r = earth_rotation_on_day(*in.earth_rotation, day,
                                  ticks_of_day(in.time[i], day, ticks_per_day), ticks_per_day);
    }
    const auto index = static_cast<std::ptrdiff_t>(i);
    if (in.delta_t.data) r.delta_t = in.delta_t.data[index * in.delta_t.stride];
    if (in.delta_ut1.data) r.delta_ut1 = in.delta_ut1.data[index * in.delta_ut1.stride];
    return r;
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_BATCH_EARTH_ROTATION_H
