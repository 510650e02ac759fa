#include "WinTestSupport.h"
#include "sheet/FileErrorText.h"
#include "sheet/FileRoutines.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmor;

namespace {

Sheet SmallSheet(std::string_view corner) {
    Sheet sheet;
    sheet.SetColCount(3);
    sheet.SetRowCount(3);
    sheet.SetCells(1, 1, corner);
    sheet.SetCells(2, 1, "b");
    sheet.SetCells(1, 2, "\xC3\xA9t\xC3\xA9");
    return sheet;
}

} // namespace

// A name beyond the ANSI code page, bytes that text mode would change, and a replace that leaves
// nothing of the temporary file behind.
TEST(Win32SheetFiles, SaveReplacesWholeUnderAUnicodeNameAndKeepsBytes) {
    WinTempDir dir;
    const std::string path = dir.File("\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82 \xE2\x82\xAC.csv");
    SaveSheetFile(SmallSheet("first"), path);
    const std::string first = ReadFileBytes(path);
    SaveSheetFile(SmallSheet("second and longer than the first"), path);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(dir.Entries(), 1u);
    const std::string second = ReadFileBytes(path);
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.ends_with("\r\n"));
    EXPECT_EQ(second.find("\r\r"), std::string::npos) << "line ends are not translated";

    Sheet loaded;
    LoadSheetFile(loaded, path);
    EXPECT_EQ(loaded.Cells(1, 1), "second and longer than the first");
    EXPECT_EQ(loaded.Cells(1, 2), "\xC3\xA9t\xC3\xA9");
}

TEST(Win32SheetFiles, RefusalsSayWhatIsWrongAndLeaveNothing) {
    WinTempDir dir;
    CreateDirectoryW(Wide(dir.File("folder")).c_str(), nullptr);
    struct Case {
        std::string path;
        std::string text;
    } cases[] = {
        {dir.File("folder"), "It is a folder, not a file."},
        {dir.File("missing\\in.csv"), "The file or its folder does not exist."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        try {
            SaveSheetFile(SmallSheet("x"), c.path);
            ADD_FAILURE() << "saved";
        } catch (const SheetFileError &e) {
            EXPECT_EQ(DescribeFileError(e), c.text);
        }
        EXPECT_THROW(LoadSheetFile(*std::make_unique<Sheet>(), c.path), SheetFileError);
    }
    EXPECT_EQ(dir.Entries(), 1u);
}

TEST(Win32SheetFiles, DevicesAreNeitherReadNorWritten) {
    for (const char *device : {"NUL", "\\\\.\\NUL"}) {
        SCOPED_TRACE(device);
        Sheet sheet;
        EXPECT_THROW(LoadSheetFile(sheet, device), SheetFileError);
        EXPECT_THROW(SaveSheetFile(SmallSheet("x"), device), SheetFileError);
    }
}

TEST(Win32SheetFiles, EnsureSaveTargetCreatesAnEmptyFileAndKeepsAnExistingOne) {
    WinTempDir dir;
    const std::string fresh = dir.File("new.csv"), kept = dir.File("kept.csv");
    WriteFileBytes(kept, "a,b\r\n");
    EnsureSaveTarget(fresh);
    EnsureSaveTarget(kept);
    EXPECT_TRUE(FileExists(fresh));
    EXPECT_EQ(ReadFileBytes(fresh), "");
    EXPECT_EQ(ReadFileBytes(kept), "a,b\r\n");
    EXPECT_NO_THROW(CheckSaveTarget(dir.File("later.csv")));
    EXPECT_FALSE(FileExists(dir.File("later.csv")));
}

// Antivirus scanners and the search indexer hold a file for a moment: a save waits for them.
TEST(Win32SheetFiles, ASaveWaitsForAProgramThatHoldsTheFileForAMoment) {
    WinTempDir dir;
    const std::string path = dir.File("held.csv");
    SaveSheetFile(SmallSheet("first"), path);
    HANDLE held = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread holder([held] {
        Sleep(500);
        CloseHandle(held);
    });
    EXPECT_NO_THROW(SaveSheetFile(SmallSheet("second"), path));
    holder.join();
    Sheet loaded;
    LoadSheetFile(loaded, path);
    EXPECT_EQ(loaded.Cells(1, 1), "second");
    EXPECT_EQ(dir.Entries(), 1u);
}
