// Branch-free inverse trigonometric functions for the batch kernel, in the
// style of fast_trig.h: plain double arithmetic that GCC lays across vector
// lanes, no table and no library call, so that a loop calling them vectorises.
#ifndef VEXO_SPA_BATCH_MATH_H
#define VEXO_SPA_BATCH_MATH_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fast_trig.h"

namespace vexo::spa::batch_math {

#define SPA_BATCH_INLINE inline __attribute__((always_inline))

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2;
constexpr double kSixthPi = kPi / 6;
constexpr double kRadPerDeg = kPi / 180.0;
constexpr double kDegPerRad = 180.0 / kPi;
// tan(pi / 12) and 1 / sqrt(3) = tan(pi / 6).
constexpr double kTanTwelfthPi = 0.2679491924311227;
constexpr double kInvSqrt3 = 0.5773502691896258;

SPA_BATCH_INLINE double select(bool condition, double if_true, double if_false) {
    return condition ? if_true : if_false;
}

SPA_BATCH_INLINE bool sign_bit(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) != 0;
}

// atan(t) for |t| <= tan(pi/12), a little beyond for the rounding of the
// reduction: a polynomial fitted to atan there (a Chebyshev fit of the
// series' remainder in t^2), off by under 2e-17, a tenth of an ulp of the
// result; the Taylor series needs five terms more for that. Estrin's scheme
// in t^2 keeps the dependent chain short.
SPA_BATCH_INLINE double atan_small(double t) {
    const double z = t * t, z2 = z * z, z4 = z2 * z2;
    const double p0 = -0.3333333333333324 + 0.19999999999842782 * z;
    const double p1 = -0.1428571423961974 + 0.11111105950225489 * z;
    const double p2 = -0.09090624371745572 + 0.07683730739599982 * z;
    const double p3 = -0.0652199901413757 + 0.04578335647913782 * z;
    return t + t * z * ((p0 + z2 * p1) + z4 * (p2 + z2 * p3));
}

// atan2(ay, ax) for ay, ax >= 0, in [0, pi/2]. One division: with t = num /
// den in [0, 1], atan(t) is taken either directly or, above tan(pi/12), as
// pi/6 + atan((t - 1/sqrt 3) / (1 + t/sqrt 3)), whose argument lies within
// tan(pi/12) again and is formed from num and den alike.
SPA_BATCH_INLINE double atan2_quadrant(double ay, double ax) {
    const bool steep = ay > ax;
    const double num = steep ? ax : ay;
    const double den = steep ? ay : ax;
    const bool far = num > kTanTwelfthPi * den;
    const double top = far ? num - kInvSqrt3 * den : num;
    const double bottom = far ? den + kInvSqrt3 * num : den;
    // Both zero: the quotient would be NaN where the library answers 0 or pi.
    const double reduced = bottom == 0.0 ? 0.0 : top / bottom;
    const double a = atan_small(reduced) + (far ? kSixthPi : 0.0);
    return steep ? kHalfPi - a : a;
}

// atan2(y, x) in radians, with the quadrants, signed zeros and both-zero
// arguments of the C library; a few ulp from it elsewhere.
SPA_BATCH_INLINE double atan2(double y, double x) {
    double a = atan2_quadrant(std::fabs(y), std::fabs(x));
    a = sign_bit(x) ? kPi - a : a;
    return sign_bit(y) ? -a : a;
}

// atan2(y, x) for x >= +0, as of a length: its bits with two steps fewer.
SPA_BATCH_INLINE double atan2_right(double y, double x) {
    const double a = atan2_quadrant(std::fabs(y), x);
    return sign_bit(y) ? -a : a;
}

// sqrt(1 - x^2) with (1 - x)(1 + x), exact in its first factor near |x| = 1
// where 1 - x * x would keep only the rounding of the square.
SPA_BATCH_INLINE double complement_root(double x) { return std::sqrt((1.0 - x) * (1.0 + x)); }

// Into [-1, 1] by comparisons, which vectorise where fmin and fmax, with
// their rules for NaN, do not.
SPA_BATCH_INLINE double clamp_unit(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

// asin and acos of an argument that rounding may have pushed just past +-1.
SPA_BATCH_INLINE double asin_clamped(double x) {
    x = clamp_unit(x);
    return atan2(x, complement_root(x));
}

SPA_BATCH_INLINE double acos_clamped(double x) {
    x = clamp_unit(x);
    return atan2(complement_root(x), x);
}

// Into [0, 360), as the record's own reduction: whole turns off by truncation,
// then a negative remainder, or one that rounds to 360, moved into range.
SPA_BATCH_INLINE double limit_degrees(double deg) {
    double limited = deg - 360.0 * std::trunc(deg * (1.0 / 360.0));
    limited = limited < 0.0 ? limited + 360.0 : limited;
    return limited >= 360.0 ? limited - 360.0 : limited;
}

struct SinCos {
    double sin, cos;
};

// Sine and cosine where a relative error of 1e-10 is enough, as for the
// refraction's correction, their quotient of a few degrees at most. The
// reduction by pi keeps two of fast_trig.h's three parts (the third changes
// the reduced angle by under 3e-15 below 3.3e6 rad), and the Taylor series
// stop at r^14 and r^15, whose first omitted terms are below 6.6e-11 and
// 6e-12 on |r| <= pi/2.
SPA_BATCH_INLINE ReducedAngle reduce_by_pi_short(double x) {
    const double shifted = x * kInvPi + kRoundShift;
    const double k = shifted - kRoundShift;
    const double r = (x - k * kPi1) - k * kPi2;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return {r, bits << 63};
}

SPA_BATCH_INLINE double cos_poly_short(double r) {
    const double z = r * r, z2 = z * z, z4 = z2 * z2;
    const double q0 = 1.0 - 0.5 * z;
    const double q1 = 0.041666666666666664 - 0.001388888888888889 * z;
    const double q2 = 2.48015873015873e-05 - 2.755731922398589e-07 * z;
    const double q3 = 2.08767569878681e-09 - 1.1470745597729725e-11 * z;
    return (q0 + q1 * z2) + (q2 + q3 * z2) * z4;
}

SPA_BATCH_INLINE double sin_poly_short(double r) {
    const double z = r * r, z2 = z * z, z4 = z2 * z2;
    const double q0 = -0.16666666666666666 + 0.008333333333333333 * z;
    const double q1 = -0.0001984126984126984 + 2.7557319223985893e-06 * z;
    const double q2 = -2.505210838544172e-08 + 1.6059043836821613e-10 * z;
    const double q3 = -7.647163731819816e-13;
    return r + r * z * ((q0 + q1 * z2) + (q2 + q3 * z2) * z4);
}

SPA_BATCH_INLINE void sincos_short(double x, double *sin_x, double *cos_x) {
    const ReducedAngle a = reduce_by_pi_short(x);
    *sin_x = apply_sign(sin_poly_short(a.r), a.negate);
    *cos_x = apply_sign(cos_poly_short(a.r), a.negate);
}

SPA_BATCH_INLINE SinCos sincos_rad(double rad) {
    SinCos r;
    fast_sincos(rad, &r.sin, &r.cos);
    return r;
}

SPA_BATCH_INLINE SinCos sincos_deg(double deg) { return sincos_rad(deg * kRadPerDeg); }

// Sine and cosine on |r| <= pi/4, a little beyond for the rounding of the
// quotient that picks the quarter: polynomials fitted to the functions there
// (Chebyshev fits of the series' remainders in r^2), off by under 1e-17, a
// tenth of an ulp of their values. Half the terms of the series that
// |r| <= pi/2 needs.
SPA_BATCH_INLINE double sin_poly_quarter(double r) {
    const double z = r * r, z2 = z * z, z4 = z2 * z2;
    const double q0 = -0.16666666666666666 + 0.008333333333330936 * z;
    const double q1 = -0.00019841269836740532 + 2.7557316093198404e-06 * z;
    const double q2 = -2.5051129896450185e-08 + 1.5917988979397435e-10 * z;
    return r + r * z * ((q0 + q1 * z2) + q2 * z4);
}

SPA_BATCH_INLINE double cos_poly_quarter(double r) {
    const double z = r * r, z2 = z * z, z4 = z2 * z2;
    const double q0 = 0.041666666666666664 - 0.0013888888888887389 * z;
    const double q1 = 2.48015872987544e-05 - 2.755731726587808e-07 * z;
    const double q2 = 2.087614504941318e-09 - 1.138254464534925e-11 * z;
    return (1.0 - 0.5 * z) + z2 * ((q0 + q1 * z2) + q2 * z4);
}

// Sine and cosine of an angle in degrees of a few turns, as the hour angle
// before its reduction into [0, 360): whole quarter turns off in degrees,
// where deg - 90 k is exact (both are whole multiples of deg's ulp), so that
// the one rounding is that of the remainder's conversion to radians, and no
// part of pi is needed. The quarter then swaps the two and sets their signs.
SPA_BATCH_INLINE SinCos sincos_deg_by_quarters(double deg) {
    const double shifted = deg * (1.0 / 90.0) + kRoundShift;
    const double quarters = shifted - kRoundShift;
    const double r = (deg - 90.0 * quarters) * kRadPerDeg;
    std::uint64_t quarter;
    std::memcpy(&quarter, &shifted, sizeof quarter);
    const double s = sin_poly_quarter(r), c = cos_poly_quarter(r);
    // sin(r + k pi/2), cos(r + k pi/2) for k mod 4 = 0..3: (s, c), (c, -s),
    // (-s, -c), (-c, s).
    const bool odd = (quarter & 1) != 0;
    return {apply_sign(odd ? c : s, (quarter & 2) << 62),
            apply_sign(odd ? s : c, ((quarter + 1) & 2) << 62)};
}

// Sine and cosine of an angle in radians below 1.6e6 (2^20 quarter turns), as
// the nutation's five arguments stay (3.4e5 at most over the years -2000 to
// 6000): whole quarter turns off with fast_trig.h's three parts of pi, halved
// (exact), whose products by the quarters stay exact there, then the
// polynomials of a quarter turn, half the terms of fast_sincos's on a half
// turn. A last bit of a value may differ from fast_sincos's.
SPA_BATCH_INLINE SinCos sincos_rad_by_quarters(double rad) {
    const double shifted = rad * (2.0 * kInvPi) + kRoundShift;
    const double quarters = shifted - kRoundShift;
    const double r =
        ((rad - quarters * (0.5 * kPi1)) - quarters * (0.5 * kPi2)) - quarters * (0.5 * kPi3);
    std::uint64_t quarter;
    std::memcpy(&quarter, &shifted, sizeof quarter);
    const double s = sin_poly_quarter(r), c = cos_poly_quarter(r);
    // An odd quarter swaps the two, by a mask of its bits: SSE2 has no
    // comparison of 64-bit integers, where the choice took a scalar loop.
    std::uint64_t s_bits, c_bits;
    std::memcpy(&s_bits, &s, sizeof s_bits);
    std::memcpy(&c_bits, &c, sizeof c_bits);
    const std::uint64_t swap = (s_bits ^ c_bits) & (0 - (quarter & 1));
    const std::uint64_t sin_bits = (s_bits ^ swap) ^ ((quarter & 2) << 62);
    const std::uint64_t cos_bits = (c_bits ^ swap) ^ (((quarter + 1) & 2) << 62);
    SinCos result;
    std::memcpy(&result.sin, &sin_bits, sizeof sin_bits);
    std::memcpy(&result.cos, &cos_bits, sizeof cos_bits);
    return result;
}

}  // namespace vexo::spa::batch_math

#endif  // VEXO_SPA_BATCH_MATH_H
