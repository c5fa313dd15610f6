/*
 * Sun position for an observer on Earth: topocentric zenith and azimuth from
 * a local civil date and time, the site and its atmosphere. Written from the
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

/* Selectors for spa_data.function. Only SPA_ZA is computed by this library;
 * the others keep their published values so that callers written for them
 * get SPA_ERR_UNSUPPORTED_FUNCTION instead of a silently different result. */
enum {
    SPA_ZA = 0,     /* zenith and azimuth */
    SPA_ZA_INC = 1, /* zenith, azimuth and surface incidence (not computed) */
    SPA_ZA_RTS = 2, /* zenith, azimuth, rise, transit and set (not computed) */
    SPA_ALL = 3     /* all of the above (not computed) */
};

/* Returned for any function value other than SPA_ZA, before any field is
 * written. It lies outside the input codes 1 to 17 so that callers that map
 * those codes to a field name cannot mistake it for one of them. */
#define SPA_ERR_UNSUPPORTED_FUNCTION 100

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
    double elevation;    /* metres above sea level, -6500000 or higher (code 11) */
    double pressure;     /* annual mean local pressure, mbar, 0 to 5000 (code 12) */
    double temperature;  /* annual mean local temperature, deg C, above -273 to 6000 (code 13) */
    double slope;        /* surface slope from horizontal; incidence only (code 14) */
    double azm_rotation; /* surface azimuth rotation from south; incidence only (code 15) */
    double
        atmos_refract; /* refraction at sunrise and sunset, typically 0.5667, -5 to 5 (code 16) */
    int function;      /* SPA_ZA */

    /* ---- intermediate results, filled by SPA_ZA ---- */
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
    /* Filled only by rise/transit/set functions, which this library does not
     * compute; SPA_ZA leaves them as they were. */
    double eot;  /* equation of time, minutes */
    double srha; /* sunrise hour angle */
    double ssha; /* sunset hour angle */
    double sta;  /* sun transit altitude */

    /* ---- outputs ---- */
    double zenith;        /* topocentric zenith angle, refraction included */
    double azimuth_astro; /* topocentric azimuth, westward from south, [0, 360) */
    double azimuth;       /* topocentric azimuth, eastward from north, [0, 360) */
    /* Filled only by incidence and rise/transit/set functions; SPA_ZA leaves
     * them as they were. */
    double incidence;  /* surface incidence angle */
    double suntransit; /* local sun transit time, fractional hours */
    double sunrise;    /* local sunrise time, fractional hours */
    double sunset;     /* local sunset time, fractional hours */
} spa_data;

/* Computes the fields selected by spa->function from the inputs.
 * Returns 0 on success; 1 to 17 for the first input found outside its range,
 * checked in code order (codes 14 and 15 belong to the incidence functions
 * and are not checked for SPA_ZA); SPA_ERR_UNSUPPORTED_FUNCTION for any
 * function other than SPA_ZA. NaN and infinities are outside every range.
 * On any non-zero return no field of the record has been written. */
SPA_EXPORT int spa_calculate(spa_data *spa);

#ifdef __cplusplus
}
#endif

#endif /* VEXO_SPA_H */
