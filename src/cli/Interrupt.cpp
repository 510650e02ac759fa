#include "cli/Cli.h"

#include <atomic>
#include <csignal>

namespace velmor::cli {

namespace {

// The first signal that came, 0 before any.
std::atomic<int> interruptedBy{0};

// The second signal, of whichever kind, ends the program at once: someone who asks twice does
// not want to wait for the line to be put back.
void OnInterrupt(int signal) {
    int none = 0;
    if (interruptedBy.compare_exchange_strong(none, signal))
        return;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

} // namespace

void CatchInterrupt() {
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

int InterruptedStatus() {
    return 128 + (Interrupted() ? interruptedBy.load() : SIGINT);
}

} // namespace velmor::cli
