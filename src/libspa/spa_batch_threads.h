// The pool of threads that the batch entry points spread their chunks over.
#ifndef VEXO_SPA_BATCH_THREADS_H
#define VEXO_SPA_BATCH_THREADS_H

#include <cstddef>

namespace vexo::spa {

// Positions per chunk: small enough that a chunk's scratch stays in the
// first-level cache and that the last chunks even out the threads' loads,
// large enough that handing one out costs nothing beside its work.
constexpr std::size_t kChunkPositions = 2048;

// The threads a caller's `threads` asks for: 0 means every core this process
// may run on.
int resolve_thread_count(int threads);

using ChunkFunction = void (*)(void *context, std::size_t begin, std::size_t end);

// Calls work(context, begin, end) for consecutive chunks of [0, count),
// kChunkPositions long but the last, each exactly once, on up to `threads`
// threads of which the calling thread is one; returns when all are done.
// With one thread, or one chunk, no thread is started. A thread that cannot
// be started leaves its share to the others.
void for_each_chunk(std::size_t count, int threads, ChunkFunction work, void *context);

template <class F>
void for_each_chunk(std::size_t count, int threads, F &work) {
    for_each_chunk(
        count, threads,
        [](void *context, std::size_t begin, std::size_t end) {
            (*static_cast<F *>(context))(begin, end);
        },
        &work);
}

}  // namespace vexo::spa

#endif  // VEXO_SPA_BATCH_THREADS_H
