// The batch kernel: blocks of positions computed across vector lanes. Private
// to the library and its tests.
#ifndef VEXO_SPA_BATCH_KERNEL_H
#define VEXO_SPA_BATCH_KERNEL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "spa_batch.h"
#include "spa_isa.h"

// The vector code is compiled for AVX-512 (eight lanes), for AVX2 with FMA
// (four) and for the x86-64 baseline, and the processor's is picked at run
// time (spa_isa.h). The kernel's own translation units read this header
// between SPA_ISA_BEGIN and SPA_ISA_END, with VEXO_SPA_BATCH_KERNEL_VARIANT
// defined: its functions are then their instruction set's, in its namespace.
// Everywhere else they are the ones that call the processor's variant.

// Every step of a vector loop has to be inlined into it, or the loop is not
// vectorised at all; the loops are long enough to exceed GCC's own inlining
// budget, so the entry points of the kernel inline everything they call.
#define SPA_BATCH_FLATTEN __attribute__((flatten))

namespace vexo::spa {

// Positions per block: the block's scratch columns, some thirty of them, stay
// within the second-level cache, and a block is long enough that a dense
// series spends little on its interpolation nodes.
constexpr std::size_t kBlockPositions = 256;

// What the topocentric steps need of the instant's geocentric sun, all of it
// a function of the terrestrial time alone. Columns of `count` values.
struct GeocentricColumns {
    double *alpha;        // geocentric right ascension, degrees, [0, 360)
    double *sin_delta;    // sine of the geocentric declination
    double *nutation_ra;  // del_psi * cos(epsilon), degrees: apparent minus mean sidereal time
    double *xi;           // equatorial horizontal parallax, degrees
};

// Interpolation of the geocentric columns on a fixed grid of terrestrial
// time: segment k holds the days_tt of [4k, 4k + 4) and has a Chebyshev
// series of its own, fitted to the direct steps at 16 nodes of that span.
// An instant's interpolated columns are thus a function of its days_tt
// alone, whatever other instants share its call or its chunk.
constexpr double kSegmentDays = 4.0;
constexpr int kSegmentNodes = 16;
// The fewest valid instants of a call that takes the series.
constexpr std::size_t kSeriesLeast = 128;
// Slots of the table of fitted segments that the threads share, direct-mapped
// on the segment's number: segments k and k + kSharedSegments share one.
constexpr std::size_t kSharedSegments = 8192;

// What the choice between the direct steps and the grid's series weighs,
// counted over the positions of a range; the counts of consecutive ranges
// add up to those of their union.
struct InstantSummary {
    std::size_t valid;         // instants that are not NaT
    std::size_t changes;       // positions whose instant differs from the one before
    std::size_t segment_runs;  // runs of consecutive valid instants in one segment
};

// The Earth rotation model's values of a call, kept from its checks for its
// computation, so that each position's are worked out once: `count` values
// each, filled for block k (positions k * kBlockPositions on) where filled[k].
// table_inside: whether every line of the model's table lies within the
// ranges, 0 until a check needs it, then 1 or -1: found once for the call.
struct KeptEarthRotation {
    double *delta_t, *delta_ut1;
    unsigned char *filled;
    std::atomic<int> *table_inside;
};

// The entry points below of one variant, which each variant's translation
// unit defines as batch_kernel in its namespace.
struct BatchKernel {
    void (*geocentric_direct)(const double *, std::size_t, const GeocentricColumns &);
    void (*geocentric_on_grid)(const double *, std::size_t, const GeocentricColumns &);
    InstantSummary (*summarise_instants)(const spa_batch_input &, std::size_t, std::size_t);
    bool (*interpolates)(const InstantSummary &);
    void (*earth_rotation_columns)(const spa_batch_input &, std::size_t, std::size_t, double *,
                                   double *, double *, double *);
    bool (*earth_rotation_inside)(const spa_batch_input &, std::size_t, std::size_t,
                                  const KeptEarthRotation *);
    bool (*chunk_inside)(const spa_batch_input &, bool, std::int64_t, std::int64_t, std::size_t,
                         std::size_t, const KeptEarthRotation *);
    void (*compute_range)(const spa_batch_input &, const spa_batch_output &, std::size_t,
                          std::size_t, bool, const KeptEarthRotation *);
    void (*compute_position)(const spa_batch_input &, const spa_batch_output &, std::size_t);
};

}  // namespace vexo::spa

#ifdef VEXO_SPA_BATCH_KERNEL_VARIANT
namespace vexo::spa::SPA_ISA_NAMESPACE {
#else
namespace vexo::spa {
#endif

// The record's steps 2-11 for each days_tt (days of terrestrial time since
// J2000.0, (jd - 2451545) + delta_t / 86400), four or eight instants a vector.
void geocentric_direct(const double *days_tt, std::size_t count, const GeocentricColumns &out);

// The geocentric columns of each days_tt from its segment's series.
void geocentric_on_grid(const double *days_tt, std::size_t count, const GeocentricColumns &out);

InstantSummary summarise_instants(const spa_batch_input &in, std::size_t begin, std::size_t end);

// Whether the positions of a call with these counts take the grid's series.
// Made once for the whole call, so that only a call's own instants, not the
// chunks it is cut into, decide; either way every position's geocentric
// columns are a function of its own days_tt.
bool interpolates(const InstantSummary &call);

// delta_t and delta_ut1 of positions [begin, begin + count), count at most
// kBlockPositions, from the input's Earth rotation model (which must be
// set), whatever the inputs give; row and x are scratch of count values.
// Values at NaT positions are any finite numbers.
void earth_rotation_columns(const spa_batch_input &in, std::size_t begin, std::size_t count,
                            double *row, double *x, double *delta_t, double *delta_ut1);

// Whether the model's values lie within their ranges at every position of
// [begin, end) that is not NaT, for the inputs whose data is NULL; begin a
// multiple of kBlockPositions. Keeps the values it works out in `kept`, which
// may be NULL.
bool earth_rotation_inside(const spa_batch_input &in, std::size_t begin, std::size_t end,
                           const KeptEarthRotation *kept);

// Whether every input of positions [begin, end) lies within its range, the
// instants within [first_tick, last_tick] (the record's years) or NaT; the
// Earth rotation model's values as earth_rotation_inside checks them, kept in
// `kept`, which may be NULL. false does not tell which position is out.
bool chunk_inside(const spa_batch_input &in, bool incidence, std::int64_t first_tick,
                  std::int64_t last_tick, std::size_t begin, std::size_t end,
                  const KeptEarthRotation *kept);

// Computes positions [begin, end) of a validated batch, in blocks.
// The model's values come from `kept` where its blocks are filled; begin is
// then a multiple of kBlockPositions.
void compute_range(const spa_batch_input &in, const spa_batch_output &out, std::size_t begin,
                   std::size_t end, bool interpolate, const KeptEarthRotation *kept = nullptr);

// One position through spa_calculate itself: the reference, and the path of
// the few positions whose conditioning the vector steps cannot match.
void compute_position(const spa_batch_input &in, const spa_batch_output &out, std::size_t i);

}  // namespace

#endif  // VEXO_SPA_BATCH_KERNEL_H
