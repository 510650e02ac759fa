#include "platform/SystemFile.h"

#include <algorithm>
#include <climits>
#include <io.h>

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

} // namespace velmor
