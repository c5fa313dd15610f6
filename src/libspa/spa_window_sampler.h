// The sun's true position at many (window, instant) pairs in one call of the
// kernel: what the event solver and the skyline's crossings sample their windows
// with. Private to the library.
#ifndef VEXO_SPA_WINDOW_SAMPLER_H
#define VEXO_SPA_WINDOW_SAMPLER_H

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "spa_batch.h"
#include "spa_batch_kernel.h"

namespace vexo::spa {

// Input is an entry point's record of windows: their starts in microseconds and
// the sites and Earth rotation values of each (spa_events_input,
// spa_horizon_events_input). Columns are the outputs wanted, in the order that
// column() numbers them. With interpolate, positions come from the kernel's
// series fitted on its fixed grid of time, without from its direct series: either
// way each is a function of its own instant, whatever else shares the call.
template <typename Input, double *spa_batch_output::*...Columns>
class WindowSampler {
public:
    WindowSampler(const Input &in, bool interpolate) : in_(in), interpolate_(interpolate) {}

    void clear() {
        ticks_.clear();
        window_.clear();
    }

    // The instant `seconds` after the start of window `window`; its number.
    std::size_t add(std::size_t window, double seconds) {
        ticks_.push_back(in_.start[window] + std::llround(seconds * 1e6));
        window_.push_back(window);
        return ticks_.size() - 1;
    }

    void run() {
        const std::size_t n = ticks_.size();
        if (n == 0) return;
        for (auto *column : {&latitude_, &longitude_, &elevation_, &delta_t_, &delta_ut1_})
            column->resize(n);
        for (auto &column : out_) column.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t w = window_[k];
            latitude_[k] = element(in_.latitude, w);
            longitude_[k] = element(in_.longitude, w);
            elevation_[k] = element(in_.elevation, w);
            delta_t_[k] = element(in_.delta_t, w);
            delta_ut1_[k] = element(in_.delta_ut1, w);
        }
        // The atmosphere does not enter the true position; any valid values do.
        static constexpr double kPressure = 1013.25, kTemperature = 12.0, kRefraction = 0.5667;
        spa_batch_input batch{};
        batch.count = n;
        batch.time = ticks_.data();
        batch.ticks_per_second = 1000000;
        batch.latitude = {latitude_.data(), 1};
        batch.longitude = {longitude_.data(), 1};
        batch.elevation = {elevation_.data(), 1};
        batch.delta_t = {delta_t_.data(), 1};
        batch.delta_ut1 = {delta_ut1_.data(), 1};
        batch.pressure = {&kPressure, 0};
        batch.temperature = {&kTemperature, 0};
        batch.atmos_refract = {&kRefraction, 0};
        batch.threads = 1;
        batch.solar_constant = 1361.0;
        spa_batch_output out{};
        std::size_t j = 0;
        ((out.*Columns = out_[j++].data()), ...);
        compute_range(batch, out, 0, n, interpolate_);
    }

    // Output `column` (the place of its member among Columns) of instant `k`.
    double column(std::size_t column, std::size_t k) const { return out_[column][k]; }

private:
    static double element(const spa_batch_array &a, std::size_t i) {
        return a.data[static_cast<std::ptrdiff_t>(i) * a.stride];
    }

    const Input &in_;
    bool interpolate_;
    std::vector<std::int64_t> ticks_;
    std::vector<std::size_t> window_;
    std::vector<double> latitude_, longitude_, elevation_, delta_t_, delta_ut1_;
    std::array<std::vector<double>, sizeof...(Columns)> out_;
};

}  // namespace vexo::spa

#endif  // VEXO_SPA_WINDOW_SAMPLER_H
