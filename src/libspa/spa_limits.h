// The observer's elevation that every entry point accepts, in metres above the
// ellipsoid, shared so that the record, the batch engine, the event solver and
// the interval geometry refuse alike; the instants that windows of events may
// span, shared by the event solver and the skyline's.
#ifndef VEXO_SPA_LIMITS_H
#define VEXO_SPA_LIMITS_H

#include <cstdint>

namespace vexo::spa {

constexpr double kLowestElevation = -6500000.0;
// The topocentric step looks at the Sun from x = cos u + elevation / 6378140
// equatorial radii off the Earth's axis and turns the declination by
// atan2(..., cos delta - x sin xi cos H). Once x sin xi reaches cos delta the
// observer stands level with the Sun or beyond it and the topocentric
// declination leaves [-90, 90]: cos delta is 0.91 at the widest obliquity of the
// years -2000 to 6000 and sin xi 4.4e-5 at perihelion, so that happens from about
// 1.35e11 m up. At 1e11 m x sin xi stays below 0.7.
constexpr double kHighestElevation = 1e11;

// dni_extra is the solar constant over r^2, and r comes down to 0.98
// astronomical units at perihelion: a larger constant gives an infinite
// irradiance.
constexpr double kLargestSolarConstant = 1.7e308;
static_assert(kLargestSolarConstant < 1.797e308 * 0.98 * 0.98);

inline bool elevation_inside(double elevation) {
    return kLowestElevation <= elevation && elevation <= kHighestElevation;
}

// The first and last microseconds of the years -2000 to 6000 (days -1450030 and
// 1472293 from 1970), a day inside, so that no sample of a window leaves them.
constexpr std::int64_t kUsPerDay = 86400000000LL;
constexpr std::int64_t kFirstUs = (-1450030LL + 1) * kUsPerDay;
constexpr std::int64_t kEndUs = (1472293LL - 1) * kUsPerDay;

// Whether a window from start (microseconds since 1970) of length seconds, that
// length checked already, lies within those instants.
inline bool window_inside(std::int64_t start, double length) {
    return kFirstUs <= start && start <= kEndUs - static_cast<std::int64_t>(length * 1e6);
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_LIMITS_H
