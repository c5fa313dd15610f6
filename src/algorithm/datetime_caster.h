// Conversion of datetime.datetime, datetime.date and datetime.time arguments.
//
// pybind11's own conversion to a nanosecond system-clock time point overflows,
// silently, for any object outside 1677..2262. This one converts the same objects
// the same way and refuses those it cannot represent. It must be seen before any
// use of the conversion, so this header is the only way into pybind11/chrono.h.
#pragma once

#include <pybind11/chrono.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <ratio>

namespace pybind11 {
namespace detail {

template <>
class type_caster<std::chrono::system_clock::time_point> {
    using nanoseconds = std::chrono::nanoseconds;
    using time_point = std::chrono::system_clock::time_point;
    // The supported range below is that of a nanosecond count, whatever the clock
    // counts in: libstdc++'s counts nanoseconds, libc++'s (the wheels') microseconds,
    // which hold every instant of that range and each microsecond of datetime.
    static_assert(std::ratio_less_equal<std::chrono::system_clock::period, std::micro>::value,
                  "the system clock must hold the microseconds of datetime");

public:
    bool load(handle src, bool) {
        if (!PyDateTimeAPI) {
            PyDateTime_IMPORT;
        }
        if (!src) {
            return false;
        }

        // The time of day of a datetime.time falls on 1970-01-01.
        std::tm cal{};
        long microseconds = 0;
        PyObject *obj = src.ptr();
        if (PyDateTime_Check(obj)) {
            cal.tm_sec = PyDateTime_DATE_GET_SECOND(obj);
            cal.tm_min = PyDateTime_DATE_GET_MINUTE(obj);
            cal.tm_hour = PyDateTime_DATE_GET_HOUR(obj);
            cal.tm_mday = PyDateTime_GET_DAY(obj);
            cal.tm_mon = PyDateTime_GET_MONTH(obj) - 1;
            cal.tm_year = PyDateTime_GET_YEAR(obj) - 1900;
            microseconds = PyDateTime_DATE_GET_MICROSECOND(obj);
        } else if (PyDate_Check(obj)) {
            cal.tm_mday = PyDateTime_GET_DAY(obj);
            cal.tm_mon = PyDateTime_GET_MONTH(obj) - 1;
            cal.tm_year = PyDateTime_GET_YEAR(obj) - 1900;
        } else if (PyTime_Check(obj)) {
            cal.tm_sec = PyDateTime_TIME_GET_SECOND(obj);
            cal.tm_min = PyDateTime_TIME_GET_MINUTE(obj);
            cal.tm_hour = PyDateTime_TIME_GET_HOUR(obj);
            cal.tm_mday = 1;
            cal.tm_mon = 0;
            cal.tm_year = 70;
            microseconds = PyDateTime_TIME_GET_MICROSECOND(obj);
        } else {
            return false;
        }
        cal.tm_isdst = -1;

        // -1 is also the valid instant 1969-12-31 23:59:59 UTC; only a success
        // fills in the weekday.
        cal.tm_wday = -1;
        const std::time_t seconds = std::mktime(&cal);
        if (seconds == static_cast<std::time_t>(-1) && cal.tm_wday == -1) {
            throw value_error(out_of_range_message());
        }

        // Exact in 128 bits, so the check sees the true count, not a wrapped one.
        const __int128 count = static_cast<__int128>(seconds) * 1000000000 + microseconds * 1000;
        if (count < std::numeric_limits<std::int64_t>::min() ||
            count > std::numeric_limits<std::int64_t>::max()) {
            throw value_error(out_of_range_message());
        }
        value = time_point{std::chrono::duration_cast<time_point::duration>(
            nanoseconds{static_cast<std::int64_t>(count)})};
        return true;
    }

    // Never returned to Python, so there is deliberately no conversion back: a
    // function returning a time point fails to compile instead of converting
    // through a path nobody checked.
    PYBIND11_TYPE_CASTER(time_point, const_name("datetime.datetime"));

private:
    static const char *out_of_range_message() {
        return "datetime out of range: the supported instants are "
               "1677-09-21 00:12:43.145225 to 2262-04-11 23:47:16.854775 UTC";
    }
};

}  // namespace detail
}  // namespace pybind11
