#include "sheet/FileRoutines.h"

namespace velmor {

// The same on every system; only FileClose differs.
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
