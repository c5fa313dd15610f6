// Local date-time from a text and from a system-clock instant.
#include <date/date.h>
#include <pybind11/pybind11.h>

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
    // The instant came from the C library's mktime, and only the same library's
    // localtime_r is sure to invert it, for every form TZ can take: a zone name, a
    // path, a POSIX rule, a zone that counts leap seconds, and the rule a zone file
    // gives for the years after its last recorded transition. A second zone database
    // agrees only when it finds the same zone and reads it the same way. Whole
    // seconds first: the sub-second part is dropped in the end, and flooring keeps
    // the earlier second before 1970 as well.
    const std::time_t seconds = date::floor<std::chrono::seconds>(when).time_since_epoch().count();
    // localtime_r, unlike mktime, need not notice a changed TZ by itself.
    tzset();
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        throw std::runtime_error("local time of the instant is not representable");
    }
    local_datetime = {
        static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
        static_cast<unsigned>(local.tm_mday),        static_cast<unsigned>(local.tm_hour),
        static_cast<unsigned>(local.tm_min),         static_cast<unsigned>(local.tm_sec),
    };
    local_datetime_set = true;
}

}  // namespace vexo
