#include "platform/SystemFile.h"

#include "platform/PosixRetry.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmor {

long SystemRead(int handle, void *buffer, std::size_t count) {
    return RetryOnSignal([&] { return ::read(handle, buffer, count); });
}

long SystemWrite(int handle, const void *buffer, std::size_t count) {
    return RetryOnSignal([&] { return ::write(handle, buffer, count); });
}

int SystemClose(int handle) {
    return ::close(handle);
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

int OpenTraceFile(const std::string &path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
}

} // namespace velmor
