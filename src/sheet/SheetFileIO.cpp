#include "SheetFileIO.h"

#include "SheetFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

namespace {

[[noreturn]] void Fail(const std::string &what, const std::string &path) {
    throw SheetFileError(what + ": " + path, errno);
}

std::string ResolveLinks(const std::string &path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        Fail("cannot resolve the path", path);
    return resolved.get();
}

// The temporary file until it has been renamed over the target; removed if that never happens.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &target) {
        const auto slash = target.rfind('/');
        folder_ = slash == 0 ? "/" : target.substr(0, slash);
        // A hidden name, so that a half-written sheet does not show in the file dialogs.
        path_ = folder_ + "/." + target.substr(slash + 1) + ".XXXXXX";
        handle_ = FileHandle(::mkostemp(path_.data(), O_CLOEXEC));
        if (!handle_.IsOpen())
            Fail("cannot create a temporary file", path_);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        handle_.Close();
        if (!renamed_)
            ::unlink(path_.c_str());
    }

    int Get() const { return handle_.Get(); }
    const std::string &Folder() const { return folder_; }

    void SyncAndClose() {
        if (::fsync(handle_.Get()) != 0)
            Fail("cannot flush", path_);
        if (handle_.Close() != 0)
            Fail("cannot close", path_);
    }
    void RenameTo(const std::string &target) {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            Fail("cannot rename over", target);
        renamed_ = true;
    }

private:
    std::string folder_;
    std::string path_;
    FileHandle handle_;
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

} // namespace

FileHandle OpenSheetForReading(const std::string &path) {
    FileHandle file(FileOpen(path, fmOpenRead));
    if (!file.IsOpen())
        Fail("cannot open for reading", path);
    return file;
}

void LoadSheetFile(Sheet &sheet, FileHandle &file) {
    auto reader = std::make_unique<SheetReader>(file.Get());
    LoadSheet(sheet, *reader);
    if (file.Close() != 0)
        throw SheetFileError("cannot close the file", errno);
}

void LoadSheetFile(Sheet &sheet, const std::string &path) {
    FileHandle file = OpenSheetForReading(path);
    LoadSheetFile(sheet, file);
}

void OpenSaveTarget(const std::string &path) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.IsOpen())
        Fail("cannot open for writing", path);
    if (file.Close() != 0)
        Fail("cannot close", path);
}

void SaveSheetFile(const Sheet &sheet, const std::string &path) {
    // The same refusal as a plain overwrite would meet, and a new file gets the mode that the
    // user's umask gives.
    struct stat st {};
    {
        FileHandle probe(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
        if (!probe.IsOpen())
            Fail("cannot open for writing", path);
        if (::fstat(probe.Get(), &st) != 0)
            Fail("cannot inspect", path);
    }
    // Renaming over a device or a pipe would replace it rather than write into it.
    if (!S_ISREG(st.st_mode))
        throw SheetFileError("only a regular file can be saved over: " + path, 0);
    const std::string target = ResolveLinks(path);

    TemporaryFile temp(target);
    // Only root can give a file away; anyone else keeps the file as their own, as a fresh
    // save would.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
        (void)!::fchown(temp.Get(), st.st_uid, st.st_gid);
    // After the chown, which may clear the set-id bits.
    if (::fchmod(temp.Get(), st.st_mode & 07777) != 0)
        Fail("cannot set the permissions of", target);
    {
        auto writer = std::make_unique<SheetWriter>(temp.Get());
        SaveSheet(sheet, *writer);
    }
    temp.SyncAndClose();
    temp.RenameTo(target);
    SyncFolder(temp.Folder());
}

} // namespace velmor
