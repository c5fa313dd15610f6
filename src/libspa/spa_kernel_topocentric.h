// The topocentric steps of a block, from its geocentric columns: the sun seen
// from the observer, its elevation and azimuth, the refraction, and the
// outputs that follow from the columns in a few operations. A stage of the
// batch kernel (spa_kernel_common.h).
#ifndef VEXO_SPA_KERNEL_TOPOCENTRIC_H
#define VEXO_SPA_KERNEL_TOPOCENTRIC_H

#include "spa_kernel_block.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

using namespace batch_math;

SPA_BATCH_INLINE double equation_of_time_minutes(double jme, double alpha, double nutation_ra) {
    double m =
        280.4664567 +
        jme * (360007.6982779 +
               jme * (0.03032028 +
                      jme * (1.0 / 49931.0 + jme * (-1.0 / 15300.0 + jme * (-1.0 / 2000000.0)))));
    m = limit_degrees(m);
    double e = 4.0 * (m - 0.0057183 - alpha + nutation_ra);
    e = e < -20.0 ? e + 1440.0 : e;
    return e > 20.0 ? e - 1440.0 : e;
}

// The observer's place on the reference ellipsoid.
struct Observer {
    SinCos lat;
    double x, y;
};

SPA_BATCH_INLINE Observer observer(double latitude, double elevation) {
    const SinCos lat = sincos_deg_by_quarters(latitude);
    // u = atan(0.99664719 tan(latitude)), 0.99664719 being the polar over the
    // equatorial radius, written without the tangent so that the poles need
    // no special case.
    const double flattening = 0.99664719;
    const double ellipse =
        std::sqrt(lat.cos * lat.cos + flattening * flattening * lat.sin * lat.sin);
    const double inverse_ellipse = 1.0 / ellipse;
    const double cos_u = lat.cos * inverse_ellipse;
    const double sin_u = flattening * lat.sin * inverse_ellipse;
    const double elevation_er = elevation * (1.0 / 6378140.0);  // in equatorial radii
    return {lat, cos_u + elevation_er * lat.cos, flattening * sin_u + elevation_er * lat.sin};
}

// The topocentric steps in four loops, each short enough that its values
// stay in registers: the hour angle, the sun's direction seen from the
// observer, then its elevation and azimuth, then the refraction and the
// outputs. Their intermediate columns are the block's. The hour angle has a
// loop of its own because its steps (the sidereal time, its whole turns off,
// the sums) and those of its sine and cosine are one chain, each step waiting
// for the last: the processor holds a few iterations of a loop in flight,
// and the shorter each one's chain the more positions those are.
//
// The parallax is vector arithmetic rather than angles: the geocentric
// direction in the frame of the observer's meridian (toward the equator on the
// meridian, toward the west, toward the pole) less the observer's place in
// units of the sun's distance, sin(xi) (x, 0, y), turned onto the horizon.
// The record's topocentric hour angle and declination are the angles of that
// same vector, H' = atan2(west, meridian) and delta' = atan2(pole,
// hypot(meridian, west)), so the elevation and azimuth follow from its
// components, with no sine or cosine of H' or delta'.
// SharedSite: one latitude and elevation for the whole block, whose observer
// is worked out once.
template <bool SharedSite>
SPA_BATCH_INLINE void topocentric_direction(Block &b) {
    const std::size_t count = b.count;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double jd = b.jd[i];
        const double jc = (jd - 2451545.0) * (1.0 / 36525.0);
        const double jd_fraction = jd - std::trunc(jd);
        // The quotient by 38710000 as a product: a term below 2e-3 degrees,
        // whose product differs from the quotient by under 1e-18.
        const double nu0 =
            limit_degrees(280.46061837 + 360.0 * jd_fraction + 0.98564736629 * (jd - 2451545.0) +
                          0.000387933 * jc * jc - jc * jc * jc * (1.0 / 38710000.0));
        const double nu = nu0 + b.nutation_ra[i];
        // Within (-540, 900): its sine and cosine take it so, and only the
        // record's hour angle is reduced into [0, 360). Kept whether or not
        // the angles are asked for, as the direction's columns below are.
        b.h[i] = nu + b.longitude[i] - b.alpha[i];
    }
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double h_turns = b.h[i];
        const double xi_rad = b.xi[i] * kRadPerDeg;
        // xi stays below 2.5e-3 degrees: two terms of the sine's series are exact.
        const double sin_xi = xi_rad - xi_rad * xi_rad * xi_rad * (1.0 / 6.0);
        // With a shared site the observer's steps do not depend on i, and the
        // compiler takes them out of the loop.
        const std::size_t at = SharedSite ? 0 : i;
        const Observer o = observer(b.latitude[at], b.elevation[at]);

        const double sin_delta = b.sin_delta[i];
        const double cos_delta = std::sqrt(1.0 - sin_delta * sin_delta);
        const SinCos hour = sincos_deg_by_quarters(h_turns);
        const double x_sin_xi = o.x * sin_xi;
        const double meridian = cos_delta * hour.cos - x_sin_xi;
        const double west = cos_delta * hour.sin;
        const double pole = sin_delta - o.y * sin_xi;
        // Onto the horizon: toward the south, where the record's azimuth
        // starts, and up.
        b.south[i] = meridian * o.lat.sin - pole * o.lat.cos;
        b.west[i] = west;
        b.up[i] = meridian * o.lat.cos + pole * o.lat.sin;
        // Left to the record: a topocentric declination within 1e-6 of a pole
        // (cos delta' below 1e-6), where the record's tangent of it is
        // unbounded. From the squares, which need no root.
        const double equatorial_squared = meridian * meridian + west * west;
        b.needs_record[i] =
            equatorial_squared < 1e-12 * (equatorial_squared + pole * pole) ? 1.0 : 0.0;
        // Kept whether or not the angles are asked for: the same loop then
        // contracts the same multiply-adds, and every output has the same
        // bits in every call.
        b.parallax_sin[i] = -x_sin_xi * hour.sin;
        b.parallax_cos[i] = cos_delta - x_sin_xi * hour.cos;
        b.pole[i] = pole;
    }
}

SPA_BATCH_INLINE void elevation_azimuth(Block &b) {
    const std::size_t count = b.count;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double south = b.south[i], west = b.west[i], up = b.up[i];
        const double level_squared = south * south + west * west;
        const double horizontal = std::sqrt(level_squared);
        b.horizontal[i] = horizontal;
        b.elevation_angle[i] = atan2_right(up, horizontal) * kDegPerRad;
        // The record's azimuth_astro, from the south, turned to the north:
        // within [0, 360] before the one turn that 180 degrees exactly may
        // reach.
        const double azimuth = atan2(west, south) * kDegPerRad + 180.0;
        b.azimuth[i] = azimuth >= 360.0 ? azimuth - 360.0 : azimuth;
        // Left to the record: the sun within 6e-4 degrees of the zenith or the
        // nadir (|sin e0| above 1 - 5e-11), where the record's arcsine of the
        // elevation and its azimuth lose digits to any difference in their
        // arguments.
        constexpr double kZenith = (1.0 - 5e-11) * (1.0 - 5e-11);
        const bool zenith = up * up > kZenith * (level_squared + up * up);
        b.needs_record[i] = zenith ? 1.0 : b.needs_record[i];
    }
}

// The record's angles of the parallax, for the outputs that are those angles.
SPA_BATCH_INLINE void parallax_angles(Block &b) {
    const std::size_t count = b.count;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double parallax_sin = b.parallax_sin[i], parallax_cos = b.parallax_cos[i];
        const double del_alpha_rad = atan2(parallax_sin, parallax_cos);
        // The record's atan2(pole cos(del_alpha), parallax_cos), without the
        // cosine: it is parallax_cos over the length of the two, and
        // parallax_cos stays positive (spa_limits.h), so that the angle is
        // that of pole over the length.
        const double delta_prime_rad = atan2_right(
            b.pole[i], std::sqrt(parallax_sin * parallax_sin + parallax_cos * parallax_cos));
        const double h_prime = limit_degrees(b.h[i]) - del_alpha_rad * kDegPerRad;
        b.declination[i] = delta_prime_rad * kDegPerRad;
        b.right_ascension[i] = limit_degrees(b.alpha[i] + del_alpha_rad * kDegPerRad);
        // h lies in [0, 360) and the parallax moves it by less than 0.003 degrees.
        b.hour_angle[i] = h_prime > 180.0 ? h_prime - 360.0 : h_prime;
    }
}

template <bool Incidence>
SPA_BATCH_INLINE void refraction_outputs(Block &b) {
    const std::size_t count = b.count;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double e0 = b.elevation_angle[i];
        const double refraction_floor = -(0.26667 + b.atmos_refract[i]);
        const bool refracted = e0 >= refraction_floor;
        // The correction takes the cotangent of e0 + lift, the lift being
        // 10.3 / (e0 + 5.11) degrees: from e0's own sine and cosine, which
        // are the up and horizontal components over their length, and the
        // lift's, whose series need no reduction. The lift stays within 2.5
        // degrees wherever the refraction applies with atmos_refract's
        // default, and the series hold to 0.1 rad, beyond which the record
        // takes the position.
        const double lift_rad = (10.3 * kRadPerDeg) / (e0 + 5.11);
        const double d = lift_rad * lift_rad, d2 = d * d;
        // The first omitted terms, lift^11 / 11! and lift^12 / 12!, stay
        // below 3e-19 there.
        const double sin_lift =
            lift_rad + lift_rad * d *
                           ((-1.0 / 6.0 + d * (1.0 / 120.0)) +
                            d2 * (-1.0 / 5040.0 + d * (1.0 / 362880.0)));
        const double cos_lift = (1.0 - 0.5 * d) + d2 * ((1.0 / 24.0 - d * (1.0 / 720.0)) +
                                                        d2 * (1.0 / 40320.0 - d * (1.0 / 3628800.0)));
        const double horizontal = b.horizontal[i], up = b.up[i];
        const double cot_cos = horizontal * cos_lift - up * sin_lift;
        const double cot_sin = up * cos_lift + horizontal * sin_lift;
        // (pressure / 1010) (283 / (273 + temperature)) 1.02 / (60 tan), with
        // one division.
        constexpr double kRefraction = 283.0 * 1.02 / (1010.0 * 60.0);
        const double del_e_formula =
            kRefraction * b.pressure[i] * cot_cos / ((273.0 + b.temperature[i]) * cot_sin);
        const double del_e =
            (refracted & (std::fabs(del_e_formula) <= kLargest)) ? del_e_formula : 0.0;
        const double e = e0 + del_e;

        b.apparent_zenith[i] = 90.0 - e;
        b.zenith[i] = 90.0 - e0;
        b.apparent_elevation[i] = e;

        // Left to the record as well: the sun at the switch of the refraction;
        // a lift beyond its series' range.
        bool record = b.needs_record[i] != 0.0;
        record |= std::fabs(e0 - refraction_floor) < 1e-9;
        record |= refracted & !(std::fabs(lift_rad) <= 0.1);
        if constexpr (Incidence) {
            const SinCos z = sincos_deg_by_quarters(90.0 - e);
            const SinCos s = sincos_deg_by_quarters(b.slope[i]);
            // The azimuth from the north, half a turn from the record's
            // azimuth_astro: the cosine of their difference changes sign.
            const SinCos turn = sincos_deg_by_quarters(b.azimuth[i] - b.azm_rotation[i]);
            const double cosine = z.cos * s.cos - s.sin * z.sin * turn.cos;
            b.incidence[i] = acos_clamped(cosine) * kDegPerRad;
            // The arccosine loses digits the same way with the sun square on
            // the surface or straight behind it.
            record |= std::fabs(cosine) > 1.0 - 1e-9;
        }
        b.needs_record[i] = record ? 1.0 : 0.0;
    }
}

// Angles: the topocentric declination, right ascension or hour angle is asked
// for; they take the record's angles of the parallax.
template <bool Incidence, bool SharedSite, bool Angles>
SPA_BATCH_INLINE void topocentric(Block &b) {
    topocentric_direction<SharedSite>(b);
    elevation_azimuth(b);
    if constexpr (Angles) parallax_angles(b);
    refraction_outputs<Incidence>(b);
}

template <bool Incidence, bool SharedSite>
SPA_BATCH_INLINE void topocentric_of(Block &b, bool angles) {
    angles ? topocentric<Incidence, SharedSite, true>(b)
           : topocentric<Incidence, SharedSite, false>(b);
}

SPA_BATCH_FLATTEN void topocentric_impl(Block &b, bool incidence, bool shared_site, bool angles) {
    if (incidence) {
        shared_site ? topocentric_of<true, true>(b, angles) : topocentric_of<true, false>(b, angles);
    } else {
        shared_site ? topocentric_of<false, true>(b, angles)
                    : topocentric_of<false, false>(b, angles);
    }
}

// The quantities that follow from the columns in a few operations, each
// computed only when asked for.
struct Wanted {
    bool equation_of_time, geocentric_declination, earth_sun_distance, dni_extra, ghi_extra;
};

// xi = 8.794 arcseconds / r, which gives back the radius vector.
constexpr double kParallaxAtOneAu = 8.794 / 3600.0;

SPA_BATCH_INLINE double horizontal_share(double e0) {
    const double sine = sincos_deg_by_quarters(e0).sin;
    return sine > 0.0 ? sine : 0.0;
}

SPA_BATCH_FLATTEN void derived_impl(Block &b, const Wanted &wanted, double solar_constant) {
    const std::size_t count = b.count;
    if (wanted.equation_of_time) {
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            b.equation_of_time[i] = equation_of_time_minutes(b.days_tt[i] * (1.0 / 365250.0),
                                                             b.alpha[i], b.nutation_ra[i]);
        }
    }
    if (wanted.geocentric_declination) {
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            b.geocentric_declination[i] = asin_clamped(b.sin_delta[i]) * kDegPerRad;
        }
    }
    if (wanted.earth_sun_distance || wanted.dni_extra || wanted.ghi_extra) {
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            const double r = kParallaxAtOneAu / b.xi[i];
            b.earth_sun_distance[i] = r;
            b.dni_extra[i] = solar_constant / (r * r);
        }
    }
    if (wanted.ghi_extra) {
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            b.ghi_extra[i] = b.dni_extra[i] * horizontal_share(b.elevation_angle[i]);
        }
    }
}

}  // namespace
}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_TOPOCENTRIC_H
