// Interval geometry over the batch kernel's positions.
//
// Each interval is cut into panels of at most an hour, and each panel gets the
// sun's position at three Gauss-Legendre nodes. Where all three see the sun so
// far above (or below) the horizon that it cannot reach it within the panel,
// the nodes' sums are the integrals. The other panels, a few around each
// sunrise and sunset, go on: a model of the sun's path through the three
// positions brackets the roots of e = 0 in the panel, Newton steps on the
// engine's own positions refine them, and three nodes on each sunlit piece
// give its integrals.
//
// The nodes of a panel lie at the same fractions of every interval, so that the
// sites of a grid share their instants and the kernel computes the geocentric
// sun once an instant for all of them, as it does for single instants.
#include "spa_interval.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fast_trig.h"
#include "spa_batch_checks.h"
#include "spa_batch_kernel.h"
#include "spa_batch_threads.h"
#include "spa_batch_time.h"
#include "spa_columns.h"
#include "spa_interval_checks.h"
#include "spa_interval_surface.h"

namespace vexo::spa {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180.0;

// Three Gauss-Legendre nodes on [0, 1] and their weights, exact for
// polynomials of degree 5. Within an hour sin e follows the cosine of an hour
// angle that turns by 0.26 rad; the rule's error is about 5e-7 * 0.26^6 of
// its amplitude, 2e-10.
constexpr int kNodes = 3;
constexpr double kNode[kNodes] = {0.1127016653792583, 0.5, 0.8872983346207417};
constexpr double kWeight[kNodes] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};

constexpr std::int64_t kPanelSeconds = 3600;
// The longest interval: a year and a day of panels.
constexpr std::int64_t kLongestSeconds = 366 * 86400;
// The fastest that the true elevation changes, in degrees an hour: the Earth's
// turn against the sun (15.04), the declination's drift (0.017) and the
// parallax's, with room.
constexpr double kFastestDegreesPerHour = 15.2;
// Every instant of a panel lies within this fraction of it from a node: half
// the gap between the first two nodes.
constexpr double kFarthestFromNode = 0.1937;
// Where the sun stays within 18 degrees of the horizon for a panel (all that
// the margin above leaves), the parabola through the nodes' elevations is off
// from e by at most a sixth of the third derivative of e times 0.05 hours
// cubed: 0.032 degrees, the derivative being at most 3.7 times the cube of the
// Earth's turn against the sun (0.26 rad an hour) that low.
constexpr double kParabolaDegrees = 0.05;
// The model is sampled at the ends of this many segments of a panel; within a
// quarter of an hour the slope of sin e changes sign at most once.
constexpr int kSegments = 4;
// Roots and extrema of the model are solved to this fraction of a panel,
// some microseconds: the model itself is off by milliseconds, which the
// Newton steps below take out.
constexpr double kModelTolerance = 1e-9;
// Newton steps on the engine's elevation from the model's root, whose
// elevation is off by some 1e-6 degrees: one brings the instant within a
// microsecond. A step that moved the root by more than kSettledSeconds (a
// model further off, a slow crossing) leaves an error of up to e'' / (2 e')
// times its square, and gets another.
constexpr int kNewtonSteps = 3;
constexpr double kSettledSeconds = 0.01;
// Nodes of a batch of intervals: the scratch of a batch stays in the
// second-level cache.
constexpr std::size_t kBatchNodes = 6144;

const double kPressure = 1013.25, kTemperature = 12.0, kRefraction = 0.5667;

// The sites' inputs of the kernel, one value a position or shared.
struct Sites {
    spa_batch_array latitude, longitude, elevation, delta_t, delta_ut1;

    Sites from(std::size_t begin) const {
        auto at = [begin](const spa_batch_array &a) {
            return spa_batch_array{a.data + static_cast<std::ptrdiff_t>(begin) * a.stride,
                                   a.stride};
        };
        return {at(latitude), at(longitude), at(elevation), at(delta_t), at(delta_ut1)};
    }
};

// Instants and the sites of the intervals they belong to, gathered for one
// call of the kernel.
struct Gathered {
    std::vector<std::int64_t> time;
    std::vector<double> latitude, longitude, elevation, delta_t, delta_ut1;

    void clear() {
        for (auto *column : {&latitude, &longitude, &elevation, &delta_t, &delta_ut1})
            column->clear();
        time.clear();
    }

    void add(const Sites &sites, std::size_t i, std::int64_t instant) {
        time.push_back(instant);
        latitude.push_back(element(sites.latitude, i));
        longitude.push_back(element(sites.longitude, i));
        elevation.push_back(element(sites.elevation, i));
        delta_t.push_back(element(sites.delta_t, i));
        delta_ut1.push_back(element(sites.delta_ut1, i));
    }

    Sites sites() const {
        return {{latitude.data(), 1},
                {longitude.data(), 1},
                {elevation.data(), 1},
                {delta_t.data(), 1},
                {delta_ut1.data(), 1}};
    }
};

// True elevation and azimuth, degrees, at `count` instants of validated sites,
// from the kernel's series on its fixed grid of time, which make a position a
// function of its own instant whatever others share its call, and cost little
// beside the direct steps of each. The direct steps, which the batch engine
// takes where the series do not pay for a call's instants, would make the bits
// of an interval depend on the others of its call (NaTs among them change the
// choice), and the roots' Newton steps carry the 1e-11 degrees between the two
// to some 1e-7 in the sunlit fraction.
void positions(const std::int64_t *time, std::size_t count, const Sites &sites,
               std::int64_t ticks_per_second, double *elevation, double *azimuth) {
    if (count == 0) return;
    spa_batch_input in{};
    in.count = count;
    in.time = time;
    in.ticks_per_second = ticks_per_second;
    in.latitude = sites.latitude;
    in.longitude = sites.longitude;
    in.elevation = sites.elevation;
    in.delta_t = sites.delta_t;
    in.delta_ut1 = sites.delta_ut1;
    // Refraction plays no part in the true elevation.
    in.pressure = {&kPressure, 0};
    in.temperature = {&kTemperature, 0};
    in.atmos_refract = {&kRefraction, 0};
    in.threads = 1;
    spa_batch_output out{};
    out.elevation = elevation;
    out.azimuth = azimuth;
    compute_range(in, out, 0, count, true);
}

// The same for gathered instants: the roots and the sunlit pieces of a batch,
// each of a site of its own.
void gathered_positions(const Gathered &gathered, std::int64_t ticks_per_second, double *elevation,
                        double *azimuth) {
    positions(gathered.time.data(), gathered.time.size(), gathered.sites(), ticks_per_second,
              elevation, azimuth);
}

// How the intervals are cut and counted. Instants are counted in microseconds,
// or in the caller's nanoseconds, so that nodes between whole seconds keep
// their place.
struct Plan {
    std::int64_t ticks_per_second;  // of the counted instants
    std::int64_t scale;             // counted ticks a tick of the caller's
    std::int64_t length;            // counted ticks
    std::int64_t panels;
    double panel_ticks, panel_seconds, length_seconds;

    Plan(std::int64_t caller_ticks_per_second, std::int64_t caller_length) {
        ticks_per_second = caller_ticks_per_second == 1000000000 ? 1000000000 : 1000000;
        scale = ticks_per_second / caller_ticks_per_second;
        length = caller_length * scale;
        const std::int64_t panel_length = kPanelSeconds * ticks_per_second;
        panels = (length + panel_length - 1) / panel_length;
        panel_ticks = static_cast<double>(length) / static_cast<double>(panels);
        panel_seconds = panel_ticks / static_cast<double>(ticks_per_second);
        length_seconds = static_cast<double>(length) / static_cast<double>(ticks_per_second);
    }

    // The instant at fraction u of panel p of the interval that starts at `start`.
    std::int64_t instant(std::int64_t start, std::int64_t p, double u) const {
        return start + std::llround((static_cast<double>(p) + u) * panel_ticks);
    }
};

// Integrals over an interval, in seconds: of max(sin e, 0), of the time with
// e > 0, and of max(sin e, 0) times the east and north parts of the sun's
// direction.
struct Sums {
    double sine = 0.0, sunlit = 0.0, east = 0.0, north = 0.0;
    double incidence = 0.0;  // of max(cos aoi, 0), with a surface

    void add(double weight_seconds, double elevation, double azimuth) {
        double sine_e, cosine_e, sine_a, cosine_a;
        fast_sincos(elevation * kRadians, &sine_e, &cosine_e);
        if (!(sine_e > 0.0)) return;
        fast_sincos(azimuth * kRadians, &sine_a, &cosine_a);
        const double horizontal = weight_seconds * sine_e * cosine_e;
        sine += weight_seconds * sine_e;
        east += horizontal * sine_a;
        north += horizontal * cosine_a;
    }
};

// The lowest and highest values over [0, 1] of the parabola through the nodes'
// values.
void parabola_range(const double (&value)[kNodes], double *lowest, double *highest) {
    // In v = u - 1/2 the nodes lie at -d, 0 and d.
    constexpr double d = 0.5 - kNode[0];
    const double slope = (value[2] - value[0]) / (2.0 * d);
    const double curvature = (value[0] - 2.0 * value[1] + value[2]) / (2.0 * d * d);
    auto at = [&](double v) { return value[1] + v * (slope + v * curvature); };
    *lowest = std::min(at(-0.5), at(0.5));
    *highest = std::max(at(-0.5), at(0.5));
    if (curvature != 0.0) {
        const double vertex = -slope / (2.0 * curvature);
        if (vertex > -0.5 && vertex < 0.5) {
            *lowest = std::min(*lowest, at(vertex));
            *highest = std::max(*highest, at(vertex));
        }
    }
}

// A panel with the horizon inside its reach.
struct Crossing {
    std::size_t interval;  // within the batch
    std::int64_t start;    // counted ticks
    std::int64_t panel;
    double elevation[kNodes], azimuth[kNodes];
};

// The sun's path over a panel, from its positions at the three nodes: the
// topocentric declination and hour angle that they imply, each the parabola
// through its three values. Both are smooth within an hour, unlike e near the
// zenith, and the parabolas reproduce the path to some 1e-6 degrees, which
// places the roots of e = 0 to within milliseconds.
class Path {
public:
    Path(double latitude, const double (&elevation)[kNodes], const double (&azimuth)[kNodes])
        : sin_phi_(std::sin(latitude * kRadians)), cos_phi_(std::cos(latitude * kRadians)) {
        for (int k = 0; k < kNodes; ++k) {
            const double e = elevation[k] * kRadians, a = azimuth[k] * kRadians;
            const double up = std::sin(e), north = std::cos(e) * std::cos(a),
                         east = std::cos(e) * std::sin(a);
            declination_[k] = std::asin(std::clamp(sin_phi_ * up + cos_phi_ * north, -1.0, 1.0));
            hour_angle_[k] = std::atan2(-east, cos_phi_ * up - sin_phi_ * north);
        }
        // The hour angle turns by a quarter of a turn a panel at most: each
        // node's value is taken on the branch nearest the middle one's.
        for (int k : {0, 2}) {
            hour_angle_[k] =
                hour_angle_[1] + std::remainder(hour_angle_[k] - hour_angle_[1], 2.0 * kPi);
        }
    }

    // sin e at fraction u of the panel, and its derivative by u.
    void at(double u, double *sine, double *slope) const {
        double basis[kNodes], basis_slope[kNodes];
        lagrange(u, basis, basis_slope);
        double d = 0.0, dd = 0.0, h = 0.0, dh = 0.0;
        for (int k = 0; k < kNodes; ++k) {
            d += basis[k] * declination_[k];
            dd += basis_slope[k] * declination_[k];
            h += basis[k] * hour_angle_[k];
            dh += basis_slope[k] * hour_angle_[k];
        }
        const double sin_d = std::sin(d), cos_d = std::cos(d);
        const double sin_h = std::sin(h), cos_h = std::cos(h);
        *sine = sin_phi_ * sin_d + cos_phi_ * cos_d * cos_h;
        *slope = (sin_phi_ * cos_d - cos_phi_ * sin_d * cos_h) * dd - cos_phi_ * cos_d * sin_h * dh;
    }

    double sine(double u) const {
        double g, slope;
        at(u, &g, &slope);
        return g;
    }

    // Degrees of e by u at fraction u.
    double elevation_slope(double u) const {
        double g, slope;
        at(u, &g, &slope);
        return slope / std::sqrt(std::max(1.0 - g * g, 1e-30)) / kRadians;
    }

    // Roots of sin e in [0, 1], ascending, into `roots`.
    void roots(std::vector<double> &roots) const {
        double g[kSegments + 1], slope[kSegments + 1];
        for (int j = 0; j <= kSegments; ++j) at(double(j) / kSegments, &g[j], &slope[j]);
        for (int j = 0; j < kSegments; ++j) {
            const double lo = double(j) / kSegments, hi = double(j + 1) / kSegments;
            const bool up = g[j] > 0.0;
            if (up != (g[j + 1] > 0.0)) {
                roots.push_back(root(lo, hi));
                continue;
            }
            // No change of sign at the ends; but an extremum inside that turns
            // toward the horizon may cross it and come back (a sun that dips
            // below it for some minutes, or rises for some).
            const bool turns = up ? (slope[j] < 0.0 && slope[j + 1] > 0.0)
                                  : (slope[j] > 0.0 && slope[j + 1] < 0.0);
            if (!turns) continue;
            const double turn = extremum(lo, hi, slope[j] < 0.0);
            if ((sine(turn) > 0.0) == up) continue;
            roots.push_back(root(lo, turn));
            roots.push_back(root(turn, hi));
        }
    }

private:
    static void lagrange(double u, double (&basis)[kNodes], double (&slope)[kNodes]) {
        for (int k = 0; k < kNodes; ++k) {
            const int i = (k + 1) % kNodes, j = (k + 2) % kNodes;
            const double scale = 1.0 / ((kNode[k] - kNode[i]) * (kNode[k] - kNode[j]));
            basis[k] = (u - kNode[i]) * (u - kNode[j]) * scale;
            slope[k] = ((u - kNode[i]) + (u - kNode[j])) * scale;
        }
    }

    // The root of sin e in [lo, hi], whose ends have opposite signs: Newton
    // steps kept inside a bracket that bisection narrows.
    double root(double lo, double hi) const {
        double g_lo, slope;
        at(lo, &g_lo, &slope);
        const bool rising = g_lo <= 0.0;
        double u = 0.5 * (lo + hi);
        for (int iteration = 0; iteration < 60 && hi - lo > kModelTolerance; ++iteration) {
            double g;
            at(u, &g, &slope);
            if ((g > 0.0) == rising) {
                hi = u;
            } else {
                lo = u;
            }
            const double next = u - g / slope;
            const bool inside = next > lo && next < hi;
            const double step = inside ? std::fabs(next - u) : 0.0;
            u = inside ? next : 0.5 * (lo + hi);
            if (inside && step < kModelTolerance) break;
        }
        return u;
    }

    // The extremum of sin e in [lo, hi], where its slope changes sign:
    // bisection on the slope.
    double extremum(double lo, double hi, bool falling_first) const {
        while (hi - lo > kModelTolerance) {
            const double u = 0.5 * (lo + hi);
            double g, slope;
            at(u, &g, &slope);
            if ((slope < 0.0) == falling_first) {
                lo = u;
            } else {
                hi = u;
            }
        }
        return 0.5 * (lo + hi);
    }

    double sin_phi_, cos_phi_;
    double declination_[kNodes], hour_angle_[kNodes];
};

// The integrals over the panels with the horizon within reach, added to `sums`.
void add_crossings(const std::vector<Crossing> &crossings, const Sites &sites, const Plan &plan,
                   Sums *sums, const spa_interval_surface *surface, std::size_t begin) {
    if (crossings.empty()) return;
    std::vector<Path> paths;
    paths.reserve(crossings.size());
    struct Root {
        std::size_t crossing;
        double u;
    };
    std::vector<Root> roots;
    std::vector<double> found;
    for (std::size_t c = 0; c < crossings.size(); ++c) {
        const Crossing &crossing = crossings[c];
        paths.emplace_back(element(sites.latitude, crossing.interval), crossing.elevation,
                           crossing.azimuth);
        found.clear();
        paths.back().roots(found);
        for (double u : found) roots.push_back({c, u});
    }

    Gathered gathered;
    std::vector<double> elevation, azimuth;
    // Roots still moving: after the first step, those it moved by more than
    // kSettledSeconds, whose model was off by more than usual.
    std::vector<std::size_t> moving(roots.size());
    for (std::size_t k = 0; k < roots.size(); ++k) moving[k] = k;
    for (int step = 0; step < kNewtonSteps && !moving.empty(); ++step) {
        gathered.clear();
        for (std::size_t k : moving) {
            const Crossing &crossing = crossings[roots[k].crossing];
            gathered.add(sites, crossing.interval,
                         plan.instant(crossing.start, crossing.panel, roots[k].u));
        }
        elevation.resize(moving.size());
        azimuth.resize(moving.size());
        gathered_positions(gathered, plan.ticks_per_second, elevation.data(), azimuth.data());
        std::size_t still = 0;
        for (std::size_t m = 0; m < moving.size(); ++m) {
            Root &r = roots[moving[m]];
            const double slope = paths[r.crossing].elevation_slope(r.u);
            const double next = r.u - elevation[m] / slope;
            if (!std::isfinite(next)) continue;
            const double clamped = std::clamp(next, 0.0, 1.0);
            if (std::fabs(clamped - r.u) * plan.panel_seconds > kSettledSeconds)
                moving[still++] = moving[m];
            r.u = clamped;
        }
        moving.resize(still);
    }

    // The sunlit pieces of each panel, between consecutive roots and its ends.
    struct Piece {
        std::size_t crossing;
        double lo, hi;
    };
    std::vector<Piece> pieces;
    std::size_t next_root = 0;
    std::vector<double> edges;
    for (std::size_t c = 0; c < crossings.size(); ++c) {
        edges.assign({0.0});
        for (; next_root < roots.size() && roots[next_root].crossing == c; ++next_root)
            edges.push_back(roots[next_root].u);
        edges.push_back(1.0);
        std::sort(edges.begin(), edges.end());
        for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
            const double lo = edges[k], hi = edges[k + 1];
            if (hi > lo && paths[c].sine(0.5 * (lo + hi)) > 0.0) pieces.push_back({c, lo, hi});
        }
    }

    gathered.clear();
    for (const Piece &piece : pieces) {
        const Crossing &crossing = crossings[piece.crossing];
        for (int k = 0; k < kNodes; ++k) {
            const double u = piece.lo + (piece.hi - piece.lo) * kNode[k];
            gathered.add(sites, crossing.interval, plan.instant(crossing.start, crossing.panel, u));
        }
    }
    const std::size_t count = gathered.time.size();
    elevation.resize(count);
    azimuth.resize(count);
    gathered_positions(gathered, plan.ticks_per_second, elevation.data(), azimuth.data());
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Piece &piece = pieces[p];
        Sums &interval = sums[crossings[piece.crossing].interval];
        const double seconds = (piece.hi - piece.lo) * plan.panel_seconds;
        interval.sunlit += seconds;
        if (surface) {
            const Crossing &c = crossings[piece.crossing];
            interval.incidence +=
                plan.panel_seconds * incidence_integral(*surface, begin + c.interval,
                                                        element(sites.latitude, c.interval), kNode,
                                                        c.elevation, c.azimuth, piece.lo, piece.hi);
        }
        for (int k = 0; k < kNodes; ++k) {
            const std::size_t at = p * kNodes + k;
            interval.add(seconds * kWeight[k], elevation[at], azimuth[at]);
        }
    }
}

struct Work {
    const spa_interval_input &in;
    const spa_interval_output &out;
    Sites sites;
    Plan plan;
    // With a surface: its mean incidence, into mean_cos_aoi.
    const spa_interval_surface *surface = nullptr;
    double *mean_cos_aoi = nullptr;

    void store(double *column, std::size_t i, double value) const {
        if (column) column[i] = value;
    }

    // Intervals [begin, begin + count) of the call, at most kBatchNodes nodes.
    void batch(std::size_t begin, std::size_t count) const {
        const Sites here = sites.from(begin);
        const std::size_t nodes = static_cast<std::size_t>(plan.panels) * kNodes;
        std::vector<std::int64_t> start(count), time(nodes * count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t ticks = in.start[begin + i];
            start[i] = ticks == kNaT ? kNaT : ticks * plan.scale;
        }
        // Node-major: node j of every interval of the batch side by side, so
        // that a grid's sites at one instant stay together.
        for (std::size_t j = 0; j < nodes; ++j) {
            const std::int64_t offset =
                plan.instant(0, static_cast<std::int64_t>(j / kNodes), kNode[j % kNodes]);
            for (std::size_t i = 0; i < count; ++i) {
                time[j * count + i] = start[i] == kNaT ? kNaT : start[i] + offset;
            }
        }
        std::vector<double> elevation(nodes * count), azimuth(nodes * count);
        for (std::size_t j = 0; j < nodes; ++j) {
            positions(&time[j * count], count, here, plan.ticks_per_second, &elevation[j * count],
                      &azimuth[j * count]);
        }

        std::vector<Sums> sums(count);
        std::vector<Crossing> crossings;
        const double panel_hours = plan.panel_seconds / static_cast<double>(kPanelSeconds);
        const double margin = kFastestDegreesPerHour * kFarthestFromNode * panel_hours;
        const double parabola_margin = kParabolaDegrees * panel_hours * panel_hours * panel_hours;
        for (std::size_t i = 0; i < count; ++i) {
            if (start[i] == kNaT) continue;
            for (std::int64_t p = 0; p < plan.panels; ++p) {
                Crossing crossing{i, start[i], p, {}, {}};
                double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
                for (int k = 0; k < kNodes; ++k) {
                    const std::size_t at = (static_cast<std::size_t>(p) * kNodes + k) * count + i;
                    crossing.elevation[k] = elevation[at];
                    crossing.azimuth[k] = azimuth[at];
                    lowest = std::min(lowest, elevation[at]);
                    highest = std::max(highest, elevation[at]);
                }
                bool sunlit = lowest > margin, dark = highest < -margin;
                if (!sunlit && !dark) {
                    // Low all panel: the parabola through the nodes follows e closely.
                    double parabola_lowest, parabola_highest;
                    parabola_range(crossing.elevation, &parabola_lowest, &parabola_highest);
                    sunlit = parabola_lowest > parabola_margin;
                    dark = parabola_highest < -parabola_margin;
                }
                if (sunlit) {
                    sums[i].sunlit += plan.panel_seconds;
                    if (surface) {
                        sums[i].incidence +=
                            plan.panel_seconds * incidence_integral(*surface, begin + i,
                                                                    element(here.latitude, i),
                                                                    kNode, crossing.elevation,
                                                                    crossing.azimuth, 0.0, 1.0);
                    }
                    for (int k = 0; k < kNodes; ++k) {
                        sums[i].add(plan.panel_seconds * kWeight[k], crossing.elevation[k],
                                    crossing.azimuth[k]);
                    }
                } else if (!dark) {
                    crossings.push_back(crossing);
                }
            }
        }
        add_crossings(crossings, here, plan, sums.data(), surface, begin);

        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = begin + i;
            const Sums &s = sums[i];
            if (start[i] == kNaT) {
                for (double *column : {out.mean_cos_zenith, out.sunlit_fraction,
                                       out.effective_zenith, out.effective_azimuth, mean_cos_aoi})
                    store(column, at, kNaN);
                continue;
            }
            store(out.mean_cos_zenith, at, s.sine / plan.length_seconds);
            store(mean_cos_aoi, at, s.incidence / plan.length_seconds);
            store(out.sunlit_fraction, at, std::min(s.sunlit / plan.length_seconds, 1.0));
            const bool lit = s.sunlit > 0.0 && s.sine > 0.0;
            const double cosine = lit ? std::min(s.sine / s.sunlit, 1.0) : kNaN;
            store(out.effective_zenith, at, std::acos(cosine) / kRadians);
            double azimuth_deg = lit ? std::atan2(s.east, s.north) / kRadians : kNaN;
            if (azimuth_deg < 0.0) azimuth_deg += 360.0;
            // -0.0 and the rounding of a tiny negative angle up to 360.
            if (!(azimuth_deg < 360.0) && lit) azimuth_deg = 0.0;
            store(out.effective_azimuth, at, azimuth_deg);
        }
    }

    void operator()(std::size_t begin, std::size_t end) const {
        const std::size_t nodes = static_cast<std::size_t>(plan.panels) * kNodes;
        const std::size_t per_batch = std::max<std::size_t>(1, kBatchNodes / nodes);
        // A chunk of long intervals holds millions of nodes: a stopped call
        // stops between its batches too.
        for (std::size_t first = begin; first < end && !stop_requested(); first += per_batch)
            batch(first, std::min(per_batch, end - first));
    }
};

}  // namespace
}  // namespace vexo::spa

namespace vexo::spa {

int interval_refusal(const spa_interval_input &in, std::size_t *first_invalid) {
    spa_batch_input checked{};
    checked.count = in.count;
    checked.time = in.start;
    checked.ticks_per_second = in.ticks_per_second;
    checked.latitude = in.latitude;
    checked.longitude = in.longitude;
    checked.elevation = in.elevation;
    checked.pressure = {&kPressure, 0};
    checked.temperature = {&kTemperature, 0};
    checked.delta_t = in.delta_t;
    checked.delta_ut1 = in.delta_ut1;
    checked.atmos_refract = {&kRefraction, 0};
    checked.threads = in.threads;
    std::size_t invalid = in.count;
    int code = first_refusal(checked, false, &invalid);
    // An interval must end by the last instant of the record's years; an earlier
    // refusal stands.
    const std::int64_t last_start = last_valid_tick(in.ticks_per_second) - (in.length - 1);
    const std::size_t ends = code == 0 ? in.count : invalid;
    for (std::size_t i = 0; i < ends; ++i) {
        if (in.start[i] != kNaT && in.start[i] > last_start) {
            invalid = i;
            code = 1;
            break;
        }
    }
    if (code != 0 && first_invalid) *first_invalid = invalid;
    return code;
}

}  // namespace vexo::spa

namespace vexo::spa {
namespace {

int interval_batch(const spa_interval_input *in, const spa_interval_output *out,
                   size_t *first_invalid, const spa_interval_surface *surface,
                   double *mean_cos_aoi) {
    if (!in || !out || !known_ticks_per_second(in->ticks_per_second) || in->threads < 0 ||
        in->length < 1 || in->length / in->ticks_per_second > kLongestSeconds)
        return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    if (!in->start || !in->latitude.data || !in->longitude.data || !in->elevation.data ||
        !in->delta_t.data || !in->delta_ut1.data)
        return SPA_ERR_BATCH_ARGUMENT;
    if (mean_cos_aoi && !surface_readable(surface)) return SPA_ERR_BATCH_ARGUMENT;

    if (const int code = interval_refusal(*in, first_invalid)) return code;

    Work work{*in,
              *out,
              {in->latitude, in->longitude, in->elevation, in->delta_t, in->delta_ut1},
              Plan(in->ticks_per_second, in->length),
              mean_cos_aoi ? surface : nullptr,
              mean_cos_aoi};
    for_each_chunk(in->count, in->threads, work);
    return 0;
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_interval_batch(const spa_interval_input *in, const spa_interval_output *out,
                                  size_t *first_invalid) {
    return vexo::spa::interval_batch(in, out, first_invalid, nullptr, nullptr);
}

extern "C" int spa_interval_surface_batch(const spa_interval_input *in,
                                          const spa_interval_surface *surface,
                                          const spa_interval_output *out, double *mean_cos_aoi,
                                          size_t *first_invalid) {
    if (!vexo::spa::surface_readable(surface)) return SPA_ERR_BATCH_ARGUMENT;
    return vexo::spa::interval_batch(in, out, first_invalid, surface, mean_cos_aoi);
}
