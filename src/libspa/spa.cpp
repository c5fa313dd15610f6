// Topocentric sun position after Reda and Andreas, NREL/TP-560-34302.
#include "spa.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "fast_trig.h"
#include "spa_isa.h"
#include "spa_julian_day.h"
#include "spa_limits.h"
#include "spa_terms.h"

// The record is shared with programs built against the published 488-byte
// layout; a field that moves breaks them silently, so pin every one.
static_assert(sizeof(spa_data) == 488, "spa_data must keep its 488-byte layout");
static_assert(offsetof(spa_data, year) == 0);
static_assert(offsetof(spa_data, month) == 4);
static_assert(offsetof(spa_data, day) == 8);
static_assert(offsetof(spa_data, hour) == 12);
static_assert(offsetof(spa_data, minute) == 16);
static_assert(offsetof(spa_data, second) == 24);
static_assert(offsetof(spa_data, delta_ut1) == 32);
static_assert(offsetof(spa_data, delta_t) == 40);
static_assert(offsetof(spa_data, timezone) == 48);
static_assert(offsetof(spa_data, longitude) == 56);
static_assert(offsetof(spa_data, latitude) == 64);
static_assert(offsetof(spa_data, elevation) == 72);
static_assert(offsetof(spa_data, pressure) == 80);
static_assert(offsetof(spa_data, temperature) == 88);
static_assert(offsetof(spa_data, slope) == 96);
static_assert(offsetof(spa_data, azm_rotation) == 104);
static_assert(offsetof(spa_data, atmos_refract) == 112);
static_assert(offsetof(spa_data, function) == 120);
static_assert(offsetof(spa_data, jd) == 128);
static_assert(offsetof(spa_data, eot) == 400);
static_assert(offsetof(spa_data, srha) == 408);
static_assert(offsetof(spa_data, ssha) == 416);
static_assert(offsetof(spa_data, sta) == 424);
static_assert(offsetof(spa_data, zenith) == 432);
static_assert(offsetof(spa_data, azimuth_astro) == 440);
static_assert(offsetof(spa_data, azimuth) == 448);
static_assert(offsetof(spa_data, incidence) == 456);
static_assert(offsetof(spa_data, suntransit) == 464);
static_assert(offsetof(spa_data, sunrise) == 472);
static_assert(offsetof(spa_data, sunset) == 480);

// The term loops are where the time goes: the computation is compiled per
// instruction set (spa_isa.h), this file for the baseline and
// spa_x86_64_v3.cpp, which includes it again, for AVX2 with FMA.
SPA_ISA_BEGIN

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

// Inlined into each step that calls it, so that one call serves the whole
// computation and the term loops compile within it.
#define SPA_INLINE inline __attribute__((always_inline))

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = kPi / 180.0;
constexpr double kDegPerRad = 180.0 / kPi;

double deg_to_rad(double deg) { return deg * kRadPerDeg; }
double rad_to_deg(double rad) { return rad * kDegPerRad; }

// fmod would cost more than the rest of the scalar steps together. The
// subtraction is exact (Sterbenz: deg and 360 * k lie within a factor of two)
// for the magnitudes met here, below 1e9 degrees; a quotient rounded up to
// the next whole number leaves a tiny negative remainder, moved into range.
double limit_degrees(double deg) {
    double limited = deg - 360.0 * static_cast<double>(static_cast<long long>(deg * (1.0 / 360.0)));
    if (limited < 0.0) limited += 360.0;
    // A tiny negative remainder plus 360 rounds to 360 itself.
    if (limited >= 360.0) limited -= 360.0;
    return limited;
}

// asin of a sum of products that rounding can push just past +-1.
double asin_clamped(double x) { return std::asin(std::fmax(-1.0, std::fmin(1.0, x))); }

// Written as !(lo <= x && x <= hi) so that NaN, which fails every
// comparison, is refused too; infinities fall outside the finite bounds.
bool within(double x, double lo, double hi) { return lo <= x && x <= hi; }

// surface: the function computes the incidence angle, the only one that
// reads slope and azm_rotation.
int validate(const spa_data &in, bool surface) {
    if (in.year < -2000 || in.year > 6000) return 1;
    if (in.month < 1 || in.month > 12) return 2;
    if (in.day < 1 || in.day > 31) return 3;
    if (in.hour < 0 || in.hour > 24) return 4;
    if (in.hour == 24 && (in.minute != 0 || in.second != 0.0)) return 4;
    if (in.minute < 0 || in.minute > 59) return 5;
    if (!(0.0 <= in.second && in.second < 60.0)) return 6;
    if (!within(in.delta_t, -8000.0, 8000.0)) return 7;
    if (!within(in.timezone, -18.0, 18.0)) return 8;
    if (!within(in.longitude, -180.0, 180.0)) return 9;
    if (!within(in.latitude, -90.0, 90.0)) return 10;
    if (!elevation_inside(in.elevation)) return 11;
    if (!within(in.pressure, 0.0, 5000.0)) return 12;
    if (!(-273.0 < in.temperature && in.temperature <= 6000.0)) return 13;
    if (surface) {
        if (!within(in.slope, -360.0, 360.0)) return 14;
        if (!within(in.azm_rotation, -360.0, 360.0)) return 15;
    }
    if (!within(in.atmos_refract, -5.0, 5.0)) return 16;
    if (!(-1.0 < in.delta_ut1 && in.delta_ut1 < 1.0)) return 17;
    return 0;
}

// The first term of each series carries nearly all of its value (L1 starts
// with 6.3e11); added once after the others rather than into one lane of the
// vector sum, it takes one rounding at its magnitude instead of many.
template <int Series>
SPA_INLINE double series_sum(const double *values) {
    constexpr int begin = earth_series_begin(Series), end = earth_series_begin(Series + 1);
    double rest = 0.0;
#pragma omp simd reduction(+ : rest)
    for (int i = begin + 1; i < end; ++i) rest += values[i];
    return values[begin] + rest;
}

template <int... Series>
SPA_INLINE void series_sums(const double *values, double *sums,
                            std::integer_sequence<int, Series...>) {
    ((sums[Series] = series_sum<Series>(values)), ...);
}

// Sum of a * cos(b + c * jme) over the terms of each packed series.
SPA_INLINE void earth_series_sums(double jme, double sums[kEarthSeriesCount]) {
    const EarthTermsPacked &t = kEarthPacked;
    alignas(64) double values[kEarthLanes];
#pragma omp simd
    for (int i = 0; i < kEarthLanes; ++i) values[i] = t.a[i] * fast_cos(t.b[i] + t.c[i] * jme);
    series_sums(values, sums, std::make_integer_sequence<int, kEarthSeriesCount>());
}

// (X0 + X1 * jme + X2 * jme^2 + ...) / 1e8 over `count` series sums.
double earth_coordinate(const double *series_sums, int count, double jme) {
    double coordinate = 0.0;
    for (int i = count - 1; i >= 0; --i) coordinate = coordinate * jme + series_sums[i];
    return coordinate * 1e-8;
}

// Nutation in longitude and obliquity (degrees) from the fundamental
// arguments in radians.
SPA_INLINE void nutation(double jce, const double x_rad[5], double *del_psi, double *del_epsilon) {
    const NutationPacked &n = kNutationPacked;
    const double x0 = x_rad[0], x1 = x_rad[1], x2 = x_rad[2], x3 = x_rad[3], x4 = x_rad[4];
    double psi = 0.0, eps = 0.0;
#pragma omp simd reduction(+ : psi, eps)
    for (int i = 0; i < kNutationLanes; ++i) {
        const double s =
            n.y[0][i] * x0 + n.y[1][i] * x1 + n.y[2][i] * x2 + n.y[3][i] * x3 + n.y[4][i] * x4;
        double sin_s, cos_s;
        fast_sincos(s, &sin_s, &cos_s);
        psi += (n.a[i] + n.b[i] * jce) * sin_s;
        eps += (n.c[i] + n.d[i] * jce) * cos_s;
    }
    *del_psi = psi * (1.0 / 36000000.0);
    *del_epsilon = eps * (1.0 / 36000000.0);
}

double third_order(double t, double c0, double c1, double c2, double c3_inverse) {
    return ((t / c3_inverse + c2) * t + c1) * t + c0;
}

// The longitude grows to 25000 radians at the ends of the year range;
// converted to degrees unreduced it would keep only 2e-10 degrees. Whole
// turns come off first, with 2 pi in two parts (kTwoPi1 has 33 significant
// bits, so k * kTwoPi1 is exact for the few thousand turns met here).
SPA_INLINE double reduce_to_turn(double rad) {
    constexpr double kTwoPi1 = 2 * kPi1;
    constexpr double kTwoPi2 = 2 * kPi2;
    const double k = static_cast<double>(static_cast<long long>(rad * (0.5 / kPi)));
    return (rad - k * kTwoPi1) - k * kTwoPi2;
}

struct SinCos {
    double sin, cos;
};

// The angles of the scalar steps stay within a few turns, well inside the
// range of the vector kernel, which is as accurate as libm there and cheaper.
// The steps are a chain, each waiting for the one before; angles that do not
// wait for each other go through the kernel together, one lane each.
template <int N>
SPA_INLINE void sincos_deg(const double (&deg)[N], SinCos (&out)[N]) {
    double sin_x[N], cos_x[N];
#pragma omp simd
    for (int i = 0; i < N; ++i) fast_sincos(deg_to_rad(deg[i]), &sin_x[i], &cos_x[i]);
    for (int i = 0; i < N; ++i) out[i] = {sin_x[i], cos_x[i]};
}

// What the steps after the geocentric position need of it, as sines and
// cosines already taken.
struct GeocentricTrig {
    SinCos epsilon, latitude;
    double sin_delta, cos_delta;
    double inverse_r;  // 1 / radius vector, AU^-1
};

// Steps 2 to 11 from s.jd and s.delta_t, into the record's intermediates.
// Divisions by constants are written as multiplications by their reciprocals
// (a last-bit difference at most): the steps form one long dependent chain,
// where a division costs four times a multiplication.
SPA_INLINE GeocentricTrig geocentric_position(spa_data &s) {
    s.jc = (s.jd - 2451545.0) * (1.0 / 36525.0);
    s.jde = s.jd + s.delta_t * (1.0 / 86400.0);
    // From the days since J2000 rather than from jde: jde rounds to the step
    // of jd (4.7e-10 days at the year 6000), which the Earth covers in 4.6e-10
    // degrees of longitude; jd - 2451545 is exact from the year -1350 on.
    const double days_tt = (s.jd - 2451545.0) + s.delta_t * (1.0 / 86400.0);
    s.jce = days_tt * (1.0 / 36525.0);
    s.jme = days_tt * (1.0 / 365250.0);

    double sums[kEarthSeriesCount];  // L0..L5, B0, B1, R0..R4
    earth_series_sums(s.jme, sums);
    s.l = limit_degrees(rad_to_deg(reduce_to_turn(earth_coordinate(sums, 6, s.jme))));
    s.b = rad_to_deg(earth_coordinate(sums + 6, 2, s.jme));
    s.r = earth_coordinate(sums + 8, 5, s.jme);

    s.theta = limit_degrees(s.l + 180.0);
    s.beta = -s.b;

    const double t = s.jce;
    s.x0 = third_order(t, 297.85036, 445267.111480, -0.0019142, 189474.0);
    s.x1 = third_order(t, 357.52772, 35999.050340, -0.0001603, -300000.0);
    s.x2 = third_order(t, 134.96298, 477198.867398, 0.0086972, 56250.0);
    s.x3 = third_order(t, 93.27191, 483202.017538, -0.0036825, 327270.0);
    s.x4 = third_order(t, 125.04452, -1934.136261, 0.0020708, 450000.0);
    const double x_rad[5] = {deg_to_rad(s.x0), deg_to_rad(s.x1), deg_to_rad(s.x2), deg_to_rad(s.x3),
                             deg_to_rad(s.x4)};
    nutation(t, x_rad, &s.del_psi, &s.del_epsilon);

    const double u = s.jme * 0.1;
    s.epsilon0 =
        84381.448 +
        u * (-4680.93 +
             u * (-1.55 +
                  u * (1999.25 +
                       u * (-51.38 +
                            u * (-249.67 +
                                 u * (-39.05 +
                                      u * (7.12 + u * (27.87 + u * (5.79 + u * 2.45)))))))));
    s.epsilon = s.epsilon0 * (1.0 / 3600.0) + s.del_epsilon;

    const double inverse_r = 1.0 / s.r;
    s.del_tau = (-20.4898 / 3600.0) * inverse_r;
    s.lamda = s.theta + s.del_psi + s.del_tau;

    // The observer's latitude rides in the fourth lane, which would go
    // unused otherwise.
    SinCos ecliptic[4];
    sincos_deg({s.epsilon, s.lamda, s.beta, s.latitude}, ecliptic);
    const SinCos &epsilon = ecliptic[0], &lamda = ecliptic[1], &beta = ecliptic[2];
    // 360.98564736629 * (jd - 2451545) reaches 5e8 degrees at the ends of the
    // year range, where a rounding step is 6e-8 degrees, and jd - 2451545
    // itself drops the last bit of jd before the year -1350. The whole turns
    // of 360 * jd drop out exactly (jd minus its whole part is exact), which
    // leaves sums below 2e6 degrees, a thousand times finer.
    const double jd_fraction = s.jd - static_cast<double>(static_cast<long long>(s.jd));
    s.nu0 = limit_degrees(280.46061837 + 360.0 * jd_fraction + 0.98564736629 * (s.jd - 2451545.0) +
                          0.000387933 * s.jc * s.jc - s.jc * s.jc * s.jc / 38710000.0);
    s.nu = s.nu0 + s.del_psi * epsilon.cos;

    s.alpha = limit_degrees(rad_to_deg(
        std::atan2(lamda.sin * epsilon.cos - beta.sin / beta.cos * epsilon.sin, lamda.cos)));
    const double sin_delta = std::fmax(
        -1.0, std::fmin(1.0, beta.sin * epsilon.cos + beta.cos * epsilon.sin * lamda.sin));
    s.delta = rad_to_deg(std::asin(sin_delta));
    // |delta| stays below 24 degrees, where this loses nothing.
    const double cos_delta = std::sqrt(1.0 - sin_delta * sin_delta);
    return {epsilon, ecliptic[3], sin_delta, cos_delta, inverse_r};
}

// Steps 12 to 18, from the geocentric position of the record's instant.
SPA_INLINE void topocentric_position(spa_data &s, const GeocentricTrig &g) {
    const SinCos &latitude = g.latitude;
    s.h = limit_degrees(s.nu + s.longitude - s.alpha);

    s.xi = (8.794 / 3600.0) * g.inverse_r;
    // u = atan(0.99664719 * tan(latitude)), 0.99664719 being the polar over
    // the equatorial radius of the reference ellipsoid, written without the
    // tangent so that the poles need no special case.
    const double flattening = 0.99664719;
    const double ellipse = std::sqrt(latitude.cos * latitude.cos +
                                     flattening * flattening * latitude.sin * latitude.sin);
    const double cos_u = latitude.cos / ellipse;
    const double sin_u = flattening * latitude.sin / ellipse;
    const double elevation_er = s.elevation * (1.0 / 6378140.0);  // in equatorial radii
    const double x = cos_u + elevation_er * latitude.cos;
    const double y = flattening * sin_u + elevation_er * latitude.sin;

    SinCos hour[2];
    sincos_deg({s.h, s.xi}, hour);
    const SinCos &h = hour[0];
    const double sin_xi = hour[1].sin;
    const double denominator = g.cos_delta - x * sin_xi * h.cos;
    const double del_alpha_rad = std::atan2(-x * sin_xi * h.sin, denominator);
    s.del_alpha = rad_to_deg(del_alpha_rad);
    s.alpha_prime = s.alpha + s.del_alpha;
    const double delta_prime_rad =
        std::atan2((g.sin_delta - y * sin_xi) * fast_cos(del_alpha_rad), denominator);
    s.delta_prime = rad_to_deg(delta_prime_rad);
    s.h_prime = s.h - s.del_alpha;

    SinCos topocentric[2];
    sincos_deg({s.delta_prime, s.h_prime}, topocentric);
    const SinCos &delta_prime = topocentric[0], &h_prime = topocentric[1];
    s.e0 = rad_to_deg(asin_clamped(latitude.sin * delta_prime.sin +
                                   latitude.cos * delta_prime.cos * h_prime.cos));

    // Below the horizon by more than the sun's radius plus the refraction the
    // sun is out of sight and the refraction formula means nothing.
    s.del_e = 0.0;
    if (s.e0 >= -(0.26667 + s.atmos_refract)) {
        // std::tan: near e0 = -5.11 the argument grows without bound.
        const double del_e = (s.pressure / 1010.0) * (283.0 / (273.0 + s.temperature)) * 1.02 /
                             (60.0 * std::tan(deg_to_rad(s.e0 + 10.3 / (s.e0 + 5.11))));
        // That is a pole of the formula, inside the switch for atmos_refract
        // above 4.84; keep the outputs finite there.
        if (std::isfinite(del_e)) s.del_e = del_e;
    }
    s.e = s.e0 + s.del_e;
    s.zenith = 90.0 - s.e;

    s.azimuth_astro = limit_degrees(
        rad_to_deg(std::atan2(h_prime.sin, h_prime.cos * latitude.sin -
                                               delta_prime.sin / delta_prime.cos * latitude.cos)));
    s.azimuth = limit_degrees(s.azimuth_astro + 180.0);
}

// With the term loops inlined, so that the scalar steps are compiled with
// them, FMA and all.
void compute_zenith_azimuth(spa_data &s) {
    s.jd = julian_day(s.year, s.month, s.day, s.hour, s.minute, s.second, s.delta_ut1, s.timezone);
    topocentric_position(s, geocentric_position(s));
}

// From the zenith and astronomers' azimuth of the instant.
void compute_incidence(spa_data &s) {
    SinCos angles[3];
    sincos_deg({s.zenith, s.slope, s.azimuth_astro - s.azm_rotation}, angles);
    const SinCos &zenith = angles[0], &slope = angles[1], &azimuth = angles[2];
    s.incidence = rad_to_deg(std::acos(std::fmax(
        -1.0, std::fmin(1.0, zenith.cos * slope.cos + slope.sin * zenith.sin * azimuth.cos))));
}

// From the instant's geocentric right ascension, nutation and obliquity.
void compute_equation_of_time(spa_data &s) {
    const double jme = s.jme;
    const double mean_longitude = limit_degrees(
        280.4664567 +
        jme * (360007.6982779 +
               jme * (0.03032028 +
                      jme * (1.0 / 49931.0 + jme * (-1.0 / 15300.0 + jme * (-1.0 / 2000000.0))))));
    double eot =
        4.0 * (mean_longitude - 0.0057183 - s.alpha + s.del_psi * std::cos(deg_to_rad(s.epsilon)));
    // Both longitudes lie in [0, 360): a difference across their wrap is a
    // whole day of minutes away from the real one, which stays within 20.
    if (eot < -20.0) {
        eot += 1440.0;
    } else if (eot > 20.0) {
        eot -= 1440.0;
    }
    s.eot = eot;
}

double day_fraction(double days) {
    const double fraction = days - std::floor(days);
    // A tiny negative days gives 1 - tiny, which rounds to 1.
    return fraction < 1.0 ? fraction : 0.0;
}

double limit_degrees_pm180(double deg) {
    const double limited = limit_degrees(deg);
    return limited > 180.0 ? limited - 360.0 : limited;
}

// Local clock hours, [0, 24), of a fraction of the UT day.
double local_hours(double ut_fraction, double timezone) {
    const double hours = 24.0 * day_fraction(ut_fraction + timezone * (1.0 / 24.0));
    // The last fractions below 1 round to 24 itself.
    return hours < 24.0 ? hours : 0.0;
}

// A difference of the daily positions, of about a degree; across the wrap of
// the right ascension through 360 it comes out near -359, whose fractional
// part is the true one.
double daily_change(double from, double to) {
    const double change = to - from;
    return std::fabs(change) >= 2.0 ? change - std::floor(change) : change;
}

// Second-order interpolation through the values at days -1, 0 and 1, n days
// after day 0.
double interpolate(const double (&values)[3], double n) {
    const double a = daily_change(values[0], values[1]);
    const double b = daily_change(values[1], values[2]);
    return values[1] + 0.5 * n * (a + b + (b - a) * n);
}

// The correction, in days, from the altitude h reached at the approximate
// event to the altitude sought, h0_prime.
double event_correction(double h, double h0_prime, double cos_delta, double cos_latitude,
                        double sin_hour_angle) {
    const double correction = (h - h0_prime) / (360.0 * cos_delta * cos_latitude * sin_hour_angle);
    // A sun that only grazes h0_prime can leave the hour angle at exactly 0
    // or 180 degrees; no correction is better than an infinite one there.
    return std::isfinite(correction) ? correction : 0.0;
}

// Sun transit, sunrise and sunset of the UT day starting at 0 UT of the
// record's local date, from the geocentric positions at 0 TT of that day and
// its two neighbours.
void compute_rise_transit_set(spa_data &s) {
    // The day's positions are worked out in a scratch record, so that the
    // caller's intermediates stay those of its own instant.
    spa_data day = s;
    day.delta_t = 0.0;
    const double jd0 = julian_day(s.year, s.month, s.day, 0, 0, 0.0, 0.0, 0.0);
    double alpha[3], delta[3];
    for (int k : {0, 2, 1}) {  // the day itself last: its sidereal time is needed too
        day.jd = jd0 + (k - 1);
        geocentric_position(day);
        alpha[k] = day.alpha;
        delta[k] = day.delta;
    }
    const double nu = day.nu;

    // The altitude of the sun's centre at rise and set: its radius and the
    // refraction below the horizon.
    const double h0_prime = -(0.26667 + s.atmos_refract);
    SinCos start[3];
    sincos_deg({s.latitude, delta[1], h0_prime}, start);
    const SinCos &latitude = start[0], &delta0 = start[1];
    const double cos_h0 = (start[2].sin - latitude.sin * delta0.sin) / (latitude.cos * delta0.cos);
    // Also false for the NaN of 0/0 on a pole.
    const bool rises_and_sets = std::fabs(cos_h0) <= 1.0;
    const double h0_days = rises_and_sets ? rad_to_deg(std::acos(cos_h0)) * (1.0 / 360.0) : 0.0;

    const double m0 = (alpha[1] - s.longitude - nu) * (1.0 / 360.0);
    const double m[3] = {day_fraction(m0), day_fraction(m0 - h0_days), day_fraction(m0 + h0_days)};
    double hour_angle[3], declination[3];
    for (int i = 0; i < 3; ++i) {
        const double n = m[i] + s.delta_t * (1.0 / 86400.0);
        declination[i] = interpolate(delta, n);
        hour_angle[i] =
            limit_degrees_pm180(nu + 360.985647 * m[i] + s.longitude - interpolate(alpha, n));
    }
    SinCos event[6];
    sincos_deg({declination[0], declination[1], declination[2], hour_angle[0], hour_angle[1],
                hour_angle[2]},
               event);
    double altitude[3];
    for (int i = 0; i < 3; ++i) {
        altitude[i] = rad_to_deg(asin_clamped(latitude.sin * event[i].sin +
                                              latitude.cos * event[i].cos * event[3 + i].cos));
    }

    s.suntransit = local_hours(m[0] - hour_angle[0] * (1.0 / 360.0), s.timezone);
    s.sta = altitude[0];
    if (rises_and_sets) {
        const double rise = m[1] + event_correction(altitude[1], h0_prime, event[1].cos,
                                                    latitude.cos, event[4].sin);
        const double set = m[2] + event_correction(altitude[2], h0_prime, event[2].cos,
                                                   latitude.cos, event[5].sin);
        s.sunrise = local_hours(rise, s.timezone);
        s.sunset = local_hours(set, s.timezone);
        s.srha = hour_angle[1];
        s.ssha = hour_angle[2];
    } else {
        s.sunrise = s.sunset = s.srha = s.ssha = SPA_NO_RISE_SET;
    }
}

}  // namespace

// spa_calculate in this instruction set.
int calculate(spa_data *spa) {
    const int function = spa->function;
    if (function < SPA_ZA || function > SPA_ALL) return SPA_ERR_UNSUPPORTED_FUNCTION;
    const bool incidence = function == SPA_ZA_INC || function == SPA_ALL;
    const bool rise_transit_set = function == SPA_ZA_RTS || function == SPA_ALL;
    const int code = validate(*spa, incidence);
    if (code != 0) return code;
    compute_zenith_azimuth(*spa);
    if (incidence) compute_incidence(*spa);
    if (rise_transit_set) {
        compute_equation_of_time(*spa);
        compute_rise_transit_set(*spa);
    }
    return 0;
}

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

SPA_ISA_END

#ifndef SPA_ISA
#if SPA_ISA_DISPATCH
namespace vexo::spa::x86_64_v3 {
int calculate(spa_data *spa);
}
#endif

extern "C" int spa_calculate(spa_data *spa) {
#if SPA_ISA_DISPATCH
    static const bool v3 = vexo::spa::record_isa() == vexo::spa::Isa::x86_64_v3;
    if (v3) return vexo::spa::x86_64_v3::calculate(spa);
#endif
    return vexo::spa::x86_64::calculate(spa);
}
#endif
