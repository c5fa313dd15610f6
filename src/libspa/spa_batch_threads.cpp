#include "spa_batch_threads.h"

#include <sched.h>

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace vexo::spa {

int resolve_thread_count(int threads) {
    if (threads > 0) return threads;
    // The affinity mask, not the machine's core count: a process confined to
    // a few cores (taskset, a container's cpuset) would otherwise run more
    // threads than cores and lose to its own switching.
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int cores = CPU_COUNT(&mask);
        if (cores > 0) return cores;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

void for_each_chunk(std::size_t count, int threads, ChunkFunction work, void *context) {
    const std::size_t chunks = (count + kChunkPositions - 1) / kChunkPositions;
    std::size_t workers = static_cast<std::size_t>(resolve_thread_count(threads));
    if (workers > chunks) workers = chunks;
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (;;) {
            const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) return;
            const std::size_t begin = chunk * kChunkPositions;
            const std::size_t end =
                begin + kChunkPositions < count ? begin + kChunkPositions : count;
            work(context, begin, end);
        }
    };
    std::vector<std::thread> helpers;
    if (workers > 1) {
        try {
            helpers.reserve(workers - 1);
            for (std::size_t i = 1; i < workers; ++i) helpers.emplace_back(drain);
        } catch (const std::exception &) {
            // Out of threads or memory: the chunks go to those already running.
        }
    }
    drain();
    for (std::thread &helper : helpers) helper.join();
}

}  // namespace vexo::spa
