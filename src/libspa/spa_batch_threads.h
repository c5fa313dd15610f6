// The pool of threads that the batch entry points spread their chunks over.
#ifndef VEXO_SPA_BATCH_THREADS_H
#define VEXO_SPA_BATCH_THREADS_H

#include <cstddef>

namespace vexo::spa {

// The most positions in a chunk: a chunk's scratch stays in the caches and
// handing one out costs nothing beside its work. Calls of few positions a
// thread get shorter chunks, down to one block of the kernel, so that the
// last chunks even out the threads' loads.
constexpr std::size_t kChunkPositions = 2048;
constexpr std::size_t kLeastChunkPositions = 256;

// The threads a caller's `threads` asks for: 0 means every core this process
// may run on.
int resolve_thread_count(int threads);

// The least positions of the batch kernel a thread takes: 20 µs of a dense
// series, 150 µs of random instants. A helper that sleeps takes some 10 µs to
// wake, more when the machine is busy, and one that is late or preempted
// holds the call back: an hourly year took 50 µs on 4 threads and 225 µs on
// 15 whose helpers slept, 83 µs on one.
constexpr std::size_t kLeastThreadPositions = 2048;

// The threads for `count` positions of the batch kernel: those `threads`
// asks for, or fewer, so that each has kLeastThreadPositions or more.
int batch_threads(std::size_t count, int threads);

using ChunkFunction = void (*)(void *context, std::size_t begin, std::size_t end);
using GateFunction = bool (*)(void *context);

// One pool job in two phases: check(context, begin, end) for every chunk of
// [0, count), then, once all of them are done and proceed(context) is true,
// work(context, begin, end) for every chunk; each chunk of each phase exactly
// once, on up to `threads` threads of which the calling thread is one.
// Returns when all are done. proceed is called by each thread that reaches
// the second phase and must give each the same answer. With one thread, or
// one chunk, no thread is started. A thread that cannot be started leaves its
// share to the others.
void for_each_chunk_checked(std::size_t count, int threads, ChunkFunction check,
                            GateFunction proceed, ChunkFunction work, void *context);

template <class Check, class Proceed, class Work>
void for_each_chunk_checked(std::size_t count, int threads, Check &check, Proceed &proceed,
                            Work &work) {
    struct Context {
        Check &check;
        Proceed &proceed;
        Work &work;
    } context{check, proceed, work};
    for_each_chunk_checked(
        count, threads,
        [](void *c, std::size_t begin, std::size_t end) {
            static_cast<Context *>(c)->check(begin, end);
        },
        [](void *c) -> bool { return static_cast<Context *>(c)->proceed(); },
        [](void *c, std::size_t begin, std::size_t end) {
            static_cast<Context *>(c)->work(begin, end);
        },
        &context);
}

// Whether the job that the calling thread works for is to stop, by the stop
// check of the thread that made the call (spa_batch_set_stop_check): for work
// within a chunk that may last long, between its parts. A stopped job skips
// the chunks it has not begun.
bool stop_requested();

// work(begin, end) for every chunk: the job above without its first phase.
template <class F>
void for_each_chunk(std::size_t count, int threads, F &work) {
    auto none = [](std::size_t, std::size_t) {};
    auto always = [] { return true; };
    for_each_chunk_checked(count, threads, none, always, work);
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_BATCH_THREADS_H
