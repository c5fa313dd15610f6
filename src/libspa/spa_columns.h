// The columns of the entry points' records, read and written alike by the event
// solver, the skyline, the interval geometry and the trackers: an input is one
// value shared (stride 0) or one a position at its stride, and an output that
// the caller does not want is NULL. Private to the library.
#ifndef VEXO_SPA_COLUMNS_H
#define VEXO_SPA_COLUMNS_H

#include <cstddef>

#include "spa_batch.h"

namespace vexo::spa {

inline double element(const spa_batch_array &a, std::size_t i) {
    return a.data[static_cast<std::ptrdiff_t>(i) * a.stride];
}

inline bool readable(const spa_batch_array &a) { return a.data != nullptr; }

inline void store(double *out, std::size_t i, double value) {
    if (out) out[i] = value;
}

inline bool within(double x, double lo, double hi) { return lo <= x && x <= hi; }

}  // namespace vexo::spa

#endif  // VEXO_SPA_COLUMNS_H
