// The plan of the Earth's periodic terms by frequency, for the batch kernel,
// decided at compile time: each term's cosine and sine of its frequency
// (spa_terms.h's EarthFrequencies) from the fewest sines and cosines. A
// header of its own, so that only the kernel pays for deciding it.
#ifndef VEXO_SPA_EARTH_FREQUENCIES_H
#define VEXO_SPA_EARTH_FREQUENCIES_H

#include "spa_terms.h"

namespace vexo::spa {

// A derived frequency's offset stays within this many radians per millennium,
// so that offset * tau stays below 0.02 rad over the record's years (tau
// within 4 millennia of 2000), where four terms of its sine's and cosine's
// series are exact.
constexpr double kEarthMostFrequencyOffset = 5e-3;

// Slots begin to end - 1 of the derived frequencies, of one kind: all turned
// or none, and all from one source alone (the second, the constant slot) or
// none. The kernel takes each run in a loop of its own, with no test in it.
struct EarthFrequencyRun {
    int begin, end;
    bool turned, alone;
};
constexpr int kEarthMostFrequencyRuns = 32;

// Frequencies 0 to direct - 1 are evaluated directly. Each of the others lies
// close to the sum of two before it, or to one before it (most are that sum
// exactly, to the tables' digits): its sine and cosine are their product
// turned by the small angle offset * tau. The derived ones take their slots
// in increasing order, after their sources, in runs of one kind. The last
// slot, count, is the frequency 0 of the constant terms (cosine 1, sine 0).
struct EarthFrequencyPlan {
    int count, direct;
    double c[kEarthFrequencySlots];
    int first[kEarthFrequencySlots], second[kEarthFrequencySlots];
    double offset[kEarthFrequencySlots];
    int runs;
    EarthFrequencyRun run[kEarthMostFrequencyRuns];
    // Per term, in the order of EarthTermsPacked.
    int slot[kEarthTermCount];
};

constexpr double earth_magnitude(double x) { return x < 0.0 ? -x : x; }

constexpr EarthFrequencyPlan earth_frequency_plan() {
    EarthFrequencyPlan f{};
    const EarthTermsPacked &t = kEarthPacked;
    // The distinct nonzero frequencies, in increasing order.
    double sorted[kEarthTermCount] = {};
    int distinct = 0;
    for (int k = 0; k < kEarthTermCount; ++k) {
        if (t.c[k] == 0.0) continue;
        int at = distinct;
        bool seen = false;
        for (int i = 0; i < distinct; ++i) {
            seen |= sorted[i] == t.c[k];
            if (at == distinct && t.c[k] < sorted[i]) at = i;
        }
        if (seen) continue;
        for (int i = distinct; i > at; --i) sorted[i] = sorted[i - 1];
        sorted[at] = t.c[k];
        ++distinct;
    }
    // Each frequency from the two lower ones whose sum lies closest to it, or
    // the one lower one, if close enough; the sources are decided first, the
    // slots after them.
    int source[kEarthTermCount][2] = {};
    double offset[kEarthTermCount] = {};
    bool derived[kEarthTermCount] = {};
    for (int i = 0; i < distinct; ++i) {
        for (int j = 0; j < i; ++j) {
            // k = -1: the frequency 0, so that a frequency close to one
            // before it is that one turned.
            for (int k = -1; k < i; ++k) {
                const double d = sorted[i] - (sorted[j] + (k < 0 ? 0.0 : sorted[k]));
                const bool closer =
                    derived[i] ? earth_magnitude(d) < earth_magnitude(offset[i])
                               : earth_magnitude(d) <= kEarthMostFrequencyOffset;
                if (!closer) continue;
                derived[i] = true;
                offset[i] = d;
                source[i][0] = j;
                source[i][1] = k;
            }
        }
    }
    // A sum exact in the tables' decimal digits, whose doubles differ by an
    // ulp or two, is taken as exact.
    for (int i = 0; i < distinct; ++i) {
        if (derived[i] && earth_magnitude(offset[i]) < 1e-9 * sorted[i]) offset[i] = 0.0;
    }
    int slot_of[kEarthTermCount] = {};
    int next = 0;
    for (int i = 0; i < distinct; ++i) {
        if (!derived[i]) slot_of[i] = next++;
    }
    f.direct = next;
    // The derived ones in increasing order, each after its sources, in runs
    // of one kind.
    for (int i = 0; i < distinct; ++i) {
        if (!derived[i]) continue;
        const bool turned = offset[i] != 0.0, alone = source[i][1] < 0;
        const EarthFrequencyRun *const last = f.runs > 0 ? &f.run[f.runs - 1] : nullptr;
        if (!last || last->turned != turned || last->alone != alone) {
            f.run[f.runs++] = {next, next, turned, alone};
        }
        slot_of[i] = next++;
        f.run[f.runs - 1].end = next;
    }
    f.count = distinct;
    for (int i = 0; i < distinct; ++i) {
        const int s = slot_of[i];
        f.c[s] = sorted[i];
        if (derived[i]) {
            f.first[s] = slot_of[source[i][0]];
            f.second[s] = source[i][1] < 0 ? distinct : slot_of[source[i][1]];
            f.offset[s] = offset[i];
        }
    }
    for (int k = 0; k < kEarthTermCount; ++k) {
        int s = distinct;
        for (int i = 0; i < distinct; ++i) {
            if (sorted[i] == t.c[k]) s = slot_of[i];
        }
        f.slot[k] = s;
    }
    return f;
}

inline constexpr EarthFrequencyPlan kEarthFrequencyPlan = earth_frequency_plan();
static_assert(kEarthFrequencyPlan.count + 1 == kEarthFrequencySlots,
              "a slot for each nonzero frequency and one for the constant terms");

// The runs take the derived slots in order, each after its sources, and a
// source alone is a turned one's.
constexpr bool earth_frequency_runs_hold(const EarthFrequencyPlan &f) {
    int next = f.direct;
    for (int r = 0; r < f.runs; ++r) {
        const EarthFrequencyRun &run = f.run[r];
        if (run.begin != next || run.end <= run.begin) return false;
        for (int s = run.begin; s < run.end; ++s) {
            if (f.first[s] >= s || (f.second[s] >= s && f.second[s] != f.count)) return false;
            if ((f.offset[s] != 0.0) != run.turned || (f.second[s] == f.count) != run.alone) {
                return false;
            }
        }
        next = run.end;
    }
    return next == f.count;
}
static_assert(earth_frequency_runs_hold(kEarthFrequencyPlan),
              "the runs of derived frequencies follow their sources");

}  // namespace vexo::spa

#endif  // VEXO_SPA_EARTH_FREQUENCIES_H
