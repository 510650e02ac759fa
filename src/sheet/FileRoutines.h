#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velmor {

// Small POSIX stand-ins for the toolkit's file routines: handles are file descriptors, -1 is
// failure and errno tells why. Files are opened by SheetFileIO.h, which refuses what would block.
// True when something other than a folder is at path, as Open and Save take an existing file; a
// FIFO or a device counts, and the open then refuses it.
bool ExistsAsFile(const std::string &path);
// Returns the bytes read, 0 at end of file, -1 on failure; retries on EINTR.
long FileRead(int handle, void *buffer, std::size_t count);
// Writes all bytes unless the system refuses; returns the bytes written or -1.
long FileWrite(int handle, const void *buffer, std::size_t count);
int FileClose(int handle);

// False when a file of size bytes would pass the process's file size limit (ulimit -f).
bool FitsFileSizeLimit(std::uint64_t size);
// Runs fn with SIGXFSZ held off in the calling thread, so that a write past the file size limit
// fails with EFBIG instead of ending the program; a signal raised meanwhile is taken away.
void WithFileSizeSignalBlocked(const std::function<void()> &fn);

// True for a file of /proc, /sys and their kin: it looks like a regular file, but it shows the
// running system, and writing it changes the system. False when the system cannot tell.
bool IsOnPseudoFileSystem(int handle);
bool IsOnPseudoFileSystem(const std::string &path);

// Gives file `to` every extended attribute of file `from`; false when one cannot be given.
bool CopyExtendedAttributes(int from, int to);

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
