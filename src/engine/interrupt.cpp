#include "interrupt.h"

#include <Python.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace vexo::engine {
namespace {

std::atomic<unsigned> sigints{0};
unsigned long main_thread = 0;
// The handler that each SIGINT is handed on to: Python's, as it was when ours
// was placed in front of it.
struct sigaction handed_on;

void count_sigint(int signal, siginfo_t *info, void *context) {
    const int saved = errno;
    sigints.fetch_add(1, std::memory_order_relaxed);
    if (handed_on.sa_flags & SA_SIGINFO) {
        handed_on.sa_sigaction(signal, info, context);
    } else if (handed_on.sa_handler != SIG_DFL && handed_on.sa_handler != SIG_IGN) {
        handed_on.sa_handler(signal);
    }
    errno = saved;
}

bool counting() {
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    struct sigaction now;
    if (sigaction(SIGINT, nullptr, &now) != 0) return false;
    if (now.sa_flags & SA_SIGINFO) {
        if (now.sa_sigaction == &count_sigint) return true;
    } else if (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) {
        // Left to the system or ignored: nothing of Python's to run.
        return false;
    }
    handed_on = now;
    struct sigaction ours = now;
    ours.sa_flags = (now.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
    ours.sa_sigaction = &count_sigint;
    return sigaction(SIGINT, &ours, nullptr) == 0;
}

}  // namespace

void remember_main_thread(unsigned long ident) { main_thread = ident; }

bool stoppable(std::size_t work) {
    // Python runs signal handlers on the main thread alone.
    return work >= kLongCall && PyThread_get_thread_ident() == main_thread && counting();
}

int stop_at_sigint(void *seen_count) {
    return sigints.load(std::memory_order_relaxed) != *static_cast<const unsigned *>(seen_count);
}

unsigned sigints_seen() { return sigints.load(std::memory_order_relaxed); }

bool raise_signals() { return PyErr_CheckSignals() != 0; }

}  // namespace vexo::engine
