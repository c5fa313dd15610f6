// Term tables of the sun position, private to the library and its tests.
#ifndef VEXO_SPA_TERMS_H
#define VEXO_SPA_TERMS_H

#include "spa_terms_earth.h"

namespace vexo::spa {

struct TermSeries {
    const PeriodicTerm *terms;
    int count;
};

// Series 0 to 5 of the longitude L, 0 to 1 of the latitude B, 0 to 4 of the
// radius vector R; series i is multiplied by tau^i.
extern const TermSeries kEarthL[6];
extern const TermSeries kEarthB[2];
extern const TermSeries kEarthR[5];

// One row of the nutation series: S = sum of y[j] * X[j] (degrees), adding
// (a + b * jce) * sin(S) to the longitude sum and (c + d * jce) * cos(S) to
// the obliquity sum, both in units of 0.0001 arc second.
struct NutationTerm {
    int y[5];
    double a, b, c, d;
};

constexpr int kNutationCount = 63;
// The largest multiple of an argument in a row, and every row has one.
constexpr int kNutationMostMultiple = 3;
// In the header, so that the batch kernel can unroll its rows at compile time.
// clang-format off
inline constexpr NutationTerm kNutation[kNutationCount] = {
    // y0..y4 (multiples of X0..X4)   a        b       c       d
    {{ 0,  0,  0,  0,  1}, -171996, -174.2, 92025, 8.9},
    {{-2,  0,  0,  2,  2}, -13187, -1.6, 5736, -3.1},
    {{ 0,  0,  0,  2,  2}, -2274, -0.2, 977, -0.5},
    {{ 0,  0,  0,  0,  2}, 2062, 0.2, -895, 0.5},
    {{ 0,  1,  0,  0,  0}, 1426, -3.4, 54, -0.1},
    {{ 0,  0,  1,  0,  0}, 712, 0.1, -7, 0},
    {{-2,  1,  0,  2,  2}, -517, 1.2, 224, -0.6},
    {{ 0,  0,  0,  2,  1}, -386, -0.4, 200, 0},
    {{ 0,  0,  1,  2,  2}, -301, 0, 129, -0.1},
    {{-2, -1,  0,  2,  2}, 217, -0.5, -95, 0.3},
    {{-2,  0,  1,  0,  0}, -158, 0, 0, 0},
    {{-2,  0,  0,  2,  1}, 129, 0.1, -70, 0},
    {{ 0,  0, -1,  2,  2}, 123, 0, -53, 0},
    {{ 2,  0,  0,  0,  0}, 63, 0, 0, 0},
    {{ 0,  0,  1,  0,  1}, 63, 0.1, -33, 0},
    {{ 2,  0, -1,  2,  2}, -59, 0, 26, 0},
    {{ 0,  0, -1,  0,  1}, -58, -0.1, 32, 0},
    {{ 0,  0,  1,  2,  1}, -51, 0, 27, 0},
    {{-2,  0,  2,  0,  0}, 48, 0, 0, 0},
    {{ 0,  0, -2,  2,  1}, 46, 0, -24, 0},
    {{ 2,  0,  0,  2,  2}, -38, 0, 16, 0},
    {{ 0,  0,  2,  2,  2}, -31, 0, 13, 0},
    {{ 0,  0,  2,  0,  0}, 29, 0, 0, 0},
    {{-2,  0,  1,  2,  2}, 29, 0, -12, 0},
    {{ 0,  0,  0,  2,  0}, 26, 0, 0, 0},
    {{-2,  0,  0,  2,  0}, -22, 0, 0, 0},
    {{ 0,  0, -1,  2,  1}, 21, 0, -10, 0},
    {{ 0,  2,  0,  0,  0}, 17, -0.1, 0, 0},
    {{ 2,  0, -1,  0,  1}, 16, 0, -8, 0},
    {{-2,  2,  0,  2,  2}, -16, 0.1, 7, 0},
    {{ 0,  1,  0,  0,  1}, -15, 0, 9, 0},
    {{-2,  0,  1,  0,  1}, -13, 0, 7, 0},
    {{ 0, -1,  0,  0,  1}, -12, 0, 6, 0},
    {{ 0,  0,  2, -2,  0}, 11, 0, 0, 0},
    {{ 2,  0, -1,  2,  1}, -10, 0, 5, 0},
    {{ 2,  0,  1,  2,  2}, -8, 0, 3, 0},
    {{ 0,  1,  0,  2,  2}, 7, 0, -3, 0},
    {{-2,  1,  1,  0,  0}, -7, 0, 0, 0},
    {{ 0, -1,  0,  2,  2}, -7, 0, 3, 0},
    {{ 2,  0,  0,  2,  1}, -7, 0, 3, 0},
    {{ 2,  0,  1,  0,  0}, 6, 0, 0, 0},
    {{-2,  0,  2,  2,  2}, 6, 0, -3, 0},
    {{-2,  0,  1,  2,  1}, 6, 0, -3, 0},
    {{ 2,  0, -2,  0,  1}, -6, 0, 3, 0},
    {{ 2,  0,  0,  0,  1}, -6, 0, 3, 0},
    {{ 0, -1,  1,  0,  0}, 5, 0, 0, 0},
    {{-2, -1,  0,  2,  1}, -5, 0, 3, 0},
    {{-2,  0,  0,  0,  1}, -5, 0, 3, 0},
    {{ 0,  0,  2,  2,  1}, -5, 0, 3, 0},
    {{-2,  0,  2,  0,  1}, 4, 0, 0, 0},
    {{-2,  1,  0,  2,  1}, 4, 0, 0, 0},
    {{ 0,  0,  1, -2,  0}, 4, 0, 0, 0},
    {{-1,  0,  1,  0,  0}, -4, 0, 0, 0},
    {{-2,  1,  0,  0,  0}, -4, 0, 0, 0},
    {{ 1,  0,  0,  0,  0}, -4, 0, 0, 0},
    {{ 0,  0,  1,  2,  0}, 3, 0, 0, 0},
    {{ 0,  0, -2,  2,  2}, -3, 0, 0, 0},
    {{-1, -1,  1,  0,  0}, -3, 0, 0, 0},
    {{ 0,  1,  1,  0,  0}, -3, 0, 0, 0},
    {{ 0, -1,  1,  2,  2}, -3, 0, 0, 0},
    {{ 2, -1, -1,  2,  2}, -3, 0, 0, 0},
    {{ 0,  0,  3,  2,  2}, -3, 0, 0, 0},
    {{ 2, -1,  0,  2,  2}, -3, 0, 0, 0},
};
// clang-format on

// The same tables laid out as structure-of-arrays for the vectorised loops,
// series after series in the order L0..L5, B0, B1, R0..R4,
// padded with zero terms to a whole number of 512-bit vectors so that the
// loops need no remainder (a zero amplitude adds exactly 0 to every sum).
constexpr int kEarthSeriesCount = 13;  // L0..L5, B0..B1, R0..R4
constexpr int kEarthTermCount = 195;
// Terms per series, known at compile time so that the per-series sums of the
// vector loop compile to fixed-length code.
constexpr int kEarthSeriesLength[kEarthSeriesCount] = {64, 34, 20, 7, 3, 1, 5, 2, 40, 10, 6, 2, 1};
constexpr int earth_series_begin(int series) {
    int begin = 0;
    for (int s = 0; s < series; ++s) begin += kEarthSeriesLength[s];
    return begin;
}
constexpr int kEarthLanes = 200;
constexpr int kNutationLanes = 64;

struct EarthTermsPacked {
    alignas(64) double a[kEarthLanes];
    alignas(64) double b[kEarthLanes];
    alignas(64) double c[kEarthLanes];
};

struct NutationPacked {
    alignas(64) double y[5][kNutationLanes];
    alignas(64) double a[kNutationLanes];
    alignas(64) double b[kNutationLanes];
    alignas(64) double c[kNutationLanes];
    alignas(64) double d[kNutationLanes];
};

constexpr EarthTermsPacked pack_earth_terms() {
    using namespace earth_terms;
    const PeriodicTerm *series[kEarthSeriesCount] = {kL0, kL1, kL2, kL3, kL4, kL5, kB0,
                                                     kB1, kR0, kR1, kR2, kR3, kR4};
    EarthTermsPacked packed{};
    int lane = 0;
    for (int i = 0; i < kEarthSeriesCount; ++i) {
        for (int t = 0; t < kEarthSeriesLength[i]; ++t, ++lane) {
            packed.a[lane] = series[i][t].a;
            packed.b[lane] = series[i][t].b;
            packed.c[lane] = series[i][t].c;
        }
    }
    return packed;
}

inline constexpr EarthTermsPacked kEarthPacked = pack_earth_terms();
extern const NutationPacked kNutationPacked;

// The 97 distinct nonzero frequencies of the Earth's periodic terms and the
// constant terms' 0.
constexpr int kEarthFrequencySlots = 98;

// The Earth's periodic terms as a cosine and a sine of their frequency, for
// the batch kernel: a cos(b + c tau) = p cos(c tau) - q sin(c tau), with
// p = a cos b and q = a sin b, per term in the order of EarthTermsPacked. The
// frequencies' plan is in spa_earth_frequencies.h.
struct EarthFrequencies {
    double p[kEarthTermCount], q[kEarthTermCount];
};

const EarthFrequencies &earth_frequencies();

}  // namespace vexo::spa

#endif  // VEXO_SPA_TERMS_H
