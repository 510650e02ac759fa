#include "platform/FileHandle.h"

#include "platform/SystemFile.h"

#include <cerrno>

namespace velmor {

long FileRead(int handle, void *buffer, std::size_t count) {
    return SystemRead(handle, buffer, count);
}

long FileWrite(int handle, const void *buffer, std::size_t count) {
    const char *p = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const long n = SystemWrite(handle, p + done, count - done);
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
    return SystemClose(handle);
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.Release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    Close();
}

int FileHandle::Release() {
    int h = handle_;
    handle_ = -1;
    return h;
}

int FileHandle::Close() {
    if (handle_ < 0)
        return 0;
    return FileClose(Release());
}

} // namespace velmor
