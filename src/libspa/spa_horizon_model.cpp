// Skylines from an elevation model: for each site and azimuth, the highest
// elevation angle of the terrain along the great circle that leaves the site
// that way, lowered by the Earth's curvature and raised by terrestrial
// refraction.
//
// The march takes the great circle's exact point every kilometre and goes
// between them in straight steps of the model's grid: over a kilometre a great
// circle bends from that line by centimetres, and each step then costs a few
// additions and one bilinear read. The largest angle is kept as its tangent,
// which rises with it, and turned into degrees once a ray.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "spa_batch_threads.h"
#include "spa_columns.h"
#include "spa_horizon.h"

namespace vexo::spa {
namespace {

constexpr double kRadians = M_PI / 180.0;
constexpr double kEarthRadius = 6371000.0;  // metres, the mean radius
constexpr double kTerrestrialRefraction = 0.13;
// The drop of the terrain below the site's tangent plane at distance d, less
// what refraction bends the line of sight down along it: kDrop * d^2.
constexpr double kDrop = (1.0 - kTerrestrialRefraction) / (2.0 * kEarthRadius);
constexpr double kNodeSpacing = 1000.0;  // metres between the exact points of a ray
constexpr double kLongestDistance = 1.0e6;
// Sites a chunk of the pool: each is some 600,000 steps.
constexpr std::size_t kSpread = kLeastChunkPositions;

struct Model {
    const spa_elevation_model &m;

    // Fractional row and column of a point.
    double row(double latitude) const { return (latitude - m.latitude_first) / m.latitude_step; }
    double column(double longitude) const {
        return (longitude - m.longitude_first) / m.longitude_step;
    }
    bool inside(double y, double x) const {
        return y >= 0.0 && x >= 0.0 && y <= static_cast<double>(m.rows - 1) &&
               x <= static_cast<double>(m.columns - 1);
    }
    // Bilinear height at a fractional row and column inside the grid; NaN where a
    // corner has no data.
    double height(double y, double x) const {
        std::size_t r = static_cast<std::size_t>(y), c = static_cast<std::size_t>(x);
        r = std::min(r, m.rows - 2);
        c = std::min(c, m.columns - 2);
        const double v = y - static_cast<double>(r), u = x - static_cast<double>(c);
        const float *p = m.height + r * m.columns + c;
        const double z00 = p[0], z01 = p[1], z10 = p[m.columns], z11 = p[m.columns + 1];
        const double south = z00 + u * (z01 - z00), north = z10 + u * (z11 - z10);
        return south + v * (north - south);
    }
};

// The highest tangent of the elevation angle of level ground at the site's own
// height, h metres below the observer, over distances [first, last].
double level_tangent(double h, double first, double last) {
    // (-h - kDrop d^2) / d is largest at d = sqrt(h / kDrop).
    const double d = std::clamp(std::sqrt(h / kDrop), first, last);
    return (-h - kDrop * d * d) / d;
}

struct Work {
    const Model model;
    const spa_skyline_input &in;
    const spa_skyline_output &out;
    double step;  // metres
    std::size_t steps;
    std::vector<double> distance, inverse, drop;  // of each step

    void site(std::size_t i) const {
        const double latitude = element(in.latitude, i), longitude = element(in.longitude, i);
        const double ground = model.height(model.row(latitude), model.column(longitude));
        const double z0 = ground + element(in.height_above_ground, i);
        const double lat = latitude * kRadians, lon = longitude * kRadians;
        // The site, and north and east there, as unit vectors.
        const double p[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon),
                             std::sin(lat)};
        const double north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                                 std::cos(lat)};
        const double east[3] = {-std::sin(lon), std::cos(lon), 0.0};
        const double level = level_tangent(z0 - ground, step, in.distance);
        double reach = in.distance;
        const std::size_t per_node =
            std::max<std::size_t>(1, static_cast<std::size_t>(kNodeSpacing / step));
        double *profile = out.elevation + i * in.azimuths;
        for (std::size_t k = 0; k < in.azimuths; ++k) {
            const double a =
                (360.0 * static_cast<double>(k) / static_cast<double>(in.azimuths)) * kRadians;
            double t[3];
            for (int j = 0; j < 3; ++j) t[j] = std::cos(a) * north[j] + std::sin(a) * east[j];
            // Row and column of the point at a distance along the ray, the
            // longitude kept continuous from the site's across the antimeridian.
            auto point = [&](double d, double *y, double *x) {
                const double delta = d / kEarthRadius;
                double q[3];
                for (int j = 0; j < 3; ++j) q[j] = std::cos(delta) * p[j] + std::sin(delta) * t[j];
                const double q_lat = std::asin(std::clamp(q[2], -1.0, 1.0)) / kRadians;
                double q_lon = std::atan2(q[1], q[0]) / kRadians;
                q_lon = longitude + std::remainder(q_lon - longitude, 360.0);
                *y = model.row(q_lat);
                *x = model.column(q_lon);
            };
            double best = -INFINITY;
            bool left = false;
            double y0, x0;
            point(0.0, &y0, &x0);
            for (std::size_t s = 0; s < steps && !left; s += per_node) {
                const std::size_t last = std::min(s + per_node, steps);
                double y1, x1;
                point(distance[last - 1], &y1, &x1);
                // Straight on from the node before this stretch to its last step.
                const double from = s == 0 ? 0.0 : distance[s - 1];
                const double span = distance[last - 1] - from;
                const double ky = (y1 - y0) / span, kx = (x1 - x0) / span;
                for (std::size_t j = s; j < last; ++j) {
                    const double y = y0 + ky * (distance[j] - from);
                    const double x = x0 + kx * (distance[j] - from);
                    if (!model.inside(y, x)) {
                        reach = std::min(reach, distance[j] - step);
                        left = true;
                        break;
                    }
                    const double z = model.height(y, x);
                    // A missing cell is NaN, and NaN loses every comparison.
                    const double tangent = (z - z0 - drop[j]) * inverse[j];
                    if (tangent > best) best = tangent;
                }
                y0 = y1;
                x0 = x1;
            }
            if (!(best > -INFINITY)) best = level;
            profile[k] = std::atan(best) / kRadians;
        }
        if (out.ground) out.ground[i] = ground;
        if (out.reach) out.reach[i] = std::max(reach, 0.0);
    }

    void operator()(std::size_t begin, std::size_t end) const {
        for (std::size_t i = begin / kSpread; i < end / kSpread; ++i) site(i);
    }
};

bool finite_step(double x) { return std::isfinite(x) && x != 0.0; }

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_skyline_from_model(const spa_elevation_model *model, const spa_skyline_input *in,
                                      const spa_skyline_output *out, size_t *first_invalid) {
    using namespace vexo::spa;
    if (!model || !in || !out || in->threads < 0 || !model->height || model->rows < 2 ||
        model->columns < 2 || !std::isfinite(model->latitude_first) ||
        !std::isfinite(model->longitude_first) || !finite_step(model->latitude_step) ||
        !finite_step(model->longitude_step) || in->azimuths < 3 ||
        !(in->distance > 0.0 && in->distance <= kLongestDistance))
        return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    if (!in->latitude.data || !in->longitude.data || !in->height_above_ground.data ||
        !out->elevation)
        return SPA_ERR_BATCH_ARGUMENT;
    const Model m{*model};
    for (std::size_t i = 0; i < in->count; ++i) {
        const double latitude = element(in->latitude, i), longitude = element(in->longitude, i);
        const double above = element(in->height_above_ground, i);
        if (!(std::isfinite(latitude) && std::isfinite(longitude) && std::isfinite(above) &&
              above >= 0.0 && std::fabs(latitude) <= 90.0))
            return SPA_ERR_BATCH_ARGUMENT;
        const double y = m.row(latitude), x = m.column(longitude);
        int refused = 0;
        if (!m.inside(y, x)) {
            refused = SPA_SKYLINE_OUTSIDE;
        } else if (std::isnan(m.height(y, x))) {
            refused = SPA_SKYLINE_NO_DATA;
        }
        if (refused) {
            if (first_invalid) *first_invalid = i;
            return refused;
        }
    }
    // Steps no longer than the model's cell, in either direction, at the sites'
    // most poleward latitude.
    double widest = 0.0;
    for (std::size_t i = 0; i < in->count; ++i)
        widest = std::max(widest, std::fabs(element(in->latitude, i)));
    const double north_south = std::fabs(model->latitude_step) * kRadians * kEarthRadius;
    const double east_west = std::fabs(model->longitude_step) * kRadians * kEarthRadius *
                             std::max(std::cos(std::min(widest, 89.9) * kRadians), 1e-3);
    const double step = std::min({north_south, east_west, in->distance});
    Work work{m, *in, *out, step, 0, {}, {}, {}};
    work.steps = static_cast<std::size_t>(std::ceil(in->distance / step - 1e-9));
    for (std::size_t j = 0; j < work.steps; ++j) {
        const double d = std::min(step * static_cast<double>(j + 1), in->distance);
        work.distance.push_back(d);
        work.inverse.push_back(1.0 / d);
        work.drop.push_back(kDrop * d * d);
    }
    for_each_chunk(in->count * kSpread, in->threads, work);
    return 0;
}
