// The event solver: crossings of elevation thresholds and culminations in
// windows of time, on the batch kernel's positions. Each chunk of windows is
// solved in lockstep, every step one kernel call over the instants that all of
// the chunk's windows ask for next, so that the vector lanes stay full.
#include "spa_events.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "spa_batch_kernel.h"
#include "spa_batch_threads.h"
#include "spa_batch_time.h"
#include "spa_columns.h"
#include "spa_limits.h"
#include "spa_window_checks.h"
#include "spa_window_sampler.h"

namespace vexo::spa {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadians = M_PI / 180.0;
// The hour angle advances 360 degrees a mean solar day; the true rate differs by
// the change of the equation of time, at most about 30 s a day.
constexpr double kHourAngleRate = 360.0 / 86400.0;  // degrees per second
constexpr double kHalfDay = 43200.0;                // seconds
// A culmination lies within this of its first estimate up to eight days ahead.
constexpr double kCulminationMargin = 1800.0;  // seconds
// The day's extremes, roots of the elevation's rate, are refined until a step
// moves them by less than this: the elevation is then within 1e-7 degrees of
// its extreme before the quadratic correction, and far closer after it.
constexpr double kExtremeTolerance = 1.0;  // seconds
constexpr int kMaxExtremeSteps = 8;
// Newton and bisection steps stop once the instant moves by less than this.
constexpr double kTolerance = 1e-3;  // seconds
constexpr int kMaxSteps = 80;        // bisection of half a day to the tolerance takes 26
// Culminations within half an hour of the window, and near the poles within a
// quarter day more: an extreme lies up to a quarter day from its culmination there.
constexpr int kMaxCulminations = static_cast<int>(SPA_EVENTS_MAX_LENGTH / kHalfDay) + 4;
// An extreme near each culmination, and one at each turn of the declination.
constexpr int kMaxExtremes = kMaxCulminations + 2;
constexpr int kMaxNodes = kMaxExtremes + 2;
// Windows solved together: each kernel call then holds a hundred positions or more.
// A call of fewer windows takes four groups a thread (one on one thread), so that
// the last ones even out the threads' loads, of kLeastGroupWindows or more: every
// step of a group costs at least one pass of the kernel's vector lanes over the
// periodic terms, whatever the lanes it fills, so that groups of a few windows
// cost nearly what full ones do.
constexpr std::size_t kGroupWindows = 64, kLeastGroupWindows = 8;
static_assert(kChunkPositions % kGroupWindows == 0);

// An angle in degrees taken into [-180, 180).
double wrap(double angle) {
    const double turned = std::fmod(angle + 180.0, 360.0);
    return (turned < 0.0 ? turned + 360.0 : turned) - 180.0;
}

struct Sample {
    double elevation, hour_angle, declination;  // true, topocentric; degrees
};

// A window's latitude by its sine and cosine, worked out once: the solver's
// every step takes them.
struct Latitude {
    double sin, cos;

    explicit Latitude(double degrees = 0.0)
        : sin(std::sin(degrees * kRadians)), cos(std::cos(degrees * kRadians)) {}
};

// Positions of many (window, instant) pairs in one call of the kernel.
class Sampler
    : public WindowSampler<spa_events_input, &spa_batch_output::elevation,
                           &spa_batch_output::hour_angle, &spa_batch_output::declination> {
public:
    explicit Sampler(const spa_events_input &in) : WindowSampler(in, false) {}

    Sample operator[](std::size_t k) const { return {column(0, k), column(1, k), column(2, k)}; }
};

struct Window {
    bool valid;
    double length;
    Latitude latitude;
    // Nodes in time order: the start, the extremes of the elevation inside, the
    // end; the elevation is monotone between consecutive ones.
    int nodes;
    double node_time[kMaxNodes];
    Sample node[kMaxNodes];
    // The window's highest and lowest elevation, at its ends and extremes.
    double highest, lowest;
    // Culminations near the window, their first estimates, samples and kinds;
    // the reported transit and antitransit, refined.
    int culminations;
    double culmination_time[kMaxCulminations];
    Sample culmination[kMaxCulminations];
    bool transit[kMaxCulminations];
    double reported[2];
};

// A piece of a window between two nodes, whose ends lie on either side of a threshold.
struct Bracket {
    std::size_t window;
    int piece, threshold;
    bool rising;
    double lo, hi, t, level, declination_rate;
    double root;
};

// de/dt in degrees per second, from the diurnal motion and the declination's drift.
double elevation_rate(const Latitude &phi, const Sample &s, double declination_rate) {
    const double h = s.hour_angle * kRadians;
    const double d = s.declination * kRadians;
    const double cos_e = std::max(std::cos(s.elevation * kRadians), 1e-9);
    const double diurnal = -phi.cos * std::cos(d) * std::sin(h) * kHourAngleRate;
    const double drift =
        (phi.sin * std::cos(d) - phi.cos * std::sin(d) * std::cos(h)) * declination_rate;
    return (diurnal + drift) / cos_e;
}

// The first estimate of a crossing: the hour angle at which a sun of the piece's
// mean declination reaches the level; the piece's middle where it never does.
double first_estimate(const Latitude &phi, const Bracket &b, const Sample &lo, const Sample &hi) {
    const double d = 0.5 * (lo.declination + hi.declination) * kRadians;
    const double cos_h =
        (std::sin(b.level * kRadians) - phi.sin * std::sin(d)) / (phi.cos * std::cos(d));
    double target = std::acos(std::clamp(cos_h, -1.0, 1.0)) / kRadians;
    if (b.rising) target = -target;
    double ahead = std::fmod(target - lo.hour_angle, 360.0);
    if (ahead < 0.0) ahead += 360.0;
    const double guess = b.lo + ahead / kHourAngleRate;
    return std::isfinite(guess) && guess > b.lo && guess < b.hi ? guess : 0.5 * (b.lo + b.hi);
}

// The declination's and the hour angle's rates about an instant of a window, in
// radians a second (and a second squared), from the window's culmination and end
// samples: a parabola through the three nearest declinations, the hour angle's
// advance between the two nearest instants.
struct Drift {
    double declination_rate, declination_acceleration, hour_angle_rate;
};

class Drifts {
public:
    Drifts() = default;  // a window without instants
    explicit Drifts(const Window &win) {
        add(0.0, win.node[0]);
        for (int k = 0; k < win.culminations; ++k) add(win.culmination_time[k], win.culmination[k]);
        add(win.length, win.node[win.nodes - 1]);
        // Instants closer than this add only rounding to the differences.
        constexpr double kApart = 600.0;
        std::sort(order_, order_ + count_, [this](int a, int b) { return time_[a] < time_[b]; });
        int kept = 0;
        for (int k = 0; k < count_; ++k)
            if (kept == 0 || time_[order_[k]] - time_[order_[kept - 1]] >= kApart)
                order_[kept++] = order_[k];
        count_ = kept;
    }

    Drift at(double t) const {
        Drift d{0.0, 0.0, kHourAngleRate * kRadians};
        if (count_ < 2) return d;
        // The nearest instant at or after t, and the pair about t.
        int j = 1;
        while (j + 1 < count_ && time_[order_[j]] < t) ++j;
        const int a = order_[j - 1], b = order_[j];
        const double span = time_[b] - time_[a];
        const double advance =
            wrap(sample_[b].hour_angle - sample_[a].hour_angle - kHourAngleRate * span) +
            kHourAngleRate * span;
        d.hour_angle_rate = advance / span * kRadians;
        if (count_ == 2) {
            d.declination_rate =
                (sample_[b].declination - sample_[a].declination) / span * kRadians;
            return d;
        }
        const int first = std::min(j - 1, count_ - 3);
        const int p = order_[first], q = order_[first + 1], r = order_[first + 2];
        const double tp = time_[p], tq = time_[q], tr = time_[r];
        const double wp = sample_[p].declination / ((tp - tq) * (tp - tr));
        const double wq = sample_[q].declination / ((tq - tp) * (tq - tr));
        const double wr = sample_[r].declination / ((tr - tp) * (tr - tq));
        d.declination_rate =
            (wp * (2 * t - tq - tr) + wq * (2 * t - tp - tr) + wr * (2 * t - tp - tq)) * kRadians;
        d.declination_acceleration = 2.0 * (wp + wq + wr) * kRadians;
        return d;
    }

    // The instants between consecutive samples at which the declination turns.
    int turns(double *instants) const {
        int found = 0;
        for (int k = 0; k + 1 < count_ && found < 2; ++k) {
            const double t0 = time_[order_[k]], t1 = time_[order_[k + 1]];
            const double r0 = at(t0).declination_rate, r1 = at(t1).declination_rate;
            if ((r0 > 0.0) != (r1 > 0.0) && r0 != r1)
                instants[found++] = t0 + (t1 - t0) * r0 / (r0 - r1);
        }
        return found;
    }

private:
    void add(double t, const Sample &s) {
        order_[count_] = count_;
        time_[count_] = t;
        sample_[count_++] = s;
    }

    int count_ = 0;
    int order_[kMaxCulminations + 2];
    double time_[kMaxCulminations + 2];
    Sample sample_[kMaxCulminations + 2];
};

// The rate of sin e, sin e = sin phi sin d + cos phi cos d cos h, and its own rate,
// at a sample: the elevation's extremes are the roots of the first.
struct SineRate {
    double rate, change;
};

SineRate sine_rate(const Latitude &phi, const Sample &s, const Drift &drift) {
    const double h = s.hour_angle * kRadians;
    const double d = s.declination * kRadians;
    const double sin_phi = phi.sin, cos_phi = phi.cos;
    const double sin_d = std::sin(d), cos_d = std::cos(d), sin_h = std::sin(h), cos_h = std::cos(h);
    const double dd = drift.declination_rate, dh = drift.hour_angle_rate;
    const double along = sin_phi * cos_d - cos_phi * sin_d * cos_h;
    const double across = cos_phi * cos_d * sin_h;
    return {along * dd - across * dh, along * drift.declination_acceleration -
                                          (sin_phi * sin_d + cos_phi * cos_d * cos_h) * dd * dd +
                                          2.0 * cos_phi * sin_d * sin_h * dh * dd -
                                          cos_phi * cos_d * cos_h * dh * dh};
}

// The first estimate of the extreme near a culmination: the hour angle at which
// the diurnal fall of sin e balances the declination's drift, A sin h + C cos h = B,
// near 0 for the highest and near 180 degrees for the lowest. Near the poles the
// drift moves it far from the meridian; beyond them (|B| > R) there is none.
bool extreme_near(const Latitude &phi, double t, const Sample &s, bool transit, const Drift &drift,
                  double *estimate) {
    const double d = s.declination * kRadians;
    const double cos_d = std::cos(d);
    const double a = phi.cos * cos_d * drift.hour_angle_rate;
    const double c = phi.cos * std::sin(d) * drift.declination_rate;
    const double b = phi.sin * cos_d * drift.declination_rate;
    const double r = std::hypot(a, c);
    if (!(r > 0.0) || !(std::fabs(b) <= r)) return false;
    const double turn = std::asin(b / r), offset = std::atan2(c, a);
    const double h = (transit ? turn : M_PI - turn) - offset;
    *estimate = t + wrap(h / kRadians - s.hour_angle) / (drift.hour_angle_rate / kRadians);
    return std::isfinite(*estimate);
}

struct Extreme {
    std::size_t window;
    double t;
    Sample sample;
    double value;  // the elevation at the root, degrees
    bool done;
};

// Newton steps on the rate of sin e, all the chunk's extremes a kernel call, from
// their first estimates; each extreme's elevation corrected to the parabola's
// vertex through its last sample. The first call also computes the positions
// that the sampler already holds, and after it `shared_run` reads them: a
// kernel call costs a pass over the periodic terms however few lanes it fills.
template <class SharedRun>
void refine_extremes(std::size_t begin, std::vector<Extreme> &extremes,
                     const std::vector<Window> &w, const std::vector<Drifts> &drifts,
                     Sampler &sampler, SharedRun shared_run) {
    std::vector<std::size_t> sample(extremes.size());
    for (int step = 0; step < kMaxExtremeSteps; ++step) {
        if (step > 0) sampler.clear();
        for (std::size_t k = 0; k < extremes.size(); ++k)
            if (!extremes[k].done)
                sample[k] = sampler.add(begin + extremes[k].window, extremes[k].t);
        sampler.run();
        if (step == 0) shared_run();
        bool active = false;
        for (std::size_t k = 0; k < extremes.size(); ++k) {
            Extreme &x = extremes[k];
            if (x.done) continue;
            x.sample = sampler[sample[k]];
            x.value = x.sample.elevation;
            const SineRate r = sine_rate(w[x.window].latitude, x.sample, drifts[x.window].at(x.t));
            const double move = -r.rate / r.change;
            if (!std::isfinite(move) || std::fabs(move) < kExtremeTolerance ||
                step + 1 == kMaxExtremeSteps) {
                x.done = true;
                if (std::fabs(move) < kExtremeTolerance) {
                    const double sine = std::sin(x.value * kRadians) + 0.5 * r.rate * move;
                    x.value = std::asin(std::clamp(sine, -1.0, 1.0)) / kRadians;
                }
                continue;
            }
            // Within a quarter day a step, and within the culminations sampled.
            const double length = w[x.window].length;
            x.t = std::clamp(x.t + std::clamp(move, -0.5 * kHalfDay, 0.5 * kHalfDay), -kHalfDay,
                             length + kHalfDay);
            active = true;
        }
        if (!active) break;
    }
}

void find_culminations(std::size_t begin, std::vector<Window> &w, Sampler &sampler,
                       const bool wanted[2], bool last) {
    const std::size_t n = w.size();
    std::vector<double> once(n * kMaxCulminations);
    sampler.clear();
    std::vector<std::size_t> sample(n * kMaxCulminations);
    std::vector<double> reach(n);
    for (std::size_t i = 0; i < n; ++i) {
        Window &win = w[i];
        win.culminations = 0;
        if (!win.valid) continue;
        // How far an extreme may lie from its culmination: the hour angle of
        // A sin h = B, sin h = tan(latitude) d' / h' at most, with room for the
        // declination's rate to change over the window.
        const double drift = std::fabs(win.node[1].declination - win.node[0].declination) /
                                 std::max(win.length, kHalfDay) +
                             1e-7;
        const double ratio =
            std::fabs(win.latitude.sin / win.latitude.cos) * drift / kHourAngleRate;
        reach[i] = ratio < 0.13 ? kCulminationMargin
                                : kCulminationMargin +
                                      std::asin(std::min(ratio, 1.0)) / kRadians / kHourAngleRate;
        // The culminations from the one before the start, and their kinds: a transit
        // where it comes at an hour angle of 0, an antitransit at 180.
        const double hour = win.node[0].hour_angle;
        double since = std::fmod(hour, 180.0);
        if (since < 0.0) since += 180.0;
        const double first = (180.0 - since) / kHourAngleRate - kHalfDay;
        const bool first_is_transit = std::fabs(wrap(hour - since)) < 90.0;
        for (int k = 0, kept = 0; kept < kMaxCulminations; ++k) {
            const double t = first + k * kHalfDay;
            if (t >= win.length + reach[i]) break;
            if (t <= -reach[i]) continue;
            win.culmination_time[kept] = t;
            win.transit[kept] = first_is_transit != (k % 2 == 1);
            sample[i * kMaxCulminations + kept] = sampler.add(begin + i, t);
            win.culminations = ++kept;
        }
    }
    sampler.run();
    // The extremes of the elevation: near each culmination, where the diurnal
    // motion balances the declination's drift, and where the declination turns,
    // which at the poles is the only extreme there is.
    std::vector<Drifts> drifts;
    drifts.reserve(n);
    std::vector<Extreme> extremes;
    for (std::size_t i = 0; i < n; ++i) {
        Window &win = w[i];
        for (int k = 0; k < win.culminations; ++k)
            win.culmination[k] = sampler[sample[i * kMaxCulminations + k]];
        if (!win.valid) {
            drifts.emplace_back();
            continue;
        }
        drifts.emplace_back(win);
        for (int k = 0; k < win.culminations; ++k) {
            const double t = win.culmination_time[k];
            double estimate;
            // Away from the poles the first estimate is within seconds of the root.
            const double margin = reach[i] > kCulminationMargin ? kCulminationMargin : 60.0;
            if (extreme_near(win.latitude, t, win.culmination[k], win.transit[k], drifts[i].at(t),
                             &estimate) &&
                estimate > -margin && estimate < win.length + margin)
                extremes.push_back({i, estimate, {}, 0.0, false});
        }
        double turns[2];
        const int count = drifts[i].turns(turns);
        for (int k = 0; k < count; ++k)
            if (turns[k] > 0.0 && turns[k] < win.length)
                extremes.push_back({i, turns[k], {}, 0.0, false});
    }
    for (std::size_t i = 0; i < n; ++i) {
        Window &win = w[i];
        for (int k = 0; k < win.culminations; ++k) {
            const double target = win.transit[k] ? 0.0 : 180.0;
            once[i * kMaxCulminations + k] =
                win.culmination_time[k] -
                wrap(win.culmination[k].hour_angle - target) / kHourAngleRate;
        }
    }
    std::vector<int> chosen(2 * n, -1);
    sampler.clear();
    for (std::size_t i = 0; i < n; ++i) {
        Window &win = w[i];
        win.reported[0] = win.reported[1] = kNaN;
        if (!win.valid) continue;
        for (int kind = 0; kind < 2; ++kind) {
            if (!wanted[kind]) continue;
            int pick = -1;
            for (int k = 0; k < win.culminations; ++k) {
                const double t = once[i * kMaxCulminations + k];
                if (win.transit[k] != (kind == 0) || !(t >= 0.0 && t < win.length)) continue;
                if (pick < 0 || last) pick = k;
                if (!last) break;
            }
            if (pick < 0) continue;
            chosen[2 * i + kind] = pick;
            sample[i * kMaxCulminations + pick] =
                sampler.add(begin + i, once[i * kMaxCulminations + pick]);
        }
    }
    refine_extremes(begin, extremes, w, drifts, sampler, [&] {
        for (std::size_t i = 0; i < n; ++i) {
            for (int kind = 0; kind < 2; ++kind) {
                const int k = chosen[2 * i + kind];
                if (k < 0) continue;
                const std::size_t at = i * kMaxCulminations + k;
                const double t =
                    once[at] - wrap(sampler[sample[at]].hour_angle - (kind == 0 ? 0.0 : 180.0)) /
                                   kHourAngleRate;
                if (t >= 0.0 && t < w[i].length) w[i].reported[kind] = t;
            }
        }
    });
    std::sort(extremes.begin(), extremes.end(), [](const Extreme &a, const Extreme &b) {
        return a.window != b.window ? a.window < b.window : a.t < b.t;
    });
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Window &win = w[i];
        if (!win.valid) continue;
        const Sample last_sample = win.node[win.nodes - 1];
        win.highest = std::max(win.node[0].elevation, last_sample.elevation);
        win.lowest = std::min(win.node[0].elevation, last_sample.elevation);
        int nodes = 1;
        for (; next < extremes.size() && extremes[next].window == i; ++next) {
            const Extreme &x = extremes[next];
            // Two estimates that found one root keep one node.
            if (!(x.t > 0.0 && x.t < win.length) || nodes == kMaxNodes - 1 ||
                (nodes > 1 && x.t - win.node_time[nodes - 1] < kExtremeTolerance))
                continue;
            win.node_time[nodes] = x.t;
            win.node[nodes] = x.sample;
            ++nodes;
            win.highest = std::max(win.highest, x.value);
            win.lowest = std::min(win.lowest, x.value);
        }
        win.node_time[nodes] = win.length;
        win.node[nodes] = last_sample;
        win.nodes = nodes + 1;
    }
}

void solve(std::vector<Bracket> &brackets, const std::vector<Window> &w, std::size_t begin,
           Sampler &sampler) {
    std::vector<std::size_t> active(brackets.size()), sample(brackets.size());
    for (std::size_t b = 0; b < brackets.size(); ++b) active[b] = b;
    for (int step = 0; step < kMaxSteps && !active.empty(); ++step) {
        sampler.clear();
        for (std::size_t b : active)
            sample[b] = sampler.add(begin + brackets[b].window, brackets[b].t);
        sampler.run();
        std::size_t kept = 0;
        for (std::size_t b : active) {
            Bracket &r = brackets[b];
            const Sample s = sampler[sample[b]];
            const double f = s.elevation - r.level;
            if (f == 0.0) {
                r.root = r.t;
                continue;
            }
            // The bracket keeps its ends on either side of the level.
            if ((f <= 0.0) == r.rising) {
                r.lo = r.t;
            } else {
                r.hi = r.t;
            }
            const double stepped =
                r.t - f / elevation_rate(w[r.window].latitude, s, r.declination_rate);
            bool done;
            double next;
            if (stepped > r.lo && stepped < r.hi) {
                next = stepped;
                done = std::fabs(stepped - r.t) < kTolerance;
            } else {
                next = 0.5 * (r.lo + r.hi);
                done = r.hi - r.lo < kTolerance;
            }
            r.t = next;
            if (done) {
                r.root = next;
            } else {
                active[kept++] = b;
            }
        }
        active.resize(kept);
    }
    for (std::size_t b : active) brackets[b].root = brackets[b].t;
}

void solve_chunk(const spa_events_input &in, const spa_events_output &out, std::size_t begin,
                 std::size_t end) {
    const std::size_t n = end - begin;
    std::vector<Window> w(n);
    Sampler sampler(in);
    std::vector<std::size_t> ends(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        Window &win = w[i];
        win.valid = in.start[begin + i] != kNaT;
        win.length = element(in.length, begin + i);
        if (!win.valid) continue;
        win.latitude = Latitude(element(in.latitude, begin + i));
        ends[2 * i] = sampler.add(begin + i, 0.0);
        ends[2 * i + 1] = sampler.add(begin + i, win.length);
    }
    sampler.run();
    for (std::size_t i = 0; i < n; ++i) {
        if (!w[i].valid) continue;
        w[i].node[0] = sampler[ends[2 * i]];
        w[i].node[1] = sampler[ends[2 * i + 1]];
        w[i].node_time[0] = 0.0;
        w[i].node_time[1] = w[i].length;
        w[i].nodes = 2;
    }
    const bool wanted[2] = {out.transit != nullptr, out.antitransit != nullptr};
    find_culminations(begin, w, sampler, wanted, in.last != 0);

    std::vector<Bracket> brackets;
    for (std::size_t i = 0; i < n; ++i) {
        const Window &win = w[i];
        if (!win.valid) continue;
        for (int k = 0; k < in.thresholds; ++k) {
            const double level = element(in.threshold[k], begin + i);
            for (int p = 0; p + 1 < win.nodes; ++p) {
                const bool above_lo = win.node[p].elevation > level;
                const bool above_hi = win.node[p + 1].elevation > level;
                if (above_lo == above_hi) continue;
                Bracket b{};
                b.window = i;
                b.piece = p;
                b.threshold = k;
                b.rising = above_hi;
                b.lo = win.node_time[p];
                b.hi = win.node_time[p + 1];
                b.level = level;
                b.declination_rate = (win.node[p + 1].declination - win.node[p].declination) /
                                     std::max(b.hi - b.lo, 1e-9);
                b.t = first_estimate(win.latitude, b, win.node[p], win.node[p + 1]);
                brackets.push_back(b);
            }
        }
    }
    solve(brackets, w, begin, sampler);

    std::vector<double> rising(n * SPA_EVENTS_MAX_THRESHOLDS, kNaN);
    std::vector<double> setting(n * SPA_EVENTS_MAX_THRESHOLDS, kNaN);
    std::vector<double> above(n * SPA_EVENTS_MAX_THRESHOLDS, 0.0);
    for (const Bracket &b : brackets) {
        const std::size_t at = b.window * SPA_EVENTS_MAX_THRESHOLDS + b.threshold;
        double &kept = b.rising ? rising[at] : setting[at];
        if (std::isnan(kept) || (in.last ? b.root > kept : b.root < kept)) kept = b.root;
        const Window &win = w[b.window];
        above[at] +=
            b.rising ? win.node_time[b.piece + 1] - b.root : b.root - win.node_time[b.piece];
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = begin + i;
        const Window &win = w[i];
        if (!win.valid) {
            for (int k = 0; k < in.thresholds; ++k) {
                store(out.rising[k], at, kNaN);
                store(out.setting[k], at, kNaN);
                store(out.time_above[k], at, kNaN);
            }
            for (double *column :
                 {out.transit, out.antitransit, out.max_elevation, out.min_elevation})
                store(column, at, kNaN);
            continue;
        }
        for (int k = 0; k < in.thresholds; ++k) {
            const double level = element(in.threshold[k], at);
            double whole = 0.0;
            for (int p = 0; p + 1 < win.nodes; ++p)
                if (win.node[p].elevation > level && win.node[p + 1].elevation > level)
                    whole += win.node_time[p + 1] - win.node_time[p];
            store(out.rising[k], at, rising[i * SPA_EVENTS_MAX_THRESHOLDS + k]);
            store(out.setting[k], at, setting[i * SPA_EVENTS_MAX_THRESHOLDS + k]);
            store(out.time_above[k], at, whole + above[i * SPA_EVENTS_MAX_THRESHOLDS + k]);
        }
        store(out.transit, at, win.reported[0]);
        store(out.antitransit, at, win.reported[1]);
        store(out.max_elevation, at, win.highest);
        store(out.min_elevation, at, win.lowest);
    }
}

// The batch's code for window i, 0 when its inputs are in range; -1 for an argument
// (length, threshold) that no record field covers.
int code(const spa_events_input &in, std::size_t i) {
    const std::int64_t start = in.start[i];
    if (start == kNaT) return 0;
    const double length = element(in.length, i);
    if (!(length > 0.0 && length <= SPA_EVENTS_MAX_LENGTH)) return -1;
    for (int k = 0; k < in.thresholds; ++k)
        if (!within(element(in.threshold[k], i), -90.0, 90.0)) return -1;
    if (!window_inside(start, length)) return 1;
    if (const int site = window_site_code(in, i)) return site;
    if (!delta_ut1_inside(element(in.delta_ut1, i))) return 17;
    return 0;
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_sun_events_batch(const spa_events_input *in, const spa_events_output *out,
                                    size_t *first_invalid) {
    using namespace vexo::spa;
    if (!in || !out || in->threads < 0 || in->thresholds < 0 ||
        in->thresholds > SPA_EVENTS_MAX_THRESHOLDS)
        return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    if (!in->start || !readable(in->length) || !readable(in->latitude) ||
        !readable(in->longitude) || !readable(in->elevation) || !readable(in->delta_t) ||
        !readable(in->delta_ut1))
        return SPA_ERR_BATCH_ARGUMENT;
    for (int k = 0; k < in->thresholds; ++k)
        if (!readable(in->threshold[k])) return SPA_ERR_BATCH_ARGUMENT;
    const auto window_code = [in](std::size_t i) { return code(*in, i); };
    if (const int refused = first_window_refusal(in->count, window_code, first_invalid))
        return refused;
    // The pool hands out chunks of kLeastChunkPositions to kChunkPositions
    // positions, and a window costs some twenty: each window counts as `spread`
    // positions here, so that a chunk is a group of windows. Many windows go in
    // groups of kGroupWindows or more; a few (a year of dates) in the pool's least
    // chunks, which `spread` makes four groups a thread (one on one thread).
    const std::size_t threads = static_cast<std::size_t>(resolve_thread_count(in->threads));
    const std::size_t groups = threads > 1 ? 4 * threads : 1;
    std::size_t spread = kChunkPositions / kGroupWindows;
    if (in->count < kGroupWindows * groups) {
        const std::size_t group = std::max(kLeastGroupWindows, (in->count + groups - 1) / groups);
        spread = std::max<std::size_t>(1, kLeastChunkPositions / group);
    }
    auto work = [in, out, spread](std::size_t begin, std::size_t end) {
        solve_chunk(*in, *out, begin / spread, end / spread);
    };
    for_each_chunk(in->count * spread, in->threads, work);
    return 0;
}
