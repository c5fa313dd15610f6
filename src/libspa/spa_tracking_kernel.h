// The tracker's arithmetic on blocks of contiguous columns, compiled once per
// instruction set as the batch kernel is (spa_isa.h). Private to the library.
#ifndef VEXO_SPA_TRACKING_KERNEL_H
#define VEXO_SPA_TRACKING_KERNEL_H

#include <cstddef>

namespace vexo::spa {

// Positions of a block: its columns, some twenty, stay in the first-level
// cache.
constexpr std::size_t kTrackingBlock = 128;

// One block of a tracker's inputs and outputs, `count` contiguous values each.
struct TrackerBlock {
    const double *zenith, *azimuth;  // the sun's apparent zenith and azimuth
    const double *axis_tilt, *axis_azimuth, *min_angle, *max_angle, *gcr, *cross_axis_tilt;
    const double *stow_angle;  // NaN where there is none
    bool backtrack;
    bool shared;  // every parameter one value, the first of its column
    double *theta, *surface_tilt, *surface_azimuth, *aoi;
};

struct ProjectionBlock {
    const double *zenith, *azimuth, *axis_tilt, *axis_azimuth;
    double *projected;
};

struct ShadingBlock {
    const double *zenith, *azimuth, *axis_azimuth, *axis_tilt, *shaded_rotation, *shading_rotation,
        *collector_width, *pitch, *offset, *cross_axis_slope;
    double *fraction;
};

struct TrackingKernel {
    void (*track)(const TrackerBlock &, std::size_t);
    void (*project)(const ProjectionBlock &, std::size_t);
    void (*shade)(const ShadingBlock &, std::size_t);
};

// The processor's variant (spa_isa.h's batch_isa()).
const TrackingKernel &tracking_kernel();

}  // namespace vexo::spa

#endif  // VEXO_SPA_TRACKING_KERNEL_H
