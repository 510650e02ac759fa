#include "sheet/SheetFileIO.h"

#include "sheet/FileRoutines.h"
#include "sheet/InPlaceSave.h"
#include "sheet/SheetFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velmor {

namespace {

std::string FolderOf(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a save of path lands: symbolic links followed, as an overwrite through them would go,
// to the file they name even when it does not exist yet.
std::string SaveDestination(const std::string &path) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return at;
            Fail("cannot inspect", at);
        }
        if (!S_ISLNK(st.st_mode))
            return at;
        if (hops == 40) {
            errno = ELOOP;
            Fail("cannot follow the links of", path);
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0)
            Fail("cannot follow the link", at);
        link.resize(static_cast<std::size_t>(n));
        at = link.starts_with('/') ? link : FolderOf(at) + "/" + link;
    }
}

// Files under /proc, /sys and their kin look regular, yet writing one changes the running system
// and reading one gives its state, not a sheet.
void RefusePseudoFile(bool onPseudoFileSystem) {
    if (onPseudoFileSystem)
        throw SheetFileError("it is not a file on a disk", 0);
}

// The regular file at target opened for writing, and for reading too where the user may, so that
// a save in place can keep the old content; no handle when there is no file. The open does not
// wait: a FIFO without a reader fails with ENXIO, one with a reader is refused after it.
FileHandle OpenExisting(const std::string &target) {
    FileHandle file(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen()) {
        if (errno == ENOENT)
            return file;
        Fail("cannot open for writing", target);
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        Fail("cannot inspect", target);
    // Renaming over a device or a pipe would replace it rather than write into it.
    if (!S_ISREG(st.st_mode))
        throw SheetFileError("only a regular file can be saved over: " + target, 0);
    RefusePseudoFile(IsOnPseudoFileSystem(file.Get()));
    // Opened for reading only once it is known to be a regular file: a reader's open would let
    // the writer of a FIFO go on.
    FileHandle both(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat again {};
    if (both.IsOpen() && ::fstat(both.Get(), &again) == 0 && again.st_dev == st.st_dev &&
        again.st_ino == st.st_ino)
        return both;
    return file;
}

// Where a save of path lands, and the file there when there is one: the one place that decides
// whether a path can be saved to. An existing regular file the user may write can always be
// saved, in place at least; anything else there is refused; with nothing there, the file is
// created in its folder.
struct SaveTarget {
    std::string path;
    FileHandle existing; // not open when nothing is there yet
};

SaveTarget FindSaveTarget(const std::string &path) {
    SaveTarget target{SaveDestination(path), {}};
    // Before any open, which some of those files answer too.
    RefusePseudoFile(IsOnPseudoFileSystem(target.path) || IsOnPseudoFileSystem(FolderOf(target.path)));
    target.existing = OpenExisting(target.path);
    return target;
}

// Bytes for a temporary name. Right after boot the kernel's random pool may not be ready for a
// while, and a save must not wait for it: then the bytes come from the thread, the clocks and the
// attempt. A name that is taken all the same is found by O_EXCL and the next attempt made.
void FillUnpredictably(unsigned char *bytes, std::size_t count, int attempt) {
    if (::getrandom(bytes, count, GRND_NONBLOCK) == static_cast<ssize_t>(count))
        return;
    timespec now{}, since{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::clock_gettime(CLOCK_MONOTONIC, &since);
    std::uint64_t state =
        static_cast<std::uint64_t>(::gettid()) << 40 ^ static_cast<std::uint64_t>(now.tv_sec) * 1000000007u ^
        static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(since.tv_nsec) << 20 ^
        static_cast<std::uint64_t>(attempt);
    for (std::size_t i = 0; i < count; ++i) {
        // splitmix64: every bit of the state reaches every byte.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        bytes[i] = static_cast<unsigned char>(z ^ (z >> 31));
    }
}

// A hidden name that says what it is, so that a save killed part-way leaves a file its owner can
// recognise; the target's name is cut so that the whole stays within NAME_MAX.
std::string TemporaryName(const std::string &target, int attempt) {
    static constexpr char kMark[] = ".velmor-save-";
    static constexpr std::size_t kRandom = 6;
    std::string name = NameOf(target);
    const std::size_t room = NAME_MAX - 1 - (sizeof kMark - 1) - kRandom;
    if (name.size() > room) {
        name.resize(room);
        // Not in the middle of a UTF-8 character.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
            name.pop_back();
    }
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[kRandom];
    FillUnpredictably(random, sizeof random, attempt);
    std::string suffix;
    for (unsigned char byte : random)
        suffix += kLetters[byte % (sizeof kLetters - 1)];
    return FolderOf(target) + "/." + name + kMark + suffix;
}

// The temporary file until it has been renamed over the target; removed if that never happens.
class TemporaryFile {
public:
    // mode as for a file created by open(): the umask applies.
    TemporaryFile(const std::string &target, mode_t mode) {
        for (int attempt = 0; attempt < 100 && !handle_.IsOpen(); ++attempt) {
            path_ = TemporaryName(target, attempt);
            handle_ =
                FileHandle(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
            if (!handle_.IsOpen() && errno != EEXIST)
                break;
        }
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        const bool made = handle_.IsOpen() || written_;
        handle_.Close();
        if (made && !renamed_)
            ::unlink(path_.c_str());
    }

    bool IsOpen() const { return handle_.IsOpen(); }
    int Get() const { return handle_.Get(); }
    const std::string &Path() const { return path_; }

    void Write(const Sheet &sheet) {
        SheetWriter writer(handle_.Get());
        SaveSheet(sheet, writer);
        if (::fsync(handle_.Get()) != 0)
            Fail("cannot flush", path_);
        written_ = true;
        if (::close(handle_.Release()) != 0)
            Fail("cannot close", path_);
    }
    // False when the folder refuses the rename for want of permission (a sticky folder).
    bool RenameTo(const std::string &target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            if (errno == EPERM || errno == EACCES)
                return false;
            Fail("cannot rename over", target);
        }
        renamed_ = true;
        return true;
    }

private:
    std::string path_;
    FileHandle handle_;
    bool written_ = false; // closed, but still ours to remove
    bool renamed_ = false;
};

void SyncFolder(const std::string &folder) {
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.IsOpen())
        Fail("cannot open the folder", folder);
    // Some file systems cannot sync a folder and say so with EINVAL; the rename stands there.
    if (::fsync(dir.Get()) != 0 && errno != EINVAL)
        Fail("cannot flush the folder", folder);
}

void SaveNew(const Sheet &sheet, const std::string &target) {
    TemporaryFile temp(target, 0666);
    if (!temp.IsOpen())
        Fail("cannot create a file in", FolderOf(target));
    temp.Write(sheet);
    if (!temp.RenameTo(target))
        Fail("cannot create", target);
    SyncFolder(FolderOf(target));
}

// A folder's default access list gives a new file in it an access list of its own, which could
// let others read what the old file kept from them. The old file has none (else this route is not
// taken), so neither may the new one: false when it cannot be taken away.
bool DropAccessList(int handle) {
    if (::fremovexattr(handle, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP)
        return false;
    return ::fgetxattr(handle, "system.posix_acl_access", nullptr, 0) < 0;
}

// Replaces the existing file by a new one renamed over it; false, with nothing changed, when that
// route is closed or would change who may read the file.
bool SaveBeside(const Sheet &sheet, const std::string &target, int existing) {
    struct stat st {};
    if (::fstat(existing, &st) != 0)
        Fail("cannot inspect", target);
    // A new file would leave the file's other names with the old content.
    if (st.st_nlink > 1)
        return false;
    // An access list would not pass to the new file.
    if (::fgetxattr(existing, "system.posix_acl_access", nullptr, 0) > 0)
        return false;
    TemporaryFile temp(target, 0600);
    if (!temp.IsOpen())
        return false;
    struct stat made {};
    if (::fstat(temp.Get(), &made) != 0)
        Fail("cannot inspect", temp.Path());
    if (made.st_uid != st.st_uid || made.st_gid != st.st_gid) {
        // Only root can give a file away; others can still give it a group they belong to.
        if (::fchown(temp.Get(), st.st_uid, st.st_gid) != 0)
            (void)!::fchown(temp.Get(), static_cast<uid_t>(-1), st.st_gid);
        if (::fstat(temp.Get(), &made) != 0)
            Fail("cannot inspect", temp.Path());
        if (made.st_uid != st.st_uid || made.st_gid != st.st_gid)
            return false;
    }
    if (!DropAccessList(temp.Get()))
        return false;
    // After the chown, which may clear the set-id bits.
    if (::fchmod(temp.Get(), st.st_mode & 07777) != 0)
        Fail("cannot set the permissions of", target);
    if (!CopyExtendedAttributes(existing, temp.Get()))
        return false;
    temp.Write(sheet);
    if (!temp.RenameTo(target))
        return false;
    SyncFolder(FolderOf(target));
    return true;
}

// The original's own way: the file is overwritten where it is.
void SaveInPlace(const Sheet &sheet, std::uint64_t size, const std::string &target, FileHandle &file) {
    RewriteInPlace(file, target, size, [&](int handle) {
        SheetWriter writer(handle);
        SaveSheet(sheet, writer);
    });
}

} // namespace

FileHandle OpenSheetForReading(const std::string &path) {
    RefusePseudoFile(IsOnPseudoFileSystem(path));
    // Without O_NONBLOCK a FIFO would hold the open until a writer came.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen())
        Fail("cannot open for reading", path);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        Fail("cannot inspect", path);
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        Fail("cannot read", path);
    }
    RefusePseudoFile(IsOnPseudoFileSystem(file.Get()));
    if (::fcntl(file.Get(), F_SETFL, 0) != 0)
        Fail("cannot read", path);
    return file;
}

void CheckSaveTarget(const std::string &path) {
    const SaveTarget target = FindSaveTarget(path);
    if (target.existing.IsOpen())
        return;
    const std::string folder = FolderOf(target.path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        Fail("cannot inspect", folder);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        Fail("cannot create a file in", folder);
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        Fail("cannot create a file in", folder);
}

void EnsureSaveTarget(const std::string &path) {
    const SaveTarget target = FindSaveTarget(path);
    if (target.existing.IsOpen())
        return;
    FileHandle file(
        ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.IsOpen())
        Fail("cannot create", target.path);
    if (file.Close() != 0)
        Fail("cannot close", target.path);
}

void SaveSheetFile(const Sheet &sheet, const std::string &path) {
    SaveTarget target = FindSaveTarget(path);
    // Found before a byte is written. A limit lowered meanwhile fails the write with EFBIG, as the
    // programs ignore SIGXFSZ (IgnoreFileSizeSignal), and the old content stays.
    const std::uint64_t size = SavedSize(sheet);
    if (!FitsFileSizeLimit(size)) {
        errno = EFBIG;
        Fail("cannot save", target.path);
    }
    if (!target.existing.IsOpen())
        SaveNew(sheet, target.path);
    else if (!SaveBeside(sheet, target.path, target.existing.Get()))
        SaveInPlace(sheet, size, target.path, target.existing);
}

} // namespace velmor
