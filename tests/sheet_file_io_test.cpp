#include "FileErrorText.h"
#include "FileSizeLimit.h"
#include "SheetFile.h"
#include "SheetFileIO.h"
#include "TempDir.h"
#include "UnixSocket.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
