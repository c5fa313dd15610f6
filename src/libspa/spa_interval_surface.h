// The incidence of the sun on a surface over part of an interval's panel, for
// spa_interval_batch's mean_cos_aoi. Private to the library.
#ifndef VEXO_SPA_INTERVAL_SURFACE_H
#define VEXO_SPA_INTERVAL_SURFACE_H

#include <cstddef>

#include "spa_interval.h"

namespace vexo::spa {

// The integral over [lo, hi] (fractions of the panel) of max(cos aoi, 0) by the
// fraction, on the surface of interval `interval`: aoi from the sun's apparent
// direction (the engine's refraction at 1013.25 millibars and 12 degrees
// Celsius), as single_axis and solar_position's aoi take it. The sun's path
// over the panel comes from its true elevation and azimuth at the panel's
// three nodes, at fractions `node`; the sun must stay above the horizon
// throughout [lo, hi].
double incidence_integral(const spa_interval_surface &surface, std::size_t interval,
                          double latitude, const double (&node)[3], const double (&elevation)[3],
                          const double (&azimuth)[3], double lo, double hi);

// The entry point of one instruction set's variant of incidence_integral,
// which picks the processor's.
struct IntervalSurfaceKernel {
    double (*integral)(const spa_interval_surface &, std::size_t, double, const double (&)[3],
                       const double (&)[3], const double (&)[3], double, double);
};

// Whether `surface` is given with every input that it reads.
bool surface_readable(const spa_interval_surface *surface);

}  // namespace vexo::spa

#endif  // VEXO_SPA_INTERVAL_SURFACE_H
