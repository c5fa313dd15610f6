// Batch entry points: argument checks, validation of every position before
// anything is written, then the positions computed in chunks over the pool.
#include "spa_batch.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include <sys/mman.h>

#include "spa_batch_checks.h"
#include "spa_batch_earth_rotation.h"
#include "spa_batch_kernel.h"
#include "spa_batch_threads.h"
#include "spa_batch_time.h"
#include "spa_limits.h"

namespace vexo::spa {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double element(const spa_batch_array &a, std::size_t i) {
    return a.data[static_cast<std::ptrdiff_t>(i) * a.stride];
}

// The record's ranges, written so that NaN, which fails every comparison, is
// refused too.
bool within(double x, double lo, double hi) { return lo <= x && x <= hi; }

// The instants of the record's years -2000 to 6000, as ticks: from
// -2000-01-01 (Julian calendar) up to, not including, 6001-01-01, days
// -1450030 and 1472293 from 1970-01-01. Clamped to the ticks' own range,
// which nanoseconds do not leave.
struct TimeBounds {
    std::int64_t first, last;

    explicit TimeBounds(std::int64_t ticks_per_second) {
        const __int128 per_day = static_cast<__int128>(86400) * ticks_per_second;
        const __int128 first_tick = -1450030 * per_day, end_tick = 1472293 * per_day;
        first = first_tick < INT64_MIN + 1 ? INT64_MIN + 1 : static_cast<std::int64_t>(first_tick);
        last = end_tick - 1 > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(end_tick - 1);
    }
};

struct Inputs {
    const spa_batch_input &in;
    bool incidence;
    TimeBounds years;
    const KeptEarthRotation *kept;  // NULL, or where the checks keep the model's values
    // The counts of the whole call's instants, gathered with the checks.
    mutable std::atomic<std::size_t> valid{0}, changes{0}, segment_runs{0};

    void observe(std::size_t begin, std::size_t end) const {
        const InstantSummary part = summarise_instants(in, begin, end);
        valid.fetch_add(part.valid, std::memory_order_relaxed);
        changes.fetch_add(part.changes, std::memory_order_relaxed);
        segment_runs.fetch_add(part.segment_runs, std::memory_order_relaxed);
    }

    InstantSummary summary() const { return {valid.load(), changes.load(), segment_runs.load()}; }

    bool inside(std::size_t begin, std::size_t end) const {
        return chunk_inside(in, incidence, years.first, years.last, begin, end, kept);
    }

    // The first validation code of position i in code order, or 0.
    int code(std::size_t i) const {
        const std::int64_t ticks = in.time[i];
        const bool known_time = ticks != kNaT;
        EarthRotation rotation{0.0, 0.0};
        if (known_time) {
            if (ticks < years.first || ticks > years.last) return 1;
            rotation = position_earth_rotation(in, i);
            if (!within(rotation.delta_t, -8000.0, 8000.0)) return 7;
        }
        if (!within(element(in.longitude, i), -180.0, 180.0)) return 9;
        if (!within(element(in.latitude, i), -90.0, 90.0)) return 10;
        if (!elevation_inside(element(in.elevation, i))) return 11;
        if (!within(element(in.pressure, i), 0.0, 5000.0)) return 12;
        const double temperature = element(in.temperature, i);
        if (!(-273.0 < temperature && temperature <= 6000.0)) return 13;
        if (incidence) {
            if (!within(element(in.slope, i), -360.0, 360.0)) return 14;
            if (!within(element(in.azm_rotation, i), -360.0, 360.0)) return 15;
        }
        if (!within(element(in.atmos_refract, i), -5.0, 5.0)) return 16;
        if (known_time) {
            if (!(-1.0 < rotation.delta_ut1 && rotation.delta_ut1 < 1.0)) return 17;
        }
        return 0;
    }
};

bool readable(const spa_batch_array &a) { return a.data != nullptr; }

bool any_output(const spa_batch_output &out) {
    const double *const outputs[] = {out.apparent_zenith,
                                     out.zenith,
                                     out.apparent_elevation,
                                     out.elevation,
                                     out.azimuth,
                                     out.equation_of_time,
                                     out.incidence,
                                     out.declination,
                                     out.right_ascension,
                                     out.hour_angle,
                                     out.geocentric_declination,
                                     out.geocentric_right_ascension,
                                     out.earth_sun_distance,
                                     out.dni_extra,
                                     out.ghi_extra};
    for (const double *output : outputs) {
        if (output) return true;
    }
    return false;
}

// The lowest index whose code is not 0, gathered from chunks checked in any
// order on the pool's threads, since a serial pass would cost them much of
// their gain.
template <class Checker>
struct FirstInvalid {
    const Checker &checker;
    std::size_t count;
    std::atomic<std::size_t> first{count};

    void operator()(std::size_t begin, std::size_t end) {
        checker.observe(begin, end);
        // Chunks after a known invalid position cannot change the answer.
        if (begin > first.load(std::memory_order_relaxed) || checker.inside(begin, end)) return;
        for (std::size_t i = begin; i < end; ++i) {
            if (checker.code(i) == 0) continue;
            std::size_t known = first.load(std::memory_order_relaxed);
            while (i < known && !first.compare_exchange_weak(known, i)) {
            }
            return;
        }
    }

    bool none() const { return first.load() == count; }
};

void store(double *out, std::size_t i, double value) {
    if (out) out[i] = value;
}

// Room for the Earth rotation model's values that a call's checks keep for
// its computation, 16 bytes a position: a ten-year minutely series needs 84
// MB. Fresh memory would fault on every page the checks write, every call, at
// a cost beside the computation's own; so the room stays mapped from call to
// call, marked MADV_FREE between calls, so that the system may reclaim it
// without writing it anywhere and a page it has not reclaimed is written
// again without a fault. One call at a time has it; a call that finds it
// taken maps room of its own.
// Calls of at most this many positions keep the values on the heap instead,
// 64 KiB at most, below the size that malloc maps on its own.
constexpr std::size_t kSmallKeptPositions = 4096;
// Room that a call used up to this size is not marked free after it: marking
// drops the pages from the address translations of every core that runs one
// of the pool's threads, which still wait on their cores after a job, and for
// the random instants on 15 threads that cost a tenth of the call. What stays
// resident is the values of two minutely years, or less.
constexpr std::size_t kResidentKeptBytes = 16 << 20;

class KeptRoom {
public:
    explicit KeptRoom(std::size_t bytes) {
        Shared &shared = this->shared();
        hold_ = std::unique_lock<std::mutex>(shared.lock, std::try_to_lock);
        if (hold_.owns_lock()) {
            if (shared.bytes < bytes) {
                if (shared.memory) munmap(shared.memory, shared.bytes);
                shared.memory = map(bytes);
                shared.bytes = shared.memory ? bytes : 0;
            }
            memory_ = shared.memory;
            used_bytes_ = bytes;
        } else {
            memory_ = map(bytes);
            own_bytes_ = bytes;
        }
    }

    ~KeptRoom() {
        if (own_bytes_ > 0) {
            if (memory_) munmap(memory_, own_bytes_);
        } else if (memory_ && used_bytes_ > kResidentKeptBytes) {
#ifdef MADV_FREE
            // Only what this call may have written: the rest was marked free
            // by the calls that wrote it, or never written, or is within the
            // size that stays.
            madvise(memory_, used_bytes_, MADV_FREE);
#endif
        }
    }

    KeptRoom(const KeptRoom &) = delete;
    KeptRoom &operator=(const KeptRoom &) = delete;

    // nullptr where no memory was to be had.
    double *doubles() const { return static_cast<double *>(memory_); }

private:
    struct Shared {
        std::mutex lock;
        void *memory = nullptr;
        std::size_t bytes = 0;
    };

    // Never destroyed: a call on another thread may hold it while the process
    // exits. A child made by fork that finds it held maps room of its own.
    static Shared &shared() {
        static Shared *const room = new Shared;
        return *room;
    }

    static void *map(std::size_t bytes) {
        void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);
        if (memory == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
        madvise(memory, bytes, MADV_HUGEPAGE);
#endif
        return memory;
    }

    std::unique_lock<std::mutex> hold_;
    void *memory_ = nullptr;
    std::size_t own_bytes_ = 0;
    std::size_t used_bytes_ = 0;
};

}  // namespace
}  // namespace vexo::spa

namespace vexo::spa {

int first_refusal(const spa_batch_input &in, bool incidence, std::size_t *first_invalid) {
    const Inputs inputs{in, incidence, TimeBounds(in.ticks_per_second), nullptr};
    FirstInvalid<Inputs> check{inputs, in.count};
    auto checks_only = [] { return false; };
    auto nothing = [](std::size_t, std::size_t) {};
    for_each_chunk_checked(in.count, batch_threads(in.count, in.threads), check, checks_only,
                           nothing);
    if (check.none()) return 0;
    const std::size_t invalid = check.first.load();
    if (first_invalid) *first_invalid = invalid;
    return inputs.code(invalid);
}

std::int64_t last_valid_tick(std::int64_t ticks_per_second) {
    return TimeBounds(ticks_per_second).last;
}

}  // namespace vexo::spa

extern "C" int spa_calculate_batch(const spa_batch_input *in, const spa_batch_output *out,
                                   size_t *first_invalid) {
    return vexo::spa::calculate_batch_then(in, out, first_invalid, nullptr, nullptr);
}

int vexo::spa::calculate_batch_then(const spa_batch_input *in, const spa_batch_output *out,
                                    size_t *first_invalid, ChunkFunction then, void *context) {
    using namespace vexo::spa;
    if (!in || !out || !known_ticks_per_second(in->ticks_per_second) || in->threads < 0)
        return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    const bool incidence = out->incidence != nullptr;
    if (!in->time || !readable(in->latitude) || !readable(in->longitude) ||
        !readable(in->elevation) || !readable(in->pressure) || !readable(in->temperature) ||
        (!in->earth_rotation && (!readable(in->delta_t) || !readable(in->delta_ut1))) ||
        !readable(in->atmos_refract) ||
        (incidence && (!readable(in->slope) || !readable(in->azm_rotation))))
        return SPA_ERR_BATCH_ARGUMENT;
    // Also refuses NaN, and the 0 of an input the caller never set.
    const bool irradiance = out->dni_extra != nullptr || out->ghi_extra != nullptr;
    if (irradiance && !(in->solar_constant > 0.0 && in->solar_constant <= kLargestSolarConstant))
        return SPA_ERR_BATCH_ARGUMENT;

    // Room for the Earth rotation model's values, for positions whose checks
    // work them out; untouched, and so never paged in, where the checks show
    // them in range from the model alone (series, and instants scattered over
    // the centuries that its polynomials keep in range). Without it they are
    // worked out twice.
    const bool compute = any_output(*out);
    KeptEarthRotation kept_values{};
    std::atomic<int> table_inside{0};
    std::optional<KeptRoom> kept_room;
    std::unique_ptr<double[]> kept_small;
    std::unique_ptr<unsigned char[]> kept_blocks;
    if (compute && in->earth_rotation && (!in->delta_t.data || !in->delta_ut1.data) &&
        in->count <= std::numeric_limits<std::size_t>::max() / (2 * sizeof(double))) {
        // A small call takes the heap's memory: marking the kept room free
        // again, as large as the largest call has made it, would cost it more
        // than its whole computation.
        double *kept_columns = nullptr;
        if (in->count <= kSmallKeptPositions) {
            kept_small.reset(new (std::nothrow) double[2 * in->count]);
            kept_columns = kept_small.get();
        } else {
            kept_room.emplace(2 * sizeof(double) * in->count);
            kept_columns = kept_room->doubles();
        }
        kept_blocks.reset(new (std::nothrow) unsigned char[in->count / kBlockPositions + 1]());
        if (kept_columns && kept_blocks) {
            kept_values = {kept_columns, kept_columns + in->count, kept_blocks.get(),
                           &table_inside};
        }
    }
    const KeptEarthRotation *kept = kept_values.filled ? &kept_values : nullptr;
    const Inputs inputs{*in, incidence, TimeBounds(in->ticks_per_second), kept};
    // One job: every chunk checked, then, if all positions are valid, every
    // chunk computed; nothing is written before the last check.
    FirstInvalid<Inputs> check{inputs, in->count};
    auto valid = [&check, compute] { return compute && check.none(); };
    auto work = [in, out, &inputs, kept, then, context](std::size_t begin, std::size_t end) {
        compute_range(*in, *out, begin, end, interpolates(inputs.summary()), kept);
        if (then) then(context, begin, end);
    };
    for_each_chunk_checked(in->count, batch_threads(in->count, in->threads), check, valid, work);
    if (!check.none()) {
        const std::size_t invalid = check.first.load();
        if (first_invalid) *first_invalid = invalid;
        return inputs.code(invalid);
    }
    return 0;
}

extern "C" int spa_earth_rotation_values(const spa_earth_rotation *model, const int64_t *time,
                                         size_t count, int64_t ticks_per_second, double *delta_t,
                                         double *delta_ut1) {
    using namespace vexo::spa;
    if (!model || (count > 0 && !time) || !known_ticks_per_second(ticks_per_second))
        return SPA_ERR_BATCH_ARGUMENT;
    const std::int64_t ticks_per_day = 86400 * ticks_per_second;
    for (std::size_t i = 0; i < count; ++i) {
        EarthRotation r{kNaN, kNaN};
        if (time[i] != kNaT) {
            const std::int64_t day = floor_div(time[i], ticks_per_day);
            r = earth_rotation_on_day(*model, day, ticks_of_day(time[i], day, ticks_per_day),
                                      ticks_per_day);
        }
        if (delta_t) delta_t[i] = r.delta_t;
        if (delta_ut1) delta_ut1[i] = r.delta_ut1;
    }
    return 0;
}

namespace vexo::spa {
namespace {

struct RtsInputs {
    const spa_rts_batch_input &in;

    bool inside(std::size_t, std::size_t) const { return false; }
    void observe(std::size_t, std::size_t) const {}

    int code(std::size_t i) const {
        const int year = in.year[i], month = in.month[i], day = in.day[i];
        if (year < -2000 || year > 6000) return 1;
        if (month < 1 || month > 12) return 2;
        if (day < 1 || day > 31) return 3;
        if (!within(element(in.delta_t, i), -8000.0, 8000.0)) return 7;
        if (!within(element(in.timezone, i), -18.0, 18.0)) return 8;
        if (!within(element(in.longitude, i), -180.0, 180.0)) return 9;
        if (!within(element(in.latitude, i), -90.0, 90.0)) return 10;
        if (!within(element(in.atmos_refract, i), -5.0, 5.0)) return 16;
        return 0;
    }
};

double event_hours(double hours) { return hours == SPA_NO_RISE_SET ? kNaN : hours; }

// Rise, transit and set of date i through the record; its status code.
int rise_set_transit(const spa_rts_batch_input &in, std::size_t i, double hours[3]) {
    spa_data s{};
    s.year = in.year[i];
    s.month = in.month[i];
    s.day = in.day[i];
    s.timezone = element(in.timezone, i);
    s.delta_t = element(in.delta_t, i);
    s.longitude = element(in.longitude, i);
    s.latitude = element(in.latitude, i);
    s.pressure = 1013.25;
    s.temperature = 12.0;
    s.atmos_refract = element(in.atmos_refract, i);
    s.function = SPA_ZA_RTS;
    const int code = spa_calculate(&s);
    if (code != 0) return code;
    hours[0] = event_hours(s.sunrise);
    hours[1] = s.suntransit;
    hours[2] = event_hours(s.sunset);
    return 0;
}

void store_rts(const spa_rts_batch_output &out, std::size_t i, const double hours[3]) {
    store(out.sunrise, i, hours[0]);
    store(out.transit, i, hours[1]);
    store(out.sunset, i, hours[2]);
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_rise_set_transit_batch(const spa_rts_batch_input *in,
                                          const spa_rts_batch_output *out, size_t *first_invalid) {
    using namespace vexo::spa;
    if (!in || !out || in->threads < 0) return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    if (!in->year || !in->month || !in->day || !readable(in->timezone) || !readable(in->latitude) ||
        !readable(in->longitude) || !readable(in->delta_t) || !readable(in->atmos_refract))
        return SPA_ERR_BATCH_ARGUMENT;
    const RtsInputs inputs{*in};
    FirstInvalid<RtsInputs> check{inputs, in->count};
    auto done = [] { return false; };
    auto nothing = [](std::size_t, std::size_t) {};
    for_each_chunk_checked(in->count, in->threads, check, done, nothing);
    if (!check.none()) {
        const std::size_t invalid = check.first.load();
        if (first_invalid) *first_invalid = invalid;
        return inputs.code(invalid);
    }
    // The first date on the calling thread, before any other: a library that
    // cannot compute rise and set refuses here with nothing written.
    double first[3];
    const int code = rise_set_transit(*in, 0, first);
    if (code != 0) return code;
    store_rts(*out, 0, first);
    auto work = [in, out](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin < 1 ? 1 : begin; i < end; ++i) {
            double hours[3] = {kNaN, kNaN, kNaN};
            rise_set_transit(*in, i, hours);
            store_rts(*out, i, hours);
        }
    };
    for_each_chunk(in->count, in->threads, work);
    return 0;
}
