// The term tables' layouts; their numbers, from Reda & Andreas, NREL/TP-560-34302
// (2003, rev. 2008), Tables A4.2 and A4.3, are in spa_terms_earth.h and spa_terms.h.
#include "spa_terms.h"

#include <cmath>

namespace vexo::spa {
namespace {

using namespace earth_terms;

template <int N>
constexpr TermSeries series(const PeriodicTerm (&terms)[N]) {
    return {terms, N};
}

}  // namespace

constexpr TermSeries kEarthL[6] = {series(kL0), series(kL1), series(kL2),
                                   series(kL3), series(kL4), series(kL5)};
constexpr TermSeries kEarthB[2] = {series(kB0), series(kB1)};
constexpr TermSeries kEarthR[5] = {series(kR0), series(kR1), series(kR2), series(kR3), series(kR4)};

namespace {

// Walks the series in the order L0 to L5, B0, B1, R0 to R4, with s running on across the groups,
// and compares row counts. It checks lengths alone: a mistyped number in a row passes.
constexpr bool series_lengths_match() {
    const TermSeries *groups[] = {kEarthL, kEarthB, kEarthR};
    const int group_sizes[] = {6, 2, 5};
    int s = 0;
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < group_sizes[g]; ++i, ++s)
            if (groups[g][i].count != kEarthSeriesLength[s]) return false;
    // Reaching the end is not enough: s must have come to kEarthSeriesCount, which catches lengths
    // listed for series that have no table. The second test ties the offset after the last series
    // to the total number of terms.
    return s == kEarthSeriesCount && earth_series_begin(kEarthSeriesCount) == kEarthTermCount;
}
static_assert(series_lengths_match(), "kEarthSeriesLength must follow the tables");

// The batch kernel builds each nutation row's sine and cosine from the powers
// of its arguments' up to kNutationMostMultiple, and needs a nonzero one.
constexpr bool nutation_multiples_fit() {
    // Both signs are tested, so with a limit of 3 a multiple of -3 passes and -4 stops the build.
    // The flag starts afresh for each row, so one row's nonzero multiple cannot cover for another
    // row of zeros.
    for (const NutationTerm &row : kNutation) {
        bool any = false;
        for (const int y : row.y) {
            if (y > kNutationMostMultiple || y < -kNutationMostMultiple) return false;
            any |= y != 0;
        }
        if (!any) return false;
    }
    return true;
}
static_assert(nutation_multiples_fit(), "a nutation row's multiples must lie within 3");

constexpr NutationPacked pack_nutation_terms() {
    NutationPacked packed{};
    for (int i = 0; i < kNutationCount; ++i) {
        // The multiples are transposed: the argument j comes first and the row i second, so that
        // one argument's multiples for successive rows lie next to each other in memory.
        for (int j = 0; j < 5; ++j) packed.y[j][i] = kNutation[i].y[j];
        packed.a[i] = kNutation[i].a;
        packed.b[i] = kNutation[i].b;
        packed.c[i] = kNutation[i].c;
        packed.d[i] = kNutation[i].d;
    }
    return packed;
}

}  // namespace

const EarthFrequencies &earth_frequencies() {
    static const EarthFrequencies plan = [] {
        EarthFrequencies f{};
        const EarthTermsPacked &t = kEarthPacked;
        for (int k = 0; k < kEarthTermCount; ++k) {
            f.p[k] = t.a[k] * std::cos(t.b[k]);
            f.q[k] = t.a[k] * std::sin(t.b[k]);
        }
        return f;
    }();
    return plan;
}

constexpr NutationPacked kNutationPacked = pack_nutation_terms();

}  // namespace vexo::spa
