// Entry points of the tracker: arguments checked, columns gathered into
// blocks, the blocks spread over the pool, and the sun and the tracker chained
// chunk by chunk in spa_single_axis_batch.
#include "spa_tracking.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "spa_batch_checks.h"
#include "spa_batch_threads.h"
#include "spa_columns.h"
#include "spa_isa.h"
#include "spa_tracking_kernel.h"

namespace vexo::spa {

namespace x86_64 {
// The tables share one name and differ only in namespace, so choosing an instruction set comes
// down to choosing a namespace. Each is reached through its track, project and shade functions.
extern const TrackingKernel tracking_kernel_variant;
}
#if SPA_ISA_DISPATCH
namespace x86_64_v3 {
extern const TrackingKernel tracking_kernel_variant;
}
namespace x86_64_v4 {
extern const TrackingKernel tracking_kernel_variant;
}
#endif

// A reference to a table with static storage: callers may hold it for as long as they like, and
// nothing is copied.
const TrackingKernel &tracking_kernel() {
#if SPA_ISA_DISPATCH
    // Initialised on the first call only, and the language makes that initialisation thread-safe,
    // so chunks on several threads may ask at once. Later calls return the same table without
    // consulting batch_isa() again.
    static const TrackingKernel &chosen =
        batch_isa() == Isa::x86_64_v4   ? x86_64_v4::tracking_kernel_variant
        : batch_isa() == Isa::x86_64_v3 ? x86_64_v3::tracking_kernel_variant
                                        : x86_64::tracking_kernel_variant;
    return chosen;
#else
    return x86_64::tracking_kernel_variant;
#endif
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Positions [begin, begin + count) of a column, contiguous: the caller's own
// memory where it is one already.
const double *block_of(const spa_batch_array &a, std::size_t begin, std::size_t count,
                       double *room) {
    // Here room stays untouched and the result points into the caller's array, so callers must use
    // the returned pointer, never room itself.
    if (a.stride == 1) return a.data + begin;
    // The position counts from the start of the column, not of the block: with stride 3, begin 512
    // and i = 2 this reads data[1542]. Stride 0 repeats data[0] count times.
    for (std::size_t i = 0; i < count; ++i)
        room[i] = a.data[static_cast<std::ptrdiff_t>(begin + i) * a.stride];
    return room;
}

void fill(double *room, std::size_t count, double value) {
    for (std::size_t i = 0; i < count; ++i) room[i] = value;
}

// The ground coverage column counts only when backtracking is on. The stow angle is left out on
// purpose: an unreadable one is no error, since track_range takes it to mean that there is none.
bool tracker_readable(const spa_tracker &t) {
    return readable(t.axis_tilt) && readable(t.axis_azimuth) && readable(t.min_angle) &&
           readable(t.max_angle) && readable(t.cross_axis_tilt) &&
           (!t.backtrack || readable(t.gcr));
}

// Positions [begin, end) of a tracker, block by block.
void track_range(const spa_batch_array &zenith, const spa_batch_array &azimuth,
                 const spa_tracker &t, const spa_tracker_output &out, std::size_t begin,
                 std::size_t end) {
    constexpr std::size_t n = kTrackingBlock;
    // Static, because the blocks carry pointers to these values rather than copies.
    static constexpr double kNoGcr = 1.0, kNoStow = kNaN;
    // Scratch on the stack of the running call, so chunks on different threads share none of it.
    // Each input has its own row of room, as all of them are live together when the kernel runs.
    double room[9][n], result[4][n];
    const TrackingKernel &kernel = tracking_kernel();
    const bool backtrack = t.backtrack != 0;
    const bool stowed = readable(t.stow_angle);
    // One varying parameter is enough to send all of them through the per-position path below. A
    // gcr or stow angle not in use has no say, because a constant replaces it.
    const bool shared = t.axis_tilt.stride == 0 && t.axis_azimuth.stride == 0 &&
                        t.min_angle.stride == 0 && t.max_angle.stride == 0 &&
                        t.cross_axis_tilt.stride == 0 && (!backtrack || t.gcr.stride == 0) &&
                        (!stowed || t.stow_angle.stride == 0);
    for (std::size_t first = begin; first < end; first += n) {
        // The last block may be short: if n were 100, a range of 250 positions would give blocks
        // of 100, 100 and 50. The subtraction cannot wrap, since first < end here.
        const std::size_t count = end - first < n ? end - first : n;
        TrackerBlock b{};
        b.zenith = block_of(zenith, first, count, room[0]);
        b.azimuth = block_of(azimuth, first, count, room[1]);
        b.backtrack = backtrack;
        b.shared = shared;
        if (shared) {
            // The kernel reads the first value of each: the caller's own.
            b.axis_tilt = t.axis_tilt.data;
            b.axis_azimuth = t.axis_azimuth.data;
            b.min_angle = t.min_angle.data;
            b.max_angle = t.max_angle.data;
            b.cross_axis_tilt = t.cross_axis_tilt.data;
            // The address of a single constant is enough only because shared is set; the other
            // branch has to fill a whole column.
            b.gcr = backtrack ? t.gcr.data : &kNoGcr;
            b.stow_angle = stowed ? t.stow_angle.data : &kNoStow;
        } else {
            b.axis_tilt = block_of(t.axis_tilt, first, count, room[2]);
            b.axis_azimuth = block_of(t.axis_azimuth, first, count, room[3]);
            b.min_angle = block_of(t.min_angle, first, count, room[4]);
            b.max_angle = block_of(t.max_angle, first, count, room[5]);
            b.cross_axis_tilt = block_of(t.cross_axis_tilt, first, count, room[6]);
            if (backtrack) {
                b.gcr = block_of(t.gcr, first, count, room[7]);
            } else {
                // Not shared, so the column needs a value at each of the count positions, and the
                // constant is repeated.
                fill(room[7], count, kNoGcr);
                b.gcr = room[7];
            }
            if (stowed) {
                b.stow_angle = block_of(t.stow_angle, first, count, room[8]);
            } else {
                fill(room[8], count, kNoStow);
                b.stow_angle = room[8];
            }
        }
        // Straight into the caller's columns where it wants them; the
        // kernel writes every output.
        double *const columns[4] = {out.tracker_theta, out.surface_tilt, out.surface_azimuth,
                                    out.aoi};
        double *targets[4];
        // A null output column is sent to scratch, which the next block overwrites. A given one is
        // offset by first, a position in the whole batch, so separate ranges write to separate
        // parts of it.
        for (int k = 0; k < 4; ++k) targets[k] = columns[k] ? columns[k] + first : result[k];
        b.theta = targets[0];
        b.surface_tilt = targets[1];
        b.surface_azimuth = targets[2];
        b.aoi = targets[3];
        kernel.track(b, count);
    }
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_single_axis(size_t count, spa_batch_array apparent_zenith,
                               spa_batch_array azimuth, const spa_tracker *tracker,
                               const spa_tracker_output *out, int threads) {
    using namespace vexo::spa;
    // Checked before the empty case, so a null pointer or a negative thread count is refused even
    // when count is 0.
    if (!tracker || !out || threads < 0) return SPA_ERR_BATCH_ARGUMENT;
    // Returns before the columns are looked at, so an empty call succeeds with unreadable ones.
    if (count == 0) return 0;
    if (!readable(apparent_zenith) || !readable(azimuth) || !tracker_readable(*tracker))
        return SPA_ERR_BATCH_ARGUMENT;
    // Captures this call's parameters by reference, so no chunk may still be running once the
    // function returns.
    auto work = [&](std::size_t begin, std::size_t end) {
        track_range(apparent_zenith, azimuth, *tracker, *out, begin, end);
    };
    for_each_chunk(count, threads, work);
    return 0;
}

extern "C" int spa_single_axis_batch(const spa_batch_input *in, const spa_tracker *tracker,
                                     const spa_batch_output *sun, const spa_tracker_output *out,
                                     size_t *first_invalid) {
    using namespace vexo::spa;
    // The sun's apparent zenith and azimuth are optional to the tracker's caller nowhere here:
    // they are the tracker's input as well as an output.
    if (!in || !tracker || !out || !sun || !sun->apparent_zenith || !sun->azimuth)
        return SPA_ERR_BATCH_ARGUMENT;
    if (in->count > 0 && !tracker_readable(*tracker)) return SPA_ERR_BATCH_ARGUMENT;
    // Bundles what the callback needs behind one pointer. It lives on this call's stack and holds
    // references, so it must not be used after the return.
    struct Chain {
        const spa_batch_output &sun;
        const spa_tracker &tracker;
        const spa_tracker_output &out;
    } chain{*sun, *tracker, *out};
    // Captures nothing, so that it converts to a plain function pointer; its data comes through
    // context. The sun's columns are passed with stride 1, so block_of reads them in place, and
    // positions [begin, end) must be filled before this runs.
    auto then = [](void *context, std::size_t begin, std::size_t end) {
        const Chain &c = *static_cast<const Chain *>(context);
        track_range({c.sun.apparent_zenith, 1}, {c.sun.azimuth, 1}, c.tracker, c.out, begin, end);
    };
    // The status and first_invalid come from the sun's calculation; the tracking step reports
    // nothing of its own.
    return calculate_batch_then(in, sun, first_invalid, then, &chain);
}

extern "C" int spa_projected_zenith(size_t count, spa_batch_array zenith, spa_batch_array azimuth,
                                    spa_batch_array axis_tilt, spa_batch_array axis_azimuth,
                                    double *out, int threads) {
    using namespace vexo::spa;
    if (!out || threads < 0) return SPA_ERR_BATCH_ARGUMENT;
    if (count == 0) return 0;
    if (!readable(zenith) || !readable(azimuth) || !readable(axis_tilt) || !readable(axis_azimuth))
        return SPA_ERR_BATCH_ARGUMENT;
    auto work = [&](std::size_t begin, std::size_t end) {
        constexpr std::size_t n = kTrackingBlock;
        double room[4][n];
        const TrackingKernel &kernel = tracking_kernel();
        for (std::size_t first = begin; first < end; first += n) {
            const std::size_t m = end - first < n ? end - first : n;
            // Filled by position, so the order here must follow the members of ProjectionBlock.
            // The result goes straight to the caller's array at first, with no scratch.
            const ProjectionBlock b{block_of(zenith, first, m, room[0]),
                                    block_of(azimuth, first, m, room[1]),
                                    block_of(axis_tilt, first, m, room[2]),
                                    block_of(axis_azimuth, first, m, room[3]), out + first};
            kernel.project(b, m);
        }
    };
    for_each_chunk(count, threads, work);
    return 0;
}

extern "C" int spa_shaded_fraction(size_t count, const spa_shading_input *in, double *out,
                                   int threads) {
    using namespace vexo::spa;
    if (!in || !out || threads < 0) return SPA_ERR_BATCH_ARGUMENT;
    if (count == 0) return 0;
    // The order matters: index k here picks both the row of room and c[k], which the block below
    // takes by position.
    const spa_batch_array *const columns[10] = {
        &in->zenith,          &in->azimuth,         &in->axis_azimuth,
        &in->axis_tilt,       &in->shaded_rotation, &in->shading_rotation,
        &in->collector_width, &in->pitch,           &in->surface_to_axis_offset,
        &in->cross_axis_slope};
    // One unreadable column refuses the whole call before anything is written to out.
    for (const spa_batch_array *column : columns)
        if (!readable(*column)) return SPA_ERR_BATCH_ARGUMENT;
    auto work = [&](std::size_t begin, std::size_t end) {
        constexpr std::size_t n = kTrackingBlock;
        double room[10][n];
        const TrackingKernel &kernel = tracking_kernel();
        for (std::size_t first = begin; first < end; first += n) {
            const std::size_t m = end - first < n ? end - first : n;
            const double *c[10];
            for (int k = 0; k < 10; ++k) c[k] = block_of(*columns[k], first, m, room[k]);
            // Adding or moving an input means changing the columns table, the sizes of 10 and this
            // list together.
            const ShadingBlock b{c[0], c[1], c[2], c[3], c[4],       c[5],
                                 c[6], c[7], c[8], c[9], out + first};
            kernel.shade(b, m);
        }
    };
    for_each_chunk(count, threads, work);
    return 0;
}
