#include "cli/PortWatch.h"

#include "platform/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::cli {

namespace {

// inotify sees what is made in a folder it watches, not a link's target appearing elsewhere.
constexpr std::chrono::seconds kLinkLook{1};

bool Exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The nearest folder on the way to path that is there: what appears next appears in it
// (/dev/serial before /dev/serial/by-id, before the adapter's link).
std::string NearestFolder(const std::string &path) {
    std::string folder = path;
    for (;;) {
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos)
            return ".";
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        struct stat st {};
        if (folder == "/" || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            return folder;
    }
}

int PollMs(WatchClock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - WatchClock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

void Drain(int fd) {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

WaitEnd WaitForPath(const std::string &path, WatchClock::time_point deadline, const std::stop_token &stop) {
    // A node without its device (an adapter half gone) gets no event when it comes back.
    if (Exists(path))
        return WaitForNextLook(kPortLook, deadline, stop);
    const FileHandle watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const FileHandle wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    const std::stop_callback onStop(stop, [&wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake.Get(), &one, sizeof one);
    });
    for (;;) {
        const int folder = watch.IsOpen()
                               ? ::inotify_add_watch(watch.Get(), NearestFolder(path).c_str(),
                                                     IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                                         IN_MOVE_SELF | IN_ONLYDIR)
                               : -1;
        // Looked at after the watch is set, so that nothing made in between goes unseen.
        if (Exists(path))
            return WaitEnd::Changed;
        if (stop.stop_requested())
            return WaitEnd::Stopped;
        if (WatchClock::now() >= deadline)
            return WaitEnd::TimedOut;
        const auto look =
            WatchClock::now() + std::min<WatchClock::duration>(kLinkLook, deadline - WatchClock::now());
        pollfd fds[2] = {{watch.Get(), POLLIN, 0}, {wake.Get(), POLLIN, 0}};
        if (::poll(fds, 2, PollMs(look)) < 0 && errno != EINTR)
            return WaitForNextLook(kPortLook, deadline, stop);
        if (watch.IsOpen())
            Drain(watch.Get());
        if (folder >= 0)
            ::inotify_rm_watch(watch.Get(), folder);
    }
}

} // namespace velmor::cli
