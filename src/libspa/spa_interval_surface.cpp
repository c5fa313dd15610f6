// The sun's incidence on a fixed surface or a single-axis tracker over an
// interval's panel.
//
// The sun's path through the panel is the one spa_interval.cpp follows: the
// topocentric declination and hour angle implied by the three nodes'
// positions, each the parabola through its three values, which reproduce the
// engine's positions to some 1e-6 degrees anywhere in an hour. Along it the
// integrand max(cos aoi, 0) is smooth but for a few kinks: where cos aoi
// crosses 0, and on a tracker where its rotation reaches a limit, where
// backtracking starts or ends, and where the sun passes behind the axis and
// the rotation jumps across. Each kink between two of the panel's samples
// (its ends and the piece's nodes) is found on the path, and three
// Gauss-Legendre nodes on each smooth part give its integral. A panel of sun
// well above the horizon with no kink in it, most sunlit hours, takes the
// nodes' own positions instead.
#include "spa_interval_surface.h"

#include <algorithm>
#include <cmath>

#include "fast_trig.h"
#include "spa_batch_math.h"

namespace vexo::spa {
namespace {

using batch_math::acos_clamped;
using batch_math::asin_clamped;
using batch_math::kDegPerRad;
using batch_math::kRadPerDeg;

constexpr double kPi = 3.14159265358979323846;
constexpr int kNodes = 3;
// The engine's refraction at the intervals' standard atmosphere (spa_interval.cpp's
// 1013.25 millibars, 12 degrees Celsius): (pressure / 1010) (283 / (273 + t)) 1.02 / 60.
constexpr double kRefraction = 1013.25 / 1010.0 * 283.0 / (273.0 + 12.0) * 1.02 / 60.0;
// Kinks are placed to this fraction of a panel, some milliseconds of an hour:
// one misplaced by d leaves an error of the order of the slope's jump times
// d squared, far below 1e-9 of the interval here.
constexpr double kKinkTolerance = 1e-6;
constexpr int kKinkIterations = 60;
// An indicator this close to zero at a piece's end marks the kink the piece
// was cut at: indicators move by under 10 a panel, so the kink lies within
// some 1e-6 of the end, where a slope's jump costs under 1e-11.
constexpr double kAtEnd = 1e-5;
// The 7-point Gauss-Kronrod rule on [0, 1], and the weights of its 3-point
// Gauss rule on the same nodes (0 on the others).
constexpr int kKronrodNodes = 7;
constexpr double kKronrodNode[kKronrodNodes] = {
    0.5 - 0.5 * 0.9604912687080203, 0.5 - 0.5 * 0.7745966692414834,
    0.5 - 0.5 * 0.4342437493468026, 0.5,
    0.5 + 0.5 * 0.4342437493468026, 0.5 + 0.5 * 0.7745966692414834,
    0.5 + 0.5 * 0.9604912687080203};
constexpr double kKronrodWeight[kKronrodNodes] = {
    0.5 * 0.1046562260264672, 0.5 * 0.2684880898683334, 0.5 * 0.4013974147759622,
    0.5 * 0.4509165386584741, 0.5 * 0.4013974147759622, 0.5 * 0.2684880898683334,
    0.5 * 0.1046562260264672};
constexpr double kGaussOfKronrod[kKronrodNodes] = {0.0, 0.5 * 5.0 / 9.0, 0.0, 0.5 * 8.0 / 9.0,
                                                   0.0, 0.5 * 5.0 / 9.0, 0.0};
// A piece is halved while its two rules differ by more than this fraction of
// a panel, at most kDeepest times over, kinks included. The difference is the
// 3-point rule's error; the Kronrod rule's, exact to degree 11 where the other
// is to 5, is far smaller: over hourly years at five sites on seven surfaces,
// within 1e-7 of the sums halved down to a difference of 1e-7, with a third
// fewer points.
constexpr double kTolerance = 1e-5;
constexpr int kDeepest = 12;
// Above this true elevation, degrees, the refraction bends the sun's path
// little enough over an hour for three nodes.
constexpr double kSmoothElevation = 20.0;
// How far below 1 backtracking's cosine must stay for the parabolas.
constexpr double kNearOnset = 0.3;
// The most that a tracker may turn between the first and last nodes, radians:
// some 22 degrees an hour, where true tracking turns 15 at most but near an
// axis pointing at the sun.
constexpr double kFastestTurn = 0.3;
// What the integrand's kinks are the zeros of, at one instant.
constexpr int kIndicators = 6;

struct Vector {
    double east, north, up;
};

double dot(const Vector &a, const Vector &b) {
    return a.east * b.east + a.north * b.north + a.up * b.up;
}

// The sun's apparent direction along the panel, from the nodes' positions.
class SunPath {
public:
    SunPath(double latitude, const double (&node)[kNodes], const double (&elevation)[kNodes],
            const double (&azimuth)[kNodes]) {
        fast_sincos(latitude * kRadPerDeg, &sin_phi_, &cos_phi_);
        for (int k = 0; k < kNodes; ++k) {
            node_[k] = node[k];
            double sin_e, cos_e, sin_a, cos_a;
            fast_sincos(elevation[k] * kRadPerDeg, &sin_e, &cos_e);
            fast_sincos(azimuth[k] * kRadPerDeg, &sin_a, &cos_a);
            const double up = sin_e, north = cos_e * cos_a, east = cos_e * sin_a;
            declination_[k] = asin_clamped(sin_phi_ * up + cos_phi_ * north);
            hour_angle_[k] = batch_math::atan2(-east, cos_phi_ * up - sin_phi_ * north);
        }
        for (int k : {0, 2}) {
            hour_angle_[k] =
                hour_angle_[1] + std::remainder(hour_angle_[k] - hour_angle_[1], 2.0 * kPi);
        }
    }

    // The apparent direction at fraction u of the panel: the true one, raised
    // by the engine's refraction.
    Vector at(double u) const {
        double declination = 0.0, hour_angle = 0.0;
        for (int k = 0; k < kNodes; ++k) {
            const int i = (k + 1) % kNodes, j = (k + 2) % kNodes;
            const double basis =
                (u - node_[i]) * (u - node_[j]) / ((node_[k] - node_[i]) * (node_[k] - node_[j]));
            declination += basis * declination_[k];
            hour_angle += basis * hour_angle_[k];
        }
        double sin_d, cos_d, sin_h, cos_h;
        fast_sincos(declination, &sin_d, &cos_d);
        fast_sincos(hour_angle, &sin_h, &cos_h);
        const double up = sin_phi_ * sin_d + cos_phi_ * cos_d * cos_h;
        const double north = cos_phi_ * sin_d - sin_phi_ * cos_d * cos_h;
        const double east = -cos_d * sin_h;
        const double e0 = asin_clamped(up) * kDegPerRad;
        double sin_t, cos_t;
        fast_sincos((e0 + 10.3 / (e0 + 5.11)) * kRadPerDeg, &sin_t, &cos_t);
        const double e = e0 + kRefraction * cos_t / sin_t;
        double sin_e, cos_e;
        fast_sincos(e * kRadPerDeg, &sin_e, &cos_e);
        const double horizontal = std::sqrt(east * east + north * north);
        const double scale = horizontal > 0.0 ? cos_e / horizontal : 0.0;
        return {east * scale, north * scale, sin_e};
    }

private:
    double sin_phi_, cos_phi_;
    double node_[kNodes], declination_[kNodes], hour_angle_[kNodes];
};

double element(const spa_batch_array &a, std::size_t i) {
    return a.data[static_cast<std::ptrdiff_t>(i) * a.stride];
}

// One interval's surface: a fixed normal, or a tracker's frame and rules.
struct Surface {
    bool tracker, backtrack;
    Vector normal;       // fixed
    Vector across, top;  // the tracker's x (across the axis) and its normal at theta 0
    double min_rad, max_rad, cross_rad, axes_distance;

    Surface(const spa_interval_surface &s, std::size_t i) {
        tracker = s.tracker != 0;
        if (!tracker) {
            double sin_t, cos_t, sin_a, cos_a;
            fast_sincos(element(s.surface_tilt, i) * kRadPerDeg, &sin_t, &cos_t);
            fast_sincos(element(s.surface_azimuth, i) * kRadPerDeg, &sin_a, &cos_a);
            normal = {sin_t * sin_a, sin_t * cos_a, cos_t};
            return;
        }
        const spa_tracker &t = s.single_axis;
        double sin_g, cos_g, sin_b, cos_b;
        fast_sincos(element(t.axis_azimuth, i) * kRadPerDeg, &sin_g, &cos_g);
        fast_sincos(element(t.axis_tilt, i) * kRadPerDeg, &sin_b, &cos_b);
        // pvlib's frame (tracking._unit_normal): R_z(-axis_azimuth) R_x(-axis_tilt).
        across = {cos_g, -sin_g, 0.0};
        top = {sin_g * sin_b, cos_g * sin_b, cos_b};
        min_rad = element(t.min_angle, i) * kRadPerDeg;
        max_rad = element(t.max_angle, i) * kRadPerDeg;
        backtrack = t.backtrack != 0;
        cross_rad = element(t.cross_axis_tilt, i) * kRadPerDeg;
        axes_distance = backtrack ? 1.0 / (element(t.gcr, i) * std::cos(cross_rad)) : 0.0;
    }

    // cos aoi for the sun's direction s, and the values whose zeros are the kinks.
    double incidence(const Vector &s, double (&kink)[kIndicators]) const {
        if (!tracker) {
            const double cosine = dot(normal, s);
            kink[0] = cosine;
            for (int j = 1; j < kIndicators; ++j) kink[j] = 1.0;
            return cosine;
        }
        // As single_axis: true tracking, turned back, then clipped.
        const double sx = dot(across, s), sz = dot(top, s);
        const double omega = batch_math::atan2(sx, sz);
        double sin_off, cos_off;
        fast_sincos(omega - cross_rad, &sin_off, &cos_off);
        const double temp = std::fabs(axes_distance * cos_off);
        double theta = omega;
        if (backtrack && temp < 1.0) {
            const double sign = omega > 0.0 ? 1.0 : (omega < 0.0 ? -1.0 : 0.0);
            theta = omega - sign * acos_clamped(temp);
        }
        const double free = theta;
        theta = std::clamp(theta, min_rad, max_rad);
        double sin_theta, cos_theta;
        fast_sincos(theta, &sin_theta, &cos_theta);
        const double cosine = cos_theta * sz + sin_theta * sx;
        kink[0] = cosine;
        kink[1] = free - max_rad;
        kink[2] = free - min_rad;
        kink[3] = backtrack ? temp - 1.0 : 1.0;
        // Behind the axis the rotation of true tracking jumps across +-180.
        kink[4] = sz < 0.0 ? sx : 1.0;
        // Backtracking turns on the absolute value of this cosine.
        kink[5] = backtrack ? cos_off : 1.0;
        return cosine;
    }
};

struct Sample {
    double u, cosine;
    double kink[kIndicators];
};

Sample sample(const SunPath &path, const Surface &surface, double u) {
    Sample s{u, 0.0, {}};
    s.cosine = surface.incidence(path.at(u), s.kink);
    return s;
}

// The zero of indicator j between samples a and b, whose signs differ: the
// Illinois variant of the false position, kept inside the bracket.
double kink_between(const SunPath &path, const Surface &surface, int j, Sample a, Sample b) {
    double fa = a.kink[j], fb = b.kink[j];
    double lo = a.u, hi = b.u;
    int side = 0;
    for (int iteration = 0; iteration < kKinkIterations && hi - lo > kKinkTolerance; ++iteration) {
        double u = (lo * fb - hi * fa) / (fb - fa);
        if (!(u > lo && u < hi)) u = 0.5 * (lo + hi);
        const Sample m = sample(path, surface, u);
        const double fm = m.kink[j];
        if ((fm > 0.0) == (fa > 0.0)) {
            lo = u;
            fa = fm;
            if (side == -1) fb *= 0.5;
            side = -1;
        } else {
            hi = u;
            fb = fm;
            if (side == 1) fa *= 0.5;
            side = 1;
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace

namespace {

// The integral over [lo, hi] of max(cos aoi, 0) by the 7-point Gauss-Kronrod
// rule, whose nodes also look for kinks between them and the piece's ends
// (given as `first` and `last`): a piece with a kink is cut at it, and one
// whose rule differs from its 3-point Gauss rule by more than kTolerance, a
// fast turn of a tracker say, is cut in halves, each integrated again.
double piece_integral(const SunPath &path, const Surface &surface, const Sample &first,
                      const Sample &last, int depth) {
    const double lo = first.u, hi = last.u, width = hi - lo;
    if (!(width > 0.0)) return 0.0;
    Sample samples[kKronrodNodes + 2];
    samples[0] = first;
    for (int k = 0; k < kKronrodNodes; ++k)
        samples[k + 1] = sample(path, surface, lo + width * kKronrodNode[k]);
    samples[kKronrodNodes + 1] = last;

    if (depth < kDeepest) {
        double edges[(kKronrodNodes + 1) * kIndicators];
        int count = 0;
        for (int gap = 0; gap <= kKronrodNodes; ++gap) {
            const Sample &a = samples[gap], &b = samples[gap + 1];
            for (int j = 0; j < kIndicators; ++j) {
                if ((a.kink[j] > 0.0) == (b.kink[j] > 0.0)) continue;
                // A kink at an end of the piece is the one it was cut at: its
                // indicator is all but zero there, and is not looked for again.
                if ((gap == 0 && std::fabs(a.kink[j]) < kAtEnd) ||
                    (gap == kKronrodNodes && std::fabs(b.kink[j]) < kAtEnd))
                    continue;
                const double at = kink_between(path, surface, j, a, b);
                if (at - lo > kKinkTolerance && hi - at > kKinkTolerance) edges[count++] = at;
            }
        }
        if (count > 0) {
            std::sort(edges, edges + count);
            double total = 0.0;
            Sample from = first;
            for (int k = 0; k <= count; ++k) {
                const Sample to = k == count ? last : sample(path, surface, edges[k]);
                if (to.u > from.u) total += piece_integral(path, surface, from, to, depth + 1);
                from = to;
            }
            return total;
        }
    }
    double kronrod = 0.0, gauss = 0.0;
    for (int k = 0; k < kKronrodNodes; ++k) {
        const double g = std::max(samples[k + 1].cosine, 0.0);
        kronrod += kKronrodWeight[k] * g;
        gauss += kGaussOfKronrod[k] * g;
    }
    if (depth < kDeepest && std::fabs(kronrod - gauss) * width > kTolerance) {
        const Sample middle = sample(path, surface, 0.5 * (lo + hi));
        return piece_integral(path, surface, first, middle, depth + 1) +
               piece_integral(path, surface, middle, last, depth + 1);
    }
    return kronrod * width;
}

// The apparent direction of the sun at true elevation and azimuth, degrees,
// with the sun above the horizon: as SunPath::at raises it.
Vector apparent(double elevation, double azimuth) {
    double sin_t, cos_t;
    fast_sincos((elevation + 10.3 / (elevation + 5.11)) * kRadPerDeg, &sin_t, &cos_t);
    const double e = elevation + kRefraction * cos_t / sin_t;
    double sin_e, cos_e, sin_a, cos_a;
    fast_sincos(e * kRadPerDeg, &sin_e, &cos_e);
    fast_sincos(azimuth * kRadPerDeg, &sin_a, &cos_a);
    return {cos_e * sin_a, cos_e * cos_a, sin_e};
}

// A whole panel of sun whose integrand has no kink: the three Gauss-Legendre
// nodes' own positions give its integral, as they give the interval's other
// sums, with no point of the path modelled. Most sunlit hours are such. The
// kinks are the zeros of the indicators, each smooth where none of the others
// is zero: the parabola through an indicator's values at the nodes follows it
// closely, and one with no zero over the panel and a tenth of it either side
// shows the panel free of that kink. Any zero, the sun behind the axis, low or
// near backtracking's onset, or a tracker turning fast, and the panel goes the
// general way: false.
bool smooth_panel(const Surface &surface, const double (&node)[3], const double (&elevation)[3],
                  const double (&azimuth)[3], double *integral) {
    constexpr double kGauss[3] = {0.5 - 0.5 * 0.7745966692414834, 0.5,
                                  0.5 + 0.5 * 0.7745966692414834};
    constexpr double kWeight[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(node[k] - kGauss[k]) > 1e-15 || !(elevation[k] > kSmoothElevation))
            return false;
    }
    double cosine[3], kink[3][kIndicators];
    for (int k = 0; k < 3; ++k)
        cosine[k] = surface.incidence(apparent(elevation[k], azimuth[k]), kink[k]);
    // A tracker that turns fast follows a sun near its axis, where the
    // incidence curves too sharply for three nodes.
    if (surface.tracker && std::fabs(kink[2][1] - kink[0][1]) > kFastestTurn) return false;
    // In v = u - 1/2 the nodes lie at -d, 0 and d.
    constexpr double d = 0.5 * 0.7745966692414834, kReach = 0.6;
    for (int j = 0; j < kIndicators; ++j) {
        const double a = kink[0][j], b = kink[1][j], c = kink[2][j];
        // The sun behind the axis: this indicator jumps.
        if (j == 4 && !(a == 1.0 && b == 1.0 && c == 1.0)) return false;
        // Backtracking's rotation turns with the root of 1 - temp as it starts,
        // which no parabola follows: near its onset every indicator is suspect.
        if (j == 3 && ((a < 0.0 && a > -kNearOnset) || (b < 0.0 && b > -kNearOnset) ||
                       (c < 0.0 && c > -kNearOnset)))
            return false;
        // The parabola's extremes over the panel and a tenth of it either side,
        // for the parabola's own error: its ends and its vertex.
        const double slope = (c - a) / (2.0 * d);
        const double curvature = (a - 2.0 * b + c) / (2.0 * d * d);
        auto at = [&](double v) { return b + v * (slope + v * curvature); };
        double low = std::min(at(-kReach), at(kReach)), high = std::max(at(-kReach), at(kReach));
        if (curvature != 0.0) {
            const double vertex = -slope / (2.0 * curvature);
            if (vertex > -kReach && vertex < kReach) {
                low = std::min(low, at(vertex));
                high = std::max(high, at(vertex));
            }
        }
        if (!(low > 0.0) && !(high < 0.0)) return false;
    }
    double total = 0.0;
    for (int k = 0; k < 3; ++k) total += kWeight[k] * std::max(cosine[k], 0.0);
    *integral = total;
    return true;
}

}  // namespace

double incidence_integral(const spa_interval_surface &s, std::size_t interval, double latitude,
                          const double (&node)[3], const double (&elevation)[3],
                          const double (&azimuth)[3], double lo, double hi) {
    if (!(hi > lo)) return 0.0;
    const Surface surface(s, interval);
    double smooth;
    if (lo == 0.0 && hi == 1.0 && smooth_panel(surface, node, elevation, azimuth, &smooth))
        return smooth;
    const SunPath path(latitude, node, elevation, azimuth);
    return piece_integral(path, surface, sample(path, surface, lo), sample(path, surface, hi), 0);
}

bool surface_readable(const spa_interval_surface *surface) {
    if (!surface) return false;
    if (!surface->tracker) return surface->surface_tilt.data && surface->surface_azimuth.data;
    const spa_tracker &t = surface->single_axis;
    return t.axis_tilt.data && t.axis_azimuth.data && t.min_angle.data && t.max_angle.data &&
           t.cross_axis_tilt.data && (!t.backtrack || t.gcr.data);
}

}  // namespace vexo::spa
