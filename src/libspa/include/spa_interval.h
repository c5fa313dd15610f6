/*
 * The sun over whole intervals of time, as hourly or 15-minute data describe
 * them: for each interval [start, start + length) and site, the mean of
 * max(sin e, 0) over the interval (the mean cosine of the zenith angle, clipped
 * at the horizon), the fraction of it with the sun's centre above the horizon,
 * and the zenith and azimuth of the sun's mean direction over that sunlit part.
 * e is the true topocentric elevation (without refraction) that
 * spa_calculate_batch gives as `elevation`.
 *
 * The integrals are Gauss-Legendre sums on the engine's own positions over
 * the sunlit part of each hour of the interval, whose ends are the roots of
 * e(t) = 0 inside it; they agree with a brute-force integration of the
 * engine's positions at one-second steps to 1e-7 (the mean and the fraction)
 * and 0.001 degrees (the angles, where the sun is up for 1% of the interval).
 */
#ifndef VEXO_SPA_INTERVAL_H
#define VEXO_SPA_INTERVAL_H

#include <stddef.h>
#include <stdint.h>

#include "spa_batch.h"
#include "spa_tracking.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The declarations below are aligned by hand, field comments beside fields. */
/* clang-format off */

/* The surface of mean_cos_aoi: a fixed one, or a single-axis tracker whose rotation follows the
 * sun through the interval as spa_single_axis gives it. */
typedef struct spa_interval_surface {
    int tracker;                /* 0: the fixed surface below; otherwise single_axis */
    spa_batch_array surface_tilt, surface_azimuth;  /* degrees, the azimuth east of north; one
                                   value an interval, or shared; read for a fixed surface */
    spa_tracker single_axis;    /* read for a tracker, one value an interval or shared; its
                                   stow_angle is not read (the sun is up wherever it counts) */
} spa_interval_surface;

typedef struct spa_interval_input {
    size_t count;               /* number of intervals */
    const int64_t *start;       /* UTC instants at which the intervals start, contiguous, as
                                   spa_batch_input's time; INT64_MIN (NaT) gives NaN outputs */
    int64_t length;             /* the intervals' length in the same ticks, 1 or more */
    int64_t ticks_per_second;   /* 1, 1000, 1000000 or 1000000000 */
    spa_batch_array latitude, longitude, elevation, delta_t, delta_ut1;  /* one value a site,
                                   or shared; delta_t and delta_ut1 hold for the whole interval */
    int threads;                /* 0: every core this process may run on; 1: the calling thread */
} spa_interval_input;

/* Each output is NULL (not computed) or `count` contiguous doubles. */
typedef struct spa_interval_output {
    double *mean_cos_zenith;    /* (1 / length) * integral of max(sin e, 0) dt */
    double *sunlit_fraction;    /* fraction of the interval with e > 0 */
    double *effective_zenith;   /* degrees: arccos(mean_cos_zenith / sunlit_fraction); NaN
                                   where the sun stays below the horizon */
    double *effective_azimuth;  /* degrees east of north, [0, 360): the azimuth of the integral
                                   of max(sin e, 0) times the sun's direction; NaN as above */
} spa_interval_output;

/* 0 on success; otherwise the refusal code of spa_calculate_batch for the first interval
 * with an input out of range, its index in *first_invalid (which may be NULL), and nothing
 * written. Code 1 also for an interval that ends after the last instant of the year 6000.
 * SPA_ERR_BATCH_ARGUMENT for NULL arguments, an unknown ticks_per_second, a length below 1
 * or threads < 0. Each interval's results are a function of its own inputs: they depend
 * neither on the number of threads nor on the other intervals of the call. */
SPA_EXPORT int spa_interval_batch(const spa_interval_input *in, const spa_interval_output *out,
                                  size_t *first_invalid);

/* spa_interval_batch, and for each interval mean_cos_aoi[i] (NULL: not computed): the mean over
 * the interval of max(cos aoi, 0) at the instants with e > 0, aoi on `surface` from the sun's
 * apparent direction (the engine's refraction at 1013.25 millibars and 12 degrees Celsius), the
 * factor that turns the interval's mean direct normal irradiance into its mean direct irradiance
 * on the surface. It agrees with a one-second integration of the engine's own positions and
 * spa_single_axis's angles to 1e-6. Returns as spa_interval_batch; SPA_ERR_BATCH_ARGUMENT also
 * for a NULL surface or a NULL data pointer of an input of it that is read. */
SPA_EXPORT int spa_interval_surface_batch(const spa_interval_input *in,
                                          const spa_interval_surface *surface,
                                          const spa_interval_output *out, double *mean_cos_aoi,
                                          size_t *first_invalid);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VEXO_SPA_INTERVAL_H */
