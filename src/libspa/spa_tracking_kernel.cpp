// The tracker's arithmetic, a straight line of it for each position of a
// block, which the compiler lays across vector lanes. The steps follow
// pvlib's (tracking.singleaxis, shading.projected_solar_zenith_angle and
// shaded_fraction1d) one for one, in its order of operations, so that the
// results agree with it to a few ulp of each step rather than to the
// accuracy of another derivation.
//
// Compiled once per instruction set (spa_isa.h): this file is the baseline,
// spa_tracking_kernel_x86_64_v3.cpp and _v4.cpp include it again.
#include "spa_tracking_kernel.h"

#include <cmath>
#include <cstddef>

#include "spa_batch_math.h"
#include "spa_isa.h"

SPA_ISA_BEGIN

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

using namespace batch_math;

SPA_BATCH_INLINE double cos_deg(double deg) { return sincos_deg(deg).cos; }
SPA_BATCH_INLINE double sin_deg(double deg) { return sincos_deg(deg).sin; }

// NumPy's sign: 0 at 0 (and here at NaN, which reaches every result anyway).
SPA_BATCH_INLINE double sign_of(double x) {
    return select(x > 0.0, 1.0, select(x < 0.0, -1.0, 0.0));
}

// Angle of the sun from the plane across the axis, by Anderson and Mikofski's
// eqs. 4-5, in degrees: the sun's east, north and up parts turned into the
// axis's frame, whose x runs across the axis and z is normal to the rows.
struct Projection {
    double sx_prime, sz_prime;  // the sun's parts across the axis and normal to the rows
    double degrees;             // the angle between them
};

SPA_BATCH_INLINE Projection projection_of(SinCos zenith, SinCos azimuth, SinCos axis_tilt,
                                          SinCos axis_azimuth) {
    const double sx = zenith.sin * azimuth.sin;
    const double sy = zenith.sin * azimuth.cos;
    const double sz = zenith.cos;
    const double sx_prime = sx * axis_azimuth.cos - sy * axis_azimuth.sin;
    const double sz_prime = sx * axis_azimuth.sin * axis_tilt.sin +
                            sy * axis_tilt.sin * axis_azimuth.cos + sz * axis_tilt.cos;
    return {sx_prime, sz_prime, batch_math::atan2(sx_prime, sz_prime) * kDegPerRad};
}

SPA_BATCH_INLINE double projected_zenith(SinCos zenith, SinCos azimuth, SinCos axis_tilt,
                                         SinCos axis_azimuth) {
    return projection_of(zenith, azimuth, axis_tilt, axis_azimuth).degrees;
}

// NumPy's mod by 360 of an angle: into [0, 360).
SPA_BATCH_INLINE double turn_degrees(double deg) { return limit_degrees(deg); }

// One value for every position: what a tracker's parameter most often is.
// Whatever the loop works out of it alone, the compiler takes out of the loop.
struct Shared {
    double value;
    SPA_BATCH_INLINE double operator[](std::size_t) const { return value; }
};

// The loop over a block, its tracker's parameters columns (const double *) or
// Shared values. No simd pragma: it would give the sines and cosines of each
// lane a place in memory, whose accesses the vectoriser then cannot follow.
template <class Parameter>
SPA_BATCH_INLINE void track_columns(std::size_t count, bool backtrack,
                                    const double *__restrict zenith_deg,
                                    const double *__restrict azimuth_deg, Parameter axis_tilt_deg,
                                    Parameter axis_azimuth_deg, Parameter min_angle,
                                    Parameter max_angle, Parameter gcr, Parameter cross_axis_tilt,
                                    Parameter stow_angle, double *__restrict theta_out,
                                    double *__restrict tilt_out, double *__restrict azimuth_out,
                                    double *__restrict aoi_out) {
    for (std::size_t i = 0; i < count; ++i) {
        const SinCos zenith = sincos_deg(zenith_deg[i]), azimuth = sincos_deg(azimuth_deg[i]);
        const SinCos axis_tilt = sincos_deg(axis_tilt_deg[i]);
        const SinCos axis_azimuth = sincos_deg(axis_azimuth_deg[i]);
        const Projection p = projection_of(zenith, azimuth, axis_tilt, axis_azimuth);
        const double omega = p.degrees;

        // Anderson and Mikofski's eq. 14: the turn back that ends the shadow
        // of one row at the foot of the next, with the rows
        // 1 / (gcr cos(cross_axis_tilt)) widths apart along the slope. The
        // absolute value keeps the rare sun below the array plane on the
        // branch pvlib takes. Where the cosine's argument is past 1 no row
        // shades another and the rows track truly. Worked out whether or not
        // it is used: a branch would keep the loop off the vector lanes.
        const double cross = cross_axis_tilt[i];
        const SinCos slope = sincos_deg(cross);
        const double axes_distance = 1.0 / (gcr[i] * slope.cos);
        // cos(omega - cross) from omega's own parts, without their angle; at
        // 0 / 0 omega is 0, as atan2 gives it.
        const double length = std::sqrt(p.sx_prime * p.sx_prime + p.sz_prime * p.sz_prime);
        const bool along = !(length > 0.0);
        const double cos_omega = select(along, 1.0, p.sz_prime / length);
        const double sin_omega = select(along, 0.0, p.sx_prime / length);
        const double temp =
            std::fabs(axes_distance * (cos_omega * slope.cos + sin_omega * slope.sin));
        const double correction = -sign_of(omega) * (acos_clamped(temp) * kDegPerRad);
        double theta = omega + select(backtrack & (temp < 1.0), correction, 0.0);
        // Comparisons keep a NaN, as NumPy's clip does.
        theta = select(theta < min_angle[i], min_angle[i], theta);
        theta = select(theta > max_angle[i], max_angle[i], theta);
        theta = select(zenith_deg[i] > 90.0, stow_angle[i], theta);

        // Marion and Dobos's eq. 1 for the tilt; the azimuth from the normal
        // R_z(-axis_azimuth) R_x(-axis_tilt) R_y(theta) (0, 0, 1), projected
        // on the ground, which also serves surfaces turned past level.
        const SinCos turn = sincos_deg(theta);
        const double tilt = acos_clamped(turn.cos * axis_tilt.cos) * kDegPerRad;
        const double east =
            axis_azimuth.sin * axis_tilt.sin * turn.cos + axis_azimuth.cos * turn.sin;
        const double north =
            -axis_azimuth.sin * turn.sin + axis_azimuth.cos * axis_tilt.sin * turn.cos;
        double surface_azimuth = batch_math::atan2(east, north) * kDegPerRad;
        surface_azimuth = select(tilt == 0.0, axis_azimuth_deg[i] - 90.0, surface_azimuth);
        surface_azimuth = turn_degrees(surface_azimuth);

        // The angle of incidence from the normal itself, whose parts on the
        // ground (east, north) have the length sin(tilt): pvlib's
        // irradiance.aoi without the round trip through the tilt's and the
        // azimuth's angles.
        const double up = turn.cos * axis_tilt.cos;
        const double projection =
            east * zenith.sin * azimuth.sin + north * zenith.sin * azimuth.cos + up * zenith.cos;
        const double aoi = acos_clamped(projection) * kDegPerRad;

        theta_out[i] = theta;
        tilt_out[i] = tilt;
        azimuth_out[i] = surface_azimuth;
        aoi_out[i] = aoi;
    }
}

// The columns as parameters that may not alias one another: GCC takes
// __restrict from parameters alone, and without it would check every pair of
// them before the vector loop.
__attribute__((flatten)) void track_each(
    std::size_t count, bool backtrack, const double *__restrict zenith,
    const double *__restrict azimuth, const double *__restrict axis_tilt,
    const double *__restrict axis_azimuth, const double *__restrict min_angle,
    const double *__restrict max_angle, const double *__restrict gcr,
    const double *__restrict cross_axis_tilt, const double *__restrict stow_angle,
    double *__restrict theta, double *__restrict tilt, double *__restrict surface_azimuth,
    double *__restrict aoi) {
    track_columns(count, backtrack, zenith, azimuth, axis_tilt, axis_azimuth, min_angle, max_angle,
                  gcr, cross_axis_tilt, stow_angle, theta, tilt, surface_azimuth, aoi);
}

__attribute__((flatten)) void track_shared(std::size_t count, bool backtrack,
                                           const double *__restrict zenith,
                                           const double *__restrict azimuth, Shared axis_tilt,
                                           Shared axis_azimuth, Shared min_angle, Shared max_angle,
                                           Shared gcr, Shared cross_axis_tilt, Shared stow_angle,
                                           double *__restrict theta, double *__restrict tilt,
                                           double *__restrict surface_azimuth,
                                           double *__restrict aoi) {
    track_columns(count, backtrack, zenith, azimuth, axis_tilt, axis_azimuth, min_angle, max_angle,
                  gcr, cross_axis_tilt, stow_angle, theta, tilt, surface_azimuth, aoi);
}

void track(const TrackerBlock &b, std::size_t count) {
    if (b.shared) {
        track_shared(count, b.backtrack, b.zenith, b.azimuth, {b.axis_tilt[0]}, {b.axis_azimuth[0]},
                     {b.min_angle[0]}, {b.max_angle[0]}, {b.gcr[0]}, {b.cross_axis_tilt[0]},
                     {b.stow_angle[0]}, b.theta, b.surface_tilt, b.surface_azimuth, b.aoi);
    } else {
        track_each(count, b.backtrack, b.zenith, b.azimuth, b.axis_tilt, b.axis_azimuth,
                   b.min_angle, b.max_angle, b.gcr, b.cross_axis_tilt, b.stow_angle, b.theta,
                   b.surface_tilt, b.surface_azimuth, b.aoi);
    }
}

__attribute__((flatten)) void project(const ProjectionBlock &block, std::size_t count) {
    const double *__restrict zenith = block.zenith, *__restrict azimuth = block.azimuth;
    const double *__restrict axis_tilt = block.axis_tilt;
    const double *__restrict axis_azimuth = block.axis_azimuth;
    double *__restrict projected = block.projected;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        projected[i] = projected_zenith(sincos_deg(zenith[i]), sincos_deg(azimuth[i]),
                                        sincos_deg(axis_tilt[i]), sincos_deg(axis_azimuth[i]));
    }
}

// Anderson and Jensen's eq. 12 (2024): where the shadow of the shading row's
// upper edge falls across the shaded row, as a fraction of its width.
__attribute__((flatten)) void shade(const ShadingBlock &block, std::size_t count) {
    const double *__restrict zenith = block.zenith, *__restrict azimuth = block.azimuth;
    const double *__restrict axis_tilt = block.axis_tilt, *__restrict axis_azimuth =
                                                              block.axis_azimuth;
    const double *__restrict shaded_rotation = block.shaded_rotation;
    const double *__restrict shading_rotation = block.shading_rotation;
    const double *__restrict collector_width = block.collector_width, *__restrict pitch =
                                                                          block.pitch;
    const double *__restrict offset = block.offset, *__restrict cross_axis_slope =
                                                        block.cross_axis_slope;
    double *__restrict fraction = block.fraction;
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double projected =
            projected_zenith(sincos_deg(zenith[i]), sincos_deg(azimuth[i]),
                             sincos_deg(axis_tilt[i]), sincos_deg(axis_azimuth[i]));
        const SinCos shading = sincos_deg(shading_rotation[i] - projected);
        const SinCos shaded = sincos_deg(shaded_rotation[i] - projected);
        const double slope = cross_axis_slope[i];
        const double shaded_cos = std::fabs(shaded.cos);
        const double width = collector_width[i];
        const double t =
            0.5 + std::fabs(shading.cos) / shaded_cos / 2.0 +
            (sign_of(projected) * offset[i] / width / shaded_cos * (shaded.sin - shading.sin)) -
            (pitch[i] / width * cos_deg(projected - slope) / shaded_cos / cos_deg(slope));
        fraction[i] = select(t < 0.0, 0.0, select(t > 1.0, 1.0, t));
    }
}

}  // namespace

extern const TrackingKernel tracking_kernel_variant{&track, &project, &shade};

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

SPA_ISA_END
