// The Julian day of a civil date and time (UT when delta_ut1 is given), term
// for term as the record computes it. The record and the batch engine share it
// so that both get the same double from the same fields: one step of the
// Julian day is 1.7e-7 degrees of sidereal time.
#ifndef VEXO_SPA_JULIAN_DAY_H
#define VEXO_SPA_JULIAN_DAY_H

#include <cmath>

namespace vexo::spa {

// Inlined into each instruction set's variant that calls it (spa_isa.h), so
// that it compiles for the caller's instruction set as the rest of it does.
inline __attribute__((always_inline)) double julian_day(int year, int month, int day, int hour,
                                                        int minute, double second, double delta_ut1,
                                                        double timezone) {
    const double day_fraction =
        day + (hour - timezone + (minute + (second + delta_ut1) * (1.0 / 60.0)) * (1.0 / 60.0)) *
                  (1.0 / 24.0);
    if (month < 3) {
        month += 12;
        --year;
    }
    double jd = std::trunc(365.25 * (year + 4716.0)) + std::trunc(30.6001 * (month + 1)) +
                day_fraction - 1524.5;
    // Julian calendar dates up to 1582-10-04 (JD 2299160.5) need no correction.
    if (jd > 2299160.0) {
        const double centuries = std::trunc(year / 100.0);
        jd += 2.0 - centuries + std::trunc(centuries / 4.0);
    }
    return jd;
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_JULIAN_DAY_H
