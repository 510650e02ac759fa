#include "platform/SystemFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmor {

long SystemRead(int handle, void *buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(handle, buffer, count);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

long SystemWrite(int handle, const void *buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(handle, buffer, count);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

int SystemClose(int handle) {
    return ::close(handle);
}

int OpenTraceFile(const std::string &path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
}

} // namespace velmor
