#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

// A file in memory that the file routines read and write as any other: the loader and the
// writer take a descriptor.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("velmor-fuzz", MFD_CLOEXEC)) {
        if (fd_ < 0)
            std::abort();
    }
    explicit MemoryFile(const std::uint8_t *data, std::size_t size) : MemoryFile() {
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        Rewind();
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    int Get() const { return fd_; }
    void Rewind() const {
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            std::abort();
    }

private:
    int fd_;
};
