#include "sheet/InPlaceSave.h"

#include "platform/PosixRetry.h"
#include "sheet/SheetFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

namespace {

// Reads count bytes at offset, fewer only at the end of the file; -1 on failure.
long ReadAt(int handle, char *to, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = RetryOnSignal(
            [&] { return ::pread(handle, to + done, count - done, offset + static_cast<off_t>(done)); });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool WriteAt(int handle, const char *from, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = RetryOnSignal(
            [&] { return ::pwrite(handle, from + done, count - done, offset + static_cast<off_t>(done)); });
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the first count bytes of from into to, both at offset 0; false when the copy falls short.
bool CopyContent(int from, int to, std::uint64_t count) {
    static constexpr std::size_t kChunk = 64 * 1024;
    std::string chunk(kChunk, '\0');
    for (std::uint64_t at = 0; at < count;) {
        const long n =
            ReadAt(from, chunk.data(), std::min<std::uint64_t>(kChunk, count - at), static_cast<off_t>(at));
        if (n <= 0 || !WriteAt(to, chunk.data(), static_cast<std::size_t>(n), static_cast<off_t>(at)))
            return false;
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

// A folder for an unnamed file that holds old content while the file is rewritten. The file's own
// folder is often one the user may not write, which is why the file is rewritten in place.
std::string SpillFolder() {
    const char *folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// The bytes a file held before it is rewritten: in memory when they are few, else in an unnamed
// temporary file, which vanishes with its handle whatever happens.
class OldContent {
public:
    OldContent(int handle, const std::string &path) {
        struct stat st {};
        if (::fstat(handle, &st) != 0)
            Fail("cannot inspect", path);
        size_ = static_cast<std::uint64_t>(st.st_size);
        if (size_ > kOldContentKeptInMemory && Spill(handle))
            return;
        try {
            bytes_.resize(size_);
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            Fail("cannot keep the old content of", path);
        }
        const long n = ReadAt(handle, bytes_.data(), bytes_.size(), 0);
        if (n < 0)
            Fail("cannot read the old content of", path);
        bytes_.resize(static_cast<std::size_t>(n));
        size_ = bytes_.size();
    }

    void PutBack(int handle, const std::string &path) const {
        const bool written = spill_.IsOpen() ? CopyContent(spill_.Get(), handle, size_)
                                             : WriteAt(handle, bytes_.data(), bytes_.size(), 0);
        if (!written || ::ftruncate(handle, static_cast<off_t>(size_)) != 0 || ::fsync(handle) != 0)
            Fail("cannot put the old content back into", path);
    }

private:
    bool Spill(int handle) {
        spill_ = FileHandle(::open(SpillFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (spill_.IsOpen() && CopyContent(handle, spill_.Get(), size_))
            return true;
        spill_.Close();
        return false;
    }

    std::uint64_t size_ = 0;
    std::string bytes_;
    FileHandle spill_;
};

} // namespace

void RewriteInPlace(FileHandle &file, const std::string &path, std::uint64_t size,
                    const std::function<void(int handle)> &write) {
    const int handle = file.Get();
    // A file the user may write but not read: its content could not be kept, so a save that failed
    // part-way would destroy it. Only an empty one is written.
    const bool readable = (::fcntl(handle, F_GETFL) & O_ACCMODE) == O_RDWR;
    struct stat st {};
    if (!readable && (::fstat(handle, &st) != 0 || st.st_size > 0))
        throw SheetFileError("the file may be written but not read, so its content could not be put back if "
                             "the save failed part-way; it is left as it is",
                             0);
    if (size > 0 && ::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        Fail("cannot make room for", path);
    if (::fcntl(handle, F_SETFL, 0) != 0)
        Fail("cannot write", path);
    std::unique_ptr<OldContent> old;
    if (readable)
        old = std::make_unique<OldContent>(handle, path);
    try {
        if (::lseek(handle, 0, SEEK_SET) != 0)
            Fail("cannot write", path);
        write(handle);
        // Cut where the writing ended, not at the reckoned size, so the two can never disagree.
        const off_t written = ::lseek(handle, 0, SEEK_CUR);
        if (written < 0 || ::ftruncate(handle, written) != 0)
            Fail("cannot cut", path);
        if (::fsync(handle) != 0)
            Fail("cannot flush", path);
    } catch (...) {
        if (old)
            old->PutBack(handle, path);
        throw;
    }
    if (file.Close() != 0)
        Fail("cannot close", path);
}

} // namespace velmor
