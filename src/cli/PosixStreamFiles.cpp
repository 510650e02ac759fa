#include "cli/StreamFiles.h"

#include "platform/StandardStreams.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFile.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmor::cli {

// A folder, or anything else that is no regular file, is left to the load, which says what it is.
std::string Unreadable(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "There is no such file." : DescribeFileError(SheetFileError("", errno));
    return {};
}

bool IsPipe(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool HoldsBytes(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A pipe given by its path, as <(command) gives one. Opened without waiting, as a FIFO never
// opened for writing would hold the open, and whatever it is, it is looked at before it is read.
FileHandle OpenPipe(const std::string &path) {
    FileHandle pipe(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!pipe.IsOpen() || ::fstat(pipe.Get(), &st) != 0)
        throw SheetFileError("cannot open for reading: " + path, errno);
    if (!S_ISFIFO(st.st_mode))
        throw SheetFileError("cannot read: " + path, ENXIO);
    // A named pipe reports no hang-up before its first writer has come and gone; a stop signal
    // ends the program in this wait.
    for (pollfd p{pipe.Get(), POLLIN, 0}; ::poll(&p, 1, -1) <= 0;)
        if (errno != EINTR)
            throw SheetFileError("cannot read: " + path, errno);
    if (::fcntl(pipe.Get(), F_SETFL, 0) != 0)
        throw SheetFileError("cannot read: " + path, errno);
    return pipe;
}

// Why standard output cannot take a sheet, found without writing a byte of it; nothing when it
// may.
std::string StandardOutputFault() {
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    struct stat st {};
    if (ClosedAtStart(STDOUT_FILENO) || flags < 0 || ::fstat(STDOUT_FILENO, &st) != 0)
        return "it is closed";
    if ((flags & O_ACCMODE) == O_RDONLY)
        return "it is not open for writing";
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)))
        return S_ISFIFO(st.st_mode) ? "nobody reads it: the reader of the pipe has gone"
                                    : "it is closed at the other end";
    // A write of no bytes goes through the device's checks (/dev/full says it is full); pipes
    // and sockets take it without a look, and are left to the poll above.
    if ((S_ISCHR(st.st_mode) || S_ISREG(st.st_mode)) && ::write(STDOUT_FILENO, "", 0) < 0)
        return DescribeFileError(SheetFileError("", errno));
    struct statvfs disk {};
    if (S_ISREG(st.st_mode) && ::fstatvfs(STDOUT_FILENO, &disk) == 0 && disk.f_bavail == 0 &&
        (::geteuid() != 0 || disk.f_bfree == 0))
        return DescribeFileError(SheetFileError("", ENOSPC));
    return {};
}

int StandardInput() {
    return STDIN_FILENO;
}

int StandardOutput() {
    return STDOUT_FILENO;
}

} // namespace velmor::cli
