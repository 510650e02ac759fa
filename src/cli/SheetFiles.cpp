#include "cli/SheetFiles.h"

#include "cli/Cli.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"
#include "transfer/Stream.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmor::cli {

namespace {

std::string Named(const std::string &path) {
    return path == kStandardStream ? "standard input" : path;
}

// Why the file at path cannot be read, or nothing when a read may be tried.
std::string Unreadable(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "There is no such file." : DescribeFileError(SheetFileError("", errno));
    return S_ISDIR(st.st_mode) ? "It is a folder, not a file." : "";
}

bool IsPipe(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A pipe given by its path, as <(command) gives one, opened without waiting for a writer; the
// wait comes after, and Ctrl+C ends it. Nothing when interrupted.
std::optional<FileHandle> OpenPipe(const std::string &path) {
    FileHandle pipe(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!pipe.IsOpen() || ::fstat(pipe.Get(), &st) != 0)
        throw SheetFileError("cannot open for reading: " + path, errno);
    if (!S_ISFIFO(st.st_mode))
        throw SheetFileError("cannot read: " + path, ENXIO);
    // A named pipe reports no hang-up before its first writer has come and gone.
    for (pollfd p{pipe.Get(), POLLIN, 0}; ::poll(&p, 1, 250) <= 0;)
        if (Interrupted())
            return std::nullopt;
    if (::fcntl(pipe.Get(), F_SETFL, 0) != 0)
        throw SheetFileError("cannot read: " + path, errno);
    return pipe;
}

// Lays the input into the sheet: a regular file as Open does, a pipe or standard input as the
// stream it is. False when Ctrl+C came while a pipe waited for its writer.
bool LoadToSend(Sheet &sheet, const std::string &path) {
    if (path != kStandardStream && !IsPipe(path)) {
        LoadSheetFile(sheet, path);
        return true;
    }
    std::optional<FileHandle> pipe;
    if (path != kStandardStream && !(pipe = OpenPipe(path)))
        return false;
    // On the heap: the reader carries its 64 KiB buffer inside it.
    auto reader = std::make_unique<SheetReader>(pipe ? pipe->Get() : STDIN_FILENO);
    LoadSheet(sheet, *reader);
    return true;
}

std::string TooLarge(const Sheet &sheet) {
    const int cols = sheet.ColCount() - 1, rows = sheet.RowCount() - 1;
    if (cols <= kMaxCount && rows <= kMaxCount)
        return {};
    std::string held = cols > kMaxCount ? std::to_string(cols) + " columns" : "";
    if (rows > kMaxCount)
        held += (held.empty() ? "" : " and ") + std::to_string(rows) + " rows";
    const std::string limit = std::to_string(kMaxCount);
    return "it holds " + held + "; the device takes at most " + limit + " columns and " + limit +
           " rows; nothing was sent";
}

// Only an input without a byte loads without a row; the device would take the sheet without
// cells for its new sheet and lose the one it holds.
std::string Empty(const Sheet &sheet) {
    if (sheet.ColCount() > 1 && sheet.RowCount() > 1)
        return {};
    return "it is empty; nothing was sent (--allow-empty sends an empty sheet)";
}

// Why standard output cannot take a sheet, found without writing a byte of it; nothing when it
// may. A closed descriptor matters beyond the sheet: the port would be opened in its place.
std::string StandardOutputFault() {
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    struct stat st {};
    if (flags < 0 || ::fstat(STDOUT_FILENO, &st) != 0)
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

} // namespace

Sheet StartSheet() {
    Sheet sheet;
    LabelHeaders(sheet);
    return sheet;
}

std::optional<Sheet> OpenSheet(const std::string &path) {
    std::string reason;
    if (path != kStandardStream)
        reason = Unreadable(path);
    if (reason.empty()) {
        Sheet sheet = StartSheet();
        try {
            if (path == kStandardStream) {
                // On the heap: the reader carries its 64 KiB buffer inside it, more than a stack
                // frame should hold.
                auto reader = std::make_unique<SheetReader>(STDIN_FILENO);
                LoadSheet(sheet, *reader);
            } else {
                LoadSheetFile(sheet, path);
            }
            return sheet;
        } catch (const SheetFileError &e) {
            reason = DescribeFileError(e);
        }
    }
    std::cerr << "velmor: cannot read " << Named(path) << ": " << reason << "\n";
    return std::nullopt;
}

std::optional<Sheet> OpenSheetToSend(const std::string &path, bool allowEmpty) {
    Sheet sheet = StartSheet();
    std::string reason = path == kStandardStream ? "" : Unreadable(path);
    try {
        if (reason.empty() && !LoadToSend(sheet, path)) {
            std::cerr << "velmor: upload interrupted; nothing was sent\n";
            return std::nullopt;
        }
    } catch (const SheetFileError &e) {
        reason = DescribeFileError(e);
    }
    if (!reason.empty()) {
        std::cerr << "velmor: cannot read " << Named(path) << ": " << reason << "\n";
        return std::nullopt;
    }
    std::string refused = TooLarge(sheet);
    if (refused.empty() && !allowEmpty)
        refused = Empty(sheet);
    if (refused.empty())
        return sheet;
    std::cerr << "velmor: cannot upload " << Named(path) << ": " << refused << "\n";
    return std::nullopt;
}

bool CanSave(const std::string &path) {
    if (path == kStandardStream) {
        const std::string fault = StandardOutputFault();
        if (!fault.empty())
            std::cerr << "velmor: cannot write standard output: " << fault << "\n";
        return fault.empty();
    }
    try {
        CheckSaveTarget(path);
        return true;
    } catch (const SheetFileError &e) {
        std::cerr << "velmor: cannot save " << path << ": " << DescribeFileError(e) << "\n";
        return false;
    }
}

bool SaveReceived(const Sheet &sheet, const std::string &path) {
    try {
        if (path == kStandardStream) {
            // On the heap, as the reader above: the writer carries its buffer inside it.
            auto writer = std::make_unique<SheetWriter>(STDOUT_FILENO);
            SaveSheet(sheet, *writer);
            writer->Flush();
        } else {
            SaveSheetFile(sheet, path);
        }
        return true;
    } catch (const SheetFileError &e) {
        std::cerr << "velmor: cannot " << (path == kStandardStream ? "write standard output" : "save " + path)
                  << ": " << DescribeFileError(e) << "\n";
        return false;
    }
}

} // namespace velmor::cli
