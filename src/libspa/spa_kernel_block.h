// The columns of one block of positions, which the batch kernel's stages
// read and write in turn (spa_kernel_common.h).
#ifndef VEXO_SPA_KERNEL_BLOCK_H
#define VEXO_SPA_KERNEL_BLOCK_H

#include "spa_kernel_common.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

// Columns of one block. Inputs are gathered from the caller's strides first,
// so that every later loop reads contiguous doubles.
struct Block {
    std::size_t count;
    bool any_nat;
    // Columns of shared inputs (stride 0) hold their value in every entry
    // from the first block of a range on; they are not filled again.
    bool shared_filled;
    bool valid[kBlockPositions];  // false for NaT
    // The time of day of each instant, and the row of its date among the
    // block's dates, whose terms of the Julian day are worked out once each.
    alignas(64) double hour[kBlockPositions];
    alignas(64) double minute[kBlockPositions];
    alignas(64) double second[kBlockPositions];
    alignas(64) double date_row[kBlockPositions];
    alignas(64) double date_whole[kBlockPositions + 1];
    alignas(64) double date_day[kBlockPositions + 1];
    alignas(64) double date_correction[kBlockPositions + 1];
    alignas(64) double latitude[kBlockPositions];
    alignas(64) double longitude[kBlockPositions];
    alignas(64) double elevation[kBlockPositions];
    alignas(64) double pressure[kBlockPositions];
    alignas(64) double temperature[kBlockPositions];
    alignas(64) double delta_t[kBlockPositions];
    alignas(64) double delta_ut1[kBlockPositions];
    alignas(64) double atmos_refract[kBlockPositions];
    alignas(64) double slope[kBlockPositions];
    alignas(64) double azm_rotation[kBlockPositions];
    alignas(64) double jd[kBlockPositions];
    alignas(64) double days_tt[kBlockPositions];
    alignas(64) double alpha[kBlockPositions];
    alignas(64) double sin_delta[kBlockPositions];
    alignas(64) double nutation_ra[kBlockPositions];
    alignas(64) double xi[kBlockPositions];
    // Outputs: the loops write them straight into the caller's columns, at
    // the block's positions, or into scratch of the block's own where an
    // output is not asked for (a later loop may still read it).
    double *apparent_zenith;
    double *zenith;
    double *apparent_elevation;
    double *elevation_angle;
    double *azimuth;
    double *equation_of_time;
    double *incidence;
    double *declination;
    double *right_ascension;
    double *hour_angle;
    double *geocentric_declination;
    double *earth_sun_distance;
    double *dni_extra;
    double *ghi_extra;
    struct {
        alignas(64) double apparent_zenith[kBlockPositions];
        alignas(64) double zenith[kBlockPositions];
        alignas(64) double apparent_elevation[kBlockPositions];
        alignas(64) double elevation_angle[kBlockPositions];
        alignas(64) double azimuth[kBlockPositions];
        alignas(64) double equation_of_time[kBlockPositions];
        alignas(64) double incidence[kBlockPositions];
        alignas(64) double declination[kBlockPositions];
        alignas(64) double right_ascension[kBlockPositions];
        alignas(64) double hour_angle[kBlockPositions];
        alignas(64) double geocentric_declination[kBlockPositions];
        alignas(64) double earth_sun_distance[kBlockPositions];
        alignas(64) double dni_extra[kBlockPositions];
        alignas(64) double ghi_extra[kBlockPositions];
    } scratch;
    // 1 where the vector steps leave the position to the record.
    alignas(64) double needs_record[kBlockPositions];
    // Between the loops of the topocentric steps.
    alignas(64) double south[kBlockPositions];
    alignas(64) double west[kBlockPositions];
    alignas(64) double up[kBlockPositions];
    alignas(64) double horizontal[kBlockPositions];  // hypot(south, west)
    // For the record's angles of the parallax, where they are asked for.
    alignas(64) double h[kBlockPositions];
    alignas(64) double parallax_sin[kBlockPositions];
    alignas(64) double parallax_cos[kBlockPositions];
    alignas(64) double pole[kBlockPositions];
    // The Earth rotation model's days, and its values not taken.
    alignas(64) double model_row[kBlockPositions];
    alignas(64) double model_x[kBlockPositions];
    alignas(64) double model_delta_t[kBlockPositions];
    alignas(64) double model_delta_ut1[kBlockPositions];
};

}  // namespace
}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_BLOCK_H
