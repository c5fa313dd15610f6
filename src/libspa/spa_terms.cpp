// Numbers from Reda & Andreas, NREL/TP-560-34302 (2003, rev. 2008), Tables A4.2 and A4.3.
#include "spa_terms.h"

#include <algorithm>
#include <cmath>

namespace vexo::spa {
namespace {

// One row of the publication per line.
// clang-format off
constexpr PeriodicTerm kL0[] = {
    {175347046.0, 0.0, 0.0},
    {3341656.0, 4.6692568, 6283.07585},
    {34894.0, 4.6261, 12566.1517},
    {3497.0, 2.7441, 5753.3849},
    {3418.0, 2.8289, 3.5231},
    {3136.0, 3.6277, 77713.7715},
    {2676.0, 4.4181, 7860.4194},
    {2343.0, 6.1352, 3930.2097},
    {1324.0, 0.7425, 11506.7698},
    {1273.0, 2.0371, 529.691},
    {1199.0, 1.1096, 1577.3435},
    {990.0, 5.233, 5884.927},
    {902.0, 2.045, 26.298},
    {857.0, 3.508, 398.149},
    {780.0, 1.179, 5223.694},
    {753.0, 2.533, 5507.553},
    {505.0, 4.583, 18849.228},
    {492.0, 4.205, 775.523},
    {357.0, 2.92, 0.067},
    {317.0, 5.849, 11790.629},
    {284.0, 1.899, 796.298},
    {271.0, 0.315, 10977.079},
    {243.0, 0.345, 5486.778},
    {206.0, 4.806, 2544.314},
    {205.0, 1.869, 5573.143},
    {202.0, 2.458, 6069.777},
    {156.0, 0.833, 213.299},
    {132.0, 3.411, 2942.463},
    {126.0, 1.083, 20.775},
    {115.0, 0.645, 0.98},
    {103.0, 0.636, 4694.003},
    {102.0, 0.976, 15720.839},
    {102.0, 4.267, 7.114},
    {99.0, 6.21, 2146.17},
    {98.0, 0.68, 155.42},
    {86.0, 5.98, 161000.69},
    {85.0, 1.3, 6275.96},
    {85.0, 3.67, 71430.7},
    {80.0, 1.81, 17260.15},
    {79.0, 3.04, 12036.46},
    {75.0, 1.76, 5088.63},
    {74.0, 3.5, 3154.69},
    {74.0, 4.68, 801.82},
    {70.0, 0.83, 9437.76},
    {62.0, 3.98, 8827.39},
    {61.0, 1.82, 7084.9},
    {57.0, 2.78, 6286.6},
    {56.0, 4.39, 14143.5},
    {56.0, 3.47, 6279.55},
    {52.0, 0.19, 12139.55},
    {52.0, 1.33, 1748.02},
    {51.0, 0.28, 5856.48},
    {49.0, 0.49, 1194.45},
    {41.0, 5.37, 8429.24},
    {41.0, 2.4, 19651.05},
    {39.0, 6.17, 10447.39},
    {37.0, 6.04, 10213.29},
    {37.0, 2.57, 1059.38},
    {36.0, 1.71, 2352.87},
    {36.0, 1.78, 6812.77},
    {33.0, 0.59, 17789.85},
    {30.0, 0.44, 83996.85},
    {30.0, 2.74, 1349.87},
    {25.0, 3.16, 4690.48},
};

constexpr PeriodicTerm kL1[] = {
    {628331966747.0, 0.0, 0.0},
    {206059.0, 2.678235, 6283.07585},
    {4303.0, 2.6351, 12566.1517},
    {425.0, 1.59, 3.523},
    {119.0, 5.796, 26.298},
    {109.0, 2.966, 1577.344},
    {93.0, 2.59, 18849.23},
    {72.0, 1.14, 529.69},
    {68.0, 1.87, 398.15},
    {67.0, 4.41, 5507.55},
    {59.0, 2.89, 5223.69},
    {56.0, 2.17, 155.42},
    {45.0, 0.4, 796.3},
    {36.0, 0.47, 775.52},
    {29.0, 2.65, 7.11},
    {21.0, 5.34, 0.98},
    {19.0, 1.85, 5486.78},
    {19.0, 4.97, 213.3},
    {17.0, 2.99, 6275.96},
    {16.0, 0.03, 2544.31},
    {16.0, 1.43, 2146.17},
    {15.0, 1.21, 10977.08},
    {12.0, 2.83, 1748.02},
    {12.0, 3.26, 5088.63},
    {12.0, 5.27, 1194.45},
    {12.0, 2.08, 4694.0},
    {11.0, 0.77, 553.57},
    {10.0, 1.3, 6286.6},
    {10.0, 4.24, 1349.87},
    {9.0, 2.7, 242.73},
    {9.0, 5.64, 951.72},
    {8.0, 5.3, 2352.87},
    {6.0, 2.65, 9437.76},
    {6.0, 4.67, 4690.48},
};

constexpr PeriodicTerm kL2[] = {
    {52919.0, 0.0, 0.0},
    {8720.0, 1.0721, 6283.0758},
    {309.0, 0.867, 12566.152},
    {27.0, 0.05, 3.52},
    {16.0, 5.19, 26.3},
    {16.0, 3.68, 155.42},
    {10.0, 0.76, 18849.23},
    {9.0, 2.06, 77713.77},
    {7.0, 0.83, 775.52},
    {5.0, 4.66, 1577.34},
    {4.0, 1.03, 7.11},
    {4.0, 3.44, 5573.14},
    {3.0, 5.14, 796.3},
    {3.0, 6.05, 5507.55},
    {3.0, 1.19, 242.73},
    {3.0, 6.12, 529.69},
    {3.0, 0.31, 398.15},
    {3.0, 2.28, 553.57},
    {2.0, 4.38, 5223.69},
    {2.0, 3.75, 0.98},
};

constexpr PeriodicTerm kL3[] = {
    {289.0, 5.844, 6283.076},
    {35.0, 0.0, 0.0},
    {17.0, 5.49, 12566.15},
    {3.0, 5.2, 155.42},
    {1.0, 4.72, 3.52},
    {1.0, 5.3, 18849.23},
    {1.0, 5.97, 242.73},
};

constexpr PeriodicTerm kL4[] = {
    {114.0, 3.142, 0.0},
    {8.0, 4.13, 6283.08},
    {1.0, 3.84, 12566.15},
};

constexpr PeriodicTerm kL5[] = {
    {1.0, 3.14, 0.0},
};

constexpr PeriodicTerm kB0[] = {
    {280.0, 3.199, 84334.662},
    {102.0, 5.422, 5507.553},
    {80.0, 3.88, 5223.69},
    {44.0, 3.7, 2352.87},
    {32.0, 4.0, 1577.34},
};

constexpr PeriodicTerm kB1[] = {
    {9.0, 3.9, 5507.55},
    {6.0, 1.73, 5223.69},
};

constexpr PeriodicTerm kR0[] = {
    {100013989.0, 0.0, 0.0},
    {1670700.0, 3.0984635, 6283.07585},
    {13956.0, 3.05525, 12566.1517},
    {3084.0, 5.1985, 77713.7715},
    {1628.0, 1.1739, 5753.3849},
    {1576.0, 2.8469, 7860.4194},
    {925.0, 5.453, 11506.77},
    {542.0, 4.564, 3930.21},
    {472.0, 3.661, 5884.927},
    {346.0, 0.964, 5507.553},
    {329.0, 5.9, 5223.694},
    {307.0, 0.299, 5573.143},
    {243.0, 4.273, 11790.629},
    {212.0, 5.847, 1577.344},
    {186.0, 5.022, 10977.079},
    {175.0, 3.012, 18849.228},
    {110.0, 5.055, 5486.778},
    {98.0, 0.89, 6069.78},
    {86.0, 5.69, 15720.84},
    {86.0, 1.27, 161000.69},
    {65.0, 0.27, 17260.15},
    {63.0, 0.92, 529.69},
    {57.0, 2.01, 83996.85},
    {56.0, 5.24, 71430.7},
    {49.0, 3.25, 2544.31},
    {47.0, 2.58, 775.52},
    {45.0, 5.54, 9437.76},
    {43.0, 6.01, 6275.96},
    {39.0, 5.36, 4694.0},
    {38.0, 2.39, 8827.39},
    {37.0, 0.83, 19651.05},
    {37.0, 4.9, 12139.55},
    {36.0, 1.67, 12036.46},
    {35.0, 1.84, 2942.46},
    {33.0, 0.24, 7084.9},
    {32.0, 0.18, 5088.63},
    {32.0, 1.78, 398.15},
    {28.0, 1.21, 6286.6},
    {28.0, 1.9, 6279.55},
    {26.0, 4.59, 10447.39},
};

constexpr PeriodicTerm kR1[] = {
    {103019.0, 1.10749, 6283.07585},
    {1721.0, 1.0644, 12566.1517},
    {702.0, 3.142, 0.0},
    {32.0, 1.02, 18849.23},
    {31.0, 2.84, 5507.55},
    {25.0, 1.32, 5223.69},
    {18.0, 1.42, 1577.34},
    {10.0, 5.91, 10977.08},
    {9.0, 1.42, 6275.96},
    {9.0, 0.27, 5486.78},
};

constexpr PeriodicTerm kR2[] = {
    {4359.0, 5.7846, 6283.0758},
    {124.0, 5.579, 12566.152},
    {12.0, 3.14, 0.0},
    {9.0, 3.63, 77713.77},
    {6.0, 1.87, 5573.14},
    {3.0, 5.47, 18849.23},
};

constexpr PeriodicTerm kR3[] = {
    {145.0, 4.273, 6283.076},
    {7.0, 3.92, 12566.15},
};

constexpr PeriodicTerm kR4[] = {
    {4.0, 2.56, 6283.08},
};
// clang-format on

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

constexpr bool series_lengths_match() {
    const TermSeries *groups[] = {kEarthL, kEarthB, kEarthR};
    const int group_sizes[] = {6, 2, 5};
    int s = 0;
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < group_sizes[g]; ++i, ++s)
            if (groups[g][i].count != kEarthSeriesLength[s]) return false;
    return s == kEarthSeriesCount && earth_series_begin(kEarthSeriesCount) == kEarthTermCount;
}
static_assert(series_lengths_match(), "kEarthSeriesLength must follow the tables");

// The batch kernel builds each nutation row's sine and cosine from the powers
// of its arguments' up to kNutationMostMultiple, and needs a nonzero one.
constexpr bool nutation_multiples_fit() {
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

constexpr EarthTermsPacked pack_earth_terms() {
    const TermSeries *groups[] = {kEarthL, kEarthB, kEarthR};
    const int group_sizes[] = {6, 2, 5};
    EarthTermsPacked packed{};
    int lane = 0;
    for (int g = 0; g < 3; ++g) {
        for (int i = 0; i < group_sizes[g]; ++i) {
            for (int t = 0; t < groups[g][i].count; ++t, ++lane) {
                packed.a[lane] = groups[g][i].terms[t].a;
                packed.b[lane] = groups[g][i].terms[t].b;
                packed.c[lane] = groups[g][i].terms[t].c;
            }
        }
    }
    return packed;
}

constexpr NutationPacked pack_nutation_terms() {
    NutationPacked packed{};
    for (int i = 0; i < kNutationCount; ++i) {
        for (int j = 0; j < 5; ++j) packed.y[j][i] = kNutation[i].y[j];
        packed.a[i] = kNutation[i].a;
        packed.b[i] = kNutation[i].b;
        packed.c[i] = kNutation[i].c;
        packed.d[i] = kNutation[i].d;
    }
    return packed;
}

}  // namespace

constexpr EarthTermsPacked kEarthPacked = pack_earth_terms();

namespace {

constexpr int distinct_earth_frequencies() {
    int distinct = 0;
    for (int k = 0; k < kEarthTermCount; ++k) {
        const double c = kEarthPacked.c[k];
        bool seen = c == 0.0;
        for (int i = 0; i < k; ++i) seen |= kEarthPacked.c[i] == c;
        distinct += seen ? 0 : 1;
    }
    return distinct;
}
static_assert(distinct_earth_frequencies() + 1 == kEarthFrequencySlots,
              "a slot for each nonzero frequency and one for the constant terms");

}  // namespace

const EarthFrequencies &earth_frequencies() {
    static const EarthFrequencies plan = [] {
        EarthFrequencies f{};
        const EarthTermsPacked &t = kEarthPacked;
        // The distinct nonzero frequencies, in increasing order.
        double sorted[kEarthTermCount];
        int distinct = 0;
        for (int k = 0; k < kEarthTermCount; ++k) {
            if (t.c[k] == 0.0) continue;
            bool seen = false;
            for (int i = 0; i < distinct; ++i) seen |= sorted[i] == t.c[k];
            if (!seen) sorted[distinct++] = t.c[k];
        }
        std::sort(sorted, sorted + distinct);
        // Each frequency from the two lower ones whose sum lies closest to
        // it, or the one lower one, if close enough; the sources are decided
        // first. The direct ones take the first slots, the derived ones the
        // next in increasing order, so that a derived one's sources come
        // before it.
        int source[kEarthTermCount][2];
        double offset[kEarthTermCount];
        bool derived[kEarthTermCount] = {};
        for (int i = 0; i < distinct; ++i) {
            for (int j = 0; j < i; ++j) {
                // k = -1: the frequency 0, so that a frequency close to one
                // before it is that one turned.
                for (int k = -1; k < i; ++k) {
                    const double d = sorted[i] - (sorted[j] + (k < 0 ? 0.0 : sorted[k]));
                    const bool closer = derived[i] ? std::fabs(d) < std::fabs(offset[i])
                                                   : std::fabs(d) <= kEarthMostFrequencyOffset;
                    if (!closer) continue;
                    derived[i] = true;
                    offset[i] = d;
                    source[i][0] = j;
                    source[i][1] = k;
                }
            }
        }
        int slot_of[kEarthTermCount];
        int next = 0;
        for (int i = 0; i < distinct; ++i) {
            if (!derived[i]) slot_of[i] = next++;
        }
        f.direct = next;
        for (int i = 0; i < distinct; ++i) {
            if (derived[i]) slot_of[i] = next++;
        }
        f.count = distinct;
        for (int i = 0; i < distinct; ++i) {
            const int s = slot_of[i];
            f.c[s] = sorted[i];
            if (derived[i]) {
                f.first[s] = slot_of[source[i][0]];
                f.second[s] = source[i][1] < 0 ? distinct : slot_of[source[i][1]];
                // A sum exact in the tables' decimal digits, whose doubles
                // differ by an ulp or two, is taken as exact.
                f.offset[s] = std::fabs(offset[i]) < 1e-9 * sorted[i] ? 0.0 : offset[i];
            }
        }
        for (int k = 0; k < kEarthTermCount; ++k) {
            int s = distinct;
            for (int i = 0; i < distinct; ++i) {
                if (sorted[i] == t.c[k]) s = slot_of[i];
            }
            f.slot[k] = s;
            f.p[k] = t.a[k] * std::cos(t.b[k]);
            f.q[k] = t.a[k] * std::sin(t.b[k]);
        }
        return f;
    }();
    return plan;
}

constexpr NutationPacked kNutationPacked = pack_nutation_terms();

}  // namespace vexo::spa
