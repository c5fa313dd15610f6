/*
 * Single-axis trackers: the rotation that points a row of modules at the sun
 * (true tracking), turned back where rows would shade each other
 * (backtracking, on ground that may slope across the axis), the surface it
 * gives and the angle of incidence on it; the sun's zenith projected onto the
 * plane across the axis, and the shaded fraction of a row.
 *
 * The conventions and results are pvlib's (pvlib.tracking.singleaxis,
 * pvlib.shading.projected_solar_zenith_angle and shaded_fraction1d): the axis
 * lies along axis_azimuth (degrees east of north), tilted down towards it by
 * axis_tilt; theta is 0 with the modules level across the axis and positive
 * for a right-handed turn about the axis direction, so that an axis running
 * south turns to face west at positive theta. All angles in degrees.
 *
 * Inputs are spa_batch_array columns (stride 1, or 0 for one value shared by
 * all); NaN in any input gives NaN in the outputs it reaches. No range is
 * checked here: the callers check what their users give.
 */
#ifndef VEXO_SPA_TRACKING_H
#define VEXO_SPA_TRACKING_H

#include <stddef.h>
#include <stdint.h>

#include "spa_batch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The declarations below are aligned by hand, field comments beside fields. */
/* clang-format off */

typedef struct spa_tracker {
    spa_batch_array axis_tilt;        /* tilt of the axis down towards axis_azimuth */
    spa_batch_array axis_azimuth;     /* east of north */
    spa_batch_array min_angle, max_angle;  /* theta is clipped to [min_angle, max_angle] */
    spa_batch_array gcr;              /* ground coverage ratio: module width over row pitch;
                                         read only when backtrack is set */
    spa_batch_array cross_axis_tilt;  /* slope of the ground across the axis, signed as theta */
    spa_batch_array stow_angle;       /* theta with the sun's apparent zenith above 90; NaN
                                         there, or data NULL: every output NaN then */
    int backtrack;                    /* 0: true tracking; otherwise rows turn back to keep
                                         out of each other's shadow */
} spa_tracker;

/* Each output is NULL (not computed) or `count` contiguous doubles. */
typedef struct spa_tracker_output {
    double *tracker_theta;
    double *surface_tilt;             /* [0, 180] */
    double *surface_azimuth;          /* [0, 360); axis_azimuth - 90 where the surface is level */
    double *aoi;                      /* angle of incidence of the sun on the surface, [0, 180] */
} spa_tracker_output;

/* The tracker's angles from the sun's apparent zenith and azimuth, `count` positions, on up to
 * `threads` threads (0: every core). 0, or SPA_ERR_BATCH_ARGUMENT for a NULL tracker or output,
 * a NULL data pointer of an input that is read, or threads < 0. */
SPA_EXPORT int spa_single_axis(size_t count, spa_batch_array apparent_zenith,
                               spa_batch_array azimuth, const spa_tracker *tracker,
                               const spa_tracker_output *out, int threads);

/* The sun by spa_calculate_batch and the tracker from it in one pass: each chunk of positions
 * goes on to the tracker while its sun is still in the caches. sun->apparent_zenith and
 * sun->azimuth must be given (the tracker reads them); its other outputs are optional. Returns
 * as spa_calculate_batch, which refuses first, writing nothing; then SPA_ERR_BATCH_ARGUMENT for
 * the tracker's arguments as spa_single_axis. The tracker's stride-1 inputs are per position. */
SPA_EXPORT int spa_single_axis_batch(const spa_batch_input *in, const spa_tracker *tracker,
                                     const spa_batch_output *sun, const spa_tracker_output *out,
                                     size_t *first_invalid);

/* The sun's zenith projected onto the plane perpendicular to the axis, signed as theta: the
 * rotation of true tracking, (-180, 180]. Returns as spa_single_axis (out may not be NULL). */
SPA_EXPORT int spa_projected_zenith(size_t count, spa_batch_array zenith, spa_batch_array azimuth,
                                    spa_batch_array axis_tilt, spa_batch_array axis_azimuth,
                                    double *out, int threads);

typedef struct spa_shading_input {
    spa_batch_array zenith, azimuth, axis_azimuth, axis_tilt;
    spa_batch_array shaded_rotation;   /* theta of the row that receives the shadow */
    spa_batch_array shading_rotation;  /* theta of the row that casts it */
    spa_batch_array collector_width, pitch;  /* any one unit of length */
    spa_batch_array surface_to_axis_offset;  /* the same unit */
    spa_batch_array cross_axis_slope;
} spa_shading_input;

/* The fraction of the shaded row's width in the shadow of the shading row, [0, 1], as
 * pvlib.shading.shaded_fraction1d defines it. Returns as spa_single_axis. */
SPA_EXPORT int spa_shaded_fraction(size_t count, const spa_shading_input *in, double *out,
                                   int threads);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VEXO_SPA_TRACKING_H */
