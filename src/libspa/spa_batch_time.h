// UTC instants as datetime64 ticks, turned into the record's civil fields.
#ifndef VEXO_SPA_BATCH_TIME_H
#define VEXO_SPA_BATCH_TIME_H

#include <cstdint>

namespace vexo::spa {

constexpr std::int64_t kNaT = INT64_MIN;

struct CivilTime {
    int year, month, day, hour, minute;
    double second;
};

inline bool known_ticks_per_second(std::int64_t ticks_per_second) {
    return ticks_per_second == 1 || ticks_per_second == 1000 || ticks_per_second == 1000000 ||
           ticks_per_second == 1000000000;
}

inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// ticks - days * ticks_per_day for days = floor(ticks / ticks_per_day), in
// [0, ticks_per_day): in unsigned arithmetic, since the product alone leaves
// the range of int64 on the first day that nanoseconds reach, 1677-09-21.
inline std::int64_t ticks_of_day(std::int64_t ticks, std::int64_t days,
                                 std::int64_t ticks_per_day) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks) -
                                     static_cast<std::uint64_t>(days) *
                                         static_cast<std::uint64_t>(ticks_per_day));
}

// 1582-10-15, the first day of the Gregorian calendar, in days since 1970-01-01.
constexpr std::int64_t kFirstGregorianDay = -141427;
// Julian day number of 1970-01-01 (the day whose noon is JD 2440588.0).
constexpr std::int64_t kJulianDayNumberOf1970 = 2440588;

// Calendar date of a day counted from 1970-01-01: Gregorian from 1582-10-15 on,
// Julian before, the calendars the record's Julian day formula reads. Returns
// false for a day outside the record's years -2000 to 6000. The conversion is
// the integer one of Richards (Explanatory Supplement to the Astronomical
// Almanac, 2013, section 15.11), valid for non-negative day numbers.
inline bool calendar_date(std::int64_t days, int *year, int *month, int *day) {
    // Wide bounds first, so that the arithmetic below cannot overflow; the
    // exact year bound follows.
    if (days < -1500000 || days > 1500000) return false;
    const std::int64_t jdn = days + kJulianDayNumberOf1970;
    std::int64_t f = jdn + 1401;
    if (days >= kFirstGregorianDay) f += (((4 * jdn + 274277) / 146097) * 3) / 4 - 38;
    const std::int64_t e = 4 * f + 3;
    const std::int64_t g = (e % 1461) / 4;
    const std::int64_t h = 5 * g + 2;
    const std::int64_t d = (h % 153) / 5 + 1;
    const std::int64_t m = (h / 153 + 2) % 12 + 1;
    const std::int64_t y = e / 1461 - 4716 + (14 - m) / 12;
    if (y < -2000 || y > 6000) return false;
    *year = static_cast<int>(y);
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
    return true;
}

// Civil UTC fields of an instant (not NaT); false when its year is outside
// the record's range. Floor division: negative ticks lie before 1970.
inline bool civil_time(std::int64_t ticks, std::int64_t ticks_per_second, CivilTime *civil) {
    const std::int64_t ticks_per_day = 86400 * ticks_per_second;
    const std::int64_t days = floor_div(ticks, ticks_per_day);
    if (!calendar_date(days, &civil->year, &civil->month, &civil->day)) return false;
    const std::int64_t of_day = ticks_of_day(ticks, days, ticks_per_day);
    const std::int64_t seconds = of_day / ticks_per_second;
    const std::int64_t fraction = of_day % ticks_per_second;
    civil->hour = static_cast<int>(seconds / 3600);
    civil->minute = static_cast<int>(seconds / 60 % 60);
    civil->second = static_cast<double>(seconds % 60) +
                    static_cast<double>(fraction) / static_cast<double>(ticks_per_second);
    return true;
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_BATCH_TIME_H
