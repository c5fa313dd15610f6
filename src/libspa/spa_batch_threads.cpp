#include "spa_batch_threads.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <thread>

#include "spa_batch.h"

namespace vexo::spa {

// The pools a forked child inherited, and does not use, once its own is gone
// at exit: held here so that they stay reachable. Of external linkage, so
// that the compiler keeps the store.
void *inherited_pools = nullptr;

namespace {

// More threads than this never pay: they only share the cores.
constexpr std::size_t kMaxHelpers = 255;

// How long a thread that waits spins before it sleeps: long enough to catch
// the next job of a caller that computes call after call, short enough that
// idle helpers leave the cores of a shared machine to others.
constexpr auto kSpin = std::chrono::microseconds(50);

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() holds, yielding the core after a while, for waits that
// last about one chunk.
template <class Done>
void spin_until(Done done) {
    for (unsigned spins = 0; !done(); ++spins) {
        if (spins < 4096) {
            pause();
        } else {
            sched_yield();
        }
    }
}

void futex_wait(std::atomic<std::uint32_t> &word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t> &word, int threads) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAKE_PRIVATE, threads,
            nullptr, nullptr, 0);
}

// The stop check of the calls this thread makes, and whether one of them stopped.
struct StopCheck {
    spa_batch_stop_check check = nullptr;
    void *context = nullptr;
    bool stopped = false;
};
thread_local StopCheck calling_thread_stop;

struct Job;
// The job whose chunk this thread is running, for stop_requested().
thread_local Job *current_job = nullptr;

struct Job {
    ChunkFunction check, work;
    GateFunction proceed;
    void *context;
    std::size_t count;
    // Chunks 0 to bulk - 1 of `chunk` positions, then chunks of `fine` to the
    // end: those the threads take last are short, so that they finish close
    // together.
    std::size_t chunk, bulk, fine, chunks;
    std::size_t helpers;  // the first this many helpers to come take part
    std::atomic<std::size_t> joined{0};
    std::atomic<std::size_t> next_check{0}, checked{0}, next_work{0}, worked{0};
    spa_batch_stop_check stop_check = nullptr;
    void *stop_context = nullptr;
    std::atomic<bool> stopped{false};

    bool halted() {
        if (stopped.load(std::memory_order_relaxed)) return true;
        if (stop_check && stop_check(stop_context)) {
            stopped.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }

    // A chunk of a stopped job is counted as done without being run, so that
    // every thread still sees each phase end.
    void run_chunk(ChunkFunction f, std::size_t c) {
        if (halted()) return;
        const std::size_t begin = c < bulk ? c * chunk : bulk * chunk + (c - bulk) * fine;
        const std::size_t length = c < bulk ? chunk : fine;
        Job *const outer = current_job;
        current_job = this;
        f(context, begin, std::min(begin + length, count));
        current_job = outer;
    }

    // Whether the helper that comes now takes part.
    bool join() { return joined.fetch_add(1, std::memory_order_relaxed) < helpers; }

    // Every chunk checked, then, if the checks allow it, every chunk worked;
    // the first phase ends for all threads at once, when its last chunk does.
    void drain() {
        for (std::size_t c; (c = next_check.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
            run_chunk(check, c);
            checked.fetch_add(1, std::memory_order_release);
        }
        spin_until([this] { return checked.load(std::memory_order_acquire) == chunks; });
        if (!proceed(context)) return;
        for (std::size_t c; (c = next_work.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
            run_chunk(work, c);
            worked.fetch_add(1, std::memory_order_release);
        }
    }

    bool done() {
        if (checked.load(std::memory_order_acquire) < chunks) return false;
        return worked.load(std::memory_order_acquire) == chunks || !proceed(context);
    }
};

// Threads started once and kept: starting a dozen threads costs more than
// computing tens of thousands of positions. One job at a time; the calling
// thread takes its share of the chunks. Helpers sleep on a futex, the
// job's generation, without a lock to take in turn; between jobs they spin a
// little first. The first helpers to come take part, whichever they are, and
// no more sleepers are woken than the job has room for: each wake is an
// interrupt to another core, some 4 µs of the waking thread on a virtual
// machine, and a job of two threads woke all fourteen of a pool that an
// earlier call had grown, which then found nothing to do.
class Pool {
public:
    void run(Job &job) {
        std::lock_guard<std::mutex> one_job(submit_);
        while (started_ < job.helpers) {
            Helper &helper = helpers_[started_];
            helper.pool = this;
            // Out of threads: the chunks go to those there are.
            if (pthread_create(&helper.thread, nullptr, &Pool::start, &helper) != 0) break;
            ++started_;
        }
        job.helpers = std::min(job.helpers, started_);
        job_.store(&job, std::memory_order_seq_cst);
        generation_.fetch_add(1, std::memory_order_seq_cst);
        // Read after the new generation is out: a helper that goes to sleep
        // later sees it, and does not.
        const std::size_t asleep = sleepers_.load(std::memory_order_seq_cst);
        if (asleep > 0) futex_wake(generation_, static_cast<int>(std::min(asleep, job.helpers)));
        job.drain();
        spin_until([&job] { return job.done(); });
        // No helper may touch the job once this returns: one that has not
        // yet taken it finds none, and those in it are waited for.
        job_.store(nullptr, std::memory_order_seq_cst);
        spin_until([this] { return inside_.load(std::memory_order_seq_cst) == 0; });
    }

    // Joins the helpers, which wait for work between jobs.
    ~Pool() {
        std::lock_guard<std::mutex> one_job(submit_);
        stop_.store(true, std::memory_order_seq_cst);
        generation_.fetch_add(1, std::memory_order_seq_cst);
        futex_wake(generation_, INT_MAX);
        for (std::size_t i = 0; i < started_; ++i) pthread_join(helpers_[i].thread, nullptr);
    }

private:
    // Started with pthread_create rather than std::thread, whose state object
    // the thread itself owns: a child made by fork would inherit those of
    // threads it does not have, lost to it. The pool owns everything here.
    struct Helper {
        Pool *pool;
        pthread_t thread;
    };

    static void *start(void *argument) {
        static_cast<Helper *>(argument)->pool->serve();
        return nullptr;
    }

    std::uint32_t next_generation(std::uint32_t seen) {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        for (unsigned spins = 0;; ++spins) {
            const std::uint32_t now = generation_.load(std::memory_order_acquire);
            if (now != seen) return now;
            if (spins % 64 == 63 && std::chrono::steady_clock::now() > until) break;
            pause();
        }
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        std::uint32_t now;
        while ((now = generation_.load(std::memory_order_seq_cst)) == seen) {
            futex_wait(generation_, seen);
        }
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        return now;
    }

    void serve() {
        std::uint32_t seen = 0;
        for (;;) {
            seen = next_generation(seen);
            if (stop_.load(std::memory_order_acquire)) return;
            inside_.fetch_add(1, std::memory_order_seq_cst);
            Job *job = job_.load(std::memory_order_seq_cst);
            if (job && job->join()) job->drain();
            inside_.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    std::mutex submit_;
    Helper helpers_[kMaxHelpers];
    std::size_t started_ = 0;
    std::atomic<Job *> job_{nullptr};
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::size_t> inside_{0}, sleepers_{0};
    std::atomic<bool> stop_{false};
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

void for_each_chunk_checked(std::size_t count, int threads, ChunkFunction check,
                            GateFunction proceed, ChunkFunction work, void *context) {
    if (count == 0) return;
    const std::size_t workers = static_cast<std::size_t>(resolve_thread_count(threads));
    // Eight chunks a thread or more, so that the last ones even out the
    // threads' loads, in whole blocks of the kernel.
    std::size_t chunk = count / (8 * workers);
    chunk = (chunk + kLeastChunkPositions - 1) / kLeastChunkPositions * kLeastChunkPositions;
    chunk = std::clamp(chunk, kLeastChunkPositions, kChunkPositions);
    // The last chunk of each thread in quarters: a thread that takes a whole
    // chunk when the others are nearly done holds them all back by up to its
    // length, 80 µs of random instants.
    std::size_t fine = chunk, tail = 0;
    if (workers > 1) {
        fine = std::max(kLeastChunkPositions,
                        chunk / 4 / kLeastChunkPositions * kLeastChunkPositions);
        tail = std::min(count, workers * chunk);
    }
    Job job;
    job.check = check;
    job.work = work;
    job.proceed = proceed;
    job.context = context;
    job.count = count;
    job.chunk = chunk;
    job.bulk = (count - tail) / chunk;
    job.fine = fine;
    job.chunks = job.bulk + (count - job.bulk * chunk + fine - 1) / fine;
    job.helpers = std::min({workers - 1, job.chunks - 1, kMaxHelpers});
    job.stop_check = calling_thread_stop.check;
    job.stop_context = calling_thread_stop.context;
    if (job.helpers == 0) {
        job.drain();
    } else {
        process_pool().run(job);
    }
    if (job.stopped.load(std::memory_order_relaxed)) calling_thread_stop.stopped = true;
}

int batch_threads(std::size_t count, int threads) {
    const std::size_t most = std::max<std::size_t>(1, count / kLeastThreadPositions);
    return static_cast<int>(
        std::min(static_cast<std::size_t>(resolve_thread_count(threads)), most));
}

bool stop_requested() { return current_job && current_job->halted(); }

}  // namespace vexo::spa

extern "C" void spa_batch_set_stop_check(spa_batch_stop_check check, void *context) {
    vexo::spa::calling_thread_stop = {check, context, false};
}

extern "C" int spa_batch_stopped(void) { return vexo::spa::calling_thread_stop.stopped ? 1 : 0; }
