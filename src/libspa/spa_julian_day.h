// The Julian day of a civil date and time (UT when delta_ut1 is given), term
// for term as the record computes it. The record and the batch engine share it
// so that both get the same double from the same fields: one step of the
// Julian day is 1.7e-7 degrees of sidereal time.
#ifndef VEXO_SPA_JULIAN_DAY_H
#define VEXO_SPA_JULIAN_DAY_H

#include <cmath>

namespace vexo::spa {

// What the Julian day takes of the calendar date alone: the whole days of the
// date's formula (a whole number, exact), the day of the month, and the
// Gregorian correction added to a Julian day after 1582-10-04 (JD 2299160.5).
// The batch engine works these out once a day, and the rest per instant.
struct JulianDate {
    double whole, day, correction;
};

// Inlined, as the function below, into each instruction set's variant that
// calls it (spa_isa.h), so that it compiles for the caller's instruction set
// as the rest of it does.
inline __attribute__((always_inline)) JulianDate julian_date(int year, int month, int day) {
    if (month < 3) {
        month += 12;
        --year;
    }
    const double centuries = std::trunc(year / 100.0);
    return {std::trunc(365.25 * (year + 4716.0)) + std::trunc(30.6001 * (month + 1)),
            static_cast<double>(day), 2.0 - centuries + std::trunc(centuries / 4.0)};
}

// The Julian day of a date's terms and a time of day.
inline __attribute__((always_inline)) double julian_day_of(const JulianDate &date, double hour,
                                                           double minute, double second,
                                                           double delta_ut1, double timezone) {
    const double day_fraction =
        date.day +
        (hour - timezone + (minute + (second + delta_ut1) * (1.0 / 60.0)) * (1.0 / 60.0)) *
            (1.0 / 24.0);
    const double jd = date.whole + day_fraction - 1524.5;
    // Julian calendar dates up to 1582-10-04 (JD 2299160.5) need no correction.
    return jd > 2299160.0 ? jd + date.correction : jd;
}

inline __attribute__((always_inline)) double julian_day(int year, int month, int day, int hour,
                                                        int minute, double second, double delta_ut1,
                                                        double timezone) {
    return julian_day_of(julian_date(year, month, day), hour, minute, second, delta_ut1, timezone);
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_JULIAN_DAY_H
