// Local date-time from a text and from a system-clock instant.
#include <date/date.h>
#include <date/tz.h>
#include <pybind11/pybind11.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>

#include "algorithm.h"

namespace vexo {

namespace {

constexpr const char *TEXT_FORMAT = "%Y-%m-%d %H:%M:%S";

// The record is unsigned; a year before 1 keeps its two's-complement bits, which
// the calculator reads back as the signed year.
template <class Duration>
Algorithm::LocalDatetime to_record(const date::year_month_day &ymd,
                                   const date::hh_mm_ss<Duration> &tod) {
    return {
        static_cast<unsigned>(static_cast<int>(ymd.year())),
        static_cast<unsigned>(ymd.month()),
        static_cast<unsigned>(ymd.day()),
        static_cast<unsigned>(tod.hours().count()),
        static_cast<unsigned>(tod.minutes().count()),
        static_cast<unsigned>(tod.seconds().count()),
    };
}

// The zone local time is read in, and whether the C library is on it as well.
struct LocalZone {
    const date::time_zone *zone;
    bool shared_with_c_library;
};

// mktime, which made the instant, follows TZ, while the date library's own idea of
// the local zone is the system's. Reading TZ here keeps the two in agreement
// whenever TZ names a zone the library knows; anything else (a POSIX rule, a path)
// is left to the system zone.
LocalZone local_zone() {
    if (const char *tz = std::getenv("TZ")) {
        std::string name{tz};
        if (!name.empty() && name.front() == ':') {
            name.erase(0, 1);
        }
        try {
            return {date::locate_zone(name), true};
        } catch (const std::runtime_error &) {
        }
        return {date::current_zone(), false};
    }
    // Unset, both read the system's configured zone.
    return {date::current_zone(), true};
}

// This library knows a zone only by its recorded transitions, which end in 2037, and
// not by the rule its zone file gives for the years after: past the last transition
// it keeps that one offset for good, standard time all summer. The C library applies
// the rule, so there, as long as it is on the same zone, its offset is the one taken.
date::local_seconds to_local(const LocalZone &local, date::sys_seconds instant) {
    const auto zoned = date::make_zoned(local.zone, instant);
    if (local.shared_with_c_library) {
        const auto last = local.zone->get_info(date::sys_days{date::year::max() / 1 / 1});
        if (zoned.get_info().begin == last.begin) {
            // localtime_r, unlike mktime, need not notice a changed TZ by itself.
            tzset();
            const std::time_t seconds = instant.time_since_epoch().count();
            std::tm cal{};
            if (localtime_r(&seconds, &cal) != nullptr) {
                return date::local_seconds{instant.time_since_epoch() +
                                           std::chrono::seconds{cal.tm_gmtoff}};
            }
        }
    }
    return zoned.get_local_time();
}

// Raises ValueError quoting the text whole. A standard exception's message is a C
// string: it would end at the first NUL of the text, and be lost altogether when
// the text is bytes that do not decode as UTF-8, which are shown as \xNN instead.
[[noreturn]] void refuse_text(const std::string &text) {
    const std::string message = "Mismatched datetime string: '" + text + "'";
    auto shown = pybind11::reinterpret_steal<pybind11::object>(PyUnicode_DecodeUTF8(
        message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace"));
    if (shown) {
        PyErr_SetObject(PyExc_ValueError, shown.ptr());
    }
    throw pybind11::error_already_set();
}

}  // namespace

void Algorithm::set_local_datetime(const std::string &text) {
    std::istringstream in{text};
    // The fields are taken as parsed, never through a nanosecond instant: its range
    // (1677 to 2262) is far narrower than the years the calculator accepts. The
    // checks are those a system-clock time point gets before it is formed, so every
    // text inside that range yields what parsing into the time point yields.
    date::fields<std::chrono::nanoseconds> parsed{};
    parsed.has_tod = true;
    date::from_stream(in, TEXT_FORMAT, parsed);
    if (!parsed.ymd.ok() || !parsed.tod.in_conventional_range()) {
        in.setstate(std::ios::failbit);
    }
    // A seconds value past about 9.2e9 (ten digits or more) overflows the parser's
    // nanosecond count, which here comes back negative and slips past the check
    // above; the time point would land centuries away. No valid second is negative.
    if (parsed.tod.seconds().count() < 0 || parsed.tod.subseconds().count() < 0) {
        in.setstate(std::ios::failbit);
    }
    if (in.fail()) {
        refuse_text(text);
    }
    local_datetime = to_record(parsed.ymd, parsed.tod);
    local_datetime_set = true;
}

void Algorithm::set_local_datetime(const std::chrono::system_clock::time_point &when) {
    // Whole seconds before the offset is added: the sub-second part is dropped in the
    // end, and a nanosecond instant near either end of its range would overflow.
    const auto local = to_local(local_zone(), date::floor<std::chrono::seconds>(when));
    const auto day = date::floor<date::days>(local);
    local_datetime = to_record(date::year_month_day{day}, date::hh_mm_ss{local - day});
    local_datetime_set = true;
}

}  // namespace vexo
