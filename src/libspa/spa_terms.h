// Term tables of the sun position, private to the library and its tests.
#ifndef VEXO_SPA_TERMS_H
#define VEXO_SPA_TERMS_H

namespace vexo::spa {

// One periodic term of the Earth's heliocentric coordinates: a * cos(b + c * tau),
// tau in Julian ephemeris millennia, b in radians, c in radians per millennium.
struct PeriodicTerm {
    double a, b, c;
};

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

extern const EarthTermsPacked kEarthPacked;
extern const NutationPacked kNutationPacked;

// The 97 distinct nonzero frequencies of the Earth's periodic terms and the
// constant terms' 0.
constexpr int kEarthFrequencySlots = 98;

// The Earth's periodic terms by frequency, for the batch kernel:
// a cos(b + c tau) = p cos(c tau) - q sin(c tau), p = a cos b, q = a sin b,
// so that the terms of a frequency share one sine and cosine. Frequencies 0
// to direct - 1 are evaluated directly. Each of the others lies close to the
// sum of two before it, or to one before it (most are that sum exactly, to
// the tables' digits): its sine and cosine are their product turned by the
// small angle offset * tau. The last slot, count, is the frequency 0 of the
// constant terms (cosine 1, sine 0).
struct EarthFrequencies {
    int count, direct;
    double c[kEarthFrequencySlots];
    int first[kEarthFrequencySlots], second[kEarthFrequencySlots];
    double offset[kEarthFrequencySlots];
    // Per term, in the order of EarthTermsPacked.
    int slot[kEarthTermCount];
    double p[kEarthTermCount], q[kEarthTermCount];
};

// A derived frequency's offset stays within this many radians per millennium,
// so that offset * tau stays below 0.02 rad over the record's years (tau
// within 4 millennia of 2000), where four terms of its sine's and cosine's
// series are exact.
constexpr double kEarthMostFrequencyOffset = 5e-3;

const EarthFrequencies &earth_frequencies();

}  // namespace vexo::spa

#endif  // VEXO_SPA_TERMS_H
