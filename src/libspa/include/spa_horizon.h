/*
 * The site's skyline: horizon profiles h(a), the elevation angle of the terrain
 * or buildings seen from the site towards azimuth a, linear between given points
 * and wrapping at 360 degrees; the sun's rising and setting over such a profile
 * in windows of time, with the time it spends above it; and profiles computed
 * from an elevation model by marching along great circles from each site.
 *
 * Over a skyline the sun rises and sets where its true topocentric elevation e
 * (the batch engine's `elevation`) crosses g(h(a)) = h(a) + offset - r(h(a)),
 * with r the refraction of light arriving at apparent elevation x by Bennett's
 * formula B(x) = cot(x + 7.31 / (x + 4.4)), scaled so that r(0) = refraction:
 * r(x) = refraction * B(x) / B(0), and r(x) = r(-1) below -1 degree. For sunrise
 * and sunset offset is -0.26667 (the sun's radius) and refraction the record's
 * atmos_refract; with h = 0 everywhere that is the level-horizon sunrise.
 */
#ifndef VEXO_SPA_HORIZON_H
#define VEXO_SPA_HORIZON_H

#include <stddef.h>
#include <stdint.h>

#include "spa_batch.h"
#include "spa_interval.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The declarations below are aligned by hand, field comments beside fields. */
/* clang-format off */

/* Profiles that share their azimuths: profile p has the point (azimuth[k],
 * elevation[p * points + k]) for each k. Between the last point and the first
 * the profile runs on through 360 degrees. */
typedef struct spa_horizon {
    size_t points;              /* 3 or more */
    const double *azimuth;      /* `points` strictly increasing azimuths, degrees east of north,
                                   within [0, 360] */
    size_t profiles;            /* 1 or more */
    const double *elevation;    /* profiles x points, degrees, -90 to 90 */
} spa_horizon;

/* 1 when the profiles are as above, else 0 (a NULL horizon included). */
SPA_EXPORT int spa_horizon_valid(const spa_horizon *horizon);

/* h(azimuth[i]) of profile profile[i] (profile 0 for every i where `profile` is NULL) for
 * count azimuths in degrees, any finite value taken modulo 360; NaN where the azimuth is
 * not finite. 0, or SPA_ERR_BATCH_ARGUMENT for an invalid horizon, NULL arrays when count is
 * not 0 or a profile index out of range (nothing written then). */
SPA_EXPORT int spa_horizon_elevation(const spa_horizon *horizon, size_t count,
                                     const double *azimuth, const int64_t *profile, double *out);

typedef struct spa_horizon_events_input {
    size_t count;               /* number of windows */
    const int64_t *start;       /* UTC microseconds since 1970-01-01; INT64_MIN: no window */
    spa_batch_array length;     /* seconds, above 0 and at most 691200 (eight days) */
    spa_batch_array latitude, longitude, elevation, delta_t, delta_ut1;  /* as the batch's */
    const spa_horizon *horizon;
    const int64_t *profile;     /* NULL (profile 0 for all) or one profile index a window */
    spa_batch_array offset;     /* degrees added to the skyline, -90 to 90 */
    spa_batch_array refraction; /* r(0) in degrees, -5 to 5; 0 for the bare skyline */
    int threads;                /* as the batch's */
} spa_horizon_events_input;

/* Each output is NULL (not computed) or `count` contiguous doubles; instants are seconds
 * after the window's start, NaN where the window holds no such crossing. */
typedef struct spa_horizon_events_output {
    double *first_rising, *last_rising;    /* e crosses the skyline upwards */
    double *first_setting, *last_setting;  /* and downwards */
    double *time_above;         /* seconds with e above it */
    double *spans;              /* separate stretches of time with e above it, one that holds the
                                   window's start or end included */
    double *max_elevation, *min_elevation;  /* of e at the solver's samples, at most 20
                                   minutes apart: within 0.06 degrees of the window's extremes
                                   away from the zenith */
} spa_horizon_events_output;

/* 0 on success. Otherwise the batch's code of the first window with an input out of range
 * (1 for instants that leave the years -2000 to 6000, 7 delta_t, 9 longitude, 10 latitude,
 * 11 elevation, 16 refraction, 17 delta_ut1) and its index in *first_invalid, nothing written.
 * SPA_ERR_BATCH_ARGUMENT for NULL arguments that are read, threads < 0, an invalid horizon, a
 * profile index out of range, or a length or offset out of range.
 * Crossings are found between samples of e at most 150 s apart where the sun is within the
 * skyline's range of elevations, and where its azimuth passes each point of the profile,
 * then solved on the engine's positions to a millisecond: a stretch above or below the
 * skyline shorter than a few seconds that starts and ends within one such step may go
 * unseen. */
SPA_EXPORT int spa_horizon_events_batch(const spa_horizon_events_input *in,
                                        const spa_horizon_events_output *out,
                                        size_t *first_invalid);

/* The interval geometry of spa_interval_batch, the sun counted only while its true elevation
 * e lies above the skyline, e > h(a) (the line of sight without refraction; with h = 0 the
 * level horizon's): mean_cos_zenith is (1 / length) times the integral of max(sin e, 0) over
 * those instants, sunlit_fraction their share of the interval, effective_zenith
 * arccos(mean_cos_zenith / sunlit_fraction) and effective_azimuth that of the sun's mean
 * direction over them. profile: NULL (profile 0 for all) or one index an interval. The
 * crossings of the skyline are found as spa_horizon_events_batch finds them. Refusals as
 * spa_interval_batch's; SPA_ERR_BATCH_ARGUMENT also for an invalid horizon or a profile
 * index out of range. */
SPA_EXPORT int spa_horizon_interval_batch(const spa_interval_input *in,
                                          const spa_horizon *horizon, const int64_t *profile,
                                          const spa_interval_output *out, size_t *first_invalid);

/* spa_horizon_interval_batch, and for each interval mean_cos_aoi[i]: the mean over the interval
 * of max(cos aoi, 0) at the instants with the sun above the skyline and the level horizon, aoi
 * on `surface` as spa_interval_surface_batch takes it. Returns as spa_horizon_interval_batch;
 * SPA_ERR_BATCH_ARGUMENT also for a NULL mean_cos_aoi or surface, or a NULL data pointer of an
 * input of it that is read. */
SPA_EXPORT int spa_horizon_interval_surface_batch(const spa_interval_input *in,
                                                  const spa_horizon *horizon,
                                                  const int64_t *profile,
                                                  const spa_interval_surface *surface,
                                                  const spa_interval_output *out,
                                                  double *mean_cos_aoi, size_t *first_invalid);

/* A grid of terrain heights in geographic coordinates: the height of row r and column c
 * lies at latitude latitude_first + r * latitude_step and longitude longitude_first +
 * c * longitude_step, read between them by bilinear interpolation. */
typedef struct spa_elevation_model {
    size_t rows, columns;       /* 2 or more each */
    const float *height;        /* rows x columns metres, row-major; NaN: no data */
    double latitude_first, latitude_step;    /* degrees; the step not 0, either sign */
    double longitude_first, longitude_step;  /* degrees; the step not 0, either sign */
} spa_elevation_model;

typedef struct spa_skyline_input {
    size_t count;               /* number of sites */
    spa_batch_array latitude, longitude;  /* degrees, inside the model */
    spa_batch_array height_above_ground;  /* metres, 0 or more: the observer above the model */
    size_t azimuths;            /* profile points, 3 or more, at 360 / azimuths degrees from 0 */
    double distance;            /* metres along the ground, above 0 and at most 1000 km */
    int threads;                /* as the batch's */
} spa_skyline_input;

typedef struct spa_skyline_output {
    double *elevation;          /* count x azimuths degrees: the skyline of each site */
    double *ground;             /* NULL or count metres: the model's height at each site */
    double *reach;              /* NULL or count metres: the shortest distance at which one of
                                   the site's rays left the model; `distance` where none did */
} spa_skyline_output;

#define SPA_SKYLINE_OUTSIDE 201  /* a site outside the model */
#define SPA_SKYLINE_NO_DATA 202  /* a site on a cell without data */

/* The skyline of each site: at each azimuth a, the largest elevation angle
 * atan((z - z0 - (1 - k) d^2 / (2 R)) / d) of the model's terrain z at distance d along the
 * great circle leaving the site at azimuth a, out to `distance`, in steps no longer than
 * the model's cell; z0 is the model's height at the site plus height_above_ground, R the
 * Earth's mean radius (6371 km), k = 0.13 the coefficient of terrestrial refraction.
 * Steps that touch a cell without data, and those past where the ray leaves the model,
 * count no terrain; where no step counts any, the skyline is that of level ground at the
 * site's height.
 * 0 on success; SPA_SKYLINE_OUTSIDE or SPA_SKYLINE_NO_DATA with the site's index in
 * *first_invalid, or SPA_ERR_BATCH_ARGUMENT for bad arguments (a site's latitude or
 * longitude not finite or its height below 0 among them); nothing written then. */
SPA_EXPORT int spa_skyline_from_model(const spa_elevation_model *model,
                                      const spa_skyline_input *in,
                                      const spa_skyline_output *out, size_t *first_invalid);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VEXO_SPA_HORIZON_H */
