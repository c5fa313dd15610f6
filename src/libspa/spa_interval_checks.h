// The refusal that every entry point of interval geometry shares, level horizon
// or skyline alike. Private to the library.
#ifndef VEXO_SPA_INTERVAL_CHECKS_H
#define VEXO_SPA_INTERVAL_CHECKS_H

#include <cstddef>

#include "spa_interval.h"

namespace vexo::spa {

// The code of the first interval refused, 0 if none: its site and start as the
// kernel checks them, then its end, which must come by the last instant of the
// record's years. The interval refused goes to *first_invalid.
int interval_refusal(const spa_interval_input &in, std::size_t *first_invalid);

}  // namespace vexo::spa

#endif  // VEXO_SPA_INTERVAL_CHECKS_H
