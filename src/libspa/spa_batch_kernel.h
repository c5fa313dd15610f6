// The batch kernel: blocks of positions computed across vector lanes. Private
// to the library and its tests.
#ifndef VEXO_SPA_BATCH_KERNEL_H
#define VEXO_SPA_BATCH_KERNEL_H

#include <cstddef>
#include <cstdint>

#include "spa_batch.h"

// The vector code is compiled for AVX-512 (eight lanes), for AVX2 with FMA
// (four) and for the x86-64 baseline; the loader picks the widest the
// processor runs. Defining SPA_BATCH_CLONES empty builds one version for the
// compiler's target, which is how the baseline is tested on any machine.
#ifndef SPA_BATCH_CLONES
#if defined(__x86_64__) && defined(__GNUC__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define SPA_BATCH_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
#endif
#endif
#ifndef SPA_BATCH_CLONES
#define SPA_BATCH_CLONES
#endif
// Every step of a vector loop has to be inlined into it, or the loop is not
// vectorised at all; the loops are long enough to exceed GCC's own inlining
// budget, so the entry points of the kernel inline everything they call.
// Clang refuses flatten on a function with target_clones; there (the fuzzer's
// build) the entry points go without it, which changes their speed alone.
#if defined(__clang__)
#define SPA_BATCH_FLATTEN
#else
#define SPA_BATCH_FLATTEN __attribute__((flatten))
#endif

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

// The record's steps 2-11 for each days_tt (days of terrestrial time since
// J2000.0, (jd - 2451545) + delta_t / 86400), four or eight instants a vector.
void geocentric_direct(const double *days_tt, std::size_t count, const GeocentricColumns &out);

// Interpolation of the geocentric columns on a fixed grid of terrestrial
// time: segment k holds the days_tt of [4k, 4k + 4) and has a Chebyshev
// series of its own, fitted to the direct steps at 16 nodes of that span.
// An instant's interpolated columns are thus a function of its days_tt
// alone, whatever other instants share its call or its chunk.
constexpr double kSegmentDays = 4.0;
constexpr int kSegmentNodes = 16;

// The geocentric columns of each days_tt from its segment's series.
void geocentric_on_grid(const double *days_tt, std::size_t count, const GeocentricColumns &out);

// What the choice between the direct steps and the grid's series weighs,
// counted over the positions of a range; the counts of consecutive ranges
// add up to those of their union.
struct InstantSummary {
    std::size_t valid;         // instants that are not NaT
    std::size_t changes;       // positions whose instant differs from the one before
    std::size_t segment_runs;  // runs of consecutive valid instants in one segment
};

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

// The Earth rotation model's values of a call, kept from its checks for its
// computation, so that each position's are worked out once: `count` values
// each, filled for block k (positions k * kBlockPositions on) where filled[k].
struct KeptEarthRotation {
    double *delta_t, *delta_ut1;
    unsigned char *filled;
};

// Whether the model's values lie within their ranges at every position of
// [begin, end) that is not NaT, for the inputs whose data is NULL; begin a
// multiple of kBlockPositions. Keeps the values it works out in `kept`, which
// may be NULL.
bool earth_rotation_inside(const spa_batch_input &in, std::size_t begin, std::size_t end,
                           const KeptEarthRotation *kept);

// Computes positions [begin, end) of a validated batch, in blocks.
// The model's values come from `kept` where its blocks are filled; begin is
// then a multiple of kBlockPositions.
void compute_range(const spa_batch_input &in, const spa_batch_output &out, std::size_t begin,
                   std::size_t end, bool interpolate, const KeptEarthRotation *kept = nullptr);

// One position through spa_calculate itself: the reference, and the path of
// the few positions whose conditioning the vector steps cannot match.
void compute_position(const spa_batch_input &in, const spa_batch_output &out, std::size_t i);

}  // namespace vexo::spa

#endif  // VEXO_SPA_BATCH_KERNEL_H
