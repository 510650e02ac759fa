#include "cli/Cli.h"
#include "platform/FileHandle.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace velmor::cli {

namespace {

// The first signal that came, 0 before any.
std::atomic<int> interruptedBy{0};
// Posted by the first signal and by the end of a wait.
sem_t woken;
std::atomic<bool> transferBegun{false};
// The line said by a stop before the transfer. A new line is written into the slot the watcher
// is not pointed at, and only then pointed at, so that the watcher never reads a line half made.
std::array<std::string, 2> stopLines;
std::atomic<int> stopLine{-1};

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    return signals;
}

// Before the transfer there is no line to put back and no file half written: nothing is lost by
// ending at once, while the input may be a read that never ends (a terminal, a pipe held open).
[[noreturn]] void EndBeforeTransfer(int signal) {
    if (const int line = stopLine.load(); line >= 0) {
        const std::string &text = stopLines[static_cast<std::size_t>(line)];
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    }
    ::_exit(128 + signal);
}

// Ends the program by the signal itself, so that a shell sees what ended it.
[[noreturn]] void EndBy(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    ::_exit(128 + signal);
}

// What a signal does, as it comes. The second, of whichever kind, ends the program at once:
// someone who asks twice does not want to wait for the line to be put back.
void Take(int signal) {
    if (!transferBegun)
        EndBeforeTransfer(signal);
    int none = 0;
    if (!interruptedBy.compare_exchange_strong(none, signal))
        EndBy(signal);
    ::sem_post(&woken);
}

// Every thread blocks the signals, and a thread of its own reads them from a descriptor as plain
// data: no handler breaks into a thread in the middle of its work, and no tool that wraps
// handlers (ThreadSanitizer does) can hold one back until that thread's next call. The thread is
// ended and joined when the program ends.
class SignalWatch {
public:
    void Start() {
        sigset_t signals = StopSignals();
        // Blocked before the descriptor is made: a signal that comes first waits in it.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        try {
            signals_ = FileHandle(::signalfd(-1, &signals, SFD_CLOEXEC));
            end_ = FileHandle(::eventfd(0, EFD_CLOEXEC));
            if (signals_.IsOpen() && end_.IsOpen()) {
                thread_ = std::thread([this] { Run(); });
                return;
            }
        } catch (const std::system_error &) {
        }
        // Nothing to watch with: the signals end the program as they end any, and the transfer,
        // which needs a thread of its own, fails to start and says so.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }

    ~SignalWatch() {
        if (!thread_.joinable())
            return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(end_.Get(), &one, sizeof one);
        thread_.join();
    }

private:
    void Run() {
        for (;;) {
            pollfd ready[2] = {{signals_.Get(), POLLIN, 0}, {end_.Get(), POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0)
                continue;
            // A signal that came is taken before the end, which may be the first one's doing.
            signalfd_siginfo info{};
            if (ready[0].revents && ::read(signals_.Get(), &info, sizeof info) == sizeof info)
                Take(static_cast<int>(info.ssi_signo));
            else if (ready[1].revents)
                return;
        }
    }

    FileHandle signals_, end_;
    std::thread thread_;
};

// Defined after what its thread reads, so that it ends before they go.
SignalWatch watch;

} // namespace

void CatchInterrupt() {
    ::sem_init(&woken, 0, 0);
    watch.Start();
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

bool WaitForInterrupt(std::chrono::milliseconds within) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const auto ns = std::chrono::nanoseconds(within).count() + until.tv_nsec;
    until.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    until.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    while (!Interrupted())
        if (::sem_clockwait(&woken, CLOCK_MONOTONIC, &until) != 0 && errno != EINTR)
            return Interrupted();
    return true;
}

int InterruptedStatus() {
    return 128 + (Interrupted() ? interruptedBy.load() : SIGINT);
}

} // namespace velmor::cli
