#include "serial/PortWake.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmor {

PortWake::PortWake() : native_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (native_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

PortWake::~PortWake() {
    ::close(static_cast<int>(native_));
}

// The counter is never read back, so the eventfd stays readable: every later poll ends at once.
void PortWake::Wake() noexcept {
    woken_.store(true, std::memory_order_release);
    const int error = errno;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(native_), &one, sizeof one);
    errno = error;
}

bool PortWake::Sleep(std::chrono::milliseconds time) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + time;
    for (;;) {
        if (Woken())
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return true;
        pollfd wake{static_cast<int>(native_), POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(left)) > 0)
            return false;
    }
}

} // namespace velmor
