#include "WinTestSupport.h"
#include "sheet/FileErrorText.h"
#include "sheet/FileRoutines.h"
#include "sheet/SheetFileIO.h"
#include "sheet/Win32SaveCalls.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace velmor;

namespace {

// ReplaceFileW as a disk that an antivirus or backup program disturbs: each call fails with the
// next error asked for, leaving the files as Windows documents for that error, and then the real
// call runs. Restart Manager finds the programs named in holders.
class DisturbedDisk {
public:
    std::deque<DWORD> replaceErrors;
    DWORD moveError = 0; // MoveFileExW fails with it; 0: the real call
    std::vector<std::wstring> holders;
    DWORD slept = 0;
    std::wstring askedAbout;
    // The targets given to ReplaceFileW and MoveFileExW, in order.
    std::vector<std::wstring> targets;

    DisturbedDisk() { current = this; }
    ~DisturbedDisk() { current = nullptr; }
    DisturbedDisk(const DisturbedDisk &) = delete;
    DisturbedDisk &operator=(const DisturbedDisk &) = delete;

    static Win32SaveCalls Calls() {
        Win32SaveCalls c;
        c.ReplaceFileW = &Replace;
        c.MoveFileExW = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
            current->targets.push_back(to);
            if (current->moveError)
                return SetLastError(current->moveError), FALSE;
            return ::MoveFileExW(from, to, flags);
        };
        c.Sleep = [](DWORD ms) { current->slept += ms; };
        c.RmStartSession = [](DWORD *session, DWORD, WCHAR key[]) -> DWORD {
            return *session = 7, key[0] = L'\0', ERROR_SUCCESS;
        };
        c.RmRegisterResources = [](DWORD, UINT files, LPCWSTR names[], UINT, RM_UNIQUE_PROCESS[], UINT,
                                   LPCWSTR[]) -> DWORD {
            current->askedAbout = files == 1 ? names[0] : L"";
            return ERROR_SUCCESS;
        };
        c.RmGetList = &List;
        c.RmEndSession = [](DWORD) -> DWORD { return ERROR_SUCCESS; };
        return c;
    }

private:
    static inline DisturbedDisk *current = nullptr;

    // No backup name is given, so 1176 leaves the old file gone and 1177 leaves it renamed.
    static BOOL WINAPI Replace(LPCWSTR target, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID x,
                               LPVOID y) {
        DisturbedDisk &d = *current;
        d.targets.push_back(target);
        if (d.replaceErrors.empty())
            return ::ReplaceFileW(target, replacement, backup, flags, x, y);
        const DWORD error = d.replaceErrors.front();
        d.replaceErrors.pop_front();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            ::DeleteFileW(target);
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            ::MoveFileW(target, (std::wstring(target) + L".renamed-by-replace").c_str());
        SetLastError(error);
        return FALSE;
    }

    // As Windows does: the size first, then the list.
    static DWORD WINAPI List(DWORD, UINT *needed, UINT *count, RM_PROCESS_INFO programs[], LPDWORD reasons) {
        const auto &holders = current->holders;
        *needed = static_cast<UINT>(holders.size());
        *reasons = 0;
        if (*count < holders.size())
            return *count = 0, holders.empty() ? ERROR_SUCCESS : ERROR_MORE_DATA;
        for (std::size_t i = 0; i < holders.size(); ++i) {
            programs[i] = RM_PROCESS_INFO{};
            wcsncpy(programs[i].strAppName, holders[i].c_str(), CCH_RM_MAX_APP_NAME);
        }
        *count = static_cast<UINT>(holders.size());
        return ERROR_SUCCESS;
    }
};

Sheet OneCell(std::string_view text) {
    Sheet sheet;
    sheet.SetColCount(2);
    sheet.SetRowCount(2);
    sheet.SetCells(1, 1, text);
    return sheet;
}

std::string CornerOf(const std::string &path) {
    Sheet loaded;
    LoadSheetFile(loaded, path);
    return std::string(loaded.Cells(1, 1));
}

std::string SaveFailure(const Win32SaveCalls &calls, const std::string &path) {
    try {
        SaveSheetFile(calls, OneCell("new"), path);
    } catch (const SheetFileError &e) {
        return DescribeFileError(e);
    }
    return "saved";
}

} // namespace

// What ReplaceFileW leaves behind after each of its failures, and what the person then finds: the
// new sheet in place, or the old one untouched with the program that holds it named. Never a
// folder without either.
TEST(Win32Save, AReplaceThatCannotFinishNeverLosesTheSheet) {
    const DWORD kForGood = 25; // more failures than two seconds of tries
    struct Case {
        const char *name;
        std::vector<DWORD> replaceErrors;
        DWORD moveError;
        std::vector<std::wstring> holders;
        std::string message; // empty: saved
        std::string corner;  // what the target holds afterwards
    } cases[] = {
        {"old file gone, new one moved into place", {ERROR_UNABLE_TO_MOVE_REPLACEMENT}, 0, {}, "", "new"},
        {"old file renamed, new one moved into place",
         {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2},
         0,
         {},
         "",
         "new"},
        {"held for a moment", {ERROR_UNABLE_TO_REMOVE_REPLACED, ERROR_SHARING_VIOLATION}, 0, {}, "", "new"},
        {"held for good, by a program Restart Manager finds",
         std::vector<DWORD>(kForGood, ERROR_UNABLE_TO_REMOVE_REPLACED),
         0,
         {L"Microsoft Excel", L"Microsoft Excel", L"Windows Explorer"},
         "Another program has the file open: Microsoft Excel, Windows Explorer.",
         "old"},
        {"held for good, by a program nobody names",
         std::vector<DWORD>(kForGood, ERROR_SHARING_VIOLATION),
         ERROR_SHARING_VIOLATION,
         {},
         "Another program has the file open.",
         "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WinTempDir dir;
        const std::string path = dir.File("sheet.csv");
        SaveSheetFile(OneCell("old"), path);
        DisturbedDisk disk;
        disk.replaceErrors.assign(c.replaceErrors.begin(), c.replaceErrors.end());
        disk.moveError = c.moveError;
        disk.holders = c.holders;
        EXPECT_EQ(SaveFailure(DisturbedDisk::Calls(), path), c.message.empty() ? "saved" : c.message);
        EXPECT_EQ(CornerOf(path), c.corner);
        for (const auto &entry : std::filesystem::directory_iterator(Wide(dir.Path())))
            EXPECT_EQ(entry.path().filename().wstring().find(L".velmor-save-"), std::wstring::npos)
                << "the temporary file is left";
        if (c.replaceErrors.size() == kForGood) {
            // About two seconds of tries, and the program asked about by the target's full path.
            EXPECT_GE(disk.slept, 2000u);
            EXPECT_LE(disk.slept, 2200u);
            EXPECT_EQ(disk.askedAbout, Wide(path));
        }
    }
}

// The old file is gone and the new one cannot be moved either: the sheet stays in the temporary
// file, and the message says where, since nothing else would lead the person there.
TEST(Win32Save, ASheetThatCannotTakeTheFilesPlaceIsKeptAndNamed) {
    WinTempDir dir;
    const std::string path = dir.File("sheet.csv");
    SaveSheetFile(OneCell("old"), path);
    DisturbedDisk disk;
    disk.replaceErrors = {ERROR_UNABLE_TO_MOVE_REPLACEMENT};
    disk.moveError = ERROR_ACCESS_DENIED;
    const std::string message = SaveFailure(DisturbedDisk::Calls(), path);
    const std::string lead = "The file could not be replaced; the sheet is kept in ";
    ASSERT_TRUE(message.starts_with(lead) && message.ends_with(".")) << message;
    const std::string kept = message.substr(lead.size(), message.size() - lead.size() - 1);
    EXPECT_EQ(std::filesystem::path(Wide(kept)).parent_path(), std::filesystem::path(Wide(dir.Path())));
    EXPECT_EQ(CornerOf(kept), "new");
    EXPECT_FALSE(FileExists(path));
}

// A program that holds the file open without sharing it (as a spreadsheet program does): the
// save gives up after about two seconds and says so. Restart Manager names the program on
// Windows; under Wine it finds none, and the message says only what happened.
TEST(Win32Save, AFileHeldForGoodIsRefusedWithItsHolderNamedWhenKnown) {
    WinTempDir dir;
    const std::string path = dir.File("held.csv");
    SaveSheetFile(OneCell("old"), path);
    const HANDLE held = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string message = SaveFailure(Win32SaveCalls{}, path);
    CloseHandle(held);
    EXPECT_TRUE(message.starts_with("Another program has the file open")) << message;
    std::printf("[          ] a held file: %s\n", message.c_str());
    EXPECT_EQ(CornerOf(path), "old");
    EXPECT_EQ(dir.Entries(), 1u);
}

// Wine takes paths past MAX_PATH in any form; Windows only in the extended one, which must reach
// the calls that put the file in place, the fallback's move too.
TEST(Win32Save, ATargetPastMaxPathReachesTheCallsInTheExtendedForm) {
    WinTempDir dir;
    std::string folder = dir.Path();
    while (folder.size() < 300) {
        folder += "\\" + std::string(50, 'f');
        CreateDirectoryW((LR"(\\?\)" + Wide(folder)).c_str(), nullptr);
    }
    const std::string path = folder + "\\sheet.csv";
    SaveSheetFile(OneCell("old"), path);
    DisturbedDisk disk;
    disk.replaceErrors = {ERROR_UNABLE_TO_MOVE_REPLACEMENT};
    EXPECT_EQ(SaveFailure(DisturbedDisk::Calls(), path), "saved");
    EXPECT_EQ(CornerOf(path), "new");
    ASSERT_EQ(disk.targets.size(), 2u);
    for (const std::wstring &target : disk.targets)
        EXPECT_EQ(target, LR"(\\?\)" + Wide(path));
}
