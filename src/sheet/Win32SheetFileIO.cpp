#include "sheet/SheetFileIO.h"

#include "platform/Utf16.h"
#include "platform/Win32LongPath.h"
#include "sheet/SheetFile.h"
#include "sheet/Win32SaveCalls.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <random>
#include <utility>

namespace velmor {

namespace {

// The errno value whose words (FileErrorText) fit what Windows reported.
int ErrnoFor(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    // Another program has the file open without sharing it (a spreadsheet program does).
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return EINVAL;
    default:
        return EIO;
    }
}

// As Fail, with a Win32 error (the calling thread's last one unless given) in errno's terms.
[[noreturn]] void FailWithError(const std::string &what, const std::string &path,
                                DWORD error = GetLastError()) {
    throw SheetFileError(what + ": " + path, ErrnoFor(error));
}

std::size_t LastSeparator(const std::string &path) {
    return path.find_last_of("\\/");
}

std::string FolderOf(const std::string &path) {
    const auto at = LastSeparator(path);
    if (at == std::string::npos)
        return ".";
    // C:\ and \ are folders of their own; C:\x's folder is C:\, not C:.
    return path.substr(0, at == 0 || (at == 2 && path[1] == ':') ? at + 1 : at);
}

std::string NameOf(const std::string &path) {
    const auto at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string Joined(const std::string &folder, const std::string &name) {
    return folder.ends_with('\\') || folder.ends_with('/') ? folder + name : folder + "\\" + name;
}

// A file handle that closes itself.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(Handle &&other) noexcept : h_(other.Release()) {}
    Handle &operator=(Handle &&other) noexcept {
        if (this != &other) {
            Close();
            h_ = other.Release();
        }
        return *this;
    }
    ~Handle() { Close(); }
    bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
    BOOL Close() { return IsOpen() ? CloseHandle(Release()) : TRUE; }

private:
    HANDLE h_;
};

// Only a file on a disk is read or written: a device name (CON, COM1, NUL) or a pipe is refused
// before anything could wait on it.
void RequireDiskFile(const Handle &file, const std::string &path) {
    if (GetFileType(file.Get()) != FILE_TYPE_DISK)
        throw SheetFileError("only a regular file can be used: " + path, 0);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.Get(), &info))
        FailWithError("cannot inspect", path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw SheetFileError("cannot use a folder: " + path, EISDIR);
}

// Antivirus scanners and the search indexer open a new or changed file for a moment: what they
// hold is tried again for about two seconds.
constexpr DWORD kHeldFileWait = 2000, kHeldFileRetry = 100;

bool Held(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A failure that another program's hold on the file may explain names that program, when Restart
// Manager finds it: the system's words ("Access is denied") would not say what to close.
[[noreturn]] void FailOn(const Win32SaveCalls &calls, const std::string &what, const std::string &path,
                         DWORD error) {
    const bool held = Held(error) || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
    if (held || error == ERROR_ACCESS_DENIED) {
        const std::string programs = ProgramsHolding(calls, path);
        if (!programs.empty())
            throw SheetFileError("another program has the file open: " + programs, 0);
        if (held)
            throw SheetFileError("another program has the file open", 0);
    }
    FailWithError(what, path, error);
}

// The regular file at path opened for writing without cutting it, or no handle when there is none.
Handle OpenExisting(const Win32SaveCalls &calls, const std::string &path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw SheetFileError("cannot open for writing: " + path, EISDIR);
    Handle file;
    DWORD error = 0;
    for (DWORD waited = 0;; waited += kHeldFileRetry) {
        const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (h != INVALID_HANDLE_VALUE || !Held(error) || waited >= kHeldFileWait) {
            file = Handle(h);
            break;
        }
        calls.Sleep(kHeldFileRetry);
    }
    if (!file.IsOpen()) {
        if (error == ERROR_FILE_NOT_FOUND)
            return file;
        FailOn(calls, "cannot open for writing", path, error);
    }
    RequireDiskFile(file, path);
    return file;
}

// Hands the handle to the C runtime, whose descriptors the sheet's reader and writer use.
FileHandle Descriptor(Handle &file, int flags, const std::string &path) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), flags | _O_BINARY);
    if (fd < 0)
        throw SheetFileError("cannot open: " + path, errno);
    file.Release();
    return FileHandle(fd);
}

void WriteAndFlush(const Sheet &sheet, Handle &file, const std::string &path) {
    FileHandle out = Descriptor(file, _O_WRONLY, path);
    SheetWriter writer(out.Get());
    SaveSheet(sheet, writer);
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(out.Get()));
    // Cut where the writing ended: the in-place save writes over longer content.
    if (!SetEndOfFile(h))
        FailWithError("cannot cut", path);
    if (!FlushFileBuffers(h))
        FailWithError("cannot flush", path);
    if (out.Close() != 0)
        throw SheetFileError("cannot close: " + path, errno);
}

// .NAME.velmor-save-XXXXXX, with NAME cut short where the whole would pass the 255 UTF-16 units
// that a name may hold.
std::string TemporaryName(const std::string &target, const std::string &suffix) {
    static constexpr std::size_t kRoom = 255 - (sizeof ".velmor-save-" - 1) - 1 - 6;
    std::wstring name = Wide(NameOf(target));
    if (name.size() > kRoom) {
        name.resize(kRoom);
        if (IS_HIGH_SURROGATE(name.back()))
            name.pop_back();
    }
    return "." + Narrow(name) + ".velmor-save-" + suffix;
}

// The temporary file beside the target until it has replaced it; removed if that never happens.
class TemporaryFile {
public:
    TemporaryFile(const Win32SaveCalls &calls, const std::string &target) : calls_(calls) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        for (int attempt = 0; attempt < 100 && !file_.IsOpen(); ++attempt) {
            std::string suffix;
            for (int i = 0; i < 6; ++i)
                suffix += kLetters[random() % (sizeof kLetters - 1)];
            path_ = Joined(FolderOf(target), TemporaryName(target, suffix));
            file_ = Handle(CreateFileW(WidePath(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
            error_ = file_.IsOpen() ? 0 : GetLastError();
            if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS)
                break;
        }
        made_ = file_.IsOpen();
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        file_.Close();
        if (made_ && !moved_)
            DeleteFileW(WidePath(path_).c_str());
    }

    bool IsOpen() const { return file_.IsOpen(); }
    DWORD Error() const { return error_; }
    void Write(const Sheet &sheet) { WriteAndFlush(sheet, file_, path_); }

    // The existing target keeps its attributes, its access list and its creation time.
    void Replace(const std::string &target) {
        const DWORD error = ReplaceWithin(target, kHeldFileWait);
        if (error == 0) {
            moved_ = true;
            return;
        }
        // The old file may be gone already, so the new one is the only copy: it is moved into place,
        // or kept where it is and named, so that the person can find the sheet.
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            moved_ = true;
            if (!MoveInPlace(target))
                throw SheetFileError("the file could not be replaced; the sheet is kept in " + path_, 0);
            return;
        }
        // Nothing was changed: both files keep their names.
        if (error == ERROR_UNABLE_TO_REMOVE_REPLACED)
            FailOn(calls_, "cannot replace", target, error);
        // Some file systems (network shares among them) cannot replace; a plain move still
        // replaces at once.
        MoveOver(target);
    }
    void MoveOver(const std::string &target) {
        if (!MoveInPlace(target))
            FailOn(calls_, "cannot rename over", target, GetLastError());
        moved_ = true;
    }

private:
    bool MoveInPlace(const std::string &target) {
        return calls_.MoveFileExW(WidePath(path_).c_str(), WidePath(target).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }

    // A replace that a scanner stops may also be told "access denied".
    DWORD ReplaceWithin(const std::string &target, DWORD wait) {
        for (DWORD waited = 0;; waited += kHeldFileRetry) {
            if (calls_.ReplaceFileW(WidePath(target).c_str(), WidePath(path_).c_str(), nullptr,
                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
                return 0;
            const DWORD error = GetLastError();
            if (!(Held(error) || error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED) ||
                waited >= wait)
                return error;
            calls_.Sleep(kHeldFileRetry);
        }
    }

    const Win32SaveCalls &calls_;
    std::string path_;
    Handle file_;
    DWORD error_ = 0;
    bool made_ = false;
    bool moved_ = false;
};

} // namespace

FileHandle OpenSheetForReading(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw SheetFileError("cannot read: " + path, EISDIR);
    Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsOpen())
        FailWithError("cannot open for reading", path);
    RequireDiskFile(file, path);
    return Descriptor(file, _O_RDONLY, path);
}

void CheckSaveTarget(const std::string &path) {
    if (OpenExisting(Win32SaveCalls{}, path).IsOpen())
        return;
    const std::string folder = FolderOf(path);
    const DWORD attributes = GetFileAttributesW(WidePath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        FailWithError("cannot inspect", folder);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw SheetFileError("cannot create a file in: " + folder, ENOTDIR);
}

void EnsureSaveTarget(const std::string &path) {
    if (OpenExisting(Win32SaveCalls{}, path).IsOpen())
        return;
    Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen())
        FailWithError("cannot create", path);
    if (!file.Close())
        FailWithError("cannot close", path);
}

void SaveSheetFile(const Sheet &sheet, const std::string &path) {
    SaveSheetFile(Win32SaveCalls{}, sheet, path);
}

void SaveSheetFile(const Win32SaveCalls &calls, const Sheet &sheet, const std::string &path) {
    Handle existing = OpenExisting(calls, path);
    TemporaryFile temp(calls, path);
    if (!temp.IsOpen()) {
        // A folder the user may not write: an existing file is still written where it is, as
        // the original did, at the cost of the atomic replace.
        if (!existing.IsOpen() || temp.Error() != ERROR_ACCESS_DENIED)
            FailWithError("cannot create a file in", FolderOf(path), temp.Error());
        WriteAndFlush(sheet, existing, path);
        return;
    }
    temp.Write(sheet);
    const bool replacing = existing.IsOpen();
    // Our own handle would stop the replace.
    existing.Close();
    if (replacing)
        temp.Replace(path);
    else
        temp.MoveOver(path);
}

} // namespace velmor
