// The geocentric sun, directly: the Earth's periodic terms and the record's
// steps 2-11, Lanes instants at a time, with the nutation's sums
// (spa_kernel_nutation.h). A stage of the batch kernel (spa_kernel_common.h).
#ifndef VEXO_SPA_KERNEL_GEOCENTRIC_H
#define VEXO_SPA_KERNEL_GEOCENTRIC_H

#include "spa_kernel_common.h"
#include "spa_kernel_nutation.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

using namespace batch_math;

// Lanes of the geocentric steps: two AVX-512 vectors, four AVX2 ones. Where a
// call has that many instants left, AVX2 and SSE2 take twice as many at a
// time, whose independent chains of multiply-adds hide each other's latency
// (measured: 8% less time for the random instants on AVX2). Each lane is
// computed on its own: the lanes a group has change no result.
constexpr int kLanes = 16;
#if defined(SPA_ISA) && SPA_ISA == 4
constexpr int kWideLanes = 16;
#else
constexpr int kWideLanes = 32;
#endif

// The sine and cosine of every frequency of the Earth's periodic terms at a
// group's instants, in the slots of the plan (spa_earth_frequencies.h): those
// evaluated directly, then each run of the others from their sources.
struct EarthFrequencyValues {
    using Rows = double[kEarthFrequencySlots][kGroupLanes];
    Rows cos, sin;
    // The row of the cosines or the sines at a byte offset.
    static const double *at(const Rows &rows, int offset) {
        return reinterpret_cast<const double *>(reinterpret_cast<const char *>(rows) + offset);
    }
};

// Where the loops below find the rows of the plan's slots, decided at compile
// time and read in the order they take them: each a byte offset, which an
// address takes as it is, where a slot's number had to be scaled first.
struct EarthRowOffsets {
    int term[kEarthTermCount];
    int first[kEarthFrequencySlots], second[kEarthFrequencySlots];
};

constexpr EarthRowOffsets earth_row_offsets() {
    const EarthFrequencyPlan &f = kEarthFrequencyPlan;
    EarthRowOffsets o{};
    constexpr int bytes = kGroupLanes * sizeof(double);
    for (int k = 0; k < kEarthTermCount; ++k) o.term[k] = f.slot[k] * bytes;
    for (int s = f.direct; s < f.count; ++s) {
        o.first[s] = f.first[s] * bytes;
        o.second[s] = f.second[s] * bytes;
    }
    return o;
}
constexpr EarthRowOffsets kEarthRows = earth_row_offsets();

// The angle of the sum of a and b, from theirs.
SPA_BATCH_INLINE SinCos sum_of(double cos_a, double sin_a, double cos_b, double sin_b) {
    return SinCos{sin_a * cos_b + cos_a * sin_b, cos_a * cos_b - sin_a * sin_b};
}

// One run of derived frequencies, its bounds and its kind known at compile
// time.
template <int Run>
SPA_BATCH_INLINE void earth_frequency_run(const double *jme, EarthFrequencyValues &v) {
    constexpr EarthFrequencyRun run = kEarthFrequencyPlan.run[Run];
    static_assert(run.turned || !run.alone, "a frequency of one source alone is turned");
    for (int s = run.begin; s < run.end; ++s) {
        const double *const cos_a = v.at(v.cos, kEarthRows.first[s]);
        const double *const sin_a = v.at(v.sin, kEarthRows.first[s]);
        const double *const cos_b = v.at(v.cos, kEarthRows.second[s]);
        const double *const sin_b = v.at(v.sin, kEarthRows.second[s]);
        // The sum with the constant slot's angle, of cosine 1 and sine 0, is
        // the one source itself, to the bit: the products with 1 and 0 are
        // exact, and adding a zero changes no other number.
        auto sum = [&](int l) {
            if constexpr (run.alone) return SinCos{sin_a[l], cos_a[l]};
            return sum_of(cos_a[l], sin_a[l], cos_b[l], sin_b[l]);
        };
        if constexpr (!run.turned) {
#pragma omp simd
            for (int l = 0; l < kGroupLanes; ++l) {
                const SinCos angle = sum(l);
                v.cos[s][l] = angle.cos;
                v.sin[s][l] = angle.sin;
            }
        } else {
            const double offset = kEarthFrequencyPlan.offset[s];
#pragma omp simd
            for (int l = 0; l < kGroupLanes; ++l) {
                const SinCos angle = sum(l);
                // Below 0.02 rad the series stop within 1e-18.
                const double x = offset * jme[l], z = x * x;
                const double cos_x = 1.0 - z * (0.5 - z * ((1.0 / 24.0) - z * (1.0 / 720.0)));
                const double sin_x =
                    x - x * z * ((1.0 / 6.0) - z * ((1.0 / 120.0) - z * (1.0 / 5040.0)));
                const SinCos turned = sum_of(angle.cos, angle.sin, cos_x, sin_x);
                v.cos[s][l] = turned.cos;
                v.sin[s][l] = turned.sin;
            }
        }
    }
}

template <int... Run>
SPA_BATCH_INLINE void earth_frequency_values(const double *jme, EarthFrequencyValues &v,
                                             std::integer_sequence<int, Run...>) {
    constexpr const EarthFrequencyPlan &f = kEarthFrequencyPlan;
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) {
        v.cos[f.count][l] = 1.0;
        v.sin[f.count][l] = 0.0;
    }
    for (int s = 0; s < f.direct; ++s) {
        const double c = f.c[s];
#pragma omp simd
        for (int l = 0; l < kGroupLanes; ++l) fast_sincos(c * jme[l], &v.sin[s][l], &v.cos[s][l]);
    }
    (earth_frequency_run<Run>(jme, v), ...);
}

template <int Series>
SPA_BATCH_INLINE void series_sum(const EarthFrequencies &f, const EarthFrequencyValues &v,
                                 double *sum) {
    constexpr int begin = earth_series_begin(Series), end = earth_series_begin(Series + 1);
    // Two running sums, for alternate terms: one alone would make every term
    // wait for the addition of the one before. The terms outside and the
    // lanes inside, whose loop every compiler vectorises.
    double even[kGroupLanes] = {}, odd[kGroupLanes] = {};
    auto add = [&f, &v](int k, double(&to)[kGroupLanes]) {
        const double p = f.p[k], q = f.q[k];
        const double *const c = v.at(v.cos, kEarthRows.term[k]);
        const double *const s = v.at(v.sin, kEarthRows.term[k]);
#pragma omp simd
        for (int l = 0; l < kGroupLanes; ++l) {
#if defined(SPA_ISA)
            // Into the sum in two multiply-adds, rather than a product, a
            // multiply-subtract and an addition: a third less work, and the
            // sums' last bits alone change. The baseline, with no
            // multiply-adds, would gain nothing and keeps its bits.
            to[l] = (to[l] + p * c[l]) - q * s[l];
#else
            to[l] += p * c[l] - q * s[l];
#endif
        }
    };
    int k = begin + 1;
    for (; k + 1 < end; k += 2) {
        add(k, odd);
        add(k + 1, even);
    }
    if (k < end) add(k, odd);
    const double p = f.p[begin], q = f.q[begin];
    const double *const c = v.at(v.cos, kEarthRows.term[begin]);
    const double *const s = v.at(v.sin, kEarthRows.term[begin]);
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) sum[l] = (p * c[l] - q * s[l]) + (even[l] + odd[l]);
}

// The sums of the Earth's thirteen series (L0..L5, B0, B1, R0..R4) at a
// group's instants, series s at sums + s * stride.
template <int... Series>
SPA_BATCH_INLINE void series_sums(const EarthFrequencies &f, const double *jme, double *sums,
                                  int stride, std::integer_sequence<int, Series...>) {
    EarthFrequencyValues v;
    earth_frequency_values(jme, v, std::make_integer_sequence<int, kEarthFrequencyPlan.runs>());
    (series_sum<Series>(f, v, sums + Series * stride), ...);
}

// One copy of the sums for every width of the geocentric steps (kWideLanes,
// kLanes and a call's last group), called group by group: inlined, a copy
// each held more code than the instruction cache does (measured: 3% less time
// for the random instants with AVX-512, 1.5% with AVX2).
__attribute__((noinline, flatten)) void series_group(const EarthFrequencies &f, const double *jme,
                                                     double *sums, int stride) {
    series_sums(f, jme, sums, stride, std::make_integer_sequence<int, kEarthSeriesCount>());
}

// The cubic coefficient as the reciprocal of the published divisor: the term
// stays below a degree, where that costs a last bit at most.
SPA_BATCH_INLINE double third_order(double t, double c0, double c1, double c2, double c3) {
    return ((t * c3 + c2) * t + c1) * t + c0;
}

SPA_BATCH_INLINE double reduce_to_turn(double rad) {
    constexpr double kTwoPi1 = 2 * kPi1;
    constexpr double kTwoPi2 = 2 * kPi2;
    const double k = std::trunc(rad * (0.5 / kPi));
    return (rad - k * kTwoPi1) - k * kTwoPi2;
}

template <int Lanes>
struct GeocentricLanes {
    double alpha[Lanes], sin_delta[Lanes], nutation_ra[Lanes], xi[Lanes];
};

template <int Lanes>
SPA_BATCH_INLINE void geocentric_lanes(const EarthFrequencies &frequencies,
                                      const double (&days_tt)[Lanes], GeocentricLanes<Lanes> &g) {
    double jme[Lanes], jce[Lanes];
#pragma omp simd
    for (int l = 0; l < Lanes; ++l) {
        jce[l] = days_tt[l] * (1.0 / 36525.0);
        jme[l] = days_tt[l] * (1.0 / 365250.0);
    }
    static_assert(Lanes % kGroupLanes == 0, "the lanes make whole groups");
    double sums[kEarthSeriesCount][Lanes];  // L0..L5, B0, B1, R0..R4
    for (int g = 0; g < Lanes; g += kGroupLanes) {
        series_group(frequencies, jme + g, sums[0] + g, Lanes);
    }

    double x_rad[5][Lanes];
#pragma omp simd
    for (int l = 0; l < Lanes; ++l) {
        const double t = jce[l];
        x_rad[0][l] =
            third_order(t, 297.85036, 445267.111480, -0.0019142, 1.0 / 189474.0) * kRadPerDeg;
        x_rad[1][l] =
            third_order(t, 357.52772, 35999.050340, -0.0001603, 1.0 / -300000.0) * kRadPerDeg;
        x_rad[2][l] =
            third_order(t, 134.96298, 477198.867398, 0.0086972, 1.0 / 56250.0) * kRadPerDeg;
        x_rad[3][l] =
            third_order(t, 93.27191, 483202.017538, -0.0036825, 1.0 / 327270.0) * kRadPerDeg;
        x_rad[4][l] =
            third_order(t, 125.04452, -1934.136261, 0.0020708, 1.0 / 450000.0) * kRadPerDeg;
    }
    double psi[Lanes], eps[Lanes];
    for (int g = 0; g < Lanes; g += kGroupLanes) {
        nutation_group(x_rad, jce, g, psi, eps);
    }

#pragma omp simd
    for (int l = 0; l < Lanes; ++l) {
        const double tau = jme[l];
        double l_rad = 0.0, b_rad = 0.0, r = 0.0;
        for (int i = 5; i >= 0; --i) l_rad = l_rad * tau + sums[i][l];
        for (int i = 7; i >= 6; --i) b_rad = b_rad * tau + sums[i][l];
        for (int i = 12; i >= 8; --i) r = r * tau + sums[i][l];
        l_rad *= 1e-8;
        b_rad *= 1e-8;
        r *= 1e-8;
        const double l_deg = limit_degrees(reduce_to_turn(l_rad) * kDegPerRad);
        const double theta = limit_degrees(l_deg + 180.0);
        const double beta = -(b_rad * kDegPerRad);

        const double del_psi = psi[l] * (1.0 / 36000000.0);
        const double del_epsilon = eps[l] * (1.0 / 36000000.0);
        const double u = tau * 0.1;
        const double epsilon0 =
            84381.448 +
            u * (-4680.93 +
                 u * (-1.55 +
                      u * (1999.25 +
                           u * (-51.38 +
                                u * (-249.67 +
                                     u * (-39.05 +
                                          u * (7.12 + u * (27.87 + u * (5.79 + u * 2.45)))))))));
        const double epsilon = epsilon0 * (1.0 / 3600.0) + del_epsilon;
        const double inverse_r = 1.0 / r;
        const double del_tau = (-20.4898 / 3600.0) * inverse_r;
        const double lamda = theta + del_psi + del_tau;

        const SinCos se = sincos_deg(epsilon), sl = sincos_deg(lamda), sb = sincos_deg(beta);
        g.alpha[l] =
            limit_degrees(atan2(sl.sin * se.cos - sb.sin / sb.cos * se.sin, sl.cos) * kDegPerRad);
        g.sin_delta[l] = clamp_unit(sb.sin * se.cos + sb.cos * se.sin * sl.sin);
        g.nutation_ra[l] = del_psi * se.cos;
        g.xi[l] = (8.794 / 3600.0) * inverse_r;
    }
}

// One group of at most Lanes instants from g on.
template <int Lanes>
SPA_BATCH_INLINE void geocentric_group(const EarthFrequencies &frequencies, const double *days_tt,
                                       std::size_t count, std::size_t g,
                                       const GeocentricColumns &out) {
    const std::size_t lanes = std::min<std::size_t>(Lanes, count - g);
    double d[Lanes];
    // A short last group repeats its last instant in the spare lanes.
    for (int l = 0; l < Lanes; ++l) d[l] = days_tt[g + std::min<std::size_t>(l, lanes - 1)];
    GeocentricLanes<Lanes> r;
    geocentric_lanes<Lanes>(frequencies, d, r);
    for (std::size_t l = 0; l < lanes; ++l) {
        out.alpha[g + l] = r.alpha[l];
        out.sin_delta[g + l] = r.sin_delta[l];
        out.nutation_ra[g + l] = r.nutation_ra[l];
        out.xi[g + l] = r.xi[l];
    }
}

SPA_BATCH_FLATTEN void geocentric_direct_impl(const double *days_tt, std::size_t count,
                                              const GeocentricColumns &out) {
    const EarthFrequencies &frequencies = earth_frequencies();
    std::size_t g = 0;
    if constexpr (kWideLanes != kLanes) {
        for (; g + kWideLanes <= count; g += kWideLanes) {
            geocentric_group<kWideLanes>(frequencies, days_tt, count, g, out);
        }
    }
    // The last instants, all of a short call's, in one group of the fewest lanes:
    // on AVX2 one instant took two groups of eight, half the call's computation.
    // Where a group is kLanes (AVX-512), the one loop takes them, and the
    // steps' code is there once.
    constexpr std::size_t last = kGroupLanes < kLanes ? kGroupLanes : 0;
    for (; g < count && count - g > last; g += kLanes) {
        geocentric_group<kLanes>(frequencies, days_tt, count, g, out);
    }
    if constexpr (last > 0) {
        if (g < count) geocentric_group<kGroupLanes>(frequencies, days_tt, count, g, out);
    }
}

// The sites of a grid at one instant share its geocentric columns: each run of
// equal days_tt is computed once. Every lane of the vector steps is computed on
// its own, so a position gets the same bits as when computed alone.
struct DistinctScratch {
    alignas(64) double distinct[kBlockPositions];
    alignas(64) double alpha[kBlockPositions];
    alignas(64) double sin_delta[kBlockPositions];
    alignas(64) double nutation_ra[kBlockPositions];
    alignas(64) double xi[kBlockPositions];
    std::uint16_t run_of[kBlockPositions];
};

void geocentric_direct_distinct(const double *days_tt, std::size_t count,
                                const GeocentricColumns &out, DistinctScratch &scratch) {
    double *const distinct = scratch.distinct;
    std::uint16_t *const run_of = scratch.run_of;
    std::size_t runs = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k == 0 || !(days_tt[k] == days_tt[k - 1])) distinct[runs++] = days_tt[k];
        run_of[k] = static_cast<std::uint16_t>(runs - 1);
    }
    if (runs == count) {
        geocentric_direct(days_tt, count, out);
        return;
    }
    const double *const alpha = scratch.alpha, *const sin_delta = scratch.sin_delta,
                        *const nutation_ra = scratch.nutation_ra, *const xi = scratch.xi;
    geocentric_direct(distinct, runs,
                      {scratch.alpha, scratch.sin_delta, scratch.nutation_ra, scratch.xi});
    for (std::size_t k = 0; k < count; ++k) {
        out.alpha[k] = alpha[run_of[k]];
        out.sin_delta[k] = sin_delta[run_of[k]];
        out.nutation_ra[k] = nutation_ra[run_of[k]];
        out.xi[k] = xi[run_of[k]];
    }
}

}  // namespace

void geocentric_direct(const double *days_tt, std::size_t count, const GeocentricColumns &out) {
    if (count > 0) geocentric_direct_impl(days_tt, count, out);
}

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_GEOCENTRIC_H
