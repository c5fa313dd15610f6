/*
 * Sun events for many windows of time and sites in one call: the instants in
 * each window at which the sun's true topocentric elevation (the batch
 * engine's `elevation`, e0) crosses given thresholds, rising and setting, and
 * at which its topocentric hour angle is 0 (transit) or 180 degrees
 * (antitransit), solved on the batch engine's own positions to a millisecond;
 * with the window's highest and lowest elevation and its time above each
 * threshold.
 *
 * A window is cut at the elevation's extremes, the roots of its rate (near the
 * poles hours of hour angle from the meridian, where the declination's drift
 * outweighs the diurnal motion; at the poles the turns of the declination),
 * between which the elevation is monotone; each piece whose ends lie on either
 * side of a threshold holds one crossing, refined by Newton steps on the
 * engine (bisection where a step would leave the piece). The windows of a chunk are solved together, each
 * step one call of the vector kernel over all of them.
 */
#ifndef VEXO_SPA_EVENTS_H
#define VEXO_SPA_EVENTS_H

#include <stddef.h>
#include <stdint.h>

#include "spa_batch.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SPA_EVENTS_MAX_THRESHOLDS 4
/* The longest window, in seconds: eight days. */
#define SPA_EVENTS_MAX_LENGTH 691200.0

/* The declarations below are aligned by hand, field comments beside fields. */
/* clang-format off */

typedef struct spa_events_input {
    size_t count;               /* number of windows */
    const int64_t *start;       /* window starts, UTC microseconds since 1970-01-01, contiguous;
                                   INT64_MIN: no window, NaN in every output */
    spa_batch_array length;     /* seconds, above 0 and at most SPA_EVENTS_MAX_LENGTH */
    spa_batch_array latitude, longitude, elevation, delta_t, delta_ut1;  /* as the batch's */
    int thresholds;             /* 0 to SPA_EVENTS_MAX_THRESHOLDS */
    spa_batch_array threshold[SPA_EVENTS_MAX_THRESHOLDS];  /* elevations, -90 to 90 degrees */
    int last;                   /* 0: the first event of each kind in each window; 1: the last */
    int threads;                /* as the batch's */
} spa_events_input;

/* Each output is NULL (not computed) or `count` contiguous doubles; instants are seconds
 * after the window's start, NaN where the window holds no such event. */
typedef struct spa_events_output {
    double *rising[SPA_EVENTS_MAX_THRESHOLDS];      /* elevation crosses threshold[k] upwards */
    double *setting[SPA_EVENTS_MAX_THRESHOLDS];     /* and downwards */
    double *time_above[SPA_EVENTS_MAX_THRESHOLDS];  /* seconds with the elevation above it */
    double *transit, *antitransit;
    double *max_elevation, *min_elevation;  /* at the window's ends and extremes, degrees */
} spa_events_output;

/* 0 on success. Otherwise the batch's validation code of the first window, in index
 * order, with an input out of range (1 for a window whose instants leave the years -2000
 * to 6000, 7 delta_t, 9 longitude, 10 latitude, 11 elevation, 17 delta_ut1), and its
 * index in *first_invalid; nothing is written then. SPA_ERR_BATCH_ARGUMENT for a NULL
 * input that is read, threads < 0, a count of thresholds out of range, or a window's
 * length or threshold out of range. The pool and its rules are the batch's. */
SPA_EXPORT int spa_sun_events_batch(const spa_events_input *in, const spa_events_output *out,
                                    size_t *first_invalid);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VEXO_SPA_EVENTS_H */
