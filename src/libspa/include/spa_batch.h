/*
 * Sun positions for many instants and sites in one call: the same quantities
 * as spa_calculate, over structure-of-arrays inputs and outputs, spread over
 * a pool of threads sized by the caller. Every output agrees with
 * spa_calculate for the same inputs to within 1e-8 degrees (1e-7 minutes for
 * the equation of time, 1e-10 astronomical units for the distance), and is
 * computed only when asked for.
 *
 * Times are UTC instants counted as NumPy's datetime64 counts them: ticks
 * since 1970-01-01 00:00:00 on the proleptic Gregorian calendar. Instants
 * before 1582-10-15 are handed to the algorithm as Julian calendar dates,
 * the calendar its Julian day formula reads there, so that every instant
 * keeps its true Julian day; the year range (code 1) applies to that date.
 */
#ifndef VEXO_SPA_BATCH_H
#define VEXO_SPA_BATCH_H

#include <stddef.h>
#include <stdint.h>

#include "spa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returned for arguments that are not inputs of the record: a NULL `in` or
 * `out`, an unknown ticks_per_second, threads < 0 and, when count is not 0, a
 * NULL `time`, a NULL data pointer of an input that is read (delta_t and
 * delta_ut1 may be NULL when an Earth rotation model gives them) or a
 * solar_constant that is read and is not above 0 and at most 1.7e308. Outside 1-17
 * and 100 like SPA_ERR_UNSUPPORTED_FUNCTION, so that it cannot be taken for
 * a field. */
#define SPA_ERR_BATCH_ARGUMENT 101

/* The declarations below are aligned by hand, field comments beside fields. */
/* clang-format off */

/* One input of the batch: element i is data[i * stride]; stride 1 for one
 * value per position, 0 for one value shared by all. */
typedef struct spa_batch_array {
    const double *data;
    ptrdiff_t stride;
} spa_batch_array;

/* A model of the Earth's rotation that gives delta_t (TT - UT1) and delta_ut1 (UT1 - UTC) in
 * seconds of any UTC instant, for the inputs a caller leaves to it. Within a daily table both
 * are straight lines over each day; outside it delta_ut1 is 0 and delta_t comes from
 * polynomials of the decimal year (proleptic Gregorian, 2000.0 at 2000-01-01 00:00), eased onto
 * the table's ends. The arrays stay the caller's, unchanged, during the call. */
typedef struct spa_earth_rotation {
    int64_t first_day;          /* the table's first day, in days since 1970-01-01 */
    size_t days;                /* tabulated days; day i < days - 1 is interpolated */
    const double *delta_t_intercept, *delta_t_slope;    /* `days` each: on day i, x days after
                                   first_day, delta_t is intercept[i] + x * slope[i] */
    const double *ut1_utc_intercept, *ut1_utc_slope;    /* the same for delta_ut1 */
    size_t branches;            /* polynomials, one a range of years */
    size_t terms;               /* coefficients of each */
    const double *branch_bound; /* branches - 1 increasing whole years: branch r serves the
                                   years from bound[r - 1] (inclusive) to bound[r] */
    const double *branch_origin, *branch_scale;  /* branch r is a polynomial in
                                   (year - origin[r]) / scale[r] */
    const double *branch_coefficients;  /* terms x branches: [k * branches + r] is the
                                   coefficient of power k of branch r */
    double lead_in_days;        /* before the table the polynomials are shifted by
                                   smoothstep(1 + x / lead_in_days) * lead_in_shift, x the
                                   (negative) days since first_day */
    double lead_in_shift;
    double lead_out_days;       /* after it delta_t goes from the last day's value to the
                                   polynomials by smoothstep(days past it / lead_out_days) */
} spa_earth_rotation;

typedef struct spa_batch_input {
    size_t count;               /* number of positions */
    const int64_t *time;        /* UTC instants, contiguous: ticks since 1970-01-01 00:00:00
                                   (NumPy's datetime64 integers); INT64_MIN (NaT) gives NaN in
                                   every output of that position */
    int64_t ticks_per_second;   /* 1, 1000, 1000000 or 1000000000 */
    spa_batch_array latitude, longitude, elevation, pressure, temperature,
                    delta_t, delta_ut1, atmos_refract;  /* the record's units and ranges */
    spa_batch_array slope, azm_rotation;  /* read only when incidence is asked for */
    int threads;                /* 0: every core this process may run on; 1: the calling thread */
    double solar_constant;      /* W/m^2, above 0 and at most 1.7e308 (dni_extra stays
                                   finite at perihelion); read only when dni_extra or
                                   ghi_extra is asked for */
    const spa_earth_rotation *earth_rotation;  /* NULL, or the model that gives delta_t and
                                   delta_ut1 where their data is NULL, evaluated at each
                                   position; a NaT position takes neither */
} spa_batch_input;

/* Each output is NULL (not computed) or `count` contiguous doubles. Angles in degrees;
 * the record's field of the same quantity beside each. */
typedef struct spa_batch_output {
    double *apparent_zenith;    /* topocentric zenith with refraction: the record's zenith */
    double *zenith;             /* without refraction: 90 - e0 */
    double *apparent_elevation; /* e */
    double *elevation;          /* e0 */
    double *azimuth;            /* eastward from north, [0, 360) */
    double *equation_of_time;   /* minutes */
    double *incidence;          /* surface incidence angle, from slope and azm_rotation */
    double *declination;        /* topocentric: delta_prime */
    double *right_ascension;    /* topocentric: alpha_prime, [0, 360) */
    double *hour_angle;         /* topocentric local hour angle: h_prime, (-180, 180] */
    double *geocentric_declination;      /* delta */
    double *geocentric_right_ascension;  /* alpha, [0, 360) */
    double *earth_sun_distance; /* r, astronomical units */
    double *dni_extra;          /* W/m^2 normal to the sun at the top of the atmosphere:
                                   solar_constant / r^2 */
    double *ghi_extra;          /* W/m^2 on a horizontal plane there: dni_extra * max(sin e0, 0) */
} spa_batch_output;

/* 0 on success. Otherwise the record's validation code (as spa_calculate: 1 for the year,
 * 7 delta_t, 9 longitude, 10 latitude, 11 elevation, 12 pressure, 13 temperature, 14 slope,
 * 15 azm_rotation, 16 atmos_refract, 17 delta_ut1) of the first position, in index order, with
 * an input out of range, in code order within that position, and that position's index in
 * *first_invalid; nothing is written then. NaN and infinities are out of range (a NaT time is
 * not: it gives NaN outputs). SPA_ERR_BATCH_ARGUMENT (a new code outside 1-17 and 100) for a
 * NULL time, an unknown ticks_per_second, threads < 0, or a solar_constant that is not above 0
 * and at most 1.7e308 when dni_extra or ghi_extra is asked for.
 * At a NaT position delta_t and delta_ut1 are not checked: values derived from the time are
 * NaN there, and nothing is computed from them. Values of the Earth rotation model are checked
 * as given ones are: its delta_t leaves -8000 to 8000 in the far past and future (code 7).
 * first_invalid may be NULL. A call that asks for no output checks its inputs alone.
 * Threads beyond the calling one come from a pool that the library starts on first use and
 * keeps until the process exits (a child made by fork starts its own); calls from several
 * threads at once take turns on it. Results do not depend on the number of threads. */
SPA_EXPORT int spa_calculate_batch(const spa_batch_input *in, const spa_batch_output *out,
                                   size_t *first_invalid);

/* A way to stop long calls from the thread that made them (the Python binding
 * stops them at Ctrl-C). check(context) is called before each chunk of work of
 * every batch entry point that this thread calls from now on (by whichever of
 * the pool's threads takes the chunk, so it must be safe on any of them, and
 * cheap); once it returns nonzero the call takes no further chunk and returns
 * soon, with its outputs partly written and its code that of the work done, and
 * spa_batch_stopped() on this thread returns 1 until the check is set again.
 * NULL, the default, never stops a call. Entry points of every header here
 * honour it: positions, rise and set, events, intervals, skylines, trackers. */
typedef int (*spa_batch_stop_check)(void *context);
SPA_EXPORT void spa_batch_set_stop_check(spa_batch_stop_check check, void *context);
SPA_EXPORT int spa_batch_stopped(void);

/* delta_t and delta_ut1 of each instant by an Earth rotation model, as spa_calculate_batch
 * evaluates them for the inputs left to it: `count` instants in ticks_per_second ticks, NaN at
 * NaT. Either output may be NULL. 0, or SPA_ERR_BATCH_ARGUMENT for a NULL model, a NULL time
 * when count is not 0 or an unknown ticks_per_second. */
SPA_EXPORT int spa_earth_rotation_values(const spa_earth_rotation *model, const int64_t *time,
                                         size_t count, int64_t ticks_per_second, double *delta_t,
                                         double *delta_ut1);

typedef struct spa_rts_batch_input {
    size_t count;
    const int32_t *year, *month, *day;  /* local calendar dates, contiguous */
    spa_batch_array timezone, latitude, longitude, delta_t, atmos_refract;
    int threads;
} spa_rts_batch_input;

typedef struct spa_rts_batch_output {
    double *sunrise, *transit, *sunset;  /* local fractional hours as the record's fields
                                            (each NULL or count doubles); NaN where the sun
                                            does not rise or does not set that day */
} spa_rts_batch_output;

/* Same return and refusal rules as spa_calculate_batch; the date's codes are 1 (year),
 * 2 (month) and 3 (day), the time zone's 8. */
SPA_EXPORT int spa_rise_set_transit_batch(const spa_rts_batch_input *in,
                                          const spa_rts_batch_output *out,
                                          size_t *first_invalid);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VEXO_SPA_BATCH_H */
