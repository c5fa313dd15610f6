// Ctrl-C during the engine's long calls. A call computes with the interpreter
// lock released, and Python runs its SIGINT handler only once the main thread
// comes back to it: without help a call of minutes takes its KeyboardInterrupt
// at its end. While a long call runs on the main thread, a C handler placed in
// front of Python's counts each SIGINT and hands it on; the library's stop
// check (spa_batch_set_stop_check) sees the count move between chunks and the
// call stops, and Python's handler then runs and raises.
#ifndef VEXO_ENGINE_INTERRUPT_H
#define VEXO_ENGINE_INTERRUPT_H

#include <cstddef>

namespace vexo::engine {

// Calls under this many positions' work finish within a few milliseconds and
// are left as they are.
constexpr std::size_t kLongCall = 1 << 16;

// The main thread's identity (threading.main_thread().ident), taken at import.
void remember_main_thread(unsigned long ident);

// Whether a call of `work` positions on this thread is to be stoppable: the
// main thread's long calls, while SIGINT has a handler to hand on to. Places
// the counting handler where it is not (signal.signal puts Python's back).
// Call with the interpreter lock held.
bool stoppable(std::size_t work);

// The stop check to set around a stoppable call, and its context: the count of
// SIGINTs when the call began.
int stop_at_sigint(void *seen_count);
unsigned sigints_seen();

// After a stopped call: runs Python's signal handlers, and true where they
// raised (the error is set). A handler of the caller's that does not raise
// leaves the call to be made again.
bool raise_signals();

}  // namespace vexo::engine

#endif  // VEXO_ENGINE_INTERRUPT_H
