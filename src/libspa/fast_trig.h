// Branch-free sine and cosine for the periodic-term loops. Inline so that
// GCC can vectorise the loops that call them; every step is plain double or
// 64-bit integer arithmetic with no table look-up and no branch.
#ifndef VEXO_SPA_FAST_TRIG_H
#define VEXO_SPA_FAST_TRIG_H

#include <cstdint>
#include <cstring>

namespace vexo::spa {

// Arguments reach about 1.7e6 rad (nutation row 61 at the year 6000), far
// beyond what a single-constant reduction survives. Cody-Waite with pi in
// three parts: kPi1 and kPi2 carry 33 significant bits each, so k * kPi1 and
// k * kPi2 are exact for |k| < 2^20, and x - k * kPi1 is exact because both
// operands are close. The reduced argument is then good to about 1e-16
// absolute for |x| < 2^20 * pi (3.29e6 rad).
constexpr double kTrigMaxArgument = 3.29e6;
constexpr double kInvPi = 0.3183098861837907;
constexpr double kPi1 = 3.1415926534682512;      // 0x1.921fb544p+1
constexpr double kPi2 = 1.2154201012607932e-10;  // 0x1.0b4611a6p-33
constexpr double kPi3 = 4.044532497591901e-21;   // 0x1.3198a2e037073p-68
// Adding 1.5 * 2^52 rounds to the nearest integer and leaves that integer in
// the low mantissa bits, which gives the parity without a float-to-int
// conversion (no packed double-to-int64 conversion before AVX-512).
constexpr double kRoundShift = 6755399441055744.0;

struct ReducedAngle {
    double r;              // x - k * pi, in [-pi/2, pi/2]
    std::uint64_t negate;  // sign bit set when k is odd: sin and cos change sign
};

inline ReducedAngle reduce_by_pi(double x) {
    const double shifted = x * kInvPi + kRoundShift;
    const double k = shifted - kRoundShift;
    double r = x - k * kPi1;
    r -= k * kPi2;
    r -= k * kPi3;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return {r, bits << 63};
}

inline double apply_sign(double v, std::uint64_t negate) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits ^= negate;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Taylor series on |r| <= pi/2: the first omitted terms, r^22/22! for the
// cosine and r^23/23! for the sine, stay below 2e-17 there, under half an
// ulp of 1, so no minimax fit is needed. Evaluated by Estrin's scheme rather
// than Horner's: the loops are bound by the latency of the dependent
// multiply-adds, and Estrin halves the chain (about 5 steps instead of 10).
inline double cos_poly(double r) {
    const double z = r * r, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const double q0 = 1.0 - 0.5 * z;
    const double q1 = 0.041666666666666664 - 0.001388888888888889 * z;
    const double q2 = 2.48015873015873e-05 - 2.755731922398589e-07 * z;
    const double q3 = 2.08767569878681e-09 - 1.1470745597729725e-11 * z;
    const double q4 = 4.779477332387385e-14 - 1.5619206968586225e-16 * z;
    const double q5 = 4.110317623312165e-19;
    return (q0 + q1 * z2) + (q2 + q3 * z2) * z4 + (q4 + q5 * z2) * z8;
}

inline double sin_poly(double r) {
    const double z = r * r, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const double q0 = -0.16666666666666666 + 0.008333333333333333 * z;
    const double q1 = -0.0001984126984126984 + 2.7557319223985893e-06 * z;
    const double q2 = -2.505210838544172e-08 + 1.6059043836821613e-10 * z;
    const double q3 = -7.647163731819816e-13 + 2.8114572543455206e-15 * z;
    const double q4 = -8.22063524662433e-18 + 1.9572941063391263e-20 * z;
    return r + r * z * ((q0 + q1 * z2) + (q2 + q3 * z2) * z4 + q4 * z8);
}

// cos(x) for |x| < kTrigMaxArgument, absolute error about 3e-16.
inline double fast_cos(double x) {
    const ReducedAngle a = reduce_by_pi(x);
    return apply_sign(cos_poly(a.r), a.negate);
}

// sin(x) for |x| < kTrigMaxArgument, absolute error about 3e-16.
inline double fast_sin(double x) {
    const ReducedAngle a = reduce_by_pi(x);
    return apply_sign(sin_poly(a.r), a.negate);
}

// Both from one reduction, for the nutation rows that need both.
inline void fast_sincos(double x, double *sin_x, double *cos_x) {
    const ReducedAngle a = reduce_by_pi(x);
    *sin_x = apply_sign(sin_poly(a.r), a.negate);
    *cos_x = apply_sign(cos_poly(a.r), a.negate);
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_FAST_TRIG_H
