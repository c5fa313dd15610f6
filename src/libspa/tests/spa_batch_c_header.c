/* The batch header must serve C programs as well as C++ ones. */
#include <stddef.h>

#include "spa_batch.h"

_Static_assert(sizeof(spa_batch_array) == 2 * sizeof(void *), "spa_batch_array");

/* Called from the C++ tests so that the C declarations are linked, not only parsed. */
int spa_calculate_batch_from_c(const spa_batch_input *in, const spa_batch_output *out,
                               size_t *first_invalid) {
    return spa_calculate_batch(in, out, first_invalid);
}
