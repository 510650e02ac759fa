#pragma once

#include <cstddef>

namespace velmor {

// The system's file handles as the toolkit's file routines know them: file descriptors (the C
// runtime's on Windows, always binary), -1 is failure and errno tells why.

// Returns the bytes read, 0 at end of file, -1 on failure; a read cut short by a signal is
// retried.
long FileRead(int handle, void *buffer, std::size_t count);
// Writes all bytes, retrying after a signal, unless the system refuses; returns the bytes written
// or -1. A write that takes nothing fails with ENOSPC rather than trying for ever.
long FileWrite(int handle, const void *buffer, std::size_t count);
int FileClose(int handle);

// Owns a handle and closes it once.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int handle) : handle_(handle) {}
    FileHandle(FileHandle &&other) noexcept : handle_(other.Release()) {}
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle();

    int Get() const { return handle_; }
    bool IsOpen() const { return handle_ >= 0; }
    int Release();
    // Reports the close, since a failed close can mean lost data on some file systems.
    int Close();

private:
    int handle_ = -1;
};

} // namespace velmor
