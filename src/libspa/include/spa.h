/*
 * Sun position for an observer on Earth: topocentric zenith and azimuth from
 * a local civil date and time, the site and its atmosphere; on request the
 * incidence angle on a tilted surface, the equation of time, and the day's
 * sunrise, sun transit and sunset. Written from the
 * equations of Reda and Andreas, "Solar Position Algorithm for Solar
 * Radiation Applications", NREL/TP-560-34302 (2003, revised 2008), whose
 * stated accuracy is +/-0.0003 degrees over the years -2000 to 6000.
 *
 * The call record keeps the 488-byte layout of the published interface, so a
 * program built against that layout can link against this library instead.
 * Angles are in degrees unless a field says otherwise.
 *
 * spa_calculate is a pure function of the record: it touches no other state,
 * so distinct records may be computed on distinct threads at once.
 */
#ifndef VEXO_SPA_H
#define VEXO_SPA_H

#if defined(_WIN32)
#define SPA_EXPORT __declspec(dllexport)
#else
#define SPA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Selectors for spa_data.function, with their published values. Each
 * function fills the intermediate results and zenith, azimuth_astro and
 * azimuth; the fields that only other functions fill keep what they held. */
enum {
    SPA_ZA = 0,     /* zenith and azimuth */
    SPA_ZA_INC = 1, /* SPA_ZA plus the surface incidence angle (incidence) */
    SPA_ZA_RTS = 2, /* SPA_ZA plus the equation of time (eot), sun transit,
                       sunrise and sunset (suntransit, sunrise, sunset, srha,
                       ssha, sta) */
    SPA_ALL = 3     /* all of the above */
};

/* Returned for any function value other than those four, before any field is
 * written. It lies outside the input codes 1 to 17 so that callers that map
 * those codes to a field name cannot mistake it for one of them. */
#define SPA_ERR_UNSUPPORTED_FUNCTION 100

/* Written to sunrise, sunset, srha and ssha on a date when the sun does not
 * rise or does not set (polar day or night): the value that programs written
 * for the published interface test for. suntransit and sta are computed on
 * every date. */
#define SPA_NO_RISE_SET (-99999.0)

typedef struct spa_data {
    /* ---- inputs ---- */
    int year;            /* -2000 to 6000 (code 1) */
    int month;           /* 1 to 12 (code 2) */
    int day;             /* 1 to 31 (code 3); not checked against the month's length */
    int hour;            /* 0 to 24, 24 only as 24:00:00 (code 4) */
    int minute;          /* 0 to 59 (code 5) */
    double second;       /* 0 to below 60 (code 6) */
    double delta_ut1;    /* UT1 - UTC in seconds, above -1 to below 1 (code 17) */
    double delta_t;      /* TT - UT1 in seconds, -8000 to 8000 (code 7) */
    double timezone;     /* hours east of Greenwich, -18 to 18 (code 8) */
    double longitude;    /* east positive, -180 to 180 (code 9) */
    double latitude;     /* north positive, -90 to 90 (code 10) */
    double elevation;    /* metres above sea level, -6500000 to 1e11 (code 11) */
    double pressure;     /* annual mean local pressure, mbar, 0 to 5000 (code 12) */
    double temperature;  /* annual mean local temperature, deg C, above -273 to 6000 (code 13) */
    double slope;        /* surface tilt from horizontal, -360 to 360 (code 14); read and
                            checked only by SPA_ZA_INC and SPA_ALL */
    double azm_rotation; /* rotation of the surface normal's horizontal projection from
                            south, west positive, -360 to 360 (code 15); read and checked
                            only by SPA_ZA_INC and SPA_ALL */
    double
        atmos_refract; /* refraction at sunrise and sunset, typically 0.5667, -5 to 5 (code 16) */
    int function;      /* SPA_ZA, SPA_ZA_INC, SPA_ZA_RTS or SPA_ALL */

    /* ---- intermediate results of the record's instant, filled by every
     * function ---- */
    double jd;          /* Julian day (UT) */
    double jc;          /* Julian century (UT) */
    double jde;         /* Julian ephemeris day (TT) */
    double jce;         /* Julian ephemeris century */
    double jme;         /* Julian ephemeris millennium */
    double l;           /* Earth heliocentric longitude, [0, 360) */
    double b;           /* Earth heliocentric latitude */
    double r;           /* Earth radius vector, astronomical units */
    double theta;       /* geocentric longitude, [0, 360) */
    double beta;        /* geocentric latitude */
    double x0;          /* mean elongation of the moon from the sun */
    double x1;          /* mean anomaly of the sun */
    double x2;          /* mean anomaly of the moon */
    double x3;          /* moon's argument of latitude */
    double x4;          /* longitude of the moon's ascending node */
    double del_psi;     /* nutation in longitude */
    double del_epsilon; /* nutation in obliquity */
    double epsilon0;    /* mean obliquity of the ecliptic, arc seconds */
    double epsilon;     /* true obliquity of the ecliptic */
    double del_tau;     /* aberration correction */
    double lamda;       /* apparent sun longitude */
    double nu0;         /* Greenwich mean sidereal time, [0, 360) */
    double nu;          /* Greenwich apparent sidereal time */
    double alpha;       /* geocentric sun right ascension, [0, 360) */
    double delta;       /* geocentric sun declination */
    double h;           /* observer local hour angle, [0, 360) */
    double xi;          /* sun equatorial horizontal parallax */
    double del_alpha;   /* parallax in the sun right ascension */
    double delta_prime; /* topocentric sun declination */
    double alpha_prime; /* topocentric sun right ascension */
    double h_prime;     /* topocentric local hour angle */
    double e0;          /* topocentric elevation angle without refraction */
    double del_e;       /* atmospheric refraction correction */
    double e;           /* topocentric elevation angle with refraction */
    /* Filled by SPA_ZA_RTS and SPA_ALL only. The hour angles and the
     * altitude are geocentric (no parallax), from the position interpolated
     * over the day as for the rise and set times. */
    double eot;  /* equation of time at the record's instant, minutes, apparent
                    minus mean solar time */
    double srha; /* local hour angle of the sun at sunrise, [-180, 180], or
                    SPA_NO_RISE_SET */
    double ssha; /* local hour angle of the sun at sunset, [-180, 180], or
                    SPA_NO_RISE_SET */
    double sta;  /* altitude of the sun at transit, without refraction */

    /* ---- outputs ---- */
    double zenith;        /* topocentric zenith angle, refraction included */
    double azimuth_astro; /* topocentric azimuth, westward from south, [0, 360) */
    double azimuth;       /* topocentric azimuth, eastward from north, [0, 360) */
    /* Filled by SPA_ZA_INC and SPA_ALL only. */
    double incidence; /* angle between the sun's direction and the normal of the
                         surface given by slope and azm_rotation, [0, 180] */
    /* Filled by SPA_ZA_RTS and SPA_ALL only: the events of the UT day that
     * starts at 0 UT of the record's local date (year, month, day), as local
     * clock times (timezone applied) in fractional hours, [0, 24). Far from
     * the Greenwich meridian that UT day spans parts of two local days, so an
     * event may be that of the local day before or after (a sunrise in
     * Sydney is the next local morning's); the times of neighbouring days
     * differ by seconds to minutes. sunrise and sunset are the instants when
     * the sun's centre stands atmos_refract plus its radius (0.26667 degrees)
     * below the horizon; they are SPA_NO_RISE_SET when it does not cross
     * that altitude that day. */
    double suntransit; /* sun transit (local solar noon), fractional hours */
    double sunrise;    /* sunrise, fractional hours, or SPA_NO_RISE_SET */
    double sunset;     /* sunset, fractional hours, or SPA_NO_RISE_SET */
} spa_data;

/* Computes the fields selected by spa->function from the inputs.
 * Returns 0 on success, with every field it fills finite;
 * 1 to 17 for the first input found outside its range, checked in code
 * order (codes 14 and 15, slope and azm_rotation, only for SPA_ZA_INC and
 * SPA_ALL); SPA_ERR_UNSUPPORTED_FUNCTION for any function other than SPA_ZA,
 * SPA_ZA_INC, SPA_ZA_RTS and SPA_ALL. NaN and infinities are outside every
 * range. On any non-zero return no field of the record has been written. */
SPA_EXPORT int spa_calculate(spa_data *spa);

#ifdef __cplusplus
}
#endif

#endif /* VEXO_SPA_H */
