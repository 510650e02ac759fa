#include "sheet/FileRoutines.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

bool FileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

long FileRead(int handle, void *buffer, std::size_t count) {
    for (;;) {
        ssize_t n = ::read(handle, buffer, count);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

long FileWrite(int handle, const void *buffer, std::size_t count) {
    const char *p = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int FileClose(int handle) {
    return ::close(handle);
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
