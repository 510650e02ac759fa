#include "cli/Cli.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <semaphore.h>
#include <unistd.h>

namespace velmor::cli {

namespace {

// The first signal that came, 0 before any.
std::atomic<int> interruptedBy{0};
// Posted by the first signal and by the end of a wait; sem_post may be called from a handler.
sem_t woken;
std::atomic<bool> transferBegun{false};
// The line said by a stop before the transfer. A new line is written into the slot the handler
// is not pointed at, and only then pointed at, so that the handler never reads a line half made.
std::array<std::string, 2> stopLines;
std::atomic<int> stopLine{-1};

// Before the transfer there is no line to put back and no file half written: nothing is lost by
// ending at once, while the input may be a read that never ends (a terminal, a pipe held open).
[[noreturn]] void EndBeforeTransfer(int signal) {
    if (const int line = stopLine.load(); line >= 0) {
        const std::string &text = stopLines[static_cast<std::size_t>(line)];
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    }
    ::_exit(128 + signal);
}

// The second signal, of whichever kind, ends the program at once: someone who asks twice does
// not want to wait for the line to be put back.
void OnInterrupt(int signal) {
    if (!transferBegun)
        EndBeforeTransfer(signal);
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

void SayWhenInterrupted(std::string_view text) {
    const int next = stopLine.load() == 0 ? 1 : 0;
    stopLines[static_cast<std::size_t>(next)] = MessageLine(text);
    stopLine = next;
}

void TransferBegins() {
    transferBegun = true;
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
