#include "FileSizeLimit.h"
#include "SyscallFilter.h"
#include "TempDir.h"
#include "UnixSocket.h"
#include "platform/FileHandle.h"
#include "platform/SystemFile.h"
#include "sheet/FileErrorText.h"
#include "sheet/FileRoutines.h"
#include "sheet/InPlaceSave.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace velmor;

namespace {

// A sheet of cols x rows data cells, each holding text.
Sheet FilledSheet(int cols, int rows, const std::string &text) {
    Sheet sheet;
    sheet.SetColCount(cols + 1);
    sheet.SetRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            sheet.SetCells(c, r, text);
    return sheet;
}

mode_t Mode(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

struct stat Stat(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

constexpr uid_t kUser = 1000;
constexpr gid_t kUserGroup = 1000;
constexpr gid_t kOtherGroup = 1234; // the user belongs to it too

// Runs fn in a child process, as an ordinary user of kUserGroup and kOtherGroup when asUser; true
// when fn returned true there, false when it did not or a signal ended the child.
bool InChild(const std::function<bool()> &fn, bool asUser = false) {
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[] = {kOtherGroup};
        bool ok =
            !asUser || (::setgroups(1, groups) == 0 && ::setresgid(kUserGroup, kUserGroup, kUserGroup) == 0 &&
                        ::setresuid(kUser, kUser, kUser) == 0);
        try {
            ok = ok && fn();
        } catch (...) {
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool AsUser(const std::function<bool()> &fn) {
    return InChild(fn, true);
}

// Gives the file an access list (or a folder a default one, which its new files take) that names
// one more user, as setfacl -m u:1000:rw (or -d -m) would. False where the file system keeps no
// access lists.
bool SetAccessList(const std::string &path, const char *which) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const struct {
        std::uint32_t version = 2;
        Entry entries[5] = {{0x01, 7, ~0u}, {0x02, 6, kUser}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
    } list;
    return ::setxattr(path.c_str(), which, &list, sizeof list, 0) == 0;
}

bool GiveAccessList(const std::string &path) {
    return SetAccessList(path, "system.posix_acl_access");
}

std::string Attribute(const std::string &path, const char *name) {
    char value[64];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// The words a user is shown for what fn throws.
std::string Refusal(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const SheetFileError &e) {
        return DescribeFileError(e);
    }
    return "(no refusal)";
}

} // namespace

TEST(SaveSheetFile, ReplacesContentKeepingPermissions) {
    const Sheet sheet = FilledSheet(2, 1, "x");
    for (mode_t mode : {0600, 0640, 0755}) {
        TempDir dir;
        const std::string path = dir.File("s.csv");
        WriteBytes(path, "a much longer old content,,,,,,\r\nand more\r\n");
        ::chmod(path.c_str(), mode);
        SaveSheetFile(sheet, path);
        EXPECT_EQ(ReadBytes(path), "x,x\r\n");
        EXPECT_EQ(Mode(path), mode);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"s.csv"}) << "no temporary file stays";
    }
}

TEST(SaveSheetFile, NewFileTakesTheUmask) {
    TempDir dir;
    const mode_t old = ::umask(027);
    SaveSheetFile(FilledSheet(1, 2, "y"), dir.File("new.csv"));
    ::umask(old);
    EXPECT_EQ(ReadBytes(dir.File("new.csv")), "y\r\ny\r\n");
    EXPECT_EQ(Mode(dir.File("new.csv")), 0640u);
}

TEST(SaveSheetFile, SymbolicLinkStaysALink) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "real");
    WriteBytes(dir.File("real/target.csv"), "old\r\n");
    std::filesystem::create_symlink("real/target.csv", dir.Path() / "link.csv");
    SaveSheetFile(FilledSheet(1, 1, "new"), dir.File("link.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.csv"));
    EXPECT_EQ(ReadBytes(dir.File("real/target.csv")), "new\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.csv", "real"}));
}

TEST(SaveSheetFile, FailurePartWayLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("s.csv");
    WriteBytes(path, "old,content\r\n");
    const Sheet big = FilledSheet(50, 50, "0123456789");
    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(SaveSheetFile(big, path), SheetFileError);
    }
    EXPECT_EQ(ReadBytes(path), "old,content\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"s.csv"});
}

TEST(SaveSheetFile, RefusesWhatCannotBeWritten) {
    TempDir dir;
    UnixSocket socket(dir.File("socket.csv"));
    EXPECT_THROW(EnsureSaveTarget(dir.File("socket.csv")), SheetFileError);
    EXPECT_THROW(SaveSheetFile(FilledSheet(1, 1, "x"), dir.File("socket.csv")), SheetFileError);
    EXPECT_THROW(SaveSheetFile(FilledSheet(1, 1, "x"), dir.File("missing/s.csv")), SheetFileError);
    // Renaming over a device would replace the device node.
    EXPECT_THROW(SaveSheetFile(FilledSheet(1, 1, "x"), "/dev/null"), SheetFileError);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"socket.csv"});
}

// An ordinary user's save keeps the file's owner and group: by the atomic route where the user
// can give the new file both, else by writing the file in place, as also where the folder cannot
// take a temporary file.
TEST(SaveSheetFile, AnOrdinaryUserKeepsOwnerAndGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    const struct {
        const char *what;
        uid_t owner;
        gid_t group;
        mode_t folderMode; // the folder belongs to root
        bool replaced;     // by a new file, not written in place
    } cases[] = {
        {"the user's file, another group of the user's", kUser, kOtherGroup, 0777, true},
        {"root's file, a group of the user's", 0, kOtherGroup, 0777, false},
        {"root's file in a sticky folder", 0, kOtherGroup, 01777, false},
        {"a folder the user may not write", kUser, kOtherGroup, 0755, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ::chmod(dir.Path().c_str(), 0755);
        const std::string folder = dir.File("shared");
        const std::string path = folder + "/s.csv";
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), c.folderMode);
        WriteBytes(path, "a much longer old content\r\n");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ::chmod(path.c_str(), 0660);
        const ino_t before = Stat(path).st_ino;
        EXPECT_TRUE(AsUser([&] {
            CheckSaveTarget(path);
            SaveSheetFile(FilledSheet(2, 1, "x"), path);
            return true;
        }));
        const struct stat st = Stat(path);
        EXPECT_EQ(ReadBytes(path), "x,x\r\n");
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_ino != before, c.replaced);
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"s.csv"});
    }
}

// A new file takes its folder's default access list; the file it replaces kept the user out.
TEST(SaveSheetFile, AFoldersDefaultAccessListDoesNotLetMoreUsersRead) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string path = dir.File("s.csv");
    WriteBytes(path, "old\r\n");
    ::chmod(path.c_str(), 0640);
    if (!SetAccessList(dir.Path().string(), "system.posix_acl_default"))
        GTEST_SKIP() << "no access lists on this file system: " << std::strerror(errno);
    auto userReads = [&] {
        return AsUser([&] { return FileHandle(::open(path.c_str(), O_RDONLY)).IsOpen(); });
    };
    ASSERT_FALSE(userReads());
    SaveSheetFile(FilledSheet(1, 1, "new"), path);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_FALSE(userReads());
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(Mode(path), 0640u);
}

// Its old content could not be kept aside, so a save that failed part-way would destroy it.
TEST(SaveSheetFile, AFileTheUserCannotReadIsNotWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755); // the user may not write the folder: in place it would be
    const std::string path = dir.File("s.csv");
    for (const std::string old : {"old,content\r\n", ""}) {
        SCOPED_TRACE(old.empty() ? "empty" : "with content");
        WriteBytes(path, old);
        ASSERT_EQ(::chown(path.c_str(), kUser, kUserGroup), 0);
        ::chmod(path.c_str(), 0222);
        EXPECT_TRUE(AsUser([&] {
            return Refusal([&] { SaveSheetFile(FilledSheet(1, 1, "new"), path); }) ==
                   (old.empty()
                        ? "(no refusal)"
                        : "The file may be written but not read, so its content could not be put back "
                          "if the save failed part-way; it is left as it is.");
        }));
        EXPECT_EQ(ReadBytes(path), old.empty() ? "new\r\n" : old);
    }
}

// Where a save must write over the old bytes, a save that cannot finish puts them back; a file
// size limit is a failure to report, not a signal that ends the program.
TEST(SaveSheetFile, AnInPlaceSaveThatCannotFinishKeepsTheOldContent) {
    const struct {
        const char *what;
        bool needsRoot;                                       // to play an ordinary user
        std::function<bool(const std::string &path)> prepare; // false: not on this file system
    } cases[] = {
        {"a file with an access list", false, GiveAccessList},
        {"a file with a second name", false,
         [](const std::string &path) { return ::link(path.c_str(), (path + ".other").c_str()) == 0; }},
        {"a folder the user may not write", true,
         [](const std::string &path) {
             return ::chown(path.c_str(), kUser, kUserGroup) == 0 &&
                    ::chmod(std::filesystem::path(path).parent_path().c_str(), 0755) == 0;
         }},
    };
    const std::string old = "old,content\r\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        TempDir dir;
        const std::string path = dir.File("s.csv");
        WriteBytes(path, old);
        if (!c.prepare(path)) {
            std::cout << c.what << ": not on this file system (" << std::strerror(errno) << ")\n";
            continue;
        }
        const std::vector<std::string> names = dir.Names();
        const ino_t before = Stat(path).st_ino;
        EXPECT_TRUE(InChild(
            [&] {
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{4096, 4096};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                return Refusal([&] { SaveSheetFile(FilledSheet(50, 50, "0123456789"), path); }) ==
                       "The file would grow larger than the system allows.";
            },
            c.needsRoot));
        EXPECT_TRUE(ReadBytes(path) == old) << "the old content";
        EXPECT_EQ(Stat(path).st_ino, before);
        EXPECT_EQ(dir.Names(), names);
    }
}

// Failures that no check beforehand can foresee, such as a disk that fails: the old bytes go back.
TEST(RewriteInPlace, PutsTheOldBytesBackWhenWritingFails) {
    for (const std::uint64_t size : {std::uint64_t{13}, kOldContentKeptInMemory + 1}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const std::string path = dir.File("s.csv");
        std::string old(size, 'o');
        old[size / 2] = '\n';
        WriteBytes(path, old);
        FileHandle file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        const std::string longer(2 * size, 'n');
        const auto halfWritten = [&](int handle) {
            ASSERT_EQ(::write(handle, longer.data(), longer.size()), static_cast<ssize_t>(longer.size()));
            throw SheetFileError("cannot write", EIO);
        };
        EXPECT_THROW(RewriteInPlace(file, path, longer.size(), halfWritten), SheetFileError);
        EXPECT_TRUE(ReadBytes(path) == old) << "the old content";
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"s.csv"});
    }
}

// With SIGXFSZ at its default, a write past the file size limit would end the program.
TEST(IgnoreFileSizeSignal, AWritePastTheLimitFailsAndTheProgramGoesOn) {
    TempDir dir;
    const std::string path = dir.File("s.csv");
    EXPECT_TRUE(InChild([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        IgnoreFileSizeSignal();
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const std::string bytes(8192, 'x');
        return FileWrite(file.Get(), bytes.data(), bytes.size()) == -1 && errno == EFBIG;
    }));
    EXPECT_EQ(ReadBytes(path).size(), 4096u);
}

TEST(CheckSaveTarget, ANewFileNeedsAFolderTheUserMayWrite) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string missing = dir.File("new.csv");
    EXPECT_TRUE(AsUser([&] {
        try {
            CheckSaveTarget(missing);
        } catch (const SheetFileError &e) {
            return e.SystemError == EACCES;
        }
        return false;
    }));
    CheckSaveTarget(missing);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// A failed save writes nothing and removes nothing: a dangling link stays dangling, and a save
// that works lands where the link points.
TEST(SaveSheetFile, ADanglingLinkIsSavedThroughAndKeptOnFailure) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "small");
    std::filesystem::create_symlink("small/new.csv", dir.Path() / "link.csv");
    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(SaveSheetFile(FilledSheet(50, 50, "0123456789"), dir.File("link.csv")), SheetFileError);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "small"));

    CheckSaveTarget(dir.File("link.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "small")) << "the check creates nothing";
    SaveSheetFile(FilledSheet(1, 1, "new"), dir.File("link.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.csv"));
    EXPECT_EQ(ReadBytes(dir.File("small/new.csv")), "new\r\n");
}

TEST(SaveSheetFile, NamesUpToTheLongestTheSystemTakes) {
    const std::string e = "\xc3\xa9"; // two bytes of UTF-8
    std::string accented;
    for (int i = 0; i < 125; ++i)
        accented += e;
    for (const std::string &name :
         {std::string(247, 'n') + ".csv", std::string(248, 'n'), std::string(255, 'n'), accented + "x.csv"}) {
        SCOPED_TRACE(name.size());
        TempDir dir;
        SaveSheetFile(FilledSheet(1, 1, "new"), dir.File(name));
        SaveSheetFile(FilledSheet(1, 1, "again"), dir.File(name));
        EXPECT_EQ(ReadBytes(dir.File(name)), "again\r\n");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
    }
}

// What a save killed part-way leaves behind says whose it is; nothing would ever remove it.
TEST(SaveSheetFile, AKilledSaveLeavesATemporaryFileThatSaysWhatItIs) {
    TempDir dir;
    const std::string path = dir.File("s.csv");
    WriteBytes(path, "old\r\n");
    const pid_t child = ::fork();
    if (child == 0) {
        if (syscall_filter::KillAtRename())
            SaveSheetFile(FilledSheet(50, 50, "0123456789"), path);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    const std::vector<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 2u);
    const std::string mark = ".s.csv.velmor-save-";
    EXPECT_EQ(names[0].substr(0, mark.size()), mark);
    EXPECT_EQ(names[0].size(), mark.size() + 6) << names[0];
    EXPECT_TRUE(std::all_of(names[0].begin() + static_cast<long>(mark.size()), names[0].end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) != 0;
    })) << names[0];
}

// A second name of the file keeps seeing what was saved under the first, and the file's extended
// attributes stay with it.
TEST(SaveSheetFile, KeepsTheFilesOtherNamesAndAttributes) {
    TempDir dir;
    const std::string path = dir.File("s.csv");
    WriteBytes(path, "old\r\n");
    ASSERT_EQ(::link(path.c_str(), dir.File("other.csv").c_str()), 0);
    SaveSheetFile(FilledSheet(1, 1, "new"), path);
    EXPECT_EQ(ReadBytes(dir.File("other.csv")), "new\r\n");
    EXPECT_EQ(Stat(path).st_ino, Stat(dir.File("other.csv")).st_ino);

    const std::string tagged = dir.File("tagged.csv");
    WriteBytes(tagged, "old\r\n");
    if (::setxattr(tagged.c_str(), "user.origin", "station 4", 9, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    SaveSheetFile(FilledSheet(1, 1, "new"), tagged);
    EXPECT_EQ(ReadBytes(tagged), "new\r\n");
    EXPECT_EQ(Attribute(tagged, "user.origin"), "station 4");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"other.csv", "s.csv", "tagged.csv"}));
}

// An attribute that only root may set cannot be given to a new file by an ordinary user: the file
// is written in place, and keeps it.
TEST(SaveSheetFile, AnAttributeTheUserCannotCopyKeepsTheFileInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    const std::string path = dir.File("s.csv");
    WriteBytes(path, "old\r\n");
    ASSERT_EQ(::chown(path.c_str(), kUser, kUserGroup), 0);
    if (::setxattr(path.c_str(), "security.velmor-test", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the temporary folder keeps no such attribute: " << std::strerror(errno);
    const ino_t before = Stat(path).st_ino;
    EXPECT_TRUE(AsUser([&] {
        SaveSheetFile(FilledSheet(1, 1, "new"), path);
        return true;
    }));
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(Stat(path).st_ino, before);
    EXPECT_EQ(Attribute(path, "security.velmor-test"), "kept");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"s.csv"});
}

// Right after boot the kernel's random pool can take long to fill: a save never waits for it.
TEST(SaveSheetFile, NeverWaitsForTheRandomPool) {
    TempDir dir;
    WriteBytes(dir.File("old.csv"), "old\r\n");
    EXPECT_TRUE(InChild([&] {
        if (!syscall_filter::RandomPoolNotReady())
            return false;
        SaveSheetFile(FilledSheet(1, 1, "new"), dir.File("old.csv"));
        SaveSheetFile(FilledSheet(1, 1, "new"), dir.File("new.csv"));
        return true;
    }));
    EXPECT_EQ(ReadBytes(dir.File("old.csv")), "new\r\n");
    EXPECT_EQ(ReadBytes(dir.File("new.csv")), "new\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"new.csv", "old.csv"}));
}

// Files under /proc and /sys look regular but are views of the running system: writing one
// changes the system, and what reads from one is no sheet.
TEST(SheetFiles, ViewsOfTheSystemAreNeitherOpenedNorSaved) {
    const std::string refused = "It is not a file on a disk.";
    for (const std::string path : {"/proc/self/comm", "/sys/kernel/uevent_seqnum", "/proc/velmor.csv"}) {
        SCOPED_TRACE(path);
        if (!std::filesystem::exists(std::filesystem::path(path).parent_path()))
            continue; // not mounted here
        Sheet sheet;
        if (std::filesystem::exists(path)) {
            EXPECT_EQ(Refusal([&] { LoadSheetFile(sheet, path); }), refused);
        }
        EXPECT_EQ(Refusal([&] { CheckSaveTarget(path); }), refused);
        // In a child: were the save to go through, it would rename the process.
        EXPECT_TRUE(InChild([&] {
            const std::string name = ReadBytes("/proc/self/comm");
            return Refusal([&] { EnsureSaveTarget(path); }) == refused &&
                   Refusal([&] { SaveSheetFile(FilledSheet(1, 1, "renamed"), path); }) == refused &&
                   ReadBytes("/proc/self/comm") == name;
        }));
    }
}

// Nothing but a regular file is opened, and no open waits for the other end of a FIFO.
TEST(SheetFiles, AFifoIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.File("pipe.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    Sheet sheet;
    const auto refusals = [&] {
        EXPECT_THROW(LoadSheetFile(sheet, fifo), SheetFileError);
        EXPECT_THROW(CheckSaveTarget(fifo), SheetFileError);
        EXPECT_THROW(EnsureSaveTarget(fifo), SheetFileError);
        EXPECT_THROW(SaveSheetFile(FilledSheet(1, 1, "x"), fifo), SheetFileError);
    };
    refusals();
    {
        // With a reader and a writer at the other end, the opens succeed but are refused all the same.
        FileHandle other(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(other.IsOpen());
        refusals();
        char byte;
        EXPECT_EQ(::read(other.Get(), &byte, 1), -1) << "nothing was written into the FIFO";
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"pipe.csv"});
}

TEST(EnsureSaveTarget, CreatesEmptyOrLeavesContent) {
    TempDir dir;
    WriteBytes(dir.File("old.csv"), "keep\r\n");
    EnsureSaveTarget(dir.File("old.csv"));
    EnsureSaveTarget(dir.File("new.csv"));
    EXPECT_EQ(ReadBytes(dir.File("old.csv")), "keep\r\n");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "new.csv"));
    EXPECT_EQ(ReadBytes(dir.File("new.csv")), "");
}

TEST(LoadSheetFile, ReadsSavedSheetAndReportsUnreadable) {
    TempDir dir;
    SaveSheetFile(FilledSheet(3, 2, "cell"), dir.File("s.csv"));
    Sheet loaded;
    LoadSheetFile(loaded, dir.File("s.csv"));
    EXPECT_EQ(loaded.ColCount(), 4);
    EXPECT_EQ(loaded.RowCount(), 3);
    EXPECT_EQ(loaded.Cells(3, 2), "cell");

    UnixSocket socket(dir.File("socket.csv"));
    EXPECT_THROW(LoadSheetFile(loaded, dir.File("socket.csv")), SheetFileError);
    EXPECT_THROW(LoadSheetFile(loaded, dir.File("missing.csv")), SheetFileError);
}

// The words users see for failures of the system, brought about for real: the system's error must
// reach them. A full disk is seen through the command line's standard output.
TEST(DescribeFileError, SaysWhatTheSystemMeant) {
    TempDir dir;
    const std::string closed = dir.File("closed.csv");
    WriteBytes(closed, "x\r\n");
    ::chmod(closed.c_str(), 0);
    ::chmod(dir.Path().c_str(), 0755);
    // Root may read any file: it reads as an ordinary user.
    EXPECT_TRUE(InChild(
        [&] {
            Sheet sheet;
            return Refusal([&] { LoadSheetFile(sheet, closed); }) == "Permission denied.";
        },
        ::geteuid() == 0));
    // Words the program has none of are the system's own.
    Sheet sheet;
    EXPECT_EQ(Refusal([&] { LoadSheetFile(sheet, dir.File(std::string(300, 'n') + ".csv")); }),
              "File name too long.");
}
