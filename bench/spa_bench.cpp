// Time of one spa_calculate call for each function, over a fixed, varied set
// of instants, sites and surfaces, so that no single argument range flatters
// the result. The rise, transit and set functions cost three more geocentric
// positions than SPA_ZA; SPA_ZA itself must not pay for them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "spa.h"

namespace {

std::vector<spa_data> observations(int function) {
    std::mt19937_64 rng(17102003);
    auto uniform = [&rng](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto integer = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    std::vector<spa_data> records(512);
    for (spa_data &s : records) {
        std::memset(&s, 0, sizeof s);
        s.year = integer(-2000, 6000);
        s.month = integer(1, 12);
        s.day = integer(1, 28);
        s.hour = integer(0, 23);
        s.minute = integer(0, 59);
        s.second = uniform(0, 60);
        s.timezone = uniform(-12, 12);
        s.delta_t = uniform(-100, 8000);
        s.longitude = uniform(-180, 180);
        s.latitude = uniform(-90, 90);
        s.elevation = uniform(0, 4000);
        s.pressure = uniform(600, 1050);
        s.temperature = uniform(-30, 40);
        s.atmos_refract = 0.5667;
        s.slope = uniform(0, 90);
        s.azm_rotation = uniform(-180, 180);
        s.function = function;
    }
    return records;
}

void BM_spa_calculate(benchmark::State &state) {
    std::vector<spa_data> records = observations(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        spa_data &s = records[i];
        benchmark::DoNotOptimize(spa_calculate(&s));
        benchmark::DoNotOptimize(s.zenith);
        i = (i + 1) % records.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_spa_calculate)
    ->ArgName("function")
    ->Arg(SPA_ZA)
    ->Arg(SPA_ZA_INC)
    ->Arg(SPA_ZA_RTS)
    ->Arg(SPA_ALL);

}  // namespace

BENCHMARK_MAIN();
