// The checks of the batch engine's inputs, shared by the entry points that hand
// such inputs on to the kernel.
#ifndef VEXO_SPA_BATCH_CHECKS_H
#define VEXO_SPA_BATCH_CHECKS_H

#include <cstddef>
#include <cstdint>

#include "spa_batch.h"
#include "spa_batch_threads.h"

namespace vexo::spa {

// spa_calculate_batch's refusal for `in`: 0, or the code of the first position
// with an input out of range, with its index in *first_invalid. `in` must be
// well formed (its pointers readable, its ticks per second known).
int first_refusal(const spa_batch_input &in, bool incidence, std::size_t *first_invalid);

// spa_calculate_batch, with then(context, begin, end) called on each chunk of
// positions as soon as they are computed, while its outputs are still in the
// caches; then may be NULL.
int calculate_batch_then(const spa_batch_input *in, const spa_batch_output *out,
                         std::size_t *first_invalid, ChunkFunction then, void *context);

// The last instant of the record's years, in ticks of `ticks_per_second`.
std::int64_t last_valid_tick(std::int64_t ticks_per_second);

}  // namespace vexo::spa

#endif  // VEXO_SPA_BATCH_CHECKS_H
