#include "sheet/FileRoutines.h"

#include "win32/Utf16.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <io.h>

namespace velmor {

// Handles are the C runtime's descriptors, always in binary mode: a sheet's bytes pass unchanged.

bool ExistsAsFile(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

long FileRead(int handle, void *buffer, std::size_t count) {
    return ::_read(handle, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

long FileWrite(int handle, const void *buffer, std::size_t count) {
    const char *p = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const int n =
            ::_write(handle, p + done, static_cast<unsigned>(std::min<std::size_t>(count - done, INT_MAX)));
        if (n < 0)
            return -1;
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int FileClose(int handle) {
    return ::_close(handle);
}

} // namespace velmor
