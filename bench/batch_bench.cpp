// Nanoseconds per position of spa_calculate_batch for the two workloads of
// the comparison with pvlib: a dense series (one site, every minute of 2024)
// and random instants from 1700 to 2250, each at its own site; on one thread
// and on every core the process may use.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "spa_batch.h"

namespace {

struct Workload {
    std::vector<std::int64_t> time;
    std::vector<double> latitude, longitude, elevation, pressure, temperature, delta_t, delta_ut1,
        atmos_refract;
    std::vector<double> outputs[6];

    spa_batch_input input(int threads) const {
        // A column of one value is shared through stride 0.
        auto column = [](const std::vector<double> &v) {
            return spa_batch_array{v.data(), v.size() > 1 ? 1 : 0};
        };
        spa_batch_input in{};
        in.count = time.size();
        in.time = time.data();
        in.ticks_per_second = 1000000000;
        in.latitude = column(latitude);
        in.longitude = column(longitude);
        in.elevation = column(elevation);
        in.pressure = column(pressure);
        in.temperature = column(temperature);
        in.delta_t = column(delta_t);
        in.delta_ut1 = column(delta_ut1);
        in.atmos_refract = column(atmos_refract);
        in.slope = in.azm_rotation = column(latitude);
        in.threads = threads;
        return in;
    }

    spa_batch_output output() {
        for (auto &v : outputs) v.assign(time.size(), 0.0);
        spa_batch_output out{};
        out.apparent_zenith = outputs[0].data();
        out.zenith = outputs[1].data();
        out.apparent_elevation = outputs[2].data();
        out.elevation = outputs[3].data();
        out.azimuth = outputs[4].data();
        out.equation_of_time = outputs[5].data();
        return out;
    }
};

// 2024-01-01 00:00 UTC in nanoseconds since 1970; delta_t per instant, as the
// Python layer passes it.
const Workload &dense() {
    static const Workload w = [] {
        Workload d;
        const std::int64_t start = 1704067200LL * 1000000000LL;
        for (std::int64_t minute = 0; minute < 525600; ++minute) {
            d.time.push_back(start + minute * 60 * 1000000000LL);
            d.delta_t.push_back(69.2);
            d.delta_ut1.push_back(0.0);
        }
        d.latitude = {39.742476};
        d.longitude = {-105.1786};
        d.elevation = {1830.14};
        d.pressure = {1013.25};
        d.temperature = {12.0};
        d.atmos_refract = {0.5667};
        return d;
    }();
    return w;
}

const Workload &random_sites() {
    static const Workload w = [] {
        Workload r;
        std::mt19937_64 rng(1700);
        auto uniform = [&rng](double lo, double hi) {
            return std::uniform_real_distribution<double>(lo, hi)(rng);
        };
        // 1700-01-01 and 2250-01-01 in seconds since 1970.
        const double first = -8520336000.0, last = 8836128000.0;
        for (int i = 0; i < 100000; ++i) {
            r.time.push_back(static_cast<std::int64_t>(uniform(first, last) * 1e9));
            r.latitude.push_back(uniform(-90, 90));
            r.longitude.push_back(uniform(-180, 180));
            r.elevation.push_back(uniform(0, 4000));
            r.pressure.push_back(uniform(600, 1050));
            r.temperature.push_back(uniform(-30, 40));
            r.delta_t.push_back(uniform(0, 300));
            r.delta_ut1.push_back(uniform(-0.9, 0.9));
            r.atmos_refract.push_back(0.5667);
        }
        return r;
    }();
    return w;
}

void run(benchmark::State &state, const Workload &workload) {
    Workload w = workload;
    const spa_batch_input in = w.input(static_cast<int>(state.range(0)));
    const spa_batch_output out = w.output();
    for (auto _ : state) {
        benchmark::DoNotOptimize(spa_calculate_batch(&in, &out, nullptr));
        benchmark::ClobberMemory();
    }
    // A rate of count * 1e-9 per second, inverted: nanoseconds per position.
    state.counters["ns_per_position"] =
        benchmark::Counter(static_cast<double>(in.count) * 1e-9 * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_dense_minutes_2024(benchmark::State &state) { run(state, dense()); }
void BM_random_1700_2250(benchmark::State &state) { run(state, random_sites()); }

// threads: 1 is the calling thread alone, 0 every core; 2, 4 and 8 show how
// the dense series scales between them.
BENCHMARK(BM_dense_minutes_2024)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_random_1700_2250)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
