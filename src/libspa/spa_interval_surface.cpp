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
//
// Compiled once per instruction set (spa_isa.h), the points of the path
// evaluated together across vector lanes: this file is the baseline, with the
// entry points that pick the processor's variant, and
// spa_interval_surface_x86_64_v3.cpp and _v4.cpp include it again.
#include "spa_interval_surface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "fast_trig.h"
#include "spa_batch_math.h"
#include "spa_isa.h"

SPA_ISA_BEGIN

namespace vexo::spa::SPA_ISA_NAMESPACE {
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
// Kinks are placed to this fraction of a panel, a fifth of a second of an
// hour: one misplaced by d leaves an error of the order of the slope's jump
// times d squared, the jump under 1 (cos aoi turns by less than that a panel),
// so some 2.5e-9 of the panel at most. A search of two vectors of points
// mostly gets there.
constexpr double kKinkTolerance = 5e-5;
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

// Points of the path evaluated together: a Kronrod rule's nodes. Each point's
// arithmetic is a straight line of branch-free steps, laid across vector lanes
// or at least overlapped, where one point at a time waits on each division.
// Up to kWideLanes points go through two vectors' worth at once, whose
// divisions and roots overlap: 16 points cost some 1.3 times 8.
constexpr int kLanes = 8;
constexpr int kWideLanes = 16;

// The sun's apparent direction along the panel, from the nodes' positions:
// the parabolas through the sine and cosine of their topocentric declination,
// which turns by under 0.02 degrees an hour, and through their hour angle,
// taken from the middle node's.
class SunPath {
public:
    SunPath(double latitude, const double (&node)[kNodes], const double (&elevation)[kNodes],
            const double (&azimuth)[kNodes]) {
        fast_sincos(latitude * kRadPerDeg, &sin_phi_, &cos_phi_);
        double sin_d[kNodes], cos_d[kNodes], hour_angle[kNodes];
        for (int k = 0; k < kNodes; ++k) {
            double sin_e, cos_e, sin_a, cos_a;
            fast_sincos(elevation[k] * kRadPerDeg, &sin_e, &cos_e);
            fast_sincos(azimuth[k] * kRadPerDeg, &sin_a, &cos_a);
            const double up = sin_e, north = cos_e * cos_a, east = cos_e * sin_a;
            sin_d[k] = std::clamp(sin_phi_ * up + cos_phi_ * north, -1.0, 1.0);
            cos_d[k] = std::sqrt(1.0 - sin_d[k] * sin_d[k]);
            hour_angle[k] = batch_math::atan2(-east, cos_phi_ * up - sin_phi_ * north);
        }
        fast_sincos(hour_angle[1], &sin_middle_, &cos_middle_);
        double turn[kNodes];
        for (int k = 0; k < kNodes; ++k) turn[k] = hour_angle[k] - hour_angle[1];
        // atan2's hour angles lie within half a turn of 0: their differences
        // within a whole one, and within a quarter once taken across it.
        for (double &t : turn) t += t > kPi ? -2.0 * kPi : (t < -kPi ? 2.0 * kPi : 0.0);
        // Each parabola as c0 + u (c1 + u c2), from its Lagrange form.
        for (double *c : {sin_d_, cos_d_, turn_}) c[0] = c[1] = c[2] = 0.0;
        for (int k = 0; k < kNodes; ++k) {
            const int i = (k + 1) % kNodes, j = (k + 2) % kNodes;
            const double scale = 1.0 / ((node[k] - node[i]) * (node[k] - node[j]));
            const double basis[3] = {node[i] * node[j] * scale, -(node[i] + node[j]) * scale,
                                     scale};
            for (int m = 0; m < 3; ++m) {
                sin_d_[m] += basis[m] * sin_d[k];
                cos_d_[m] += basis[m] * cos_d[k];
                turn_[m] += basis[m] * turn[k];
            }
        }
    }

    // The apparent directions at fractions u of the panel: the true ones,
    // raised by the engine's refraction, with no reduction of an angle. The
    // hour angle turns from the middle node's by under 0.2 rad over the
    // panel, where the series of its sine and cosine below hold to an ulp
    // (to 1e-14 as far as 0.5). The refraction R takes the cotangent of
    // e0 + lift, e0 the true elevation and the lift 10.3 / (e0 + 5.11)
    // degrees, from e0's own sine and cosine, the up and horizontal
    // components, and the lift's, which stays under 2.1 degrees with the sun
    // up. sin(e0 + R) and cos(e0 + R) / cos e0 come from R's own sine and
    // cosine, R under a degree. The series' first omitted terms stay below
    // 1e-18.
    template <int N>
    void at(const double (&u)[N], double (&east)[N], double (&north)[N], double (&up)[N]) const {
#pragma omp simd
        for (int k = 0; k < N; ++k) {
            const double v = u[k];
            const double sin_d = sin_d_[0] + v * (sin_d_[1] + v * sin_d_[2]);
            const double cos_d = cos_d_[0] + v * (cos_d_[1] + v * cos_d_[2]);
            const double turn = turn_[0] + v * (turn_[1] + v * turn_[2]);
            const double t = turn * turn;
            const double sin_turn =
                turn *
                (1.0 - t * (1.0 / 6.0) *
                           (1.0 - t * (1.0 / 20.0) *
                                      (1.0 - t * (1.0 / 42.0) *
                                                 (1.0 - t * (1.0 / 72.0) *
                                                            (1.0 - t * (1.0 / 110.0))))));
            const double cos_turn =
                1.0 - t * 0.5 *
                          (1.0 - t * (1.0 / 12.0) *
                                     (1.0 - t * (1.0 / 30.0) *
                                                (1.0 - t * (1.0 / 56.0) *
                                                           (1.0 - t * (1.0 / 90.0) *
                                                                      (1.0 - t * (1.0 / 132.0))))));
            const double sin_h = sin_middle_ * cos_turn + cos_middle_ * sin_turn;
            const double cos_h = cos_middle_ * cos_turn - sin_middle_ * sin_turn;
            const double z = sin_phi_ * sin_d + cos_phi_ * cos_d * cos_h;
            const double y = cos_phi_ * sin_d - sin_phi_ * cos_d * cos_h;
            const double x = -cos_d * sin_h;
            const double horizontal = std::sqrt(x * x + y * y);
            const double e0 = batch_math::atan2(z, horizontal) * kDegPerRad;
            const double lift = (10.3 * kRadPerDeg) / (e0 + 5.11);
            const double l = lift * lift;
            const double sin_lift =
                lift *
                (1.0 - l * (1.0 / 6.0) * (1.0 - l * (1.0 / 20.0) * (1.0 - l * (1.0 / 42.0))));
            const double cos_lift =
                1.0 - l * 0.5 *
                          (1.0 - l * (1.0 / 12.0) *
                                     (1.0 - l * (1.0 / 30.0) * (1.0 - l * (1.0 / 56.0))));
            const double cot_cos = horizontal * cos_lift - z * sin_lift;
            const double cot_sin = z * cos_lift + horizontal * sin_lift;
            // One division for the cotangent and 1 / cos e0.
            const double inverse = 1.0 / (cot_sin * horizontal);
            const double r = kRefraction * kRadPerDeg * cot_cos * horizontal * inverse;
            const double r2 = r * r;
            const double sin_r = r * (1.0 - r2 * (1.0 / 6.0 - r2 * (1.0 / 120.0)));
            const double cos_r = 1.0 - r2 * (0.5 - r2 * (1.0 / 24.0 - r2 * (1.0 / 720.0)));
            const double scale =
                horizontal > 0.0 ? cos_r - z * sin_r * cot_sin * inverse : 0.0;
            east[k] = x * scale;
            north[k] = y * scale;
            up[k] = z * cos_r + horizontal * sin_r;
        }
    }

private:
    double sin_phi_, cos_phi_, sin_middle_, cos_middle_;
    double sin_d_[3], cos_d_[3], turn_[3];
};

double element(const spa_batch_array &a, std::size_t i) {
    return a.data[static_cast<std::ptrdiff_t>(i) * a.stride];
}

struct Sample {
    double u, cosine;
    double kink[kIndicators];
};

// One interval's surface: a fixed normal, or a tracker's frame and rules.
struct Surface {
    bool tracker, backtrack;
    Vector normal;       // fixed
    Vector across, top;  // the tracker's x (across the axis) and its normal at theta 0
    double min_rad, max_rad, cross_rad, axes_distance;
    double sin_cross, cos_cross, sin_min, cos_min, sin_max, cos_max;

    // The inputs that an interval's surface is made of, in degrees; gcr is 0
    // where it is not read.
    struct Inputs {
        double value[7];
        bool tracker, backtrack;

        Inputs() : value{}, tracker(false), backtrack(false) {}

        Inputs(const spa_interval_surface &s, std::size_t i) : value{} {
            tracker = s.tracker != 0;
            backtrack = tracker && s.single_axis.backtrack != 0;
            if (!tracker) {
                value[0] = element(s.surface_tilt, i);
                value[1] = element(s.surface_azimuth, i);
                return;
            }
            const spa_tracker &t = s.single_axis;
            value[0] = element(t.axis_tilt, i);
            value[1] = element(t.axis_azimuth, i);
            value[2] = element(t.min_angle, i);
            value[3] = element(t.max_angle, i);
            value[4] = element(t.cross_axis_tilt, i);
            value[5] = backtrack ? element(t.gcr, i) : 0.0;
        }

        bool operator==(const Inputs &other) const {
            return tracker == other.tracker && backtrack == other.backtrack &&
                   std::memcmp(value, other.value, sizeof value) == 0;
        }
    };

    explicit Surface(const Inputs &in) {
        tracker = in.tracker;
        backtrack = in.backtrack;
        if (!tracker) {
            double sin_t, cos_t, sin_a, cos_a;
            fast_sincos(in.value[0] * kRadPerDeg, &sin_t, &cos_t);
            fast_sincos(in.value[1] * kRadPerDeg, &sin_a, &cos_a);
            normal = {sin_t * sin_a, sin_t * cos_a, cos_t};
            return;
        }
        double sin_g, cos_g, sin_b, cos_b;
        fast_sincos(in.value[1] * kRadPerDeg, &sin_g, &cos_g);
        fast_sincos(in.value[0] * kRadPerDeg, &sin_b, &cos_b);
        // pvlib's frame (tracking._unit_normal): R_z(-axis_azimuth) R_x(-axis_tilt).
        across = {cos_g, -sin_g, 0.0};
        top = {sin_g * sin_b, cos_g * sin_b, cos_b};
        min_rad = in.value[2] * kRadPerDeg;
        max_rad = in.value[3] * kRadPerDeg;
        cross_rad = in.value[4] * kRadPerDeg;
        axes_distance = backtrack ? 1.0 / (in.value[5] * std::cos(cross_rad)) : 0.0;
        fast_sincos(cross_rad, &sin_cross, &cos_cross);
        fast_sincos(min_rad, &sin_min, &cos_min);
        fast_sincos(max_rad, &sin_max, &cos_max);
    }

    // cos aoi for the sun's directions, and the values whose zeros are the
    // kinks, into samples[0..n), n at most kLanes. As single_axis turns the rows: true tracking,
    // turned back, then clipped; cos aoi then in closed form. With r the
    // length of the sun's direction across the axis, it is r while the rows
    // track, r times backtracking's cosine while they turn back (which takes
    // them that far off the sun), and the sun's direction on the normal of a
    // limit where they are held there.
    template <int N>
    void incidence(const double (&east)[N], const double (&north)[N], const double (&up)[N],
                   int n, Sample *samples) const {
        double cosine[N], kink[kIndicators][N];
        if (!tracker) {
#pragma omp simd
            for (int k = 0; k < N; ++k)
                cosine[k] = normal.east * east[k] + normal.north * north[k] + normal.up * up[k];
            for (int k = 0; k < n; ++k) {
                samples[k].cosine = cosine[k];
                samples[k].kink[0] = cosine[k];
                for (int j = 1; j < kIndicators; ++j) samples[k].kink[j] = 1.0;
            }
            return;
        }
        // The frame and rules as locals, and backtracking as numbers, for the
        // vectoriser: without it the rows never turn back (temp stays 0, under
        // no bound) and its indicators stay 1.
        const Vector x = across, z = top;
        const double distance = axes_distance, cos_c = cos_cross, sin_c = sin_cross;
        const double lowest = min_rad, highest = max_rad;
        const double cos_hi = cos_max, sin_hi = sin_max, cos_lo = cos_min, sin_lo = sin_min;
        const double back_bound = backtrack ? 1.0 : -1.0, turns = backtrack ? 1.0 : 0.0;
#pragma omp simd
        for (int k = 0; k < N; ++k) {
            const double sx = x.east * east[k] + x.north * north[k] + x.up * up[k];
            const double sz = z.east * east[k] + z.north * north[k] + z.up * up[k];
            const double omega = batch_math::atan2(sx, sz);
            const double r = std::sqrt(sx * sx + sz * sz);
            // cos(omega - cross_axis_tilt)
            const double cos_off = r > 0.0 ? (sz * cos_c + sx * sin_c) / r : 1.0;
            const double temp = std::fabs(distance * cos_off);
            const bool back = temp < back_bound && omega != 0.0;
            const double sign = omega > 0.0 ? 1.0 : -1.0;
            const double theta = back ? omega - sign * acos_clamped(temp) : omega;
            const double held_max = cos_hi * sz + sin_hi * sx;
            const double held_min = cos_lo * sz + sin_lo * sx;
            const double free_cosine = back ? r * temp : r;
            cosine[k] = theta > highest ? held_max : (theta < lowest ? held_min : free_cosine);
            kink[0][k] = cosine[k];
            kink[1][k] = theta - highest;
            kink[2][k] = theta - lowest;
            kink[3][k] = turns * (temp - 1.0) + (1.0 - turns);
            // Behind the axis the rotation of true tracking jumps across +-180.
            kink[4][k] = sz < 0.0 ? sx : 1.0;
            // Backtracking turns on the absolute value of this cosine.
            kink[5][k] = turns * cos_off + (1.0 - turns);
        }
        for (int k = 0; k < n; ++k) {
            samples[k].cosine = cosine[k];
            for (int j = 0; j < kIndicators; ++j) samples[k].kink[j] = kink[j][k];
        }
    }
};

// The samples at fractions u[0..n) of the panel, n at most N.
// A vector's lanes cost the same full or not: every lane is evaluated, the
// spare ones at the last point.
template <int N>
void sample_lanes(const SunPath &path, const Surface &surface, const double *u, int n,
                  Sample *out) {
    double lanes[N], east[N], north[N], up[N];
    for (int k = 0; k < N; ++k) lanes[k] = u[std::min(k, n - 1)];
    path.at(lanes, east, north, up);
    surface.incidence(east, north, up, n, out);
    for (int k = 0; k < n; ++k) out[k].u = u[k];
}

// The samples at fractions u[0..n) of the panel, n at most kWideLanes.
void sample(const SunPath &path, const Surface &surface, const double *u, int n, Sample *out) {
    if (n <= kLanes)
        sample_lanes<kLanes>(path, surface, u, n, out);
    else
        sample_lanes<kWideLanes>(path, surface, u, n, out);
}

// A kink, and the samples on either side of it that its search ends on, some
// kKinkTolerance apart: the pieces that meet there take them as their ends,
// whose indicators then show the kink behind them.
struct Kink {
    double u;
    Sample before, after;
};

// Where the search's first points lie either side of its first estimate, in
// tolerances: an estimate within 0.4 of one, most of them, and the first
// points place the kink; one off by more, where backtracking's onset bends an
// indicator, leaves a bracket some 0.7 times as wide as it is off.
constexpr double kKinkSpread[kWideLanes / 2] = {0.4, 2.0, 7.0, 25.0, 80.0, 250.0, 800.0, 2500.0};
// And those of each later estimate, from points close to the kink.
constexpr double kKinkCloser[kLanes / 2] = {0.4, 1.5, 5.0, 20.0};

// The zero of indicator j between samples a and b, whose signs differ, with c
// and d two more of the piece's samples beside them. The first estimate is
// the inverse of the cubic through the four at 0, off by some fourth power of
// their spacing, with the first points spread about it at growing distances;
// each later vector's points lie about the same estimate from the four
// points around the bracket, or, where that falls outside it, around the
// bracket's false position, off by some square of its width (an indicator has
// no zero of its slope close to a simple zero), or across a bracket wider
// than the first points reached or that the last ones barely narrowed, so
// that each search ends within a few vectors.
// The zero of the cubic through indicator j's values at four samples, as a
// function of the value (Lagrange's form of its inverse at 0); NaN where two
// values are equal.
double inverse_cubic_zero(const Sample *const (&near)[4], int j) {
    double zero = 0.0;
    for (int i = 0; i < 4; ++i) {
        double term = near[i]->u;
        for (int m = 0; m < 4; ++m) {
            if (m != i) term *= near[m]->kink[j] / (near[m]->kink[j] - near[i]->kink[j]);
        }
        zero += term;
    }
    return zero;
}

Kink kink_between(const SunPath &path, const Surface &surface, int j, const Sample &a,
                  const Sample &b, const Sample &c, const Sample &d) {
    Sample lo = a, hi = b;
    double estimate = inverse_cubic_zero({&a, &b, &c, &d}, j);
    if (!(estimate > lo.u && estimate < hi.u))
        estimate = (lo.u * b.kink[j] - hi.u * a.kink[j]) / (b.kink[j] - a.kink[j]);
    int iteration = 0;
    double before = 2.0;  // the bracket's width before the last points
    for (; iteration < kKinkIterations && hi.u - lo.u > kKinkTolerance; ++iteration) {
        const double width = hi.u - lo.u;
        // Points that narrowed the bracket by less than a quarter missed the
        // kink, their estimate far off: the next spread across it evenly.
        const bool missed = width > 0.25 * before;
        before = width;
        double u[kWideLanes];
        int n = kLanes;
        if (iteration == 0 && estimate > lo.u && estimate < hi.u) {
            n = kWideLanes;
            for (int k = 0; k < kWideLanes / 2; ++k) {
                u[kWideLanes / 2 - 1 - k] = estimate - kKinkSpread[k] * kKinkTolerance;
                u[kWideLanes / 2 + k] = estimate + kKinkSpread[k] * kKinkTolerance;
            }
        } else if (!missed && estimate > lo.u && estimate < hi.u) {
            for (int k = 0; k < kLanes / 2; ++k) {
                u[kLanes / 2 - 1 - k] = estimate - kKinkCloser[k] * kKinkTolerance;
                u[kLanes / 2 + k] = estimate + kKinkCloser[k] * kKinkTolerance;
            }
        } else if (missed || width > 2.0 * kKinkSpread[kWideLanes / 2 - 1] * kKinkTolerance) {
            for (int k = 0; k < kLanes; ++k) u[k] = lo.u + width * (k + 1) / (kLanes + 1);
        } else {
            const double fa = lo.kink[j], fb = hi.kink[j];
            double centre = (lo.u * fb - hi.u * fa) / (fb - fa);
            if (!(centre > lo.u && centre < hi.u)) centre = 0.5 * (lo.u + hi.u);
            const double half = std::min(0.5 * width, std::max(width * width, kKinkTolerance));
            for (int k = 0; k < kLanes; ++k)
                u[k] = centre + half * (2 * k - (kLanes - 1)) / (kLanes - 1);
        }
        for (int k = 0; k < n; ++k)
            u[k] = std::clamp(u[k], lo.u + 0.25 * kKinkTolerance, hi.u - 0.25 * kKinkTolerance);
        // The bracket's ends before, with the points between them in order.
        Sample points[kWideLanes + 2];
        points[0] = lo;
        sample(path, surface, u, n, points + 1);
        points[n + 1] = hi;
        const bool positive = lo.kink[j] > 0.0;
        int k = 1;
        while (k <= n && (points[k].kink[j] > 0.0) == positive) ++k;
        lo = points[k - 1];
        hi = points[k];
        // The next estimate from the four points around the bracket, now
        // close together.
        const Sample *run = points + std::clamp(k - 2, 0, n + 2 - 4);
        estimate = inverse_cubic_zero({run, run + 1, run + 2, run + 3}, j);
    }
    return {0.5 * (lo.u + hi.u), lo, hi};
}

}  // namespace

namespace {

// The integral over [lo, hi] of max(cos aoi, 0) by the 7-point Gauss-Kronrod
// rule, whose nodes also look for kinks between them and the piece's ends
// (given as `first` and `last`): a piece with a kink is cut at it, and one
// whose rule differs from its 3-point Gauss rule by more than kTolerance, a
// fast turn of a tracker say, is cut in halves, each integrated again.
// `nodes`, when given, holds the rule's samples already taken.
double piece_integral(const SunPath &path, const Surface &surface, const Sample &first,
                      const Sample &last, int depth, const Sample *nodes = nullptr) {
    const double lo = first.u, hi = last.u, width = hi - lo;
    if (!(width > 0.0)) return 0.0;
    Sample samples[kKronrodNodes + 2];
    samples[0] = first;
    if (nodes) {
        std::copy(nodes, nodes + kKronrodNodes, samples + 1);
    } else {
        double at[kKronrodNodes];
        for (int k = 0; k < kKronrodNodes; ++k) at[k] = lo + width * kKronrodNode[k];
        sample(path, surface, at, kKronrodNodes, samples + 1);
    }
    samples[kKronrodNodes + 1] = last;

    if (depth < kDeepest) {
        Kink kinks[(kKronrodNodes + 1) * kIndicators];
        int count = 0;
        for (int gap = 0; gap <= kKronrodNodes; ++gap) {
            const Sample &a = samples[gap], &b = samples[gap + 1];
            bool limit = false;
            for (int j = 0; j < kIndicators; ++j) {
                if ((a.kink[j] > 0.0) == (b.kink[j] > 0.0)) continue;
                // Rows held at a limit on both sides stay there whether they
                // would track or turn back: backtracking's kinks are none there.
                // Where a limit is reached between the two, the pieces cut there
                // look for backtracking's again, with ends held at it or not.
                if ((j == 3 || j == 5) &&
                    (limit || (a.kink[1] > 0.0 && b.kink[1] > 0.0) ||
                     (a.kink[2] < 0.0 && b.kink[2] < 0.0)))
                    continue;
                if (j == 1 || j == 2) limit = true;
                // A kink at an end of the piece is the one it was cut at: its
                // indicator is all but zero there, and is not looked for again.
                if ((gap == 0 && std::fabs(a.kink[j]) < kAtEnd) ||
                    (gap == kKronrodNodes && std::fabs(b.kink[j]) < kAtEnd))
                    continue;
                // The two samples beside the gap's that make four in a row
                // around it.
                const int run = std::clamp(gap - 1, 0, kKronrodNodes + 2 - 4);
                int other[2], m = 0;
                for (int k = run; k < run + 4; ++k)
                    if (k != gap && k != gap + 1) other[m++] = k;
                const Kink kink =
                    kink_between(path, surface, j, a, b, samples[other[0]], samples[other[1]]);
                if (kink.u - lo > kKinkTolerance && hi - kink.u > kKinkTolerance)
                    kinks[count++] = kink;
            }
        }
        if (count > 0) {
            std::sort(kinks, kinks + count,
                      [](const Kink &x, const Kink &y) { return x.u < y.u; });
            // The pieces between the kinks, whose rules' nodes are taken two
            // pieces at a time.
            constexpr int kMostPieces = (kKronrodNodes + 1) * kIndicators + 1;
            Sample from[kMostPieces], to[kMostPieces];
            int pieces = 0;
            Sample start = first;
            for (int k = 0; k <= count; ++k) {
                Sample end = last;
                if (k < count) {
                    end = kinks[k].before;
                    end.u = kinks[k].u;
                }
                if (end.u > start.u) {
                    from[pieces] = start;
                    to[pieces++] = end;
                }
                if (k < count) {
                    start = kinks[k].after;
                    start.u = kinks[k].u;
                }
            }
            double total = 0.0;
            for (int p = 0; p < pieces; p += 2) {
                const int together = std::min(2, pieces - p);
                double at[2 * kKronrodNodes];
                for (int q = 0; q < together; ++q) {
                    const double piece_lo = from[p + q].u, piece_width = to[p + q].u - piece_lo;
                    for (int k = 0; k < kKronrodNodes; ++k)
                        at[q * kKronrodNodes + k] = piece_lo + piece_width * kKronrodNode[k];
                }
                Sample taken[2 * kKronrodNodes];
                sample(path, surface, at, together * kKronrodNodes, taken);
                for (int q = 0; q < together; ++q) {
                    total += piece_integral(path, surface, from[p + q], to[p + q], depth + 1,
                                            taken + q * kKronrodNodes);
                }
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
        // The middle and both halves' nodes in one go.
        const double middle = 0.5 * (lo + hi);
        double at[1 + 2 * kKronrodNodes] = {middle};
        for (int k = 0; k < kKronrodNodes; ++k) {
            at[1 + k] = lo + (middle - lo) * kKronrodNode[k];
            at[1 + kKronrodNodes + k] = middle + (hi - middle) * kKronrodNode[k];
        }
        Sample taken[1 + 2 * kKronrodNodes];
        sample(path, surface, at, 1 + 2 * kKronrodNodes, taken);
        return piece_integral(path, surface, first, taken[0], depth + 1, taken + 1) +
               piece_integral(path, surface, taken[0], last, depth + 1, taken + 1 + kKronrodNodes);
    }
    return kronrod * width;
}

// The apparent directions of the sun at the nodes' true elevations and
// azimuths, degrees, with the sun above the horizon: as SunPath::at raises it.
// Half a vector's lanes hold the three nodes, at half a full vector's cost.
constexpr int kNodeLanes = 4;

void apparent(const double (&elevation)[3], const double (&azimuth)[3],
              double (&east)[kNodeLanes], double (&north)[kNodeLanes], double (&up)[kNodeLanes]) {
    double e0[kNodeLanes], a[kNodeLanes];
    for (int k = 0; k < kNodeLanes; ++k) {
        e0[k] = elevation[std::min(k, 2)];
        a[k] = azimuth[std::min(k, 2)];
    }
#pragma omp simd
    for (int k = 0; k < kNodeLanes; ++k) {
        double sin_t, cos_t;
        fast_sincos((e0[k] + 10.3 / (e0[k] + 5.11)) * kRadPerDeg, &sin_t, &cos_t);
        const double e = e0[k] + kRefraction * cos_t / sin_t;
        double sin_e, cos_e, sin_a, cos_a;
        fast_sincos(e * kRadPerDeg, &sin_e, &cos_e);
        fast_sincos(a[k] * kRadPerDeg, &sin_a, &cos_a);
        east[k] = cos_e * sin_a;
        north[k] = cos_e * cos_a;
        up[k] = sin_e;
    }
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
    double east[kNodeLanes], north[kNodeLanes], up[kNodeLanes];
    apparent(elevation, azimuth, east, north, up);
    Sample node_sample[3];
    surface.incidence(east, north, up, 3, node_sample);
    double cosine[3], kink[3][kIndicators];
    for (int k = 0; k < 3; ++k) {
        cosine[k] = node_sample[k].cosine;
        for (int j = 0; j < kIndicators; ++j) kink[k][j] = node_sample[k].kink[j];
    }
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

double integral(const spa_interval_surface &s, std::size_t interval, double latitude,
                const double (&node)[3], const double (&elevation)[3], const double (&azimuth)[3],
                double lo, double hi) {
    if (!(hi > lo)) return 0.0;
    // The surface of the interval before on this thread, kept while the inputs
    // repeat, as parameters shared by every interval do.
    thread_local Surface::Inputs last_inputs{};
    thread_local Surface last{last_inputs};
    const Surface::Inputs inputs(s, interval);
    if (!(inputs == last_inputs)) {
        last = Surface(inputs);
        last_inputs = inputs;
    }
    const Surface &surface = last;
    double smooth;
    if (lo == 0.0 && hi == 1.0 && smooth_panel(surface, node, elevation, azimuth, &smooth))
        return smooth;
    const SunPath path(latitude, node, elevation, azimuth);
    // The ends with the first rule's nodes, in one go.
    double at[2 + kKronrodNodes] = {lo, hi};
    for (int k = 0; k < kKronrodNodes; ++k) at[2 + k] = lo + (hi - lo) * kKronrodNode[k];
    Sample taken[2 + kKronrodNodes];
    sample(path, surface, at, 2 + kKronrodNodes, taken);
    return piece_integral(path, surface, taken[0], taken[1], 0, taken + 2);
}

}  // namespace

extern const IntervalSurfaceKernel interval_surface_variant{&integral};

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

SPA_ISA_END

#ifndef SPA_ISA
namespace vexo::spa {

namespace x86_64 {
extern const IntervalSurfaceKernel interval_surface_variant;
}
#if SPA_ISA_DISPATCH
namespace x86_64_v3 {
extern const IntervalSurfaceKernel interval_surface_variant;
}
namespace x86_64_v4 {
extern const IntervalSurfaceKernel interval_surface_variant;
}
#endif

double incidence_integral(const spa_interval_surface &s, std::size_t interval, double latitude,
                          const double (&node)[3], const double (&elevation)[3],
                          const double (&azimuth)[3], double lo, double hi) {
#if SPA_ISA_DISPATCH
    static const IntervalSurfaceKernel &chosen =
        batch_isa() == Isa::x86_64_v4   ? x86_64_v4::interval_surface_variant
        : batch_isa() == Isa::x86_64_v3 ? x86_64_v3::interval_surface_variant
                                        : x86_64::interval_surface_variant;
#else
    const IntervalSurfaceKernel &chosen = x86_64::interval_surface_variant;
#endif
    return chosen.integral(s, interval, latitude, node, elevation, azimuth, lo, hi);
}

bool surface_readable(const spa_interval_surface *surface) {
    if (!surface) return false;
    if (!surface->tracker) return surface->surface_tilt.data && surface->surface_azimuth.data;
    const spa_tracker &t = surface->single_axis;
    return t.axis_tilt.data && t.axis_azimuth.data && t.min_angle.data && t.max_angle.data &&
           t.cross_axis_tilt.data && (!t.backtrack || t.gcr.data);
}

}  // namespace vexo::spa
#endif  // SPA_ISA
