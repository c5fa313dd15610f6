// Topocentric sun position after Reda and Andreas, NREL/TP-560-34302.
#include "spa.h"

#include <cmath>
#include <cstddef>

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
static_assert(offsetof(spa_data, sta) == 424);
static_assert(offsetof(spa_data, zenith) == 432);
static_assert(offsetof(spa_data, azimuth_astro) == 440);
static_assert(offsetof(spa_data, azimuth) == 448);
static_assert(offsetof(spa_data, sunset) == 480);

namespace vexo::spa {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = kPi / 180.0;
constexpr double kDegPerRad = 180.0 / kPi;

double deg_to_rad(double deg) { return deg * kRadPerDeg; }
double rad_to_deg(double rad) { return rad * kDegPerRad; }

double limit_degrees(double deg) {
    double limited = std::fmod(deg, 360.0);
    if (limited < 0.0) {
        limited += 360.0;
        // A tiny negative remainder plus 360 rounds to 360 itself.
        if (limited >= 360.0) limited = 0.0;
    }
    return limited;
}

// asin of a sum of products that rounding can push just past +-1.
double asin_clamped(double x) { return std::asin(std::fmax(-1.0, std::fmin(1.0, x))); }

// Written as !(lo <= x && x <= hi) so that NaN, which fails every
// comparison, is refused too; infinities fall outside the finite bounds.
bool within(double x, double lo, double hi) { return lo <= x && x <= hi; }

int validate_for_zenith_azimuth(const spa_data &in) {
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
    if (!(in.elevation >= -6500000.0 && std::isfinite(in.elevation))) return 11;
    if (!within(in.pressure, 0.0, 5000.0)) return 12;
    if (!(-273.0 < in.temperature && in.temperature <= 6000.0)) return 13;
    // Codes 14 (slope) and 15 (azm_rotation) only matter to the incidence angle.
    if (!within(in.atmos_refract, -5.0, 5.0)) return 16;
    if (!(-1.0 < in.delta_ut1 && in.delta_ut1 < 1.0)) return 17;
    return 0;
}

double julian_day(int year, int month, int day, int hour, int minute, double second,
                  double delta_ut1, double timezone) {
    const double day_fraction =
        day + (hour - timezone + (minute + (second + delta_ut1) / 60.0) / 60.0) / 24.0;
    if (month < 3) {
        month += 12;
        --year;
    }
    double jd = std::trunc(365.25 * (year + 4716.0)) + std::trunc(30.6001 * (month + 1)) +
                day_fraction - 1524.5;
    // Julian calendar dates up to 1582-10-04 (JD 2299160.5) need no correction.
    if (jd > 2299160.0) {
        const double centuries = std::trunc(year / 100.0);
        jd += 2.0 - centuries + std::trunc(centuries / 4.0);
    }
    return jd;
}

// Sum over the series of one coordinate, sum_i series_i(tau) * tau^i / 1e8.
double earth_coordinate(const TermSeries *series, int count, double jme) {
    double value = 0.0;
    for (int i = count - 1; i >= 0; --i) {
        double sum = 0.0;
        for (int t = 0; t < series[i].count; ++t) {
            const PeriodicTerm &term = series[i].terms[t];
            sum += term.a * std::cos(term.b + term.c * jme);
        }
        value = value * jme + sum;
    }
    return value / 1e8;
}

// Nutation in longitude and obliquity (degrees) from the fundamental
// arguments in radians.
void nutation(double jce, const double x_rad[5], double *del_psi, double *del_epsilon) {
    double psi = 0.0, eps = 0.0;
    for (int i = 0; i < kNutationCount; ++i) {
        const NutationTerm &row = kNutation[i];
        double s = 0.0;
        for (int j = 0; j < 5; ++j) s += row.y[j] * x_rad[j];
        psi += (row.a + row.b * jce) * std::sin(s);
        eps += (row.c + row.d * jce) * std::cos(s);
    }
    *del_psi = psi / 36000000.0;
    *del_epsilon = eps / 36000000.0;
}

double third_order(double t, double c0, double c1, double c2, double c3_inverse) {
    return ((t / c3_inverse + c2) * t + c1) * t + c0;
}

void compute_zenith_azimuth(spa_data &s) {
    s.jd = julian_day(s.year, s.month, s.day, s.hour, s.minute, s.second, s.delta_ut1,
                      s.timezone);
    s.jc = (s.jd - 2451545.0) / 36525.0;
    s.jde = s.jd + s.delta_t / 86400.0;
    s.jce = (s.jde - 2451545.0) / 36525.0;
    s.jme = s.jce / 10.0;

    s.l = limit_degrees(rad_to_deg(earth_coordinate(kEarthL, 6, s.jme)));
    s.b = rad_to_deg(earth_coordinate(kEarthB, 2, s.jme));
    s.r = earth_coordinate(kEarthR, 5, s.jme);

    s.theta = limit_degrees(s.l + 180.0);
    s.beta = -s.b;

    const double t = s.jce;
    s.x0 = third_order(t, 297.85036, 445267.111480, -0.0019142, 189474.0);
    s.x1 = third_order(t, 357.52772, 35999.050340, -0.0001603, -300000.0);
    s.x2 = third_order(t, 134.96298, 477198.867398, 0.0086972, 56250.0);
    s.x3 = third_order(t, 93.27191, 483202.017538, -0.0036825, 327270.0);
    s.x4 = third_order(t, 125.04452, -1934.136261, 0.0020708, 450000.0);
    const double x_rad[5] = {deg_to_rad(s.x0), deg_to_rad(s.x1), deg_to_rad(s.x2),
                             deg_to_rad(s.x3), deg_to_rad(s.x4)};
    nutation(t, x_rad, &s.del_psi, &s.del_epsilon);

    const double u = s.jme / 10.0;
    s.epsilon0 =
        84381.448 +
        u * (-4680.93 +
             u * (-1.55 +
                  u * (1999.25 +
                       u * (-51.38 +
                            u * (-249.67 +
                                 u * (-39.05 + u * (7.12 + u * (27.87 + u * (5.79 + u * 2.45)))))))));
    s.epsilon = s.epsilon0 / 3600.0 + s.del_epsilon;

    s.del_tau = -20.4898 / (3600.0 * s.r);
    s.lamda = s.theta + s.del_psi + s.del_tau;

    const double epsilon_rad = deg_to_rad(s.epsilon);
    const double cos_epsilon = std::cos(epsilon_rad);
    const double sin_epsilon = std::sin(epsilon_rad);
    // Kept in the published order of operations: the sum reaches 5e8 degrees
    // at the ends of the year range, where a rounding step is 6e-8 degrees.
    s.nu0 = limit_degrees(280.46061837 + 360.98564736629 * (s.jd - 2451545.0) +
                          0.000387933 * s.jc * s.jc - s.jc * s.jc * s.jc / 38710000.0);
    s.nu = s.nu0 + s.del_psi * cos_epsilon;

    const double lamda_rad = deg_to_rad(s.lamda);
    const double beta_rad = deg_to_rad(s.beta);
    const double sin_lamda = std::sin(lamda_rad);
    s.alpha = limit_degrees(rad_to_deg(
        std::atan2(sin_lamda * cos_epsilon - std::tan(beta_rad) * sin_epsilon, std::cos(lamda_rad))));
    s.delta = rad_to_deg(asin_clamped(std::sin(beta_rad) * cos_epsilon +
                                      std::cos(beta_rad) * sin_epsilon * sin_lamda));

    s.h = limit_degrees(s.nu + s.longitude - s.alpha);

    s.xi = 8.794 / (3600.0 * s.r);
    const double latitude_rad = deg_to_rad(s.latitude);
    const double sin_latitude = std::sin(latitude_rad);
    const double cos_latitude = std::cos(latitude_rad);
    // Polar radius over equatorial radius of the reference ellipsoid, and the
    // equatorial radius in metres.
    const double u_rad = std::atan(0.99664719 * std::tan(latitude_rad));
    const double elevation_er = s.elevation / 6378140.0;
    const double x = std::cos(u_rad) + elevation_er * cos_latitude;
    const double y = 0.99664719 * std::sin(u_rad) + elevation_er * sin_latitude;

    const double xi_rad = deg_to_rad(s.xi);
    const double h_rad = deg_to_rad(s.h);
    const double delta_rad = deg_to_rad(s.delta);
    const double sin_xi = std::sin(xi_rad);
    const double cos_delta = std::cos(delta_rad);
    const double denominator = cos_delta - x * sin_xi * std::cos(h_rad);
    const double del_alpha_rad = std::atan2(-x * sin_xi * std::sin(h_rad), denominator);
    s.del_alpha = rad_to_deg(del_alpha_rad);
    s.alpha_prime = s.alpha + s.del_alpha;
    const double delta_prime_rad =
        std::atan2((std::sin(delta_rad) - y * sin_xi) * std::cos(del_alpha_rad), denominator);
    s.delta_prime = rad_to_deg(delta_prime_rad);
    s.h_prime = s.h - s.del_alpha;

    const double h_prime_rad = deg_to_rad(s.h_prime);
    s.e0 = rad_to_deg(asin_clamped(sin_latitude * std::sin(delta_prime_rad) +
                                   cos_latitude * std::cos(delta_prime_rad) * std::cos(h_prime_rad)));

    // Below the horizon by more than the sun's radius plus the refraction the
    // sun is out of sight and the refraction formula means nothing.
    s.del_e = 0.0;
    if (s.e0 >= -(0.26667 + s.atmos_refract)) {
        const double del_e = (s.pressure / 1010.0) * (283.0 / (273.0 + s.temperature)) * 1.02 /
                             (60.0 * std::tan(deg_to_rad(s.e0 + 10.3 / (s.e0 + 5.11))));
        // The formula has a pole at e0 = -5.11, inside the switch for
        // atmos_refract above 4.84; keep the outputs finite there.
        if (std::isfinite(del_e)) s.del_e = del_e;
    }
    s.e = s.e0 + s.del_e;
    s.zenith = 90.0 - s.e;

    s.azimuth_astro = limit_degrees(rad_to_deg(std::atan2(
        std::sin(h_prime_rad),
        std::cos(h_prime_rad) * sin_latitude - std::tan(delta_prime_rad) * cos_latitude)));
    s.azimuth = limit_degrees(s.azimuth_astro + 180.0);
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_calculate(spa_data *spa) {
    if (spa->function != SPA_ZA) return SPA_ERR_UNSUPPORTED_FUNCTION;
    const int code = vexo::spa::validate_for_zenith_azimuth(*spa);
    if (code != 0) return code;
    vexo::spa::compute_zenith_azimuth(*spa);
    return 0;
}
