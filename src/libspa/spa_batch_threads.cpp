#include "spa_batch_threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vexo::spa {

// The pools a forked child inherited, and does not use, once its own is gone
// at exit: held here so that they stay reachable. Of external linkage, so
// that the compiler keeps the store.
void *inherited_pools = nullptr;

namespace {

// More threads than this never pay: they only share the cores.
constexpr std::size_t kMaxHelpers = 255;

struct Job {
    ChunkFunction work;
    void *context;
    std::size_t count, chunks;
    std::atomic<std::size_t> next;

    void drain() {
        for (;;) {
            const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) return;
            const std::size_t begin = chunk * kChunkPositions;
            work(context, begin, std::min(begin + kChunkPositions, count));
        }
    }
};

// Threads started once and kept: starting a dozen threads costs more than
// computing tens of thousands of positions. One job at a time; the calling
// thread takes its share of the chunks, and returns when every helper it
// asked for has left the job.
class Pool {
public:
    void run(Job &job, std::size_t helpers_wanted) {
        std::lock_guard<std::mutex> one_job(submit_);
        std::size_t helpers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (started_ < helpers_wanted) {
                Helper &helper = helpers_[started_];
                helper.pool = this;
                helper.index = started_ + 1;
                // Out of threads: the chunks go to those there are.
                if (pthread_create(&helper.thread, nullptr, &Pool::start, &helper) != 0) break;
                ++started_;
            }
            helpers = std::min(helpers_wanted, started_);
            job_ = &job;
            participants_ = helpers;
            active_ = helpers;
            ++generation_;
        }
        if (helpers > 0) wake_.notify_all();
        job.drain();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return active_ == 0; });
        job_ = nullptr;
    }

    // Joins the helpers, which wait for work between jobs.
    ~Pool() {
        std::lock_guard<std::mutex> one_job(submit_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::size_t i = 0; i < started_; ++i) pthread_join(helpers_[i].thread, nullptr);
    }

private:
    // Started with pthread_create rather than std::thread, whose state object
    // the thread itself owns: a child made by fork would inherit those of
    // threads it does not have, lost to it. The pool owns everything here.
    struct Helper {
        Pool *pool;
        std::size_t index;
        pthread_t thread;
    };

    static void *start(void *argument) {
        Helper *helper = static_cast<Helper *>(argument);
        helper->pool->serve(helper->index);
        return nullptr;
    }

    void serve(std::size_t index) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock,
                       [&] { return stop_ || (generation_ != seen && index <= participants_); });
            if (stop_) return;
            seen = generation_;
            Job *job = job_;
            lock.unlock();
            job->drain();
            lock.lock();
            if (--active_ == 0) done_.notify_one();
        }
    }

    std::mutex submit_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Helper helpers_[kMaxHelpers];
    std::size_t started_ = 0;
    Job *job_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t participants_ = 0, active_ = 0;
    bool stop_ = false;
};

// The pool of this process. A child made by fork has none of its parent's
// threads, so it starts a pool of its own and leaves the inherited one, whose
// locks a parent's thread may have held at the fork, untouched.
Pool &process_pool() {
    struct Owner {
        Pool pool;
        pid_t pid = getpid();
        Owner *inherited = nullptr;  // kept reachable, never used
    };
    static std::mutex guard;
    static Owner *owner = nullptr;
    // Destroyed, joining its threads, when the process exits normally.
    static struct Release {
        ~Release() {
            if (!owner) return;
            if (owner->pid == getpid()) {
                inherited_pools = owner->inherited;
                delete owner;
            } else {
                inherited_pools = owner;
            }
            owner = nullptr;
        }
    } release;
    std::lock_guard<std::mutex> lock(guard);
    if (!owner || owner->pid != getpid()) {
        Owner *fresh = new Owner;
        fresh->inherited = owner;
        owner = fresh;
    }
    return owner->pool;
}

}  // namespace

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
    Job job{work, context, count, (count + kChunkPositions - 1) / kChunkPositions, {0}};
    const std::size_t workers = static_cast<std::size_t>(resolve_thread_count(threads));
    const std::size_t helpers = std::min({workers - 1, job.chunks - 1, kMaxHelpers});
    if (job.chunks <= 1 || helpers == 0) {
        job.drain();
        return;
    }
    process_pool().run(job, helpers);
}

}  // namespace vexo::spa
