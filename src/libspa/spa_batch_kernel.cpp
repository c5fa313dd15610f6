// The batch kernel. A block of positions goes through the record's steps as
// columns: the civil time and Julian day of each instant, the geocentric sun
// (directly, or interpolated where the block's instants lie close together),
// then the topocentric steps, every step a loop across vector lanes.
//
// Compiled once per instruction set (spa_isa.h): this file is the baseline,
// spa_batch_kernel_x86_64_v3.cpp and _v4.cpp include it again.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "fast_trig.h"
#include "spa_batch.h"
#include "spa_batch_earth_rotation.h"
#include "spa_batch_math.h"
#include "spa_batch_time.h"
#include "spa_isa.h"
#include "spa_julian_day.h"
#include "spa_terms.h"

// From here on every function is compiled for the unit's instruction set.
SPA_ISA_BEGIN

#define VEXO_SPA_BATCH_KERNEL_VARIANT
#include "spa_batch_kernel.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

using namespace batch_math;

// The Julian day has to be the very double that spa_calculate computes: one
// ulp of it is 1.7e-7 degrees of sidereal time. Both take it from julian_day
// (spa_julian_day.h), and the record's variant has FMA where the kernel's has
// (spa_isa.h), so that the compiler fuses the same multiply-adds.

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLargest = std::numeric_limits<double>::max();
// Lanes of the geocentric steps: two AVX-512 vectors, four AVX2 ones. Where a
// call has that many instants left, AVX2 and SSE2 take twice as many at a
// time, whose independent chains of multiply-adds hide each other's latency
// (measured: 8% less time for the random instants on AVX2). Each lane is
// computed on its own: the lanes a group has change no result.
constexpr int kLanes = 16;
// Doubles of one vector register.
#if defined(SPA_ISA) && SPA_ISA == 4
[[maybe_unused]] constexpr int kSeriesVector = 8;
#elif defined(SPA_ISA) && SPA_ISA == 3
[[maybe_unused]] constexpr int kSeriesVector = 4;
#else
[[maybe_unused]] constexpr int kSeriesVector = 2;
#endif
#if defined(SPA_ISA) && SPA_ISA == 4
constexpr int kWideLanes = 16;
#else
constexpr int kWideLanes = 32;
#endif

double element(const spa_batch_array &a, std::size_t i) {
    return a.data[static_cast<std::ptrdiff_t>(i) * a.stride];
}

// Columns of one block. Inputs are gathered from the caller's strides first,
// so that every later loop reads contiguous doubles.
struct Block {
    std::size_t count;
    bool any_nat;
    // Columns of shared inputs (stride 0) hold their value in every entry
    // from the first block of a range on; they are not filled again.
    bool shared_filled;
    bool valid[kBlockPositions];  // false for NaT
    // The time of day of each instant, and the row of its date among the
    // block's dates, whose terms of the Julian day are worked out once each.
    alignas(64) double hour[kBlockPositions];
    alignas(64) double minute[kBlockPositions];
    alignas(64) double second[kBlockPositions];
    alignas(64) double date_row[kBlockPositions];
    alignas(64) double date_whole[kBlockPositions + 1];
    alignas(64) double date_day[kBlockPositions + 1];
    alignas(64) double date_correction[kBlockPositions + 1];
    alignas(64) double latitude[kBlockPositions];
    alignas(64) double longitude[kBlockPositions];
    alignas(64) double elevation[kBlockPositions];
    alignas(64) double pressure[kBlockPositions];
    alignas(64) double temperature[kBlockPositions];
    alignas(64) double delta_t[kBlockPositions];
    alignas(64) double delta_ut1[kBlockPositions];
    alignas(64) double atmos_refract[kBlockPositions];
    alignas(64) double slope[kBlockPositions];
    alignas(64) double azm_rotation[kBlockPositions];
    alignas(64) double jd[kBlockPositions];
    alignas(64) double days_tt[kBlockPositions];
    alignas(64) double alpha[kBlockPositions];
    alignas(64) double sin_delta[kBlockPositions];
    alignas(64) double nutation_ra[kBlockPositions];
    alignas(64) double xi[kBlockPositions];
    // Outputs: the loops write them straight into the caller's columns, at
    // the block's positions, or into scratch of the block's own where an
    // output is not asked for (a later loop may still read it).
    double *apparent_zenith;
    double *zenith;
    double *apparent_elevation;
    double *elevation_angle;
    double *azimuth;
    double *equation_of_time;
    double *incidence;
    double *declination;
    double *right_ascension;
    double *hour_angle;
    double *geocentric_declination;
    double *earth_sun_distance;
    double *dni_extra;
    double *ghi_extra;
    struct {
        alignas(64) double apparent_zenith[kBlockPositions];
        alignas(64) double zenith[kBlockPositions];
        alignas(64) double apparent_elevation[kBlockPositions];
        alignas(64) double elevation_angle[kBlockPositions];
        alignas(64) double azimuth[kBlockPositions];
        alignas(64) double equation_of_time[kBlockPositions];
        alignas(64) double incidence[kBlockPositions];
        alignas(64) double declination[kBlockPositions];
        alignas(64) double right_ascension[kBlockPositions];
        alignas(64) double hour_angle[kBlockPositions];
        alignas(64) double geocentric_declination[kBlockPositions];
        alignas(64) double earth_sun_distance[kBlockPositions];
        alignas(64) double dni_extra[kBlockPositions];
        alignas(64) double ghi_extra[kBlockPositions];
    } scratch;
    // 1 where the vector steps leave the position to the record.
    alignas(64) double needs_record[kBlockPositions];
    // Between the loops of the topocentric steps.
    alignas(64) double south[kBlockPositions];
    alignas(64) double west[kBlockPositions];
    alignas(64) double up[kBlockPositions];
    alignas(64) double azimuth_astro[kBlockPositions];
    // For the record's angles of the parallax, where they are asked for.
    alignas(64) double h[kBlockPositions];
    alignas(64) double parallax_sin[kBlockPositions];
    alignas(64) double parallax_cos[kBlockPositions];
    alignas(64) double pole[kBlockPositions];
    // The Earth rotation model's days, and its values not taken.
    alignas(64) double model_row[kBlockPositions];
    alignas(64) double model_x[kBlockPositions];
    alignas(64) double model_delta_t[kBlockPositions];
    alignas(64) double model_delta_ut1[kBlockPositions];
};

void set_date(Block &b, std::size_t row, int year, int month, int day) {
    const JulianDate date = julian_date(year, month, day);
    b.date_whole[row] = date.whole;
    b.date_day[row] = date.day;
    b.date_correction[row] = date.correction;
}

void julian_days(Block &b) {
#pragma omp simd
    for (std::size_t i = 0; i < b.count; ++i) {
        const std::int64_t row = index_of_whole(b.date_row[i]);
        const JulianDate date{b.date_whole[row], b.date_day[row], b.date_correction[row]};
        b.jd[i] = julian_day_of(date, b.hour[i], b.minute[i], b.second[i], b.delta_ut1[i], 0.0);
    }
}

// ---- geocentric steps, Lanes instants at a time ----

// Two vectors a group, for the periodic terms and the nutation: a group's
// sines and cosines stay in the first-level cache, and the two vectors'
// chains of multiply-adds hide each other's latency.
constexpr int kGroupLanes = 2 * kSeriesVector;

// The sine and cosine of every frequency of the Earth's periodic terms at a
// group's instants (spa_terms.h): those evaluated directly, then each of the
// others from its two sources, a complex product turned by its small offset.
struct EarthFrequencyValues {
    double cos[kEarthFrequencySlots][kGroupLanes], sin[kEarthFrequencySlots][kGroupLanes];
};

SPA_BATCH_INLINE void earth_frequency_values(const EarthFrequencies &f, const double *jme,
                                             EarthFrequencyValues &v) {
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
    // The angle of the sum of a and b, from theirs.
    auto sum_of = [](double cos_a, double sin_a, double cos_b, double sin_b) {
        return SinCos{sin_a * cos_b + cos_a * sin_b, cos_a * cos_b - sin_a * sin_b};
    };
    for (int s = f.direct; s < f.count; ++s) {
        const double *const cos_a = v.cos[f.first[s]], *const sin_a = v.sin[f.first[s]];
        const double *const cos_b = v.cos[f.second[s]], *const sin_b = v.sin[f.second[s]];
        const double offset = f.offset[s];
        // Most are the sum exactly, and skip the turn.
        if (offset == 0.0) {
#pragma omp simd
            for (int l = 0; l < kGroupLanes; ++l) {
                const SinCos sum = sum_of(cos_a[l], sin_a[l], cos_b[l], sin_b[l]);
                v.cos[s][l] = sum.cos;
                v.sin[s][l] = sum.sin;
            }
            continue;
        }
#pragma omp simd
        for (int l = 0; l < kGroupLanes; ++l) {
            const SinCos sum = sum_of(cos_a[l], sin_a[l], cos_b[l], sin_b[l]);
            // Below 0.02 rad the series stop within 1e-18.
            const double x = offset * jme[l], z = x * x;
            const double cos_x = 1.0 - z * (0.5 - z * ((1.0 / 24.0) - z * (1.0 / 720.0)));
            const double sin_x =
                x - x * z * ((1.0 / 6.0) - z * ((1.0 / 120.0) - z * (1.0 / 5040.0)));
            const SinCos turned = sum_of(sum.cos, sum.sin, cos_x, sin_x);
            v.cos[s][l] = turned.cos;
            v.sin[s][l] = turned.sin;
        }
    }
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
        const double *const c = v.cos[f.slot[k]], *const s = v.sin[f.slot[k]];
#pragma omp simd
        for (int l = 0; l < kGroupLanes; ++l) to[l] += p * c[l] - q * s[l];
    };
    int k = begin + 1;
    for (; k + 1 < end; k += 2) {
        add(k, odd);
        add(k + 1, even);
    }
    if (k < end) add(k, odd);
    const double p = f.p[begin], q = f.q[begin];
    const double *const c = v.cos[f.slot[begin]], *const s = v.sin[f.slot[begin]];
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) sum[l] = (p * c[l] - q * s[l]) + (even[l] + odd[l]);
}

// The sums of the Earth's thirteen series (L0..L5, B0, B1, R0..R4) at
// instants g to g + kGroupLanes.
template <int Lanes, int... Series>
SPA_BATCH_INLINE void series_sums(const EarthFrequencies &f, const double (&jme)[Lanes], int g,
                                  double (&sums)[kEarthSeriesCount][Lanes],
                                  std::integer_sequence<int, Series...>) {
    EarthFrequencyValues v;
    earth_frequency_values(f, jme + g, v);
    (series_sum<Series>(f, v, sums[Series] + g), ...);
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

// ---- the nutation, kGroupLanes instants at a time ----

// Each row's argument is a sum of small multiples (at most 3) of the five
// arguments, so its cosine and sine are a product of their powers on the unit
// circle. Most rows differ from an earlier one in one argument alone, and take
// that row's cosine and sine times one power: one complex product, where a
// sine and cosine of its own would cost a dozen times more, and exact to the
// last bits where the short sine and cosine give 1e-10. The table is known at
// compile time, so that every row unrolls to its own few multiply-adds.
struct NutationStep {
    int parent;    // the earlier row, or -1: the row is a product of powers alone
    int argument;  // the argument whose multiple differs from the parent's
    int multiple;  // and by how much
};

constexpr NutationStep nutation_step(int k) {
    for (int p = 0; p < k; ++p) {
        int differing = 0, argument = 0, multiple = 0;
        for (int j = 0; j < 5; ++j) {
            const int d = kNutation[k].y[j] - kNutation[p].y[j];
            if (d != 0) {
                ++differing;
                argument = j;
                multiple = d;
            }
        }
        if (differing == 1 && multiple >= -kNutationMostMultiple &&
            multiple <= kNutationMostMultiple) {
            return {p, argument, multiple};
        }
    }
    return {-1, 0, 0};
}

struct NutationPlan {
    NutationStep step[kNutationCount];
};

constexpr NutationPlan nutation_plan() {
    NutationPlan plan{};
    for (int k = 0; k < kNutationCount; ++k) plan.step[k] = nutation_step(k);
    return plan;
}

constexpr NutationPlan kNutationPlan = nutation_plan();

// cos and sin of m X_j for m = 1 to 3, of the group's instants.
struct NutationPowers {
    double cos[5][kNutationMostMultiple + 1][kGroupLanes];
    double sin[5][kNutationMostMultiple + 1][kGroupLanes];
};

// The rows' cosines and sines, each row's for the rows after it.
struct NutationRows {
    double cos[kNutationCount][kGroupLanes];
    double sin[kNutationCount][kGroupLanes];
};

// A row's cosine and sine times the power Multiple of argument J; a negative
// multiple takes the conjugate. From and to may be the same row.
template <int J, int Multiple>
SPA_BATCH_INLINE void times_power(const NutationPowers &p, const double *from_cos,
                                  const double *from_sin, double *to_cos, double *to_sin) {
    constexpr int m = Multiple < 0 ? -Multiple : Multiple;
    constexpr double sign = Multiple < 0 ? -1.0 : 1.0;
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) {
        const double c = p.cos[J][m][l], s = sign * p.sin[J][m][l];
        const double from_c = from_cos[l], from_s = from_sin[l];
        to_cos[l] = from_c * c - from_s * s;
        to_sin[l] = from_s * c + from_c * s;
    }
}

// A row that no earlier one leads to: from the unit, times the power of each
// of its nonzero multiples from argument J on (products by 1 and 0 are exact).
template <int K, int J>
SPA_BATCH_INLINE void powers_product(const NutationPowers &p, NutationRows &rows) {
    if constexpr (J < 5) {
        constexpr int multiple = kNutation[K].y[J];
        if constexpr (multiple != 0) {
            times_power<J, multiple>(p, rows.cos[K], rows.sin[K], rows.cos[K], rows.sin[K]);
        }
        powers_product<K, J + 1>(p, rows);
    }
}

// Row K's cosine and sine, and its terms added to the sums: alternate rows to
// alternate sums, so that a row does not wait for the one before.
template <int K>
SPA_BATCH_INLINE void nutation_row(const NutationPowers &p, const double *jce, NutationRows &rows,
                                   double (&psi)[2][kGroupLanes],
                                   double (&eps)[2][kGroupLanes]) {
    constexpr NutationStep step = kNutationPlan.step[K];
    if constexpr (step.parent >= 0) {
        times_power<step.argument, step.multiple>(p, rows.cos[step.parent], rows.sin[step.parent],
                                                  rows.cos[K], rows.sin[K]);
    } else {
#pragma omp simd
        for (int l = 0; l < kGroupLanes; ++l) {
            rows.cos[K][l] = 1.0;
            rows.sin[K][l] = 0.0;
        }
        powers_product<K, 0>(p, rows);
    }
    constexpr NutationTerm t = kNutation[K];
    double *const psi_sum = psi[K % 2];
    double *const eps_sum = eps[K % 2];
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) {
        // A zero coefficient adds exactly nothing, and is left out.
        if constexpr (t.b != 0.0) {
            psi_sum[l] += (t.a + t.b * jce[l]) * rows.sin[K][l];
        } else {
            psi_sum[l] += t.a * rows.sin[K][l];
        }
        if constexpr (t.d != 0.0) {
            eps_sum[l] += (t.c + t.d * jce[l]) * rows.cos[K][l];
        } else if constexpr (t.c != 0.0) {
            eps_sum[l] += t.c * rows.cos[K][l];
        }
    }
}

template <std::size_t... K>
SPA_BATCH_INLINE void nutation_rows(const NutationPowers &p, const double *jce,
                                    double (&psi)[2][kGroupLanes],
                                    double (&eps)[2][kGroupLanes], std::index_sequence<K...>) {
    NutationRows rows;
    (nutation_row<static_cast<int>(K)>(p, jce, rows, psi, eps), ...);
}

// The sums of the nutation in longitude and obliquity (0.0001 arc seconds) of
// instants g to g + kGroupLanes, from their five arguments in radians.
template <int Lanes>
SPA_BATCH_INLINE void nutation_group(const double (&x_rad)[5][Lanes], const double (&jce)[Lanes],
                                     int g, double (&psi)[Lanes], double (&eps)[Lanes]) {
    NutationPowers p;
    for (int j = 0; j < 5; ++j) {
#pragma omp simd
        for (int l = 0; l < kGroupLanes; ++l) {
            double sin_x, cos_x;
            fast_sincos(x_rad[j][g + l], &sin_x, &cos_x);
            const double cos_2x = cos_x * cos_x - sin_x * sin_x, sin_2x = 2.0 * sin_x * cos_x;
            p.cos[j][1][l] = cos_x;
            p.sin[j][1][l] = sin_x;
            p.cos[j][2][l] = cos_2x;
            p.sin[j][2][l] = sin_2x;
            p.cos[j][3][l] = cos_2x * cos_x - sin_2x * sin_x;
            p.sin[j][3][l] = sin_2x * cos_x + cos_2x * sin_x;
        }
    }
    double psi_sums[2][kGroupLanes] = {}, eps_sums[2][kGroupLanes] = {};
    nutation_rows(p, jce + g, psi_sums, eps_sums, std::make_index_sequence<kNutationCount>());
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) {
        psi[g + l] = psi_sums[0][l] + psi_sums[1][l];
        eps[g + l] = eps_sums[0][l] + eps_sums[1][l];
    }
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
        series_sums<Lanes>(frequencies, jme, g, sums,
                           std::make_integer_sequence<int, kEarthSeriesCount>());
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
    for (; g < count; g += kLanes) geocentric_group<kLanes>(frequencies, days_tt, count, g, out);
}

// ---- Chebyshev interpolation of the geocentric columns ----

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

// ---- topocentric steps ----

SPA_BATCH_INLINE double equation_of_time_minutes(double jme, double alpha, double nutation_ra) {
    double m =
        280.4664567 +
        jme * (360007.6982779 +
               jme * (0.03032028 +
                      jme * (1.0 / 49931.0 + jme * (-1.0 / 15300.0 + jme * (-1.0 / 2000000.0)))));
    m = limit_degrees(m);
    double e = 4.0 * (m - 0.0057183 - alpha + nutation_ra);
    e = e < -20.0 ? e + 1440.0 : e;
    return e > 20.0 ? e - 1440.0 : e;
}

// The observer's place on the reference ellipsoid.
struct Observer {
    SinCos lat;
    double x, y;
};

SPA_BATCH_INLINE Observer observer(double latitude, double elevation) {
    const SinCos lat = sincos_deg(latitude);
    // u = atan(0.99664719 tan(latitude)), 0.99664719 being the polar over the
    // equatorial radius, written without the tangent so that the poles need
    // no special case.
    const double flattening = 0.99664719;
    const double ellipse =
        std::sqrt(lat.cos * lat.cos + flattening * flattening * lat.sin * lat.sin);
    const double inverse_ellipse = 1.0 / ellipse;
    const double cos_u = lat.cos * inverse_ellipse;
    const double sin_u = flattening * lat.sin * inverse_ellipse;
    const double elevation_er = elevation * (1.0 / 6378140.0);  // in equatorial radii
    return {lat, cos_u + elevation_er * lat.cos, flattening * sin_u + elevation_er * lat.sin};
}

// The topocentric steps in three loops, each short enough that its values
// stay in registers: the sun's direction seen from the observer, then its
// elevation and azimuth, then the refraction and the outputs. Their
// intermediate columns are the block's.
//
// The parallax is vector arithmetic rather than angles: the geocentric
// direction in the frame of the observer's meridian (toward the equator on the
// meridian, toward the west, toward the pole) less the observer's place in
// units of the sun's distance, sin(xi) (x, 0, y), turned onto the horizon.
// The record's topocentric hour angle and declination are the angles of that
// same vector, H' = atan2(west, meridian) and delta' = atan2(pole,
// hypot(meridian, west)), so the elevation and azimuth follow from its
// components, with no sine or cosine of H' or delta'.
// SharedSite: one latitude and elevation for the whole block, whose observer
// is worked out once.
template <bool SharedSite>
SPA_BATCH_INLINE void topocentric_direction(Block &b) {
    const std::size_t count = b.count;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double jd = b.jd[i];
        const double jc = (jd - 2451545.0) * (1.0 / 36525.0);
        const double jd_fraction = jd - std::trunc(jd);
        const double nu0 =
            limit_degrees(280.46061837 + 360.0 * jd_fraction + 0.98564736629 * (jd - 2451545.0) +
                          0.000387933 * jc * jc - jc * jc * jc / 38710000.0);
        const double nu = nu0 + b.nutation_ra[i];
        const double h = limit_degrees(nu + b.longitude[i] - b.alpha[i]);

        const double xi_rad = b.xi[i] * kRadPerDeg;
        // xi stays below 2.5e-3 degrees: two terms of the sine's series are exact.
        const double sin_xi = xi_rad - xi_rad * xi_rad * xi_rad * (1.0 / 6.0);
        // With a shared site the observer's steps do not depend on i, and the
        // compiler takes them out of the loop.
        const std::size_t at = SharedSite ? 0 : i;
        const Observer o = observer(b.latitude[at], b.elevation[at]);

        const double sin_delta = b.sin_delta[i];
        const double cos_delta = std::sqrt(1.0 - sin_delta * sin_delta);
        const SinCos hour = sincos_deg(h);
        const double x_sin_xi = o.x * sin_xi;
        const double meridian = cos_delta * hour.cos - x_sin_xi;
        const double west = cos_delta * hour.sin;
        const double pole = sin_delta - o.y * sin_xi;
        // Onto the horizon: toward the south, where the record's azimuth
        // starts, and up.
        b.south[i] = meridian * o.lat.sin - pole * o.lat.cos;
        b.west[i] = west;
        b.up[i] = meridian * o.lat.cos + pole * o.lat.sin;
        // Left to the record: a topocentric declination within 1e-6 of a pole
        // (cos delta' below 1e-6), where the record's tangent of it is
        // unbounded. From the squares, which need no root.
        const double equatorial_squared = meridian * meridian + west * west;
        b.needs_record[i] =
            equatorial_squared < 1e-12 * (equatorial_squared + pole * pole) ? 1.0 : 0.0;
        // Kept whether or not the angles are asked for: the same loop then
        // contracts the same multiply-adds, and every output has the same
        // bits in every call.
        b.h[i] = h;
        b.parallax_sin[i] = -x_sin_xi * hour.sin;
        b.parallax_cos[i] = cos_delta - x_sin_xi * hour.cos;
        b.pole[i] = pole;
    }
}

SPA_BATCH_INLINE void elevation_azimuth(Block &b) {
    const std::size_t count = b.count;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double south = b.south[i], west = b.west[i], up = b.up[i];
        const double level_squared = south * south + west * west;
        b.elevation_angle[i] = atan2(up, std::sqrt(level_squared)) * kDegPerRad;
        b.azimuth_astro[i] = limit_degrees(atan2(west, south) * kDegPerRad);
        // Left to the record: the sun within 6e-4 degrees of the zenith or the
        // nadir (|sin e0| above 1 - 5e-11), where the record's arcsine of the
        // elevation and its azimuth lose digits to any difference in their
        // arguments.
        constexpr double kZenith = (1.0 - 5e-11) * (1.0 - 5e-11);
        const bool zenith = up * up > kZenith * (level_squared + up * up);
        b.needs_record[i] = zenith ? 1.0 : b.needs_record[i];
    }
}

// The record's angles of the parallax, for the outputs that are those angles.
SPA_BATCH_INLINE void parallax_angles(Block &b) {
    const std::size_t count = b.count;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double denominator = b.parallax_cos[i];
        const double del_alpha_rad = atan2(b.parallax_sin[i], denominator);
        const double delta_prime_rad = atan2(b.pole[i] * fast_cos(del_alpha_rad), denominator);
        const double h_prime = b.h[i] - del_alpha_rad * kDegPerRad;
        b.declination[i] = delta_prime_rad * kDegPerRad;
        b.right_ascension[i] = limit_degrees(b.alpha[i] + del_alpha_rad * kDegPerRad);
        // h lies in [0, 360) and the parallax moves it by less than 0.003 degrees.
        b.hour_angle[i] = h_prime > 180.0 ? h_prime - 360.0 : h_prime;
    }
}

template <bool Incidence>
SPA_BATCH_INLINE void refraction_outputs(Block &b) {
    const std::size_t count = b.count;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double e0 = b.elevation_angle[i];
        const double refraction_floor = -(0.26667 + b.atmos_refract[i]);
        const bool refracted = e0 >= refraction_floor;
        const double tangent_rad = (e0 + 10.3 / (e0 + 5.11)) * kRadPerDeg;
        // The short sine and cosine: the correction is their quotient, to a
        // relative 1e-10, and stays below a few degrees where it applies.
        SinCos tangent;
        sincos_short(tangent_rad, &tangent.sin, &tangent.cos);
        // (pressure / 1010) (283 / (273 + temperature)) 1.02 / (60 tan), with
        // one division.
        constexpr double kRefraction = 283.0 * 1.02 / (1010.0 * 60.0);
        const double del_e_formula =
            kRefraction * b.pressure[i] * tangent.cos / ((273.0 + b.temperature[i]) * tangent.sin);
        const double del_e =
            (refracted & (std::fabs(del_e_formula) <= kLargest)) ? del_e_formula : 0.0;
        const double e = e0 + del_e;
        const double azimuth_astro = b.azimuth_astro[i];

        b.apparent_zenith[i] = 90.0 - e;
        b.zenith[i] = 90.0 - e0;
        b.apparent_elevation[i] = e;
        b.azimuth[i] = limit_degrees(azimuth_astro + 180.0);

        // Left to the record as well: the sun at the switch of the refraction;
        // a refraction tangent beyond the vector kernel's range.
        bool record = b.needs_record[i] != 0.0;
        record |= std::fabs(e0 - refraction_floor) < 1e-9;
        record |= refracted & !(std::fabs(tangent_rad) < 1e5);
        if constexpr (Incidence) {
            const double zenith_rad = (90.0 - e) * kRadPerDeg;
            const double slope_rad = b.slope[i] * kRadPerDeg;
            const SinCos z = sincos_rad(zenith_rad), s = sincos_rad(slope_rad);
            const double cosine =
                z.cos * s.cos +
                s.sin * z.sin * fast_cos((azimuth_astro - b.azm_rotation[i]) * kRadPerDeg);
            b.incidence[i] = acos_clamped(cosine) * kDegPerRad;
            // The arccosine loses digits the same way with the sun square on
            // the surface or straight behind it.
            record |= std::fabs(cosine) > 1.0 - 1e-9;
        }
        b.needs_record[i] = record ? 1.0 : 0.0;
    }
}

// Angles: the topocentric declination, right ascension or hour angle is asked
// for; they take the record's angles of the parallax.
template <bool Incidence, bool SharedSite, bool Angles>
SPA_BATCH_INLINE void topocentric(Block &b) {
    topocentric_direction<SharedSite>(b);
    elevation_azimuth(b);
    if constexpr (Angles) parallax_angles(b);
    refraction_outputs<Incidence>(b);
}

template <bool Incidence, bool SharedSite>
SPA_BATCH_INLINE void topocentric_of(Block &b, bool angles) {
    angles ? topocentric<Incidence, SharedSite, true>(b)
           : topocentric<Incidence, SharedSite, false>(b);
}

SPA_BATCH_FLATTEN void topocentric_impl(Block &b, bool incidence, bool shared_site, bool angles) {
    if (incidence) {
        shared_site ? topocentric_of<true, true>(b, angles) : topocentric_of<true, false>(b, angles);
    } else {
        shared_site ? topocentric_of<false, true>(b, angles)
                    : topocentric_of<false, false>(b, angles);
    }
}

// The quantities that follow from the columns in a few operations, each
// computed only when asked for.
struct Wanted {
    bool equation_of_time, geocentric_declination, earth_sun_distance, dni_extra, ghi_extra;
};

// xi = 8.794 arcseconds / r, which gives back the radius vector.
constexpr double kParallaxAtOneAu = 8.794 / 3600.0;

SPA_BATCH_INLINE double horizontal_share(double e0) {
    const double sine = sincos_deg(e0).sin;
    return sine > 0.0 ? sine : 0.0;
}

SPA_BATCH_FLATTEN void derived_impl(Block &b, const Wanted &wanted, double solar_constant) {
    const std::size_t count = b.count;
    if (wanted.equation_of_time) {
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            b.equation_of_time[i] = equation_of_time_minutes(b.days_tt[i] * (1.0 / 365250.0),
                                                             b.alpha[i], b.nutation_ra[i]);
        }
    }
    if (wanted.geocentric_declination) {
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            b.geocentric_declination[i] = asin_clamped(b.sin_delta[i]) * kDegPerRad;
        }
    }
    if (wanted.earth_sun_distance || wanted.dni_extra || wanted.ghi_extra) {
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            const double r = kParallaxAtOneAu / b.xi[i];
            b.earth_sun_distance[i] = r;
            b.dni_extra[i] = solar_constant / (r * r);
        }
    }
    if (wanted.ghi_extra) {
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            b.ghi_extra[i] = b.dni_extra[i] * horizontal_share(b.elevation_angle[i]);
        }
    }
}

// ---- one block ----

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

// A whole number in [0, 2^52) from its 64-bit integer, through the mantissa
// of its sum with 2^52: vector lanes convert it so without AVX-512.
SPA_BATCH_INLINE double whole_of_index(std::uint64_t index) {
    const std::uint64_t bits = index | 0x4330000000000000;
    double shifted;
    std::memcpy(&shifted, &bits, sizeof shifted);
    return shifted - 4503599627370496.0;
}

// static_cast<double>(ticks), from the two 32-bit halves of ticks + 2^63, each
// a whole number of a double's mantissa: the halves' sum is exact until its
// one rounding, which is the conversion's. Vector lanes take it so without
// AVX-512, where the conversion itself is one lane at a time.
SPA_BATCH_INLINE double double_of_ticks(std::int64_t ticks) {
    const std::uint64_t biased = static_cast<std::uint64_t>(ticks) ^ (std::uint64_t{1} << 63);
    const double high = whole_of_index(biased >> 32) - 2147483648.0;
    const double low = whole_of_index(biased & 0xffffffffu);
    return high * 4294967296.0 + low;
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

// ---- the Earth rotation model at each position ----

// Whole days since the model's first day and the days with their fraction, of
// each instant; NaT takes the first day. The instants of a series share their
// days, so the division is made once a day.
template <std::int64_t TicksPerSecond>
void model_days_in_turn(const std::int64_t *time, std::size_t count, std::int64_t first_day,
                        double *row, double *x) {
    constexpr std::int64_t kTicksPerDay = 86400 * TicksPerSecond;
    std::int64_t day = 0;
    std::uint64_t day_start = 0, of_day = kTicksPerDay;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t ticks = time[i];
        if (ticks == kNaT) {
            row[i] = x[i] = 0.0;
            continue;
        }
        // In unsigned arithmetic, which wraps where day * ticks per day leaves
        // int64 (nanoseconds before 1677-09-22).
        of_day = static_cast<std::uint64_t>(ticks) - day_start;
        if (of_day >= static_cast<std::uint64_t>(kTicksPerDay)) {
            day = floor_div(ticks, kTicksPerDay);
            day_start = static_cast<std::uint64_t>(day) * static_cast<std::uint64_t>(kTicksPerDay);
            of_day = static_cast<std::uint64_t>(ticks) - day_start;
        }
        // Whole days as a double, exact: the vector steps then need no 64-bit
        // integers. The ticks of the day, below 2^47, convert as a signed
        // integer: one instruction, where an unsigned one takes a branch.
        row[i] = static_cast<double>(day - first_day);
        x[i] = row[i] + static_cast<double>(static_cast<std::int64_t>(of_day)) *
                            (1.0 / static_cast<double>(kTicksPerDay));
    }
}

// The same, across vector lanes where no instant is NaT and all lie on the
// first's day and the next, as a block of a series does; the others in turn.
// Every step is exact but the last, the multiply-add of the steps in turn.
template <std::int64_t TicksPerSecond>
void model_days(const std::int64_t *time, std::size_t count, std::int64_t first_day, double *row,
                double *x) {
    constexpr std::int64_t kTicksPerDay = 86400 * TicksPerSecond;
    auto in_turn = [&] { model_days_in_turn<TicksPerSecond>(time, count, first_day, row, x); };
    if (count == 0 || time[0] == kNaT) return in_turn();
    const std::int64_t day = floor_div(time[0], kTicksPerDay);
    const std::uint64_t day_start =
        static_cast<std::uint64_t>(day) * static_cast<std::uint64_t>(kTicksPerDay);
    auto far = [day_start](std::int64_t ticks) {
        return static_cast<std::uint64_t>(ticks) - day_start >=
               2 * static_cast<std::uint64_t>(kTicksPerDay);
    };
    // Scattered instants mostly show it at the last.
    if (far(time[count - 1])) return in_turn();
    std::int64_t elsewhere = 0;
#pragma omp simd reduction(+ : elsewhere)
    for (std::size_t i = 0; i < count; ++i) {
        elsewhere += (time[i] == kNaT) | far(time[i]);
    }
    if (elsewhere != 0) return in_turn();
    const double first_row = static_cast<double>(day - first_day);
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t of_day = static_cast<std::uint64_t>(time[i]) - day_start;
        const bool next = of_day >= static_cast<std::uint64_t>(kTicksPerDay);
        of_day -= next ? static_cast<std::uint64_t>(kTicksPerDay) : 0;
        row[i] = first_row + (next ? 1.0 : 0.0);
        x[i] = row[i] + whole_of_index(of_day) * (1.0 / static_cast<double>(kTicksPerDay));
    }
}

// The model's polynomials in arrays of fixed size, padded so that every lane
// runs the same unrolled loops: bounds beyond the last are infinite, and
// higher coefficients 0, which Horner's scheme passes through exactly.
struct PaddedPolynomials {
    static constexpr std::size_t kBranches = 16, kTerms = 8;
    double bound[kBranches], origin[kBranches], scale[kBranches];
    double coefficient[kTerms][kBranches];

    static bool fits(const spa_earth_rotation &m) {
        return m.branches <= kBranches && m.terms <= kTerms;
    }

    // An aggregate, filled by this rather than by a constructor: GCC 12 does
    // not gather from the members of a class with a constructor of its own.
    void fill(const spa_earth_rotation &m) {
        for (std::size_t r = 0; r < kBranches; ++r) {
            const bool used = r < m.branches;
            bound[r] =
                r + 1 < m.branches ? m.branch_bound[r] : std::numeric_limits<double>::infinity();
            origin[r] = used ? m.branch_origin[r] : 0.0;
            scale[r] = used ? m.branch_scale[r] : 1.0;
            for (std::size_t k = 0; k < kTerms; ++k) {
                coefficient[k][r] =
                    used && k < m.terms ? m.branch_coefficients[k * m.branches + r] : 0.0;
            }
        }
    }

    // Indices of 64 bits, as wide as the double lanes, so that the lookups
    // vectorise. The branch is the number of bounds at or below the year,
    // which grows with the year.
    SPA_BATCH_INLINE std::int64_t branch_of(double year) const {
        std::int64_t row = 0;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < kBranches; ++k) row += bound[k] <= year;
        return row < static_cast<std::int64_t>(kBranches) ? row
                                                          : static_cast<std::int64_t>(kBranches) - 1;
    }

    SPA_BATCH_INLINE double on_branch(std::int64_t row, double year) const {
        const double x = (year - origin[row]) / scale[row];
        double result = coefficient[kTerms - 1][row];
#pragma GCC unroll 8
        for (std::int64_t k = static_cast<std::int64_t>(kTerms) - 2; k >= 0; --k) {
            result = result * x + coefficient[k][row];
        }
        return result;
    }

    SPA_BATCH_INLINE double delta_t(double year) const { return on_branch(branch_of(year), year); }
};

// ΔT on either side of the table, from the polynomials' value there: shifted
// onto the table's first value before it, and moving from its last value to
// the polynomials after it. An aggregate, as above.
struct TableEnds {
    double last_row, last, lead_in_days, lead_in_shift, lead_out_days;

    SPA_BATCH_INLINE double before(double polynomial, double days) const {
        return polynomial + smoothstep(1.0 + days / lead_in_days) * lead_in_shift;
    }
    SPA_BATCH_INLINE double after(double polynomial, double days) const {
        return last + smoothstep((days - last_row) / lead_out_days) * (polynomial - last);
    }
};

TableEnds table_ends(const spa_earth_rotation &m) {
    return {static_cast<double>(m.days) - 1.0, m.delta_t_intercept[m.days - 1], m.lead_in_days,
            m.lead_in_shift, m.lead_out_days};
}

// The table's lines alone, for instants that all lie on it.
SPA_BATCH_INLINE void table_values(const spa_earth_rotation &m, const double *row,
                                   const double *x, std::size_t count, double *delta_t,
                                   double *delta_ut1) {
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t r = index_of_whole(row[i]);
        delta_t[i] = m.delta_t_intercept[r] + x[i] * m.delta_t_slope[r];
        delta_ut1[i] = m.ut1_utc_intercept[r] + x[i] * m.ut1_utc_slope[r];
    }
}

// A block on one side of the table within one calendar year and one branch
// of the polynomials, as a block of a series before 1962 or after the
// table's end is: the year's first day and length and the branch are the
// block's, not looked up at each position. Ramp: the block lies where ΔT
// moves between the table and the polynomials. Beyond the ramps the steps'
// smoothstep is 0 before the table and 1 after it, and the ramp's term is 0
// times the shift or 1 times the polynomials' distance from the table's last
// value, both exact: the sums below are the steps' sums. The same operations
// on the same values as the steps below, and so the same bits.
template <bool Before, bool Ramp>
SPA_BATCH_INLINE void one_year_values(const PaddedPolynomials &polynomials, const TableEnds &ends,
                                      const YearOfDay &year, std::int64_t branch,
                                      double first_day, const double *x, std::size_t count,
                                      double *delta_t, double *delta_ut1) {
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double days = x[i];
        const YearOfDay y{year.cycle, days_in_cycle(days + first_day, year.cycle), year.whole,
                          year.start, year.length};
        const double polynomial = polynomials.on_branch(branch, year_with_fraction(y));
        if constexpr (Ramp) {
            delta_t[i] = Before ? ends.before(polynomial, days) : ends.after(polynomial, days);
        } else {
            delta_t[i] = Before ? polynomial + 0.0 * ends.lead_in_shift
                                : ends.last + (polynomial - ends.last);
        }
        delta_ut1[i] = 0.0;
    }
}

// The steps of earth_rotation_at_row, with the padded polynomials, for at most
// kBlockPositions days. A block on the table, or on one side of it within
// one year and one branch, takes the steps it needs; any other takes both
// the polynomials and the table's lines, in loops of their own: in one loop
// with the choice between them, GCC moves their reads under that choice, as
// masked loads that it does not vectorise.
SPA_BATCH_INLINE void model_values_padded(const spa_earth_rotation &m,
                                          const PaddedPolynomials &polynomials,
                                          const TableEnds &ends, const double *row,
                                          const double *x, std::size_t count, double *delta_t,
                                          double *delta_ut1) {
    const double last_row = ends.last_row;
    const double first_day = static_cast<double>(m.first_day);
    double least = kLargest, most = -kLargest;
#pragma omp simd reduction(min : least) reduction(max : most)
    for (std::size_t i = 0; i < count; ++i) {
        // In this form, not std::min's, GCC vectorises the reduction.
        least = row[i] < least ? row[i] : least;
        most = row[i] > most ? row[i] : most;
    }
    if (least >= 0.0 && most < last_row) {
        table_values(m, row, x, count, delta_t, delta_ut1);
        return;
    }
    // Each instant's days lie in [least, most + 1], and its year and branch
    // grow with them: where those of both ends agree, they are every
    // instant's. Before the table every instant's days are below 0.
    const bool before = most < 0.0, after = least >= last_row;
    if (before || after) {
        const YearOfDay first = year_of_day(least + first_day),
                        last = year_of_day(most + 1.0 + first_day);
        const std::int64_t branch = polynomials.branch_of(year_with_fraction(first));
        if (first.cycle == last.cycle && first.whole == last.whole &&
            polynomials.branch_of(year_with_fraction(last)) == branch) {
            // The ramps start lead_in_days before the table and end
            // lead_out_days after it.
            const bool ramp = before ? !(ends.lead_in_days > 0.0 &&
                                         most + 1.0 <= -ends.lead_in_days)
                                     : !(ends.lead_out_days > 0.0 &&
                                         least - last_row >= ends.lead_out_days);
            if (before && !ramp) {
                one_year_values<true, false>(polynomials, ends, first, branch, first_day, x,
                                             count, delta_t, delta_ut1);
            } else if (before) {
                one_year_values<true, true>(polynomials, ends, first, branch, first_day, x,
                                            count, delta_t, delta_ut1);
            } else if (!ramp) {
                one_year_values<false, false>(polynomials, ends, first, branch, first_day, x,
                                              count, delta_t, delta_ut1);
            } else {
                one_year_values<false, true>(polynomials, ends, first, branch, first_day, x,
                                             count, delta_t, delta_ut1);
            }
            return;
        }
    }
    alignas(64) double polynomial[kBlockPositions];
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        polynomial[i] = polynomials.delta_t(decimal_year(x[i] + first_day));
    }
    // Both columns of the table, at its first day where the instant is not
    // on it.
    const double *const delta_t_intercept = m.delta_t_intercept,
                        *const delta_t_slope = m.delta_t_slope,
                        *const ut1_utc_intercept = m.ut1_utc_intercept,
                        *const ut1_utc_slope = m.ut1_utc_slope;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double day = row[i], days = x[i];
        const std::int64_t r = index_of_whole(((day >= 0.0) & (day < last_row)) ? day : 0.0);
        delta_t[i] = delta_t_intercept[r] + days * delta_t_slope[r];
        delta_ut1[i] = ut1_utc_intercept[r] + days * ut1_utc_slope[r];
    }
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double day = row[i], days = x[i], from_polynomial = polynomial[i];
        const bool in_table = (day >= 0.0) & (day < last_row);
        const double before_table = ends.before(from_polynomial, days);
        const double after_table = ends.after(from_polynomial, days);
        delta_t[i] = in_table ? delta_t[i] : days < 0.0 ? before_table : after_table;
        delta_ut1[i] = in_table ? delta_ut1[i] : 0.0;
    }
}

// padded: the model's polynomials in fixed arrays, or null where they do not fit.
SPA_BATCH_FLATTEN void model_values_impl(const spa_earth_rotation &m,
                                         const PaddedPolynomials *padded, const double *row,
                                         const double *x, std::size_t count, double *delta_t,
                                         double *delta_ut1) {
    if (padded != nullptr) {
        // Each block finds for itself whether it lies on the table.
        const TableEnds ends = table_ends(m);
        for (std::size_t first = 0; first < count; first += kBlockPositions) {
            model_values_padded(m, *padded, ends, row + first, x + first,
                                std::min(kBlockPositions, count - first), delta_t + first,
                                delta_ut1 + first);
        }
        return;
    }
    const double last_row = static_cast<double>(m.days) - 1.0;
    std::int64_t outside = 0;
#pragma omp simd reduction(+ : outside)
    for (std::size_t i = 0; i < count; ++i) {
        outside += ((row[i] >= 0.0) & (row[i] < last_row)) ? 0 : 1;
    }
    if (outside == 0) {
        // Today's instants, all within the table: its lines alone.
        table_values(m, row, x, count, delta_t, delta_ut1);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const EarthRotation r = earth_rotation_at_row(m, static_cast<std::int64_t>(row[i]), x[i]);
        delta_t[i] = r.delta_t;
        delta_ut1[i] = r.delta_ut1;
    }
}

// The padded polynomials are made here, once a call, and handed to the loop.
void model_values(const spa_earth_rotation &m, const double *row, const double *x,
                  std::size_t count, double *delta_t, double *delta_ut1) {
    if (!PaddedPolynomials::fits(m)) {
        model_values_impl(m, nullptr, row, x, count, delta_t, delta_ut1);
        return;
    }
    PaddedPolynomials padded;
    padded.fill(m);
    model_values_impl(m, &padded, row, x, count, delta_t, delta_ut1);
}

void tick_range(const std::int64_t *time, std::size_t count, std::int64_t *first,
                std::int64_t *last) {
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
#pragma omp simd reduction(min : lo) reduction(max : hi)
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t ticks = time[i];
        const bool known = ticks != kNaT;
        const std::int64_t low = known ? ticks : INT64_MAX, high = known ? ticks : INT64_MIN;
        lo = low < lo ? low : lo;
        hi = high > hi ? high : hi;
    }
    *first = lo;
    *last = hi;
}

// Whether the instants of [begin, end) all lie on a few days of the model's
// table whose lines stay within the ranges over each whole day, checked at
// the ends of each line: a proof that every instant's values are in range at
// the cost of a few days rather than of every position. false does not mean
// that any is out of range, only that each position has to be looked at.
// first_tick and last_tick: the least and greatest of the instants that are
// not NaT, as tick_range gives them.
bool table_lines_inside(const spa_batch_input &in, std::size_t begin, std::size_t end,
                        std::int64_t first_tick, std::int64_t last_tick) {
    const spa_earth_rotation &m = *in.earth_rotation;
    if (first_tick > last_tick) return true;  // NaT alone
    const std::int64_t ticks_per_day = 86400 * in.ticks_per_second;
    const std::int64_t first_row = floor_div(first_tick, ticks_per_day) - m.first_day;
    const std::int64_t last_row = floor_div(last_tick, ticks_per_day) - m.first_day;
    if (first_row < 0 || last_row >= static_cast<std::int64_t>(m.days) - 1) return false;
    if (static_cast<std::size_t>(last_row - first_row) > (end - begin) / 8) return false;
    const bool check_delta_t = !in.delta_t.data, check_delta_ut1 = !in.delta_ut1.data;
    for (std::int64_t r = first_row; r <= last_row; ++r) {
        for (const double x : {static_cast<double>(r), static_cast<double>(r + 1)}) {
            const double delta_t = m.delta_t_intercept[r] + x * m.delta_t_slope[r];
            const double delta_ut1 = m.ut1_utc_intercept[r] + x * m.ut1_utc_slope[r];
            if (check_delta_t && !(-8000.0 <= delta_t && delta_t <= 8000.0)) return false;
            if (check_delta_ut1 && !(-1.0 < delta_ut1 && delta_ut1 < 1.0)) return false;
        }
    }
    return true;
}

// Civil fields of the block's instants, one by one. Instantiated per tick
// unit, so that the divisions by it become multiplications.
template <std::int64_t TicksPerSecond>
void gather_times(const spa_batch_input &in, std::size_t begin, Block &b) {
    constexpr std::int64_t kTicksPerDay = 86400 * TicksPerSecond;
    const std::int64_t first_day = in.earth_rotation ? in.earth_rotation->first_day : 0;
    // The instants of a series share their days: the calendar date is worked
    // out once a day.
    std::int64_t cached_day = INT64_MIN;
    std::size_t dates = 0, date_row = 0, nat_row = 0;
    bool nat_row_set = false;
    for (std::size_t k = 0; k < b.count; ++k) {
        const std::size_t i = begin + k;
        const std::int64_t ticks = in.time[i];
        b.valid[k] = ticks != kNaT;
        if (!b.valid[k]) {
            // Any instant will do: its results are replaced by NaN.
            if (!nat_row_set) {
                nat_row = dates++;
                set_date(b, nat_row, 2000, 1, 1);
                nat_row_set = true;
            }
            b.date_row[k] = static_cast<double>(nat_row);
            b.hour[k] = 12.0;
            b.minute[k] = 0.0;
            b.second[k] = 0.0;
            b.model_row[k] = b.model_x[k] = 0.0;
            b.any_nat = true;
            continue;
        }
        const std::int64_t days = floor_div(ticks, kTicksPerDay);
        if (days != cached_day) {
            int year = 2000, month = 1, day = 1;
            calendar_date(days, &year, &month, &day);  // in range: validated before
            date_row = dates++;
            set_date(b, date_row, year, month, day);
            cached_day = days;
        }
        const std::int64_t of_day = ticks_of_day(ticks, days, kTicksPerDay);
        // Below 86400: 32-bit divisions by constants, a multiplication each.
        const auto seconds = static_cast<std::uint32_t>(of_day / TicksPerSecond);
        const std::int64_t fraction = of_day - static_cast<std::int64_t>(seconds) * TicksPerSecond;
        const std::uint32_t minutes = seconds / 60;
        b.date_row[k] = static_cast<double>(date_row);
        b.hour[k] = static_cast<double>(minutes / 60);
        b.minute[k] = static_cast<double>(minutes % 60);
        b.second[k] = static_cast<double>(seconds - 60 * minutes) +
                      static_cast<double>(fraction) / static_cast<double>(TicksPerSecond);
        // The Earth rotation model's days, as model_days gives them.
        b.model_row[k] = static_cast<double>(days - first_day);
        b.model_x[k] = b.model_row[k] +
                       static_cast<double>(of_day) * (1.0 / static_cast<double>(kTicksPerDay));
    }
}

// The same fields for a block of instants on a few consecutive days (a
// series), across vector lanes: each instant's ticks from the start of the
// first day are below 2^52 and so exact as a double, and every quotient below
// is a whole number plus a fraction that stays further from the next whole
// number than the quotient's rounding reaches, so that each floor is exact.
// false, having changed nothing, for a block of NaT or of more days.
constexpr std::int64_t kDenseBlockDays = 8;

// floor(x / d) for a whole number x in [0, 2^51) and a whole d, by a
// multiplication: (x + 1/2) / d lies at least 1/(2d) from every whole number,
// farther than the two roundings of (x + 1/2) * (1/d) reach, x / d * 2^-52.
// The divisions it replaces keep the vector divider busy for several cycles
// each.
SPA_BATCH_INLINE double whole_quotient(double x, double d) {
    return std::floor((x + 0.5) * (1.0 / d));
}

template <std::int64_t TicksPerSecond>
bool gather_series_times(const spa_batch_input &in, std::size_t begin, Block &b) {
    constexpr std::int64_t kTicksPerDay = 86400 * TicksPerSecond;
    constexpr double kTicksPerSecond = static_cast<double>(TicksPerSecond);
    constexpr double kTicksPerDayAsDouble = static_cast<double>(kTicksPerDay);
    const std::int64_t *const time = in.time + begin;
    const std::size_t count = b.count;
    // NaT is the least of all ticks: the range of the raw ticks shows it.
    std::int64_t first = INT64_MAX, last = INT64_MIN;
#pragma omp simd reduction(min : first) reduction(max : last)
    for (std::size_t k = 0; k < count; ++k) {
        first = time[k] < first ? time[k] : first;
        last = time[k] > last ? time[k] : last;
    }
    if (first == kNaT || first > last) return false;
    const std::int64_t first_date = floor_div(first, kTicksPerDay);
    const std::int64_t dates = floor_div(last, kTicksPerDay) - first_date + 1;
    if (dates > kDenseBlockDays) return false;
    for (std::int64_t d = 0; d < dates; ++d) {
        int year = 2000, month = 1, day = 1;
        calendar_date(first_date + d, &year, &month, &day);  // in range: validated before
        set_date(b, static_cast<std::size_t>(d), year, month, day);
    }
    const std::int64_t first_day = in.earth_rotation ? in.earth_rotation->first_day : 0;
    const double first_row = static_cast<double>(first_date - first_day);
    // In unsigned arithmetic, as ticks_of_day: the product leaves int64 on the
    // first day that nanoseconds reach.
    const std::uint64_t start =
        static_cast<std::uint64_t>(first_date) * static_cast<std::uint64_t>(kTicksPerDay);
#pragma omp simd
    for (std::size_t k = 0; k < count; ++k) {
        const double from_start = whole_of_index(static_cast<std::uint64_t>(time[k]) - start);
        const double date = whole_quotient(from_start, kTicksPerDayAsDouble);
        const double of_day = from_start - date * kTicksPerDayAsDouble;
        const double seconds =
            TicksPerSecond == 1 ? of_day : whole_quotient(of_day, kTicksPerSecond);
        const double fraction = of_day - seconds * kTicksPerSecond;
        const double minutes = whole_quotient(seconds, 60.0);
        const double hour = whole_quotient(minutes, 60.0);
        b.valid[k] = true;
        b.date_row[k] = date;
        b.hour[k] = hour;
        b.minute[k] = minutes - 60.0 * hour;
        b.second[k] = (seconds - 60.0 * minutes) + fraction / kTicksPerSecond;
        b.model_row[k] = first_row + date;
        b.model_x[k] = b.model_row[k] + of_day * (1.0 / kTicksPerDayAsDouble);
    }
    return true;
}

template <std::int64_t TicksPerSecond>
void gather_block_times(const spa_batch_input &in, std::size_t begin, Block &b) {
    if (!gather_series_times<TicksPerSecond>(in, begin, b)) {
        gather_times<TicksPerSecond>(in, begin, b);
    }
}

void gather(const spa_batch_input &in, std::size_t begin, bool incidence,
            const KeptEarthRotation *kept, Block &b) {
    b.any_nat = false;
    switch (in.ticks_per_second) {
        case 1:
            gather_block_times<1>(in, begin, b);
            break;
        case 1000:
            gather_block_times<1000>(in, begin, b);
            break;
        case 1000000:
            gather_block_times<1000000>(in, begin, b);
            break;
        default:
            gather_block_times<1000000000>(in, begin, b);
            break;
    }
    auto column = [&b, begin](const spa_batch_array &a, double *to) {
        if (a.stride == 0) {
            if (!b.shared_filled) std::fill(to, to + kBlockPositions, *a.data);
        } else if (a.stride == 1) {
            std::copy(a.data + begin, a.data + begin + b.count, to);
        } else {
            for (std::size_t k = 0; k < b.count; ++k) to[k] = element(a, begin + k);
        }
    };
    column(in.latitude, b.latitude);
    column(in.longitude, b.longitude);
    column(in.elevation, b.elevation);
    column(in.pressure, b.pressure);
    column(in.temperature, b.temperature);
    column(in.atmos_refract, b.atmos_refract);
    if (in.delta_t.data) column(in.delta_t, b.delta_t);
    if (in.delta_ut1.data) column(in.delta_ut1, b.delta_ut1);
    if (!in.delta_t.data || !in.delta_ut1.data) {
        double *const delta_t = in.delta_t.data ? b.model_delta_t : b.delta_t;
        double *const delta_ut1 = in.delta_ut1.data ? b.model_delta_ut1 : b.delta_ut1;
        if (kept) {
            std::copy(kept->delta_t + begin, kept->delta_t + begin + b.count, delta_t);
            std::copy(kept->delta_ut1 + begin, kept->delta_ut1 + begin + b.count, delta_ut1);
        } else {
            model_values(*in.earth_rotation, b.model_row, b.model_x, b.count, delta_t, delta_ut1);
        }
    }
    if (incidence) {
        column(in.slope, b.slope);
        column(in.azm_rotation, b.azm_rotation);
    }
    b.shared_filled = true;
    if (!b.any_nat) return;
    // A NaT's time offsets may be NaN, and its lane is computed like the
    // others before its results are replaced: any finite values will do.
    // That breaks the shared columns for the next block.
    for (std::size_t k = 0; k < b.count; ++k) {
        if (!b.valid[k]) b.delta_t[k] = b.delta_ut1[k] = 0.0;
    }
    b.shared_filled = false;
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

// A thread's scratch memory, on the heap: a block's columns take some 80 KB,
// more than the stack of a thread that a caller started small.
struct Scratch {
    Block block;
    DistinctScratch distinct;
    SegmentCache segments;
};

Scratch &thread_scratch() {
    static thread_local std::unique_ptr<Scratch> scratch;
    if (!scratch) scratch = std::make_unique<Scratch>();
    return *scratch;
}

void compute_block(const spa_batch_input &in, const spa_batch_output &out, std::size_t begin,
                   bool interpolate, const KeptEarthRotation *kept, Scratch &scratch) {
    Block &b = scratch.block;
    const bool incidence = out.incidence != nullptr;
    auto column = [begin](double *output, double *own) { return output ? output + begin : own; };
    b.apparent_zenith = column(out.apparent_zenith, b.scratch.apparent_zenith);
    b.zenith = column(out.zenith, b.scratch.zenith);
    b.apparent_elevation = column(out.apparent_elevation, b.scratch.apparent_elevation);
    b.elevation_angle = column(out.elevation, b.scratch.elevation_angle);
    b.azimuth = column(out.azimuth, b.scratch.azimuth);
    b.equation_of_time = column(out.equation_of_time, b.scratch.equation_of_time);
    b.incidence = column(out.incidence, b.scratch.incidence);
    b.declination = column(out.declination, b.scratch.declination);
    b.right_ascension = column(out.right_ascension, b.scratch.right_ascension);
    b.hour_angle = column(out.hour_angle, b.scratch.hour_angle);
    b.geocentric_declination = column(out.geocentric_declination, b.scratch.geocentric_declination);
    b.earth_sun_distance = column(out.earth_sun_distance, b.scratch.earth_sun_distance);
    b.dni_extra = column(out.dni_extra, b.scratch.dni_extra);
    b.ghi_extra = column(out.ghi_extra, b.scratch.ghi_extra);
    gather(in, begin, incidence, kept, b);
    julian_days(b);
    for (std::size_t k = 0; k < b.count; ++k) {
        // From the days since J2000 rather than from jde, as in the record:
        // jd - 2451545 is exact, jde would round to the step of jd.
        b.days_tt[k] = (b.jd[k] - 2451545.0) + b.delta_t[k] * (1.0 / 86400.0);
    }
    const GeocentricColumns geocentric{b.alpha, b.sin_delta, b.nutation_ra, b.xi};
    if (interpolate) {
        evaluate_on_grid(b.days_tt, b.valid, !b.any_nat, b.count, scratch.segments, geocentric);
    } else {
        geocentric_direct_distinct(b.days_tt, b.count, geocentric, scratch.distinct);
    }
    // A call for geocentric quantities alone (the Earth-Sun distance) skips the
    // observer's steps, and with them every position's need of the record.
    const bool topocentric = out.apparent_zenith || out.zenith || out.apparent_elevation ||
                             out.elevation || out.azimuth || incidence || out.declination ||
                             out.right_ascension || out.hour_angle || out.ghi_extra;
    if (topocentric) {
        const bool angles = out.declination || out.right_ascension || out.hour_angle;
        topocentric_impl(b, incidence, in.latitude.stride == 0 && in.elevation.stride == 0,
                         angles);
    } else {
        std::fill(b.needs_record, b.needs_record + b.count, 0.0);
    }
    const Wanted wanted{out.equation_of_time != nullptr, out.geocentric_declination != nullptr,
                        out.earth_sun_distance != nullptr, out.dni_extra != nullptr,
                        out.ghi_extra != nullptr};
    derived_impl(b, wanted, in.solar_constant);

    const bool any_nat = b.any_nat;
    auto store = [&b, begin, any_nat](double *column, const double *values) {
        if (!column) return;
        if (values != column + begin) std::copy(values, values + b.count, column + begin);
        if (!any_nat) return;
        for (std::size_t k = 0; k < b.count; ++k) {
            if (!b.valid[k]) column[begin + k] = kNaN;
        }
    };
    store(out.apparent_zenith, b.apparent_zenith);
    store(out.zenith, b.zenith);
    store(out.apparent_elevation, b.apparent_elevation);
    store(out.elevation, b.elevation_angle);
    store(out.azimuth, b.azimuth);
    store(out.equation_of_time, b.equation_of_time);
    store(out.incidence, b.incidence);
    store(out.declination, b.declination);
    store(out.right_ascension, b.right_ascension);
    store(out.hour_angle, b.hour_angle);
    store(out.geocentric_declination, b.geocentric_declination);
    store(out.geocentric_right_ascension, b.alpha);
    store(out.earth_sun_distance, b.earth_sun_distance);
    store(out.dni_extra, b.dni_extra);
    store(out.ghi_extra, b.ghi_extra);
    // Few blocks have any: a sum across lanes first.
    double record = 0.0;
#pragma omp simd reduction(+ : record)
    for (std::size_t k = 0; k < b.count; ++k) record += b.needs_record[k];
    if (record == 0.0) return;
    for (std::size_t k = 0; k < b.count; ++k) {
        if (b.valid[k] && b.needs_record[k] != 0.0) compute_position(in, out, begin + k);
    }
}

// ---- the reference path ----

void store(double *out, std::size_t i, double value) {
    if (out) out[i] = value;
}

// ---- the checks of the inputs ----

// Whether every element of a column in [begin, end) satisfies `inside`;
// `exempt(i)` positions are not looked at. Loops of comparisons and ands,
// which vectorise.
template <class Inside, class Exempt>
SPA_BATCH_INLINE bool column_inside(const spa_batch_array &a, std::size_t begin, std::size_t end,
                                    Inside inside, Exempt exempt) {
    // Counted in an integer: GCC vectorises a sum where it leaves an and of
    // bools scalar.
    unsigned outside = 0;
    if (a.stride == 0) {
        if (inside(a.data[0])) return true;
        for (std::size_t i = begin; i < end; ++i) outside += !exempt(i);
    } else if (a.stride == 1) {
        for (std::size_t i = begin; i < end; ++i) outside += !(inside(a.data[i]) | exempt(i));
    } else {
        for (std::size_t i = begin; i < end; ++i) outside += !(inside(element(a, i)) | exempt(i));
    }
    return outside == 0;
}

}  // namespace

void geocentric_direct(const double *days_tt, std::size_t count, const GeocentricColumns &out) {
    if (count > 0) geocentric_direct_impl(days_tt, count, out);
}

void geocentric_on_grid(const double *days_tt, std::size_t count, const GeocentricColumns &out) {
    SegmentCache &cache = thread_scratch().segments;
    double day[kBlockPositions];
    bool valid[kBlockPositions];
    std::fill(valid, valid + kBlockPositions, true);
    for (std::size_t first = 0; first < count; first += kBlockPositions) {
        const std::size_t n = std::min(kBlockPositions, count - first);
        std::copy(days_tt + first, days_tt + first + n, day);
        evaluate_on_grid(
            day, valid, true, n, cache,
            {out.alpha + first, out.sin_delta + first, out.nutation_ra + first, out.xi + first});
    }
}

InstantSummary summarise_instants(const spa_batch_input &in, std::size_t begin, std::size_t end) {
    const double ticks_per_segment =
        kSegmentDays * 86400.0 * static_cast<double>(in.ticks_per_second);
    return summarise_impl(in.time, begin, end, 1.0 / ticks_per_segment);
}

bool interpolates(const InstantSummary &call) {
    if (call.valid == 0) return false;
    // Where instants repeat (a grid of sites at each hour) the direct steps,
    // once an instant, cost less than a series at every position.
    if (call.valid >= 8 * (call.changes + 1)) return false;
    // The series pay when each node's exact evaluation serves eight positions
    // or more.
    return call.valid >= 8 * static_cast<std::size_t>(kSegmentNodes) * call.segment_runs;
}

void compute_range(const spa_batch_input &in, const spa_batch_output &out, std::size_t begin,
                   std::size_t end, bool interpolate, const KeptEarthRotation *kept) {
    Scratch &scratch = thread_scratch();
    scratch.block.shared_filled = false;
    for (std::size_t first = begin; first < end; first += kBlockPositions) {
        scratch.block.count = std::min(kBlockPositions, end - first);
        const bool filled = kept && kept->filled[first / kBlockPositions];
        compute_block(in, out, first, interpolate, filled ? kept : nullptr, scratch);
    }
}

void earth_rotation_columns(const spa_batch_input &in, std::size_t begin, std::size_t count,
                            double *row, double *x, double *delta_t, double *delta_ut1) {
    const std::int64_t *time = in.time + begin;
    const std::int64_t first_day = in.earth_rotation->first_day;
    switch (in.ticks_per_second) {
        case 1:
            model_days<1>(time, count, first_day, row, x);
            break;
        case 1000:
            model_days<1000>(time, count, first_day, row, x);
            break;
        case 1000000:
            model_days<1000000>(time, count, first_day, row, x);
            break;
        default:
            model_days<1000000000>(time, count, first_day, row, x);
            break;
    }
    model_values(*in.earth_rotation, row, x, count, delta_t, delta_ut1);
}

// With the range of the instants that are not NaT, as tick_range gives it.
bool earth_rotation_inside_of(const spa_batch_input &in, std::size_t begin, std::size_t end,
                              const KeptEarthRotation *kept, std::int64_t first_tick,
                              std::int64_t last_tick) {
    if (table_lines_inside(in, begin, end, first_tick, last_tick)) return true;
    Block &b = thread_scratch().block;
    unsigned outside = 0;
    for (std::size_t first = begin; first < end; first += kBlockPositions) {
        const std::size_t count = std::min(kBlockPositions, end - first);
        double *const delta_t = kept ? kept->delta_t + first : b.model_delta_t;
        double *const delta_ut1 = kept ? kept->delta_ut1 + first : b.model_delta_ut1;
        earth_rotation_columns(in, first, count, b.model_row, b.model_x, delta_t, delta_ut1);
        if (kept) kept->filled[first / kBlockPositions] = 1;
        const std::int64_t *time = in.time + first;
        // Only where they stand for an input, and not at NaT.
        const bool check_delta_t = !in.delta_t.data, check_delta_ut1 = !in.delta_ut1.data;
        for (std::size_t k = 0; k < count; ++k) {
            const bool known = time[k] != kNaT;
            outside += known & check_delta_t & !((-8000.0 <= delta_t[k]) & (delta_t[k] <= 8000.0));
            outside += known & check_delta_ut1 & !((-1.0 < delta_ut1[k]) & (delta_ut1[k] < 1.0));
        }
    }
    return outside == 0;
}

bool earth_rotation_inside(const spa_batch_input &in, std::size_t begin, std::size_t end,
                           const KeptEarthRotation *kept) {
    std::int64_t first_tick, last_tick;
    tick_range(in.time + begin, end - begin, &first_tick, &last_tick);
    return earth_rotation_inside_of(in, begin, end, kept, first_tick, last_tick);
}

void compute_position(const spa_batch_input &in, const spa_batch_output &out, std::size_t i) {
    const std::int64_t ticks = in.time[i];
    CivilTime civil;
    spa_data s{};
    bool computed = ticks != kNaT && civil_time(ticks, in.ticks_per_second, &civil);
    if (computed) {
        s.year = civil.year;
        s.month = civil.month;
        s.day = civil.day;
        s.hour = civil.hour;
        s.minute = civil.minute;
        s.second = civil.second;
        s.timezone = 0.0;
        const EarthRotation rotation = position_earth_rotation(in, i);
        s.delta_ut1 = rotation.delta_ut1;
        s.delta_t = rotation.delta_t;
        s.longitude = element(in.longitude, i);
        s.latitude = element(in.latitude, i);
        s.elevation = element(in.elevation, i);
        s.pressure = element(in.pressure, i);
        s.temperature = element(in.temperature, i);
        s.atmos_refract = element(in.atmos_refract, i);
        if (out.incidence) {
            s.slope = element(in.slope, i);
            s.azm_rotation = element(in.azm_rotation, i);
        }
        // The equation of time comes with rise and set; their cost does not
        // matter on this path.
        s.function = out.incidence ? SPA_ALL : SPA_ZA_RTS;
        computed = spa_calculate(&s) == 0;
    }
    if (!computed) {
        for (double *column :
             {out.apparent_zenith, out.zenith, out.apparent_elevation, out.elevation, out.azimuth,
              out.equation_of_time, out.incidence, out.declination, out.right_ascension,
              out.hour_angle, out.geocentric_declination, out.geocentric_right_ascension,
              out.earth_sun_distance, out.dni_extra, out.ghi_extra})
            store(column, i, kNaN);
        return;
    }
    store(out.apparent_zenith, i, s.zenith);
    store(out.zenith, i, 90.0 - s.e0);
    store(out.apparent_elevation, i, s.e);
    store(out.elevation, i, s.e0);
    store(out.azimuth, i, s.azimuth);
    store(out.equation_of_time, i, s.eot);
    store(out.incidence, i, s.incidence);
    store(out.declination, i, s.delta_prime);
    store(out.right_ascension, i, limit_degrees(s.alpha_prime));
    store(out.hour_angle, i, s.h_prime > 180.0 ? s.h_prime - 360.0 : s.h_prime);
    store(out.geocentric_declination, i, s.delta);
    store(out.geocentric_right_ascension, i, s.alpha);
    store(out.earth_sun_distance, i, s.r);
    const double dni_extra = in.solar_constant / (s.r * s.r);
    store(out.dni_extra, i, dni_extra);
    store(out.ghi_extra, i, dni_extra * std::fmax(std::sin(s.e0 * kRadPerDeg), 0.0));
}

// The common case first: a whole chunk checked column by column; only a chunk
// with an input out of range goes through the position by position check.
SPA_BATCH_FLATTEN bool chunk_inside(const spa_batch_input &in, bool incidence,
                                    std::int64_t first_tick, std::int64_t last_tick,
                                    std::size_t begin, std::size_t end,
                                    const KeptEarthRotation *kept) {
    const std::int64_t *time = in.time;
    // One scan of the instants for their range, which the Earth rotation
    // model's check takes too.
    std::int64_t least, most;
    tick_range(time + begin, end - begin, &least, &most);
    bool all = least > most || (first_tick <= least && most <= last_tick);
    auto never = [](std::size_t) { return false; };
    auto nat = [time](std::size_t i) { return time[i] == kNaT; };
    auto range = [](double lo, double hi) {
        return [lo, hi](double x) { return (lo <= x) & (x <= hi); };
    };
    if (in.delta_t.data) all &= column_inside(in.delta_t, begin, end, range(-8000.0, 8000.0), nat);
    all &= column_inside(in.longitude, begin, end, range(-180.0, 180.0), never);
    all &= column_inside(in.latitude, begin, end, range(-90.0, 90.0), never);
    all &= column_inside(in.elevation, begin, end, range(-6500000.0, kLargest), never);
    all &= column_inside(in.pressure, begin, end, range(0.0, 5000.0), never);
    all &= column_inside(
        in.temperature, begin, end, [](double x) { return (-273.0 < x) & (x <= 6000.0); }, never);
    if (incidence) {
        all &= column_inside(in.slope, begin, end, range(-360.0, 360.0), never);
        all &= column_inside(in.azm_rotation, begin, end, range(-360.0, 360.0), never);
    }
    all &= column_inside(in.atmos_refract, begin, end, range(-5.0, 5.0), never);
    if (in.delta_ut1.data) {
        all &= column_inside(
            in.delta_ut1, begin, end, [](double x) { return (-1.0 < x) & (x < 1.0); }, nat);
    }
    if (!in.delta_t.data || !in.delta_ut1.data) {
        all &= earth_rotation_inside_of(in, begin, end, kept, least, most);
    }
    return all;
}

extern const BatchKernel batch_kernel{
    &geocentric_direct, &geocentric_on_grid,     &summarise_instants,
    &interpolates,      &earth_rotation_columns, &earth_rotation_inside,
    &chunk_inside,      &compute_range,          &compute_position,
};

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

SPA_ISA_END
