// The geocentric columns interpolated on a fixed grid of terrestrial time:
// each segment's Chebyshev series fitted to the direct steps, the table of
// fitted segments that the threads share and each thread's own cache in front
// of it, and the count of a call's instants that weighs interpolation. A stage
// of the batch kernel (spa_kernel_common.h).
#ifndef VEXO_SPA_KERNEL_SEGMENTS_H
#define VEXO_SPA_KERNEL_SEGMENTS_H

#include "spa_kernel_common.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

using namespace batch_math;

constexpr int kMaxNodes = kSegmentNodes;

// cos(pi j (k + 1/2) / n): T_j at the k-th node, with node k at u = T_1.
struct ChebyshevTable {
    double t[kMaxNodes][kMaxNodes];
};

const ChebyshevTable &chebyshev_table() {
    static const ChebyshevTable table = [] {
        ChebyshevTable made{};
        for (int j = 0; j < kMaxNodes; ++j) {
            for (int k = 0; k < kMaxNodes; ++k) {
                made.t[j][k] = std::cos(kPi * j * (k + 0.5) / kMaxNodes);
            }
        }
        return made;
    }();
    return table;
}

// The fitted series, turned into powers of u = (days_tt - middle) / half:
// one multiply-add a power where the Chebyshev recurrence takes two. The
// coefficients fall off fast enough that the powers lose nothing of note
// (tested against the direct steps).
struct ChebyshevSeries {
    double alpha[kMaxNodes], sin_delta[kMaxNodes], nutation_ra[kMaxNodes], xi[kMaxNodes];
};

template <int N>
SPA_BATCH_INLINE double powers(const double (&c)[kMaxNodes], double u) {
    double p = c[N - 1];
#pragma GCC unroll 32
    for (int k = N - 2; k >= 0; --k) p = p * u + c[k];
    return p;
}

// Horner's scheme for the four series across a group of lanes, the powers
// outside and the lanes inside: each coefficient is read once for the whole
// group, where the loop across positions below reads it again for every
// vector, and the eight chains of multiply-adds hide each other's latency.
// Each lane takes the same multiply-adds in the same order as there, and so
// the same bits.
template <int N, int Lanes>
SPA_BATCH_INLINE void powers_lanes(const ChebyshevSeries &s, const double (&u)[Lanes],
                                   double (&p)[4][Lanes]) {
#pragma omp simd
    for (int l = 0; l < Lanes; ++l) {
        p[0][l] = s.alpha[N - 1];
        p[1][l] = s.sin_delta[N - 1];
        p[2][l] = s.nutation_ra[N - 1];
        p[3][l] = s.xi[N - 1];
    }
#pragma GCC unroll 32
    for (int k = N - 2; k >= 0; --k) {
        const double c0 = s.alpha[k], c1 = s.sin_delta[k], c2 = s.nutation_ra[k], c3 = s.xi[k];
#pragma omp simd
        for (int l = 0; l < Lanes; ++l) {
            p[0][l] = p[0][l] * u[l] + c0;
            p[1][l] = p[1][l] * u[l] + c1;
            p[2][l] = p[2][l] * u[l] + c2;
            p[3][l] = p[3][l] * u[l] + c3;
        }
    }
}

template <int N>
SPA_BATCH_INLINE void evaluate_series(const ChebyshevSeries &s, const double *days_tt,
                                      std::size_t count, double middle, double inverse_half,
                                      const GeocentricColumns &out) {
    std::size_t first = 0;
#if !defined(__clang__)
    // GCC keeps the group's chains in registers; clang leaves the lanes of
    // this form in memory and takes only the loop across positions, which it
    // vectorises as it is.
    constexpr int kGroup = 2 * kSeriesVector;
    for (; first + kGroup <= count; first += kGroup) {
        double u[kGroup], p[4][kGroup];
#pragma omp simd
        for (int l = 0; l < kGroup; ++l) {
            u[l] = clamp_unit((days_tt[first + l] - middle) * inverse_half);
        }
        powers_lanes<N, kGroup>(s, u, p);
#pragma omp simd
        for (int l = 0; l < kGroup; ++l) {
            out.alpha[first + l] = limit_degrees(p[0][l]);
            out.sin_delta[first + l] = p[1][l];
            out.nutation_ra[first + l] = p[2][l];
            out.xi[first + l] = p[3][l];
        }
    }
#endif
#pragma omp simd
    for (std::size_t i = first; i < count; ++i) {
        const double u = clamp_unit((days_tt[i] - middle) * inverse_half);
        out.alpha[i] = limit_degrees(powers<N>(s.alpha, u));
        out.sin_delta[i] = powers<N>(s.sin_delta, u);
        out.nutation_ra[i] = powers<N>(s.nutation_ra, u);
        out.xi[i] = powers<N>(s.xi, u);
    }
}

SPA_BATCH_FLATTEN void evaluate_series_impl(const ChebyshevSeries &s, const double *days_tt,
                                            std::size_t count, double middle, double inverse_half,
                                            const GeocentricColumns &out) {
    evaluate_series<kMaxNodes>(s, days_tt, count, middle, inverse_half, out);
}

// The Chebyshev series of one segment of the grid.
struct GeocentricSeries {
    double middle;
    ChebyshevSeries c;
};

// Fits segment `segment`'s series to the direct steps at its nodes. The nodes
// depend on the segment alone, so every fit of it gives the same bits.
void fit_series(std::int64_t segment, GeocentricSeries &series) {
    const ChebyshevTable &table = chebyshev_table();
    constexpr int nodes = kMaxNodes;
    constexpr double half = 0.5 * kSegmentDays;
    series.middle = kSegmentDays * static_cast<double>(segment) + half;
    double node_days[kMaxNodes];
    for (int k = 0; k < nodes; ++k) node_days[k] = series.middle + half * table.t[1][k];
    double alpha[kMaxNodes], sin_delta[kMaxNodes], nutation_ra[kMaxNodes], xi[kMaxNodes];
    geocentric_direct(node_days, nodes, {alpha, sin_delta, nutation_ra, xi});
    // The right ascension wraps from 360 to 0 once a year; the series needs
    // it continuous. The nodes are in order of time, latest first.
    for (int k = 1; k < nodes; ++k) {
        while (alpha[k] - alpha[k - 1] > 180.0) alpha[k] -= 360.0;
        while (alpha[k] - alpha[k - 1] < -180.0) alpha[k] += 360.0;
    }
    // Chebyshev coefficients from the values at the nodes, the first halved.
    const double scale = 2.0 / nodes;
    double chebyshev[4][kMaxNodes];
    for (int j = 0; j < nodes; ++j) {
        double a = 0.0, sd = 0.0, n = 0.0, x = 0.0;
        for (int k = 0; k < nodes; ++k) {
            const double t = table.t[j][k];
            a += alpha[k] * t;
            sd += sin_delta[k] * t;
            n += nutation_ra[k] * t;
            x += xi[k] * t;
        }
        const double weight = j == 0 ? 0.5 * scale : scale;
        chebyshev[0][j] = a * weight;
        chebyshev[1][j] = sd * weight;
        chebyshev[2][j] = n * weight;
        chebyshev[3][j] = x * weight;
    }
    // Then powers of u: T_j's own coefficients come from T_j+1 = 2u T_j -
    // T_j-1, whole numbers below 2^31 and so exact.
    double *const power[4] = {series.c.alpha, series.c.sin_delta, series.c.nutation_ra,
                              series.c.xi};
    for (double *p : power) std::fill(p, p + kMaxNodes, 0.0);
    double previous[kMaxNodes] = {1.0}, current[kMaxNodes] = {0.0, 1.0};
    for (int f = 0; f < 4; ++f) power[f][0] += chebyshev[f][0];
    for (int j = 1; j < nodes; ++j) {
        for (int f = 0; f < 4; ++f) {
            for (int k = 0; k <= j; ++k) power[f][k] += chebyshev[f][j] * current[k];
        }
        double next[kMaxNodes] = {};
        for (int k = 0; k <= j + 1 && k < kMaxNodes; ++k) {
            next[k] = (k > 0 ? 2.0 * current[k - 1] : 0.0) - previous[k];
        }
        std::copy(current, current + kMaxNodes, previous);
        std::copy(next, next + kMaxNodes, current);
    }
}

// The series of the segments any thread has fitted, for every thread of the
// process: a segment's series never changes, yet without the table each
// thread fits the segments of its own chunks (about three threads for each
// segment of a dense series on all cores), and fits a call's segments again on
// every call once they outnumber its own cache's slots (a minutely year has
// 92). Direct-mapped on the segment's number, kSharedSegments slots, some 90
// years of consecutive segments; entries are allocated when first fitted,
// 0.5 KB each. Each instruction set's variant has a table of its own, as its
// fits have last bits of their own.
//
// No lock, so none that a fork could leave held: an entry is written in full
// before its pointer is published with release, and read after an acquire
// load of it. A slot once filled is never replaced, so no entry is ever
// changed or freed while a reader may hold it; a segment whose slot holds
// another is left to the thread's own cache. The entries live as long as the
// process, reachable from this table; a child made by fork inherits them, and
// they are as valid there.
struct SharedSeries {
    std::int64_t segment;
    GeocentricSeries series;
};

std::atomic<const SharedSeries *> shared_series[kSharedSegments];

// Segment `number`'s series into `series`: the shared table's, or fitted and
// published where its slot is free. Whoever fits a segment fits the same bits.
void take_series(std::int64_t number, GeocentricSeries &series) {
    std::atomic<const SharedSeries *> &slot =
        shared_series[static_cast<std::uint64_t>(number) % kSharedSegments];
    const SharedSeries *held = slot.load(std::memory_order_acquire);
    if (held && held->segment == number) {
        series = held->series;
        return;
    }
    fit_series(number, series);
    if (held) return;
    // Short of memory the segment is only not shared: the next thread to meet
    // it fits it again.
    SharedSeries *const made = new (std::nothrow) SharedSeries{number, series};
    if (!made) return;
    // Another thread may have filled the slot since: its entry stays.
    const SharedSeries *expected = nullptr;
    if (!slot.compare_exchange_strong(expected, made, std::memory_order_release,
                                      std::memory_order_relaxed)) {
        delete made;
    }
}

// The series of the segments a thread has met, in front of the shared table:
// its hits take no atomic load, and it keeps the segments whose shared slot
// holds another. Direct-mapped on the segment's number; the segments of one
// chunk that interpolates are consecutive and fewer than the slots, so they
// never evict each other.
struct SegmentCache {
    static constexpr std::size_t kSlots = 32;
    std::int64_t segment[kSlots];
    GeocentricSeries series[kSlots];

    SegmentCache() { std::fill(segment, segment + kSlots, INT64_MIN); }

    const GeocentricSeries &of(std::int64_t number) {
        const std::size_t slot = static_cast<std::uint64_t>(number) % kSlots;
        if (segment[slot] != number) {
            take_series(number, series[slot]);
            segment[slot] = number;
        }
        return series[slot];
    }
};

// The segment's number as a whole double, which vector lanes compare without
// a conversion to 64-bit integers.
SPA_BATCH_INLINE double segment_number(double days_tt) {
    return std::floor(days_tt * (1.0 / kSegmentDays));
}

std::int64_t segment_of(double days_tt) {
    return static_cast<std::int64_t>(segment_number(days_tt));
}

// Columns of days_tt[0, count) from their segments' series, one evaluation a
// run of positions in the same segment. Positions with valid[k] false (NaT)
// join the run around them, their days_tt moved into its segment: their
// values are never used, and must not cost a fit of their own.
// all_valid: no position has valid[k] false.
bool one_segment(const double *days_tt, bool all_valid, std::size_t count) {
    if (!all_valid || count == 0) return false;
    // The segment of every instant against the first's, in vector lanes.
    const double first = segment_number(days_tt[0]);
    std::int64_t other = 0;
#pragma omp simd reduction(+ : other)
    for (std::size_t k = 0; k < count; ++k) {
        other += segment_number(days_tt[k]) != first ? 1 : 0;
    }
    return other == 0;
}

void evaluate_on_grid(double *days_tt, const bool *valid, bool all_valid, std::size_t count,
                      SegmentCache &cache, const GeocentricColumns &out) {
    if (one_segment(days_tt, all_valid, count)) {
        // The common case, a block of a series within one segment.
        const GeocentricSeries &series = cache.of(segment_of(days_tt[0]));
        evaluate_series_impl(series.c, days_tt, count, series.middle, 1.0 / (0.5 * kSegmentDays),
                             out);
        return;
    }
    std::size_t k = 0;
    while (k < count) {
        std::size_t first_valid = k;
        while (first_valid < count && !valid[first_valid]) ++first_valid;
        if (first_valid == count) {
            // Only NaT left: any finite values will do.
            for (double *column : {out.alpha, out.sin_delta, out.nutation_ra, out.xi})
                std::fill(column + k, column + count, 0.0);
            return;
        }
        const std::int64_t segment = segment_of(days_tt[first_valid]);
        std::size_t end = first_valid + 1;
        while (end < count && (!valid[end] || segment_of(days_tt[end]) == segment)) ++end;
        const GeocentricSeries &series = cache.of(segment);
        for (std::size_t j = k; j < end; ++j) {
            if (!valid[j]) days_tt[j] = series.middle;
        }
        evaluate_series_impl(series.c, days_tt + k, end - k, series.middle,
                             1.0 / (0.5 * kSegmentDays),
                             {out.alpha + k, out.sin_delta + k, out.nutation_ra + k, out.xi + k});
        k = end;
    }
}

InstantSummary summarise_impl(const std::int64_t *time, std::size_t begin, std::size_t end,
                              double segments_per_tick) {
    std::size_t valid = 0, changes = 0, runs = 0;
    for (std::size_t i = begin; i < end; ++i) valid += time[i] != kNaT;
    if (begin == 0 && end > 0) runs += time[0] != kNaT;
    // Each instant's segment is worked out once, a tile at a time with the
    // instant before the tile in front, and then compared with its
    // neighbour's: the conversion and the floor are most of the scan's work.
    // Segments counted in UTC from 1970 rather than in terrestrial time from
    // J2000: the count only weighs the cost of the fits.
    constexpr std::size_t kTile = 256;
    alignas(64) double segment[kTile + 1];
    for (std::size_t first = begin == 0 ? 1 : begin; first < end; first += kTile) {
        const std::size_t count = std::min(kTile, end - first);
        const std::int64_t *const ticks = time + first - 1;  // ticks[0]: the instant before
#pragma omp simd
        for (std::size_t k = 0; k <= count; ++k) {
            segment[k] = std::floor(double_of_ticks(ticks[k]) * segments_per_tick);
        }
        for (std::size_t k = 1; k <= count; ++k) {
            const std::int64_t now = ticks[k], before = ticks[k - 1];
            changes += now != before;
            runs += (now != kNaT) & ((before == kNaT) | (segment[k] != segment[k - 1]));
        }
    }
    return {valid, changes, runs};
}

}  // namespace

InstantSummary summarise_instants(const spa_batch_input &in, std::size_t begin, std::size_t end) {
    const double ticks_per_segment =
        kSegmentDays * 86400.0 * static_cast<double>(in.ticks_per_second);
    return summarise_impl(in.time, begin, end, 1.0 / ticks_per_segment);
}

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_SEGMENTS_H
