#include "platform/SystemFile.h"
#include "platform/Win32LongPath.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace velmor {

// The C runtime's calls are not cut short by signals; they take an int's worth at a time.

long SystemRead(int handle, void *buffer, std::size_t count) {
    return ::_read(handle, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

long SystemWrite(int handle, const void *buffer, std::size_t count) {
    return ::_write(handle, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

int SystemClose(int handle) {
    return ::_close(handle);
}

void IgnoreFileSizeSignal() {}

int OpenTraceFile(const std::string &path) {
    return ::_wopen(WidePath(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

} // namespace velmor
