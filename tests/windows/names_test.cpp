// What downloads that nobody watches need of Windows: names that are taken once only, folders
// under names beyond the ANSI code page, backslashes as folder separators, and the local time.
#include "WinTestSupport.h"
#include "cli/FolderFiles.h"
#include "cli/SheetNames.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace velmor;

TEST(Win32Names, ANameIsTakenOnceAndFoldersAreMadeUnderAUnicodeName) {
    WinTempDir dir;
    const std::string folder = dir.File("\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82");
    EXPECT_FALSE(cli::IsFolder(folder));
    EXPECT_EQ(cli::MakeFolder(folder), 0);
    EXPECT_EQ(cli::MakeFolder(folder), EEXIST);
    EXPECT_TRUE(cli::IsFolder(folder));
    const std::string file = folder + "\\\xE2\x82\xAC.csv";
    EXPECT_EQ(cli::CreateNewFile(file), 0);
    EXPECT_EQ(cli::CreateNewFile(file), EEXIST) << "never a second time";
    EXPECT_EQ(cli::CreateNewFile(dir.File("no folder\\x.csv")), ENOENT);
    cli::RemoveIfEmpty(file);
    EXPECT_EQ(cli::CreateNewFile(file), 0) << "the empty reservation was removed";
}

TEST(Win32Names, NumberedNamesTakeBackslashesAsFolderSeparators) {
    EXPECT_EQ(cli::NumberedName("C:\\data.d\\sheet", 2), "C:\\data.d\\sheet-2");
    EXPECT_EQ(cli::NumberedName("C:\\data\\sheet.csv", 3), "C:\\data\\sheet-3.csv");
}

TEST(Win32Names, TheTimeNameIsTheLocalTimeOfNow) {
    const cli::TimeOfDownload now = cli::TimeNow();
    const std::string name = cli::ExpandTimeName("%F_%H%M%S-%s", now);
    EXPECT_EQ(name.size(), std::string("2025-03-04_070809-").size() + std::to_string(now.unixSeconds).size());
    EXPECT_GE(now.local.tm_year, 125) << name;
    EXPECT_EQ(name.substr(0, 2), "20");
}
