// Horizon profiles and the sun's crossings of them, on the batch kernel's
// positions.
//
// Over a level horizon the elevation is monotone between culminations and each
// piece holds one crossing at most (spa_events.cpp). Over a skyline the target
// itself moves with the azimuth, and a ridge with a gap can hide and show the
// sun several times: each window is sampled every twenty minutes, more densely
// (every 150 s, and where the azimuth passes a point of the profile or the sun
// culminates) wherever the sun lies within the skyline's range of elevations,
// and every change of side between samples is solved on the engine to a
// millisecond. The windows of a chunk are sampled and solved together, each
// step one call of the vector kernel over all of them.
#include "spa_horizon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "spa_batch_checks.h"
#include "spa_batch_kernel.h"
#include "spa_batch_threads.h"
#include "spa_batch_time.h"
#include "spa_columns.h"
#include "spa_interval_checks.h"
#include "spa_interval_surface.h"
#include "spa_limits.h"
#include "spa_window_checks.h"
#include "spa_window_sampler.h"

namespace vexo::spa {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadians = M_PI / 180.0;
constexpr double kLongestWindow = 691200.0;  // seconds: eight days
// The grid's step and the finer one near the skyline, in seconds.
constexpr double kGridStep = 1200.0;
constexpr int kFinerSteps = 8;
// How far the true elevation can bulge past the straight line between two grid
// samples twenty minutes apart, in degrees: e'' step^2 / 8, e'' at most the
// square of the Earth's turn against the sun away from the zenith, 0.055; with
// room.
constexpr double kBandMargin = 0.1;
// Roots are solved until their bracket is narrower than this.
constexpr double kTolerance = 2e-3;  // seconds
constexpr int kMaxSteps = 80;
// Windows a chunk: a kernel call of their grids then holds some 2,300 positions.
constexpr std::size_t kChunkWindows = 16;
constexpr std::size_t kSpread = kChunkPositions / kChunkWindows;

// Bennett's refraction of light arriving at apparent elevation x degrees, in
// arcminutes; held at its value of -1 degree below that.
double bennett(double x) {
    x = std::max(x, -1.0);
    return 1.0 / std::tan((x + 7.31 / (x + 4.4)) * kRadians);
}

// The profiles of a horizon, with a table that finds the segment of any azimuth
// in a step or two: bin b holds the last point at or below b / kBinsPerDegree.
class Skyline {
public:
    explicit Skyline(const spa_horizon &h) : h_(h), n_(static_cast<long>(h.points)) {
        long k = -1;
        for (int b = 0; b < kBins; ++b) {
            const double a = b / kBinsPerDegree;
            while (k + 1 < n_ && a >= h.azimuth[k + 1]) ++k;
            first_[b] = k;
        }
        // Segment k runs from point k to k + 1, segment -1 from the last point
        // less a turn to the first, segment n - 1 from the last to the first
        // plus a turn.
        inverse_span_.resize(h.points + 1);
        for (long s = -1; s < n_; ++s) {
            const double span = end(s) - begin(s);
            inverse_span_[s + 1] = span > 0.0 ? 1.0 / span : 0.0;
        }
        // Points at equal steps from north, the last either a step short of 360
        // or at 360 itself: the segment of an azimuth is its whole number of
        // steps, and each row, with its first point again at its end, serves
        // without a search or a wrap.
        const long segments = h.azimuth[n_ - 1] == 360.0 ? n_ - 1 : n_;
        const double step = 360.0 / static_cast<double>(segments);
        uniform_ = h.azimuth[0] == 0.0;
        for (long k = 0; k < n_ && uniform_; ++k)
            uniform_ = std::fabs(h.azimuth[k] - step * static_cast<double>(k)) <= 1e-9;
        if (uniform_) {
            segments_ = segments;
            inverse_step_ = 1.0 / step;
            padded_.resize(h.profiles * static_cast<std::size_t>(segments + 1));
            // A profile that gives 360 itself may end there on another value than
            // it starts with at 0.
            for (std::size_t p = 0; p < h.profiles; ++p) {
                double *row = padded_.data() + p * static_cast<std::size_t>(segments + 1);
                const double *given = h.elevation + p * h.points;
                std::copy(given, given + h.points, row);
                if (segments == n_) row[segments] = given[0];
            }
        }
    }

    // at() for an azimuth in [0, 360), without its search where the points are
    // equally spaced.
    double at_turn(double a, std::size_t profile) const {
        if (!uniform_ || !(a >= 0.0 && a < 360.0)) return at(a, profile);
        const double x = a * inverse_step_;
        const long k = std::min(static_cast<long>(x), segments_ - 1);
        const double *e = padded_.data() + profile * static_cast<std::size_t>(segments_ + 1);
        return e[k] + (e[k + 1] - e[k]) * (x - static_cast<double>(k));
    }

    double at(double azimuth, std::size_t profile) const {
        if (!std::isfinite(azimuth)) return kNaN;
        double a = azimuth;
        if (!(a >= 0.0 && a < 360.0)) {
            a = std::fmod(a, 360.0);
            if (a < 0.0) a += 360.0;
            if (!(a < 360.0)) a = 0.0;
        }
        const int bin = std::min(static_cast<int>(a * kBinsPerDegree), kBins - 1);
        long k = first_[bin];
        while (k + 1 < n_ && a >= h_.azimuth[k + 1]) ++k;
        const double *e = h_.elevation + profile * h_.points;
        const double h0 = e[k < 0 ? n_ - 1 : k], h1 = e[k + 1 < n_ ? k + 1 : 0];
        return h0 + (h1 - h0) * (a - begin(k)) * inverse_span_[k + 1];
    }

    // The lowest and highest point of a profile: those of h, which is linear
    // between them.
    void range(std::size_t profile, double *lowest, double *highest) const {
        const double *e = h_.elevation + profile * h_.points;
        *lowest = *std::min_element(e, e + n_);
        *highest = *std::max_element(e, e + n_);
    }

    const spa_horizon &horizon() const { return h_; }

private:
    static constexpr int kBins = 720;
    static constexpr double kBinsPerDegree = kBins / 360.0;

    double begin(long s) const { return s < 0 ? h_.azimuth[n_ - 1] - 360.0 : h_.azimuth[s]; }
    double end(long s) const { return s + 1 < n_ ? h_.azimuth[s + 1] : h_.azimuth[0] + 360.0; }

    const spa_horizon &h_;
    long n_;
    long first_[kBins];
    std::vector<double> inverse_span_;
    bool uniform_ = false;
    long segments_ = 0;
    double inverse_step_ = 0.0;
    std::vector<double> padded_;
};

bool profiles_valid(const spa_horizon *h) {
    if (!h || h->points < 3 || h->profiles < 1 || !h->azimuth || !h->elevation) return false;
    for (std::size_t k = 0; k < h->points; ++k) {
        if (!within(h->azimuth[k], 0.0, 360.0)) return false;
        if (k > 0 && !(h->azimuth[k] > h->azimuth[k - 1])) return false;
    }
    for (std::size_t k = 0; k < h->points * h->profiles; ++k)
        if (!within(h->elevation[k], -90.0, 90.0)) return false;
    return true;
}

struct Sample {
    double elevation, azimuth, hour_angle;  // true, topocentric; degrees
};

// Positions of many (window, instant) pairs in one call of the kernel.
class Sampler : public WindowSampler<spa_horizon_events_input, &spa_batch_output::elevation,
                                     &spa_batch_output::azimuth, &spa_batch_output::hour_angle> {
public:
    explicit Sampler(const spa_horizon_events_input &in) : WindowSampler(in, true) {}

    Sample operator[](std::size_t k) const { return {column(0, k), column(1, k), column(2, k)}; }
};

// The skyline's target for the true elevation of one window: g(h) of the header.
// A floor above -90 clips it from below: the interval geometry's integrals count
// only the sun above both the skyline and the level horizon.
struct Target {
    double offset = 0.0, refraction_scale = 0.0;  // refraction / B(0)
    std::size_t profile = 0;
    double floor = -90.0;

    double operator()(const Skyline &skyline, double azimuth) const {
        return of(skyline.at_turn(azimuth, profile));
    }
    // g rises with h (Bennett's refraction falls), so its range is that of h's ends.
    double of(double h) const {
        return std::max(h + offset - refraction_scale * bennett(h), floor);
    }
};

struct Node {
    double t, elevation, f;
};

struct Bracket {
    std::size_t window;
    std::size_t node;  // the bracket lies between nodes `node` and `node + 1`
    bool rising;
    double lo, f_lo, hi, f_hi, t;
    int kept_side;  // the side kept last: -1 lo, 1 hi, 0 none yet
    double root;
};

// The fractions u in (0, 1) of a step in which a quantity that moves from `from`
// by `change` degrees (|change| below 180) passes `target` modulo 360.
bool passes(double from, double change, double target, double *u) {
    if (change == 0.0) return false;
    const double s = change > 0.0 ? std::fmod(target - from + 720.0, 360.0)
                                  : std::fmod(from - target + 720.0, 360.0);
    const double reach = std::fabs(change);
    if (!(s > 0.0 && s < reach)) return false;
    *u = s / reach;
    return true;
}

double turn(double change) { return std::remainder(change, 360.0); }

void solve(std::vector<Bracket> &brackets, const Skyline &skyline,
           const std::vector<Target> &target, std::size_t begin, Sampler &sampler) {
    std::vector<std::size_t> active(brackets.size()), sample(brackets.size());
    for (std::size_t b = 0; b < brackets.size(); ++b) active[b] = b;
    for (int step = 0; step < kMaxSteps && !active.empty(); ++step) {
        sampler.clear();
        for (std::size_t b : active) {
            Bracket &r = brackets[b];
            // Illinois' step, kept a little inside the bracket so that a root
            // near one end still narrows it; every eighth a bisection, so that a
            // kink of the skyline cannot slow it to a crawl.
            double t = (r.lo * r.f_hi - r.hi * r.f_lo) / (r.f_hi - r.f_lo);
            if (step % 8 == 7 || !std::isfinite(t)) t = 0.5 * (r.lo + r.hi);
            const double inset = std::min(0.4e-3, 0.25 * (r.hi - r.lo));
            r.t = std::clamp(t, r.lo + inset, r.hi - inset);
            sample[b] = sampler.add(begin + r.window, r.t);
        }
        sampler.run();
        std::size_t kept = 0;
        for (std::size_t b : active) {
            Bracket &r = brackets[b];
            const Sample s = sampler[sample[b]];
            const double f = s.elevation - target[r.window](skyline, s.azimuth);
            // The bracket keeps its ends on either side: at or below counts as below.
            const bool above = f > 0.0;
            if (above != r.rising) {
                r.lo = r.t;
                r.f_lo = f;
                if (r.kept_side == -1) r.f_hi *= 0.5;
                r.kept_side = -1;
            } else {
                r.hi = r.t;
                r.f_hi = f;
                if (r.kept_side == 1) r.f_lo *= 0.5;
                r.kept_side = 1;
            }
            if (r.hi - r.lo < kTolerance) {
                r.root = 0.5 * (r.lo + r.hi);
            } else {
                active[kept++] = b;
            }
        }
        active.resize(kept);
    }
    for (std::size_t b : active) brackets[b].root = 0.5 * (brackets[b].lo + brackets[b].hi);
}

// The crossings of windows [begin, end) of `in`, each window's in time order, of
// the targets of those windows.
struct Found {
    std::vector<std::size_t> first;  // window i's crossings are [first[i], first[i + 1])
    std::vector<double> time;        // seconds after the window's start
    std::vector<char> rising;
    std::vector<char> starts_above;
    std::vector<double> highest, lowest;  // of e at the samples
};

void find_crossings(const spa_horizon_events_input &in, const Skyline &skyline,
                    const std::vector<Target> &target, std::size_t begin, std::size_t end,
                    Found &found) {
    const std::size_t n = end - begin;
    const spa_horizon &h = skyline.horizon();
    std::vector<double> lowest(n), highest(n), step(n);
    std::vector<int> steps(n, 0);
    std::vector<bool> valid(n);
    Sampler sampler(in);
    std::vector<std::size_t> first_sample(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = begin + i;
        valid[i] = in.start[at] != kNaT;
        if (!valid[i]) continue;
        const Target &g = target[i];
        double h_lo, h_hi;
        skyline.range(g.profile, &h_lo, &h_hi);
        lowest[i] = g.of(h_lo) - kBandMargin;
        highest[i] = g.of(h_hi) + kBandMargin;
        const double length = element(in.length, at);
        steps[i] = std::max(1, static_cast<int>(std::ceil(length / kGridStep)));
        step[i] = length / steps[i];
    }
    // The grid of every window.
    sampler.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        first_sample[i] = sampler.add(begin + i, 0.0);
        for (int j = 1; j <= steps[i]; ++j) sampler.add(begin + i, j * step[i]);
    }
    sampler.run();
    std::vector<Sample> grid;
    std::vector<std::size_t> grid_first(n);
    for (std::size_t i = 0; i < n; ++i) {
        grid_first[i] = grid.size();
        if (!valid[i]) continue;
        for (int j = 0; j <= steps[i]; ++j) grid.push_back(sampler[first_sample[i] + j]);
    }

    // The finer samples of the steps near the skyline: fractions of each step,
    // kept in order with the window and step they belong to.
    struct Extra {
        std::size_t window;
        int step;
        double u;
    };
    std::vector<Extra> extra;
    std::vector<double> fractions;
    for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        for (int j = 0; j < steps[i]; ++j) {
            const Sample &a = grid[grid_first[i] + j], &b = grid[grid_first[i] + j + 1];
            if (std::min(a.elevation, b.elevation) > highest[i] ||
                std::max(a.elevation, b.elevation) < lowest[i])
                continue;
            fractions.clear();
            for (int k = 1; k < kFinerSteps; ++k) fractions.push_back(double(k) / kFinerSteps);
            double u;
            const double azimuth_change = turn(b.azimuth - a.azimuth);
            for (std::size_t k = 0; k < h.points; ++k)
                if (passes(a.azimuth, azimuth_change, h.azimuth[k], &u)) fractions.push_back(u);
            const double hour_change = turn(b.hour_angle - a.hour_angle);
            for (double culmination : {0.0, 180.0})
                if (passes(a.hour_angle, hour_change, culmination, &u)) fractions.push_back(u);
            std::sort(fractions.begin(), fractions.end());
            double previous = 0.0;
            for (double v : fractions) {
                if (v - previous < 1e-6 || v > 1.0 - 1e-6) continue;
                extra.push_back({i, j, v});
                previous = v;
            }
        }
    }
    sampler.clear();
    for (const Extra &x : extra) sampler.add(begin + x.window, (x.step + x.u) * step[x.window]);
    sampler.run();

    // Each window's nodes in time order, with f = e - g(h(a)).
    std::vector<Node> nodes;
    std::vector<std::size_t> node_first(n + 1);
    std::size_t next_extra = 0;
    for (std::size_t i = 0; i < n; ++i) {
        node_first[i] = nodes.size();
        if (!valid[i]) continue;
        for (int j = 0; j <= steps[i]; ++j) {
            const Sample &s = grid[grid_first[i] + j];
            nodes.push_back(
                {j * step[i], s.elevation, s.elevation - target[i](skyline, s.azimuth)});
            for (; next_extra < extra.size() && extra[next_extra].window == i &&
                   extra[next_extra].step == j;
                 ++next_extra) {
                const Sample x = sampler[next_extra];
                nodes.push_back({(j + extra[next_extra].u) * step[i], x.elevation,
                                 x.elevation - target[i](skyline, x.azimuth)});
            }
        }
    }
    node_first[n] = nodes.size();

    std::vector<Bracket> brackets;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = node_first[i]; k + 1 < node_first[i + 1]; ++k) {
            const bool above_lo = nodes[k].f > 0.0, above_hi = nodes[k + 1].f > 0.0;
            if (above_lo == above_hi) continue;
            Bracket b{};
            b.window = i;
            b.node = k;
            b.rising = above_hi;
            b.lo = nodes[k].t;
            b.f_lo = nodes[k].f;
            b.hi = nodes[k + 1].t;
            b.f_hi = nodes[k + 1].f;
            brackets.push_back(b);
        }
    }
    solve(brackets, skyline, target, begin, sampler);

    found.first.assign(n + 1, 0);
    found.time.clear();
    found.rising.clear();
    found.starts_above.assign(n, 0);
    found.highest.assign(n, kNaN);
    found.lowest.assign(n, kNaN);
    std::size_t next_bracket = 0;
    for (std::size_t i = 0; i < n; ++i) {
        found.first[i] = found.time.size();
        if (!valid[i]) continue;
        found.starts_above[i] = nodes[node_first[i]].f > 0.0;
        double top = -90.0, bottom = 90.0;
        for (std::size_t k = node_first[i]; k < node_first[i + 1]; ++k) {
            top = std::max(top, nodes[k].elevation);
            bottom = std::min(bottom, nodes[k].elevation);
        }
        found.highest[i] = top;
        found.lowest[i] = bottom;
        for (; next_bracket < brackets.size() && brackets[next_bracket].window == i;
             ++next_bracket) {
            found.time.push_back(brackets[next_bracket].root);
            found.rising.push_back(brackets[next_bracket].rising);
        }
    }
    found.first[n] = found.time.size();
}

void solve_chunk(const spa_horizon_events_input &in, const spa_horizon_events_output &out,
                 const Skyline &skyline, std::size_t begin, std::size_t end) {
    const std::size_t n = end - begin;
    std::vector<Target> target(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = begin + i;
        if (in.start[at] == kNaT) continue;
        target[i].offset = element(in.offset, at);
        target[i].refraction_scale = element(in.refraction, at) / bennett(0.0);
        target[i].profile = in.profile ? static_cast<std::size_t>(in.profile[at]) : 0;
    }
    Found found;
    find_crossings(in, skyline, target, begin, end, found);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = begin + i;
        if (in.start[at] == kNaT) {
            for (double *column :
                 {out.first_rising, out.last_rising, out.first_setting, out.last_setting,
                  out.time_above, out.spans, out.max_elevation, out.min_elevation})
                store(column, at, kNaN);
            continue;
        }
        double first_rising = kNaN, last_rising = kNaN, first_setting = kNaN, last_setting = kNaN;
        bool up = found.starts_above[i];
        double above = 0.0, since = 0.0, spans = up ? 1.0 : 0.0;
        for (std::size_t c = found.first[i]; c < found.first[i + 1]; ++c) {
            const double t = found.time[c];
            if (found.rising[c]) {
                if (std::isnan(first_rising)) first_rising = t;
                last_rising = t;
                spans += 1.0;
            } else {
                if (std::isnan(first_setting)) first_setting = t;
                last_setting = t;
                above += t - since;
            }
            since = t;
            up = found.rising[c];
        }
        if (up) above += element(in.length, at) - since;
        store(out.first_rising, at, first_rising);
        store(out.last_rising, at, last_rising);
        store(out.first_setting, at, first_setting);
        store(out.last_setting, at, last_setting);
        store(out.time_above, at, above);
        store(out.spans, at, spans);
        store(out.max_elevation, at, found.highest[i]);
        store(out.min_elevation, at, found.lowest[i]);
    }
}

// Three Gauss-Legendre nodes on [0, 1] and their weights, on each sunlit piece of
// at most an hour, as spa_interval.cpp integrates: exact for polynomials of
// degree 5, some 2e-10 of sin e's amplitude off over an hour.
constexpr double kGaussNode[3] = {0.1127016653792583, 0.5, 0.8872983346207417};
constexpr double kGaussWeight[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
constexpr double kPanelSeconds = 3600.0;

struct IntervalWork {
    const spa_horizon_events_input &windows;  // the intervals as windows, in microseconds
    const spa_interval_output &out;
    const Skyline &skyline;
    const std::int64_t *profile;
    double length;     // seconds
    bool below_level;  // some profile dips below the level horizon
    // With a surface: its mean incidence over the sunlit pieces, into mean_cos_aoi.
    const spa_interval_surface *surface = nullptr;
    double *mean_cos_aoi = nullptr;

    void operator()(std::size_t begin_spread, std::size_t end_spread) const {
        const std::size_t begin = begin_spread / kSpread, end = end_spread / kSpread;
        const std::size_t n = end - begin;
        std::vector<Target> target(n);
        for (std::size_t i = 0; i < n; ++i)
            target[i].profile = profile ? static_cast<std::size_t>(profile[begin + i]) : 0;
        Found above;
        find_crossings(windows, skyline, target, begin, end, above);
        // The integrals of sin e run over the instants above both the skyline and
        // the level horizon, whose crossings then differ from the skyline's alone.
        Found lit_found;
        const Found *lit = &above;
        if (below_level) {
            for (Target &g : target) g.floor = 0.0;
            find_crossings(windows, skyline, target, begin, end, lit_found);
            lit = &lit_found;
        }
        Sampler sampler(windows);
        struct Node {
            std::size_t window;
            double weight;  // seconds
        };
        std::vector<Node> nodes;
        // A panel of a sunlit piece: its window, seconds and first node.
        struct Panel {
            std::size_t window;
            double seconds;
            std::size_t node;
        };
        std::vector<Panel> panels_of_pieces;
        std::vector<double> sunlit(n, 0.0);
        auto pieces = [&](const Found &f, std::size_t i, auto &&piece) {
            bool up = f.starts_above[i];
            double since = 0.0;
            for (std::size_t c = f.first[i]; c < f.first[i + 1]; ++c) {
                if (up) piece(since, f.time[c]);
                since = f.time[c];
                up = f.rising[c];
            }
            if (up) piece(since, length);
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (windows.start[begin + i] == kNaT) continue;
            pieces(above, i, [&](double lo, double hi) { sunlit[i] += hi - lo; });
            pieces(*lit, i, [&](double lo, double hi) {
                const int panels =
                    std::max(1, static_cast<int>(std::ceil((hi - lo) / kPanelSeconds)));
                const double panel = (hi - lo) / panels;
                for (int p = 0; p < panels; ++p) {
                    if (mean_cos_aoi) panels_of_pieces.push_back({i, panel, nodes.size()});
                    for (int k = 0; k < 3; ++k) {
                        sampler.add(begin + i, lo + (p + kGaussNode[k]) * panel);
                        nodes.push_back({i, panel * kGaussWeight[k]});
                    }
                }
            });
        }
        sampler.run();
        std::vector<double> sine(n, 0.0), east(n, 0.0), north(n, 0.0), incidence(n, 0.0);
        // Each panel of a piece lies above the skyline and the level horizon
        // throughout, between crossings that the events share.
        for (const Panel &panel : panels_of_pieces) {
            double elevation[3], azimuth[3];
            for (int k = 0; k < 3; ++k) {
                elevation[k] = sampler[panel.node + k].elevation;
                azimuth[k] = sampler[panel.node + k].azimuth;
            }
            incidence[panel.window] +=
                panel.seconds * incidence_integral(*surface, begin + panel.window,
                                                   element(windows.latitude, begin + panel.window),
                                                   kGaussNode, elevation, azimuth, 0.0, 1.0);
        }
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const Sample s = sampler[k];
            const double sin_e = std::sin(s.elevation * kRadians);
            if (!(sin_e > 0.0)) continue;
            const double horizontal = nodes[k].weight * sin_e * std::cos(s.elevation * kRadians);
            sine[nodes[k].window] += nodes[k].weight * sin_e;
            east[nodes[k].window] += horizontal * std::sin(s.azimuth * kRadians);
            north[nodes[k].window] += horizontal * std::cos(s.azimuth * kRadians);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = begin + i;
            if (windows.start[at] == kNaT) {
                for (double *column : {out.mean_cos_zenith, out.sunlit_fraction,
                                       out.effective_zenith, out.effective_azimuth, mean_cos_aoi})
                    store(column, at, kNaN);
                continue;
            }
            const double mean = sine[i] / length, fraction = std::min(sunlit[i] / length, 1.0);
            store(mean_cos_aoi, at, incidence[i] / length);
            store(out.mean_cos_zenith, at, mean);
            store(out.sunlit_fraction, at, fraction);
            const bool shone = fraction > 0.0 && mean > 0.0;
            store(out.effective_zenith, at,
                  shone ? std::acos(std::min(mean / fraction, 1.0)) / kRadians : kNaN);
            double azimuth = shone ? std::atan2(east[i], north[i]) / kRadians : kNaN;
            if (azimuth < 0.0) azimuth += 360.0;
            if (!(azimuth < 360.0) && shone) azimuth = 0.0;
            store(out.effective_azimuth, at, azimuth);
        }
    }
};

// The batch's code for window i, 0 when its inputs are in range; -1 for an argument
// that no record field covers.
int code(const spa_horizon_events_input &in, std::size_t i) {
    const std::int64_t start = in.start[i];
    if (start == kNaT) return 0;
    const double length = element(in.length, i);
    if (!(length > 0.0 && length <= kLongestWindow)) return -1;
    if (!within(element(in.offset, i), -90.0, 90.0)) return -1;
    if (in.profile &&
        !(in.profile[i] >= 0 && static_cast<std::uint64_t>(in.profile[i]) < in.horizon->profiles))
        return -1;
    if (!window_inside(start, length)) return 1;
    if (const int site = window_site_code(in, i)) return site;
    if (!within(element(in.refraction, i), -5.0, 5.0)) return 16;
    if (!delta_ut1_inside(element(in.delta_ut1, i))) return 17;
    return 0;
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_horizon_valid(const spa_horizon *horizon) {
    return vexo::spa::profiles_valid(horizon) ? 1 : 0;
}

extern "C" int spa_horizon_elevation(const spa_horizon *horizon, size_t count,
                                     const double *azimuth, const int64_t *profile, double *out) {
    using namespace vexo::spa;
    if (!profiles_valid(horizon)) return SPA_ERR_BATCH_ARGUMENT;
    if (count == 0) return 0;
    if (!azimuth || !out) return SPA_ERR_BATCH_ARGUMENT;
    if (profile) {
        for (std::size_t i = 0; i < count; ++i)
            if (!(profile[i] >= 0 && static_cast<std::uint64_t>(profile[i]) < horizon->profiles))
                return SPA_ERR_BATCH_ARGUMENT;
    }
    const Skyline skyline(*horizon);
    if (profile) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = skyline.at_turn(azimuth[i], static_cast<std::size_t>(profile[i]));
    } else {
        for (std::size_t i = 0; i < count; ++i) out[i] = skyline.at_turn(azimuth[i], 0);
    }
    return 0;
}

extern "C" int spa_horizon_events_batch(const spa_horizon_events_input *in,
                                        const spa_horizon_events_output *out,
                                        size_t *first_invalid) {
    using namespace vexo::spa;
    if (!in || !out || in->threads < 0 || !profiles_valid(in->horizon))
        return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    if (!in->start || !readable(in->length) || !readable(in->latitude) ||
        !readable(in->longitude) || !readable(in->elevation) || !readable(in->delta_t) ||
        !readable(in->delta_ut1) || !readable(in->offset) || !readable(in->refraction))
        return SPA_ERR_BATCH_ARGUMENT;
    const auto window_code = [in](std::size_t i) { return code(*in, i); };
    if (const int refused = first_window_refusal(in->count, window_code, first_invalid))
        return refused;
    const Skyline skyline(*in->horizon);
    // Each window counts as kSpread positions of the pool, so that its chunks are
    // groups of windows.
    auto work = [in, out, &skyline](std::size_t begin, std::size_t end) {
        solve_chunk(*in, *out, skyline, begin / kSpread, end / kSpread);
    };
    for_each_chunk(in->count * kSpread, in->threads, work);
    return 0;
}

namespace vexo::spa {
namespace {

int horizon_interval_batch(const spa_interval_input *in, const spa_horizon *horizon,
                           const int64_t *profile, const spa_interval_output *out,
                           size_t *first_invalid, const spa_interval_surface *surface,
                           double *mean_cos_aoi) {
    if (!in || !out || !known_ticks_per_second(in->ticks_per_second) || in->threads < 0 ||
        in->length < 1 || in->length / in->ticks_per_second > 366 * 86400 ||
        !profiles_valid(horizon))
        return SPA_ERR_BATCH_ARGUMENT;
    if (in->count == 0) return 0;
    if (!in->start || !in->latitude.data || !in->longitude.data || !in->elevation.data ||
        !in->delta_t.data || !in->delta_ut1.data)
        return SPA_ERR_BATCH_ARGUMENT;
    if (profile) {
        for (std::size_t i = 0; i < in->count; ++i)
            if (!(profile[i] >= 0 && static_cast<std::uint64_t>(profile[i]) < horizon->profiles))
                return SPA_ERR_BATCH_ARGUMENT;
    }
    if (const int code = interval_refusal(*in, first_invalid)) return code;

    // The intervals as windows of the crossings' solver, counted in microseconds
    // (nanoseconds rounded: the sun moves by 4e-12 degrees in half of one).
    const std::int64_t per_us =
        in->ticks_per_second >= 1000000 ? in->ticks_per_second / 1000000 : 0;
    std::vector<std::int64_t> start_us(in->count);
    for (std::size_t i = 0; i < in->count; ++i) {
        const std::int64_t t = in->start[i];
        if (t == kNaT) {
            start_us[i] = kNaT;
        } else if (per_us > 0) {
            start_us[i] = floor_div(t + per_us / 2, per_us);
        } else {
            start_us[i] = t * (1000000 / in->ticks_per_second);
        }
    }
    const double length =
        static_cast<double>(in->length) / static_cast<double>(in->ticks_per_second);
    const double zero = 0.0;
    spa_horizon_events_input windows{};
    windows.count = in->count;
    windows.start = start_us.data();
    windows.length = {&length, 0};
    windows.latitude = in->latitude;
    windows.longitude = in->longitude;
    windows.elevation = in->elevation;
    windows.delta_t = in->delta_t;
    windows.delta_ut1 = in->delta_ut1;
    windows.horizon = horizon;
    windows.profile = profile;
    windows.offset = {&zero, 0};
    windows.refraction = {&zero, 0};
    windows.threads = in->threads;
    const Skyline skyline(*horizon);
    const bool below_level =
        *std::min_element(horizon->elevation,
                          horizon->elevation + horizon->points * horizon->profiles) < 0.0;
    IntervalWork work{windows, *out,       skyline,     profile, length, below_level,
                      surface,  mean_cos_aoi};
    for_each_chunk(in->count * kSpread, in->threads, work);
    return 0;
}

}  // namespace
}  // namespace vexo::spa

extern "C" int spa_horizon_interval_batch(const spa_interval_input *in, const spa_horizon *horizon,
                                          const int64_t *profile, const spa_interval_output *out,
                                          size_t *first_invalid) {
    return vexo::spa::horizon_interval_batch(in, horizon, profile, out, first_invalid, nullptr,
                                             nullptr);
}

extern "C" int spa_horizon_interval_surface_batch(const spa_interval_input *in,
                                                  const spa_horizon *horizon,
                                                  const int64_t *profile,
                                                  const spa_interval_surface *surface,
                                                  const spa_interval_output *out,
                                                  double *mean_cos_aoi, size_t *first_invalid) {
    if (!vexo::spa::surface_readable(surface) || !mean_cos_aoi) return SPA_ERR_BATCH_ARGUMENT;
    return vexo::spa::horizon_interval_batch(in, horizon, profile, out, first_invalid, surface,
                                             mean_cos_aoi);
}
