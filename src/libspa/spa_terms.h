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
extern const NutationTerm kNutation[kNutationCount];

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

}  // namespace vexo::spa

#endif  // VEXO_SPA_TERMS_H
