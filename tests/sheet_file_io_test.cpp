#include "FileSizeLimit.h"
#include "TempDir.h"
#include "UnixSocket.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmor;

namespace {

Sheet SheetOf(int cols, int rows, const std::string &text) {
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

// Runs fn in a child process as an ordinary user of kUserGroup and kOtherGroup; true when fn
// returned true there.
bool AsUser(const std::function<bool()> &fn) {
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[] = {kOtherGroup};
        bool ok = ::setgroups(1, groups) == 0 && ::setresgid(kUserGroup, kUserGroup, kUserGroup) == 0 &&
                  ::setresuid(kUser, kUser, kUser) == 0;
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

} // namespace

TEST(SaveSheetFile, ReplacesContentKeepingPermissions) {
    const Sheet sheet = SheetOf(2, 1, "x");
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
    SaveSheetFile(SheetOf(1, 2, "y"), dir.File("new.csv"));
    ::umask(old);
    EXPECT_EQ(ReadBytes(dir.File("new.csv")), "y\r\ny\r\n");
    EXPECT_EQ(Mode(dir.File("new.csv")), 0640u);
}

TEST(SaveSheetFile, SymbolicLinkStaysALink) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "real");
    WriteBytes(dir.File("real/target.csv"), "old\r\n");
    std::filesystem::create_symlink("real/target.csv", dir.Path() / "link.csv");
    SaveSheetFile(SheetOf(1, 1, "new"), dir.File("link.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.csv"));
    EXPECT_EQ(ReadBytes(dir.File("real/target.csv")), "new\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.csv", "real"}));
}

TEST(SaveSheetFile, FailurePartWayLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("s.csv");
    WriteBytes(path, "old,content\r\n");
    const Sheet big = SheetOf(50, 50, "0123456789");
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
    EXPECT_THROW(OpenSaveTarget(dir.File("socket.csv")), SheetFileError);
    EXPECT_THROW(SaveSheetFile(SheetOf(1, 1, "x"), dir.File("socket.csv")), SheetFileError);
    EXPECT_THROW(SaveSheetFile(SheetOf(1, 1, "x"), dir.File("missing/s.csv")), SheetFileError);
    // Renaming over a device would replace the device node.
    EXPECT_THROW(SaveSheetFile(SheetOf(1, 1, "x"), "/dev/null"), SheetFileError);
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
            SaveSheetFile(SheetOf(2, 1, "x"), path);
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
        EXPECT_THROW(SaveSheetFile(SheetOf(50, 50, "0123456789"), dir.File("link.csv")), SheetFileError);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "small"));

    CheckSaveTarget(dir.File("link.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "small")) << "the check creates nothing";
    SaveSheetFile(SheetOf(1, 1, "new"), dir.File("link.csv"));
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
        SaveSheetFile(SheetOf(1, 1, "new"), dir.File(name));
        SaveSheetFile(SheetOf(1, 1, "again"), dir.File(name));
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
        // The write past the limit kills the process, as SIGKILL would.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SaveSheetFile(SheetOf(50, 50, "0123456789"), path);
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

// Nothing but a regular file is opened, and no open waits for the other end of a FIFO.
TEST(SheetFiles, AFifoIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.File("pipe.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    Sheet sheet;
    const auto refusals = [&] {
        EXPECT_THROW(LoadSheetFile(sheet, fifo), SheetFileError);
        EXPECT_THROW(CheckSaveTarget(fifo), SheetFileError);
        EXPECT_THROW(OpenSaveTarget(fifo), SheetFileError);
        EXPECT_THROW(SaveSheetFile(SheetOf(1, 1, "x"), fifo), SheetFileError);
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

TEST(OpenSaveTarget, CreatesEmptyOrLeavesContent) {
    TempDir dir;
    WriteBytes(dir.File("old.csv"), "keep\r\n");
    OpenSaveTarget(dir.File("old.csv"));
    OpenSaveTarget(dir.File("new.csv"));
    EXPECT_EQ(ReadBytes(dir.File("old.csv")), "keep\r\n");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "new.csv"));
    EXPECT_EQ(ReadBytes(dir.File("new.csv")), "");
}

TEST(LoadSheetFile, ReadsSavedSheetAndReportsUnreadable) {
    TempDir dir;
    SaveSheetFile(SheetOf(3, 2, "cell"), dir.File("s.csv"));
    Sheet loaded;
    LoadSheetFile(loaded, dir.File("s.csv"));
    EXPECT_EQ(loaded.ColCount(), 4);
    EXPECT_EQ(loaded.RowCount(), 3);
    EXPECT_EQ(loaded.Cells(3, 2), "cell");

    UnixSocket socket(dir.File("socket.csv"));
    EXPECT_THROW(LoadSheetFile(loaded, dir.File("socket.csv")), SheetFileError);
    EXPECT_THROW(LoadSheetFile(loaded, dir.File("missing.csv")), SheetFileError);
}

// Failures a test cannot bring about as root or on a roomy disk, in the words users see.
TEST(DescribeFileError, SaysWhatTheSystemMeant) {
    const struct {
        int error;
        const char *words;
    } cases[] = {
        {ENOSPC, "The disk is full."},
        {EACCES, "Permission denied."},
        {EROFS, "The disk is read-only."},
        {EMFILE, "Too many open files."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DescribeFileError(SheetFileError("cannot write the file", c.error)), c.words) << c.error;
}
