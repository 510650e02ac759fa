#include "WinTestSupport.h"
#include "cli/FolderFiles.h"
#include "platform/SystemFile.h"
#include "platform/Win32LongPath.h"
#include "sheet/FileRoutines.h"
#include "sheet/SheetFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <io.h>

using namespace velmor;

namespace {

// Folders of up to 40 characters under base, made here by the extended form, until a file name of
// nameLength characters inside the last one gives a path of exactly length characters.
std::string DeepFile(const std::string &base, std::size_t length, std::size_t nameLength = 12) {
    std::string folder = base;
    for (;;) {
        // What is left for "\\" and a folder's name; a folder needs two at least.
        const std::size_t left = length - folder.size() - 1 - nameLength;
        if (left == 0)
            break;
        std::size_t name = std::min<std::size_t>(40, left - 1);
        if (left - 1 - name == 1)
            --name;
        folder += "\\" + std::string(name, 'f');
        CreateDirectoryW((LR"(\\?\)" + Wide(folder)).c_str(), nullptr);
    }
    const std::string path = folder + "\\" + std::string(nameLength - 4, 'n') + ".csv";
    EXPECT_EQ(path.size(), length);
    return path;
}

Sheet OneCell(std::string_view text) {
    Sheet sheet;
    sheet.SetColCount(2);
    sheet.SetRowCount(2);
    sheet.SetCells(1, 1, text);
    return sheet;
}

} // namespace

// A download's target is checked before the device is asked, then made, saved and read back; a
// name between 240 and 259 characters passes the first step in any case, and its temporary file
// (20 characters longer) fails without the extended form. A file dialog gives its paths with /.
TEST(Win32LongPaths, FilesPastMaxPathAreCheckedSavedReplacedAndReadBack) {
    WinTempDir dir;
    struct Case {
        std::size_t length;
        std::size_t nameLength;
        bool slashes;
    } cases[] = {{250, 12, false}, {259, 12, false}, {300, 12, false}, {300, 12, true}, {400, 250, false}};
    for (const Case &c : cases) {
        std::string path = DeepFile(dir.Path(), c.length, c.nameLength);
        if (c.slashes)
            std::replace(path.begin(), path.end(), '\\', '/');
        SCOPED_TRACE(std::to_string(c.length) + (c.slashes ? " with /" : "") + ", name of " +
                     std::to_string(c.nameLength));
        EXPECT_NO_THROW(CheckSaveTarget(path));
        EXPECT_NO_THROW(EnsureSaveTarget(path));
        EXPECT_TRUE(FileExists(path));
        for (const char *corner : {"first", "second"}) {
            ASSERT_NO_THROW(SaveSheetFile(OneCell(corner), path));
            Sheet loaded;
            ASSERT_NO_THROW(LoadSheetFile(loaded, path));
            EXPECT_EQ(loaded.Cells(1, 1), corner);
        }
    }
}

// The command line's --mkdir, --no-clobber and --trace on a path past MAX_PATH.
TEST(Win32LongPaths, FoldersNewFilesAndTracesPastMaxPath) {
    WinTempDir dir;
    const std::string file = DeepFile(dir.Path(), 300);
    const std::string folder = file.substr(0, file.size() - 4);
    EXPECT_EQ(cli::MakeFolder(folder), 0);
    EXPECT_TRUE(cli::IsFolder(folder));
    EXPECT_EQ(cli::CreateNewFile(folder + "\\new.csv"), 0);
    EXPECT_EQ(cli::CreateNewFile(folder + "\\new.csv"), EEXIST);
    const int trace = OpenTraceFile(folder + "\\trace.txt");
    EXPECT_GE(trace, 0);
    if (trace >= 0)
        ::_close(trace);
    cli::RemoveIfEmpty(folder + "\\new.csv");
    EXPECT_FALSE(FileExists(folder + "\\new.csv"));
}

// Short paths keep Windows' own meanings; long ones are made whole first, since the extended
// form is taken as it is.
TEST(Win32LongPaths, OnlyPathsPastTheLimitTakeTheExtendedForm) {
    const std::string longFolder = "C:\\" + std::string(250, 'x');
    const std::string share = "\\\\server\\share\\" + std::string(250, 'y');
    struct Case {
        std::string path;
        std::wstring expected;
    } cases[] = {
        {"C:\\short\\a.csv", L"C:\\short\\a.csv"},
        {"NUL", L"NUL"},
        {"\\\\.\\COM1", L"\\\\.\\COM1"},
        {longFolder + "\\a.csv", L"\\\\?\\" + Wide(longFolder) + L"\\a.csv"},
        {longFolder + "/sub/../a.csv", L"\\\\?\\" + Wide(longFolder) + L"\\a.csv"},
        {share + "\\a.csv", L"\\\\?\\UNC\\server\\share\\" + Wide(std::string(250, 'y')) + L"\\a.csv"},
        {"\\\\?\\" + longFolder + "\\a.csv", L"\\\\?\\" + Wide(longFolder) + L"\\a.csv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WidePath(c.path), c.expected);
    }
}
