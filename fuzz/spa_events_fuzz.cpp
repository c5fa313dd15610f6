// libFuzzer target for libspa's event solver and interval geometry, the entry
// points over the batch engine (spa_sun_events_batch, spa_interval_batch). The
// first byte picks one; the rest choose the count, the thread count, whether
// each input is shared or one a window, the outputs asked for, the NaT windows
// and the values (a short input leaves the rest zero). Whatever the bytes, each
// returns 0, an input code or, only for the arguments that no record field
// covers, the argument code. A refusal writes nothing, names a window whose
// inputs alone are refused with the same code, and every window before it is
// accepted. A success gives NaN at NaT and elsewhere every output in its range:
// events inside their window, crossings only of thresholds between the
// window's lowest and highest elevation, intervals' fractions in [0, 1]; and
// the same bits on one thread as on several.
#include <spa_batch.h>
#include <spa_events.h>
#include <spa_interval.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "fuzz_input.h"

namespace {

using fuzz::Bytes;
using fuzz::same_bits;
using fuzz::ticks_of;
using fuzz::value_in;

// Abort makes libFuzzer record the input as a crash, so the first broken rule ends the run, and
// code after a failed check need not cope with the bad state.
[[noreturn]] void fail(const char *why) {
    std::fprintf(stderr, "spa_events_fuzz: %s\n", why);
    std::abort();
}

// Must stay at 16 or below: both cases take their NaT flags from a 16-bit mask, one bit a window,
// and a window past bit 15 could never be flagged.
constexpr std::size_t kMaxCount = 12;
// The raw branch of ticks_of can give this value too, from the bits 0x8000000000000000, so the
// checks compare the start itself and do not rely on the mask.
constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kTicksPerSecond[] = {1, 1000, 1000000, 1000000000};
// Lies outside the range of every output checked here, so an element that a success leaves
// unwritten fails its range check as well.
constexpr double kSentinel = -1234.5;
constexpr double kDay = 86400.0;

// One column of a site's input: shared by every window, or one value each.
struct Column {
    std::vector<double> values;
    bool shared = false;

    // A shared column holds a single element, so the window's index must be dropped here or it
    // would read past the end.
    double at(std::size_t i) const { return values[shared ? 0 : i]; }
    // Stride 0 repeats the one shared value. The offset `begin` is ignored for a shared column, so
    // a part of the batch that starts at window 5 still points at element 0.
    spa_batch_array array(std::size_t begin = 0) const {
        return {values.data() + (shared ? 0 : begin), shared ? 0 : 1};
    }
};

// Takes 8 bytes for a shared column and 8 for each window otherwise, so the order of the calls and
// the shared flags decide what every later byte means.
Column column_of(Bytes &bytes, std::size_t count, bool shared, double lo, double hi) {
    Column c;
    c.shared = shared;
    c.values.resize(shared ? 1 : count);
    for (double &value : c.values) value = value_in(bytes.take<std::uint64_t>(), lo, hi);
    return c;
}

// The site inputs both entry points share, in their ranges widened.
struct Sites {
    Column latitude, longitude, elevation, delta_t, delta_ut1;

    // Each column has its own bit in `shared`: a value of 5 shares latitude and elevation and
    // gives the other three a value for each window. The columns must be filled in a fixed order
    // for a saved input to keep its meaning.
    Sites(Bytes &bytes, std::size_t count, unsigned shared) {
        latitude = column_of(bytes, count, shared & 1, -90, 90);
        longitude = column_of(bytes, count, shared & 2, -180, 180);
        elevation = column_of(bytes, count, shared & 4, -500, 9000);
        delta_t = column_of(bytes, count, shared & 8, -8000, 8000);
        delta_ut1 = column_of(bytes, count, shared & 16, -1, 1);
    }
};

// Columns of `count` doubles and one more past the end, which nothing may write;
// NULL for those not asked for.
struct Columns {
    // Growing this outer vector moves the inner ones, which keep their buffers, so the pointers
    // make() has already handed out stay valid. A copy of the struct would not carry them over:
    // they would still point into the original.
    std::vector<std::vector<double>> held;

    // A column not asked for adds nothing to `held`, so an index there counts only the columns
    // made. Two sets built from the same case therefore line up index by index, which the
    // one-thread comparisons need.
    double *make(bool asked, std::size_t count, double fill) {
        if (!asked) return nullptr;
        held.emplace_back(count + 1, fill);
        return held.back().data();
    }

    // Meaningful only for columns that were filled with kSentinel. The bits are compared, guard
    // element included.
    bool untouched() const {
        for (const auto &column : held)
            for (double x : column)
                if (!same_bits(x, kSentinel)) return false;
        return true;
    }

    bool past_end_untouched(std::size_t count) const {
        for (const auto &column : held)
            if (!same_bits(column[count], kSentinel)) return false;
        return true;
    }
};

// Both callers deal with the argument code before they ask, and so pass false for
// argument_allowed.
bool known_code(int code, bool argument_allowed) {
    return code == 1 || code == 7 || code == 9 || code == 10 || code == 11 || code == 17 ||
           (argument_allowed && code == SPA_ERR_BATCH_ARGUMENT);
}

// ---- the event solver ----

struct EventsCase {
    // Members are initialised in the order of declaration, and the initialisers take bytes from
    // the input as they go. Reordering these fields would change what a saved input means, and
    // `count` must come first because `start` and `sites` are sized from it.
    std::size_t count;
    int threads, thresholds, last;
    unsigned asked;  // bit k: output k of the order in make_outputs
    std::vector<std::int64_t> start;
    Column length;
    Sites sites;
    Column threshold[SPA_EVENTS_MAX_THRESHOLDS];

    EventsCase(Bytes &bytes)
        : count(bytes.take<std::uint8_t>() % (kMaxCount + 1)),
          threads(bytes.take<std::uint8_t>() % 9),
          thresholds(bytes.take<std::uint8_t>() % (SPA_EVENTS_MAX_THRESHOLDS + 1)),
          last(bytes.take<std::uint8_t>() & 1),
          asked(bytes.take<std::uint16_t>()),
          start(count),
          length(),
          sites(bytes, count, bytes.take<std::uint8_t>()) {
        // A NaT window takes no bytes for its start, so setting a flag shifts all the values read
        // after it by 8 bytes.
        const std::uint16_t nat = bytes.take<std::uint16_t>();
        for (std::size_t i = 0; i < count; ++i) {
            start[i] = (nat >> i) & 1 ? kNaT : ticks_of(bytes.take<std::uint64_t>(), 1000000);
        }
        // Bit 0 shares the length, bit 1 selects the long range, and threshold k uses bit 2 + k.
        const unsigned shared = bytes.take<std::uint8_t>();
        // Lengths of up to two days mostly; the widened range crosses both ends.
        length =
            column_of(bytes, count, shared & 1, 0, (shared & 2) ? SPA_EVENTS_MAX_LENGTH : 2 * kDay);
        // Thresholds from `thresholds` on keep an empty column, on which at() would read out of
        // bounds, so every loop over them must stop at this count.
        for (int k = 0; k < thresholds; ++k)
            threshold[k] = column_of(bytes, count, shared & (4 << k), -90, 90);
    }

    // The result borrows the case's vectors, so the case must outlive the call. The range [begin,
    // begin + n) must lie within the count; n may be 0, as when the part before a refused window 0
    // is run.
    spa_events_input input(std::size_t begin, std::size_t n, int with_threads) const {
        spa_events_input in{};
        in.count = n;
        in.start = start.data() + begin;
        in.length = length.array(begin);
        in.latitude = sites.latitude.array(begin);
        in.longitude = sites.longitude.array(begin);
        in.elevation = sites.elevation.array(begin);
        in.delta_t = sites.delta_t.array(begin);
        in.delta_ut1 = sites.delta_ut1.array(begin);
        in.thresholds = thresholds;
        for (int k = 0; k < thresholds; ++k) in.threshold[k] = threshold[k].array(begin);
        in.last = last;
        in.threads = with_threads;
        return in;
    }

    // Whether window i has an argument out of the ranges that no record field covers.
    bool bad_argument(std::size_t i) const {
        // A NaT window's length and thresholds may hold anything: they do not count as grounds for
        // the argument code.
        if (start[i] == kNaT) return false;
        const double l = length.at(i);
        // Written as a negated range so that a NaN length, for which both comparisons are false,
        // counts as bad. The threshold test below does the same.
        if (!(l > 0.0 && l <= SPA_EVENTS_MAX_LENGTH)) return true;
        for (int k = 0; k < thresholds; ++k) {
            const double h = threshold[k].at(i);
            if (!(h >= -90.0 && h <= 90.0)) return true;
        }
        return false;
    }
};

struct EventsOutputs {
    Columns columns;
    spa_events_output out{};

    // Threshold k owns bits 3k to 3k + 2 of `asked`, so thresholds 0 to 3 fill bits 0 to 11 and
    // the transits follow at 12 and 13. A fifth threshold would share bit 12 with the transit.
    // Pointers not set here stay NULL.
    EventsOutputs(const EventsCase &c, double fill) {
        for (int k = 0; k < c.thresholds; ++k) {
            out.rising[k] = columns.make((c.asked >> (3 * k)) & 1, c.count, fill);
            out.setting[k] = columns.make((c.asked >> (3 * k + 1)) & 1, c.count, fill);
            out.time_above[k] = columns.make((c.asked >> (3 * k + 2)) & 1, c.count, fill);
        }
        out.transit = columns.make((c.asked >> 12) & 1, c.count, fill);
        out.antitransit = columns.make((c.asked >> 13) & 1, c.count, fill);
        // The extremes always, which the crossings' checks read.
        out.max_elevation = columns.make(true, c.count, fill);
        out.min_elevation = columns.make(true, c.count, fill);
    }
};

// The argument code needs only some window to justify it, and `at` is not looked at. For an input
// code, the windows before `at` are run as a batch, then window `at` alone.
void check_events_refusal(const EventsCase &c, int code, std::size_t at) {
    if (code == SPA_ERR_BATCH_ARGUMENT) {
        bool any = false;
        for (std::size_t i = 0; i < c.count; ++i) any |= c.bad_argument(i);
        if (!any) fail("events: the argument code for valid arguments");
        return;
    }
    if (!known_code(code, false)) fail("events: an unknown refusal code");
    if (at >= c.count) fail("events: a refusal at no window");
    EventsOutputs scratch(c, kSentinel);
    const spa_events_input before = c.input(0, at, 1);
    if (spa_sun_events_batch(&before, &scratch.out, nullptr) != 0)
        fail("events: a refusal after a window that is refused on its own");
    const spa_events_input alone = c.input(at, 1, 1);
    // No valid index, so a call that refuses without writing the position fails the test for 0.
    std::size_t where = 99;
    EventsOutputs one(c, kSentinel);
    if (spa_sun_events_batch(&alone, &one.out, &where) != code || where != 0)
        fail("events: a refused window that alone is refused otherwise");
}

void fuzz_events(Bytes &bytes) {
    const EventsCase c(bytes);
    EventsOutputs result(c, kSentinel);
    const spa_events_input in = c.input(0, c.count, c.threads);
    // Above any count, so a position the solver never sets is caught as a refusal at no window.
    std::size_t first_invalid = kMaxCount + 7;
    const int code = spa_sun_events_batch(&in, &result.out, &first_invalid);
    if (code != 0) {
        if (!result.columns.untouched()) fail("events: a refusal wrote an output");
        check_events_refusal(c, code, first_invalid);
        return;
    }
    if (!result.columns.past_end_untouched(c.count))
        fail("events: an output written past its count");
    const spa_events_output &o = result.out;
    for (std::size_t i = 0; i < c.count; ++i) {
        const bool nat = c.start[i] == kNaT;
        const double length = c.length.at(i);
        const double highest = o.max_elevation[i], lowest = o.min_elevation[i];
        // NaN is accepted in an ordinary window, where the event need not occur. The range is half
        // open: an event exactly at `length` belongs to the next window.
        auto instant = [&](const double *column) {
            if (!column) return;
            const double t = column[i];
            if (nat ? !std::isnan(t) : !(std::isnan(t) || (t >= 0.0 && t < length)))
                fail("events: an event outside its window, or a number at NaT");
        };
        instant(o.transit);
        instant(o.antitransit);
        if (nat) {
            if (!std::isnan(highest) || !std::isnan(lowest)) fail("events: extremes at NaT");
        } else if (!(lowest >= -90.0 && lowest <= highest && highest <= 90.0)) {
            fail("events: extremes out of their range or order");
        }
        for (int k = 0; k < c.thresholds; ++k) {
            instant(o.rising[k]);
            instant(o.setting[k]);
            if (nat) {
                if (o.time_above[k] && !std::isnan(o.time_above[k][i]))
                    fail("events: a time above at NaT");
                continue;
            }
            const double level = c.threshold[k].at(i);
            // Only the columns asked for can show a crossing; with neither, the check below passes
            // without testing anything.
            const bool crossed = (o.rising[k] && !std::isnan(o.rising[k][i])) ||
                                 (o.setting[k] && !std::isnan(o.setting[k][i]));
            // The extremes are true within 1e-6 degrees, the ends' sampled exactly.
            if (crossed && !(lowest - 1e-6 <= level && level <= highest + 1e-6))
                fail("events: a crossing of a threshold beyond the window's extremes");
            // The relative slack of 1e-12 covers rounding in the sum, about 9e-8 s for a day. When
            // the level is within 1e-6 degrees of an extreme, neither of the last two checks
            // applies, since the extreme's own error could put it on either side.
            if (o.time_above[k]) {
                const double above = o.time_above[k][i];
                if (!(above >= 0.0 && above <= length * (1 + 1e-12)))
                    fail("events: a time above outside [0, length]");
                if (lowest > level + 1e-6 && !(above >= length * (1 - 1e-12)))
                    fail("events: the whole window above a threshold, not all counted");
                if (highest < level - 1e-6 && above != 0.0)
                    fail("events: time above a threshold the sun never reaches");
            }
        }
    }
    EventsOutputs again(c, kSentinel);
    const spa_events_input one = c.input(0, c.count, 1);
    if (spa_sun_events_batch(&one, &again.out, nullptr) != 0) fail("events: refused on one thread");
    // Comparing bits lets NaN match NaN, which == would not. The guard element past the count is
    // left out.
    for (std::size_t k = 0; k < result.columns.held.size(); ++k)
        for (std::size_t i = 0; i < c.count; ++i)
            if (!same_bits(result.columns.held[k][i], again.columns.held[k][i]))
                fail("events: other bits on one thread");
}

// ---- the interval geometry ----

struct IntervalCase {
    std::size_t count;
    int threads;
    // One length, in ticks, serves all the intervals of a batch, unlike the solver's column of
    // lengths.
    std::int64_t ticks_per_second, length;
    unsigned asked;
    std::vector<std::int64_t> start;
    Sites sites;

    IntervalCase(Bytes &bytes)
        : count(bytes.take<std::uint8_t>() % (kMaxCount + 1)),
          threads(bytes.take<std::uint8_t>() % 9),
          ticks_per_second(kTicksPerSecond[bytes.take<std::uint8_t>() % 4]),
          length(0),
          asked(bytes.take<std::uint8_t>()),
          start(count),
          sites(bytes, count, bytes.take<std::uint8_t>()) {
        // Three lengths in four up to two days (a year's intervals cost a year of
        // nodes each), the fourth any.
        const std::uint64_t bits = bytes.take<std::uint64_t>();
        // The shift keeps the value below 2^62, so the subtraction cannot overflow. An exhausted
        // input gives zero bits and a length of -2^40, which is out of range.
        if ((bits & 3) == 0) {
            length = static_cast<std::int64_t>(bits >> 2) - (1LL << 40);
        } else {
            // The low bits are not both zero here, so value_in returns a mapped number and never a
            // raw NaN. Seconds run from -17346 to 190086, at most about 1.9e14 in nanoseconds, so
            // the cast fits.
            const double seconds = value_in(bits, -60.0, 2 * kDay);
            length = static_cast<std::int64_t>(seconds * static_cast<double>(ticks_per_second));
        }
        // An interval of months holds tens of thousands of nodes: one of them at most,
        // so that an input stays a fraction of a second.
        if (length / ticks_per_second > 2 * 86400 && count > 1) {
            // The site columns were built for the larger count and keep their extra values, which
            // are not read once only window 0 is left.
            count = 1;
            start.resize(1);
        }
        const std::uint16_t nat = bytes.take<std::uint16_t>();
        for (std::size_t i = 0; i < count; ++i) {
            start[i] =
                (nat >> i) & 1 ? kNaT : ticks_of(bytes.take<std::uint64_t>(), ticks_per_second);
        }
    }

    spa_interval_input input(std::size_t begin, std::size_t n, int with_threads) const {
        spa_interval_input in{};
        in.count = n;
        in.start = start.data() + begin;
        in.length = length;
        in.ticks_per_second = ticks_per_second;
        in.latitude = sites.latitude.array(begin);
        in.longitude = sites.longitude.array(begin);
        in.elevation = sites.elevation.array(begin);
        in.delta_t = sites.delta_t.array(begin);
        in.delta_ut1 = sites.delta_ut1.array(begin);
        in.threads = with_threads;
        return in;
    }
};

struct IntervalOutputs {
    Columns columns;
    spa_interval_output out{};

    IntervalOutputs(const IntervalCase &c, double fill) {
        out.mean_cos_zenith = columns.make(c.asked & 1, c.count, fill);
        // Made whether asked for or not, because the checks use it to tell when the effective
        // angles must be NaN and to bound the mean cosine. Bit 1 of `asked` therefore goes unused.
        out.sunlit_fraction = columns.make(true, c.count, fill);
        out.effective_zenith = columns.make(c.asked & 4, c.count, fill);
        out.effective_azimuth = columns.make(c.asked & 8, c.count, fill);
    }
};

void fuzz_intervals(Bytes &bytes) {
    const IntervalCase c(bytes);
    IntervalOutputs result(c, kSentinel);
    const spa_interval_input in = c.input(0, c.count, c.threads);
    std::size_t first_invalid = kMaxCount + 7;
    const int code = spa_interval_batch(&in, &result.out, &first_invalid);
    // The division drops a part of a second, so 366 days and 0.9 s still count as in range. With
    // no intervals, a bad length may be either refused or accepted: neither check below fails it.
    const bool bad_length = c.length < 1 || c.length / c.ticks_per_second > 366 * 86400;
    if (code != 0) {
        if (!result.columns.untouched()) fail("intervals: a refusal wrote an output");
        if (code == SPA_ERR_BATCH_ARGUMENT) {
            if (!bad_length) fail("intervals: the argument code for valid arguments");
            return;
        }
        if (!known_code(code, false)) fail("intervals: an unknown refusal code");
        if (first_invalid >= c.count) fail("intervals: a refusal at no interval");
        // Used by both calls below, since only their codes and the position are compared, not the
        // values they write.
        IntervalOutputs scratch(c, kSentinel);
        const spa_interval_input before = c.input(0, first_invalid, 1);
        if (spa_interval_batch(&before, &scratch.out, nullptr) != 0)
            fail("intervals: a refusal after an interval that is refused on its own");
        const spa_interval_input alone = c.input(first_invalid, 1, 1);
        std::size_t where = 99;
        if (spa_interval_batch(&alone, &scratch.out, &where) != code || where != 0)
            fail("intervals: a refused interval that alone is refused otherwise");
        return;
    }
    if (bad_length && c.count > 0) fail("intervals: a length out of range taken");
    if (!result.columns.past_end_untouched(c.count))
        fail("intervals: an output written past its count");
    const spa_interval_output &o = result.out;
    for (std::size_t i = 0; i < c.count; ++i) {
        const bool nat = c.start[i] == kNaT;
        const double lit = o.sunlit_fraction[i];
        // With dark_nan set, NaN is required when the sunlit fraction is 0 and allowed otherwise:
        // at a fraction of 0.25 a NaN azimuth passes, while at 0 a zenith of 90 fails. Without it,
        // NaN is accepted only at NaT.
        auto check = [&](const double *column, double lo, double hi, bool dark_nan) {
            if (!column) return;
            const double x = column[i];
            const bool nan_expected = nat || (dark_nan && lit == 0.0);
            if (nan_expected ? !std::isnan(x) : !(std::isnan(x) ? dark_nan : x >= lo && x <= hi))
                fail("intervals: an output out of its range, or a number at NaT");
        };
        check(o.sunlit_fraction, 0.0, 1.0, false);
        check(o.mean_cos_zenith, 0.0, 1.0, false);
        check(o.effective_zenith, 0.0, 90.0, true);
        check(o.effective_azimuth, 0.0, 360.0, true);
        // The range check above is closed and lets 360 through, so this narrows the azimuth to [0,
        // 360).
        if (o.effective_azimuth && o.effective_azimuth[i] == 360.0)
            fail("intervals: an azimuth of 360");
        // A cosine is at most 1, so a mean to which only sunlit time adds cannot exceed the sunlit
        // fraction. The absolute 1e-15 leaves room for rounding when that fraction is 0.
        if (!nat && o.mean_cos_zenith && !(o.mean_cos_zenith[i] <= lit * (1 + 1e-12) + 1e-15))
            fail("intervals: a mean cos zenith above the sunlit fraction");
    }
    IntervalOutputs again(c, kSentinel);
    const spa_interval_input one = c.input(0, c.count, 1);
    if (spa_interval_batch(&one, &again.out, nullptr) != 0)
        fail("intervals: refused on one thread");
    for (std::size_t k = 0; k < result.columns.held.size(); ++k)
        for (std::size_t i = 0; i < c.count; ++i)
            if (!same_bits(result.columns.held[k][i], again.columns.held[k][i]))
                fail("intervals: other bits on one thread");
}

}  // namespace

// Everything is rebuilt from the bytes on each call and nothing is kept between calls, so a saved
// input replays on its own. Empty input reads as zeros and runs the event solver with a count of
// 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Bytes bytes(data, size);
    if (bytes.take<std::uint8_t>() & 1) {
        fuzz_intervals(bytes);
    } else {
        fuzz_events(bytes);
    }
    return 0;
}
