#include "platform/StandardStreams.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmor {

namespace {
std::array<bool, 3> closedAtStart{};
} // namespace

bool GuardStandardStreams() {
    // Each lower descriptor is open by the time a closed one is looked at, so the open takes
    // the closed one's number.
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        closedAtStart[static_cast<std::size_t>(descriptor)] = true;
        if (::open("/dev/null", O_RDONLY | O_NOCTTY) != descriptor)
            return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

bool ClosedAtStart(int descriptor) {
    return descriptor >= 0 && descriptor < 3 && closedAtStart[static_cast<std::size_t>(descriptor)];
}

} // namespace velmor
