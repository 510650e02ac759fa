#include "cli/Cli.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <semaphore.h>

namespace velmor::cli {

namespace {

// The first signal that came, 0 before any.
std::atomic<int> interruptedBy{0};
// Posted by the first signal and by the end of a wait; sem_post may be called from a handler.
sem_t woken;

// The second signal, of whichever kind, ends the program at once: someone who asks twice does
// not want to wait for the line to be put back.
void OnInterrupt(int signal) {
    int none = 0;
    if (interruptedBy.compare_exchange_strong(none, signal)) {
        const int error = errno;
        ::sem_post(&woken);
        errno = error;
        return;
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

} // namespace

void CatchInterrupt() {
    ::sem_init(&woken, 0, 0);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool Interrupted() {
    return interruptedBy != 0;
}

bool WaitForInterrupt(const std::stop_token &end) {
    // A post left over from an earlier wait only makes the conditions be looked at again.
    const std::stop_callback wake(end, [] { ::sem_post(&woken); });
    while (!Interrupted() && !end.stop_requested())
        ::sem_wait(&woken);
    return Interrupted();
}

int InterruptedStatus() {
    return 128 + (Interrupted() ? interruptedBy.load() : SIGINT);
}

} // namespace velmor::cli
