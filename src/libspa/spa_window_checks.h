// The refusal that the event solver's entry point and the skyline's share: each
// window's start and site checked as the batch engine checks a position's, the
// window's own arguments by its entry point. Private to the library.
#ifndef VEXO_SPA_WINDOW_CHECKS_H
#define VEXO_SPA_WINDOW_CHECKS_H

#include <cstddef>

#include "spa_batch.h"
#include "spa_columns.h"
#include "spa_limits.h"

namespace vexo::spa {

// The record's code for window i's site, 0 when it is in range: ΔT, longitude,
// latitude and elevation, which every window's input holds, in the record's order.
template <class Input>
int window_site_code(const Input &in, std::size_t i) {
    if (!within(element(in.delta_t, i), -8000.0, 8000.0)) return 7;
    if (!within(element(in.longitude, i), -180.0, 180.0)) return 9;
    if (!within(element(in.latitude, i), -90.0, 90.0)) return 10;
    if (!elevation_inside(element(in.elevation, i))) return 11;
    return 0;
}

inline bool delta_ut1_inside(double delta_ut1) { return -1.0 < delta_ut1 && delta_ut1 < 1.0; }

// The batch's refusal of count windows by code(i), the code of window i: 0 when
// every one is 0; SPA_ERR_BATCH_ARGUMENT at the first of -1, an argument that no
// record field covers; else the first code, with its window in *first_invalid.
// Each window costs some twenty positions: a serial check costs nothing beside them.
template <class Code>
int first_window_refusal(std::size_t count, Code code, std::size_t *first_invalid) {
    for (std::size_t i = 0; i < count; ++i) {
        const int refused = code(i);
        if (refused == 0) continue;
        if (refused < 0) return SPA_ERR_BATCH_ARGUMENT;
        if (first_invalid) *first_invalid = i;
        return refused;
    }
    return 0;
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_WINDOW_CHECKS_H
