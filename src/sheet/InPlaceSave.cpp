#include "sheet/InPlaceSave.h"

#include "sheet/SheetFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmor {

namespace {

[[noreturn]] void Fail(const std::string &what, const std::string &path) {
    throw SheetFileError(what + ": " + path, errno);
}

} // namespace

void RewriteInPlace(FileHandle &file, const std::string &path, std::uint64_t size,
                    const std::function<void(int handle)> &write) {
    if (size > 0 && ::fallocate(file.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        Fail("cannot make room for", path);
    if (::fcntl(file.Get(), F_SETFL, 0) != 0)
        Fail("cannot write", path);
    write(file.Get());
    // Cut where the writing ended, not at the reckoned size, so the two can never disagree.
    const off_t written = ::lseek(file.Get(), 0, SEEK_CUR);
    if (written < 0 || ::ftruncate(file.Get(), written) != 0)
        Fail("cannot cut", path);
    if (::fsync(file.Get()) != 0)
        Fail("cannot flush", path);
    if (file.Close() != 0)
        Fail("cannot close", path);
}

} // namespace velmor
