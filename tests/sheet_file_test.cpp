#include "TempDir.h"
#include "platform/FileHandle.h"
#include "sheet/SeparatorScan.h"
#include "sheet/SheetFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <map>
#include <random>

using namespace velmor;

namespace {

struct Loaded {
    Sheet sheet;
    bool failed = false;
};

Loaded LoadBytes(const std::string &bytes, Sheet start = {}, int most = INT_MAX) {
    TempDir dir;
    WriteBytes(dir.File("in.csv"), bytes);
    FileHandle file(::open(dir.File("in.csv").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(file.IsOpen());
    Loaded out{std::move(start)};
    SheetReader reader(file.Get());
    try {
        reader.Load(out.sheet, most);
    } catch (const SheetFileError &) {
        out.failed = true;
    }
    return out;
}

std::string SaveBytes(const Sheet &sheet) {
    TempDir dir;
    FileHandle file(::open(dir.File("out.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    SheetWriter writer(file.Get());
    SaveSheet(sheet, writer);
    file.Close();
    return ReadBytes(dir.File("out.csv"));
}

Sheet StartSheet() {
    Sheet sheet;
    LabelHeaders(sheet);
    return sheet;
}

using Cells = std::map<std::pair<int, int>, std::string>; // (column, row) -> text

} // namespace

TEST(LoadSheet, FilesIntoStartSheet) {
    const Cells abcd = {{{1, 1}, "a"}, {{2, 1}, "b"}, {{1, 2}, "c"}, {{2, 2}, "d"}};
    struct Case {
        const char *what;
        std::string bytes;
        int cols, rows, fixedRows;
        Cells cells;
    } cases[] = {
        {"two lines of two fields", "a,b\r\nc,d\r\n", 3, 3, 1, abcd},
        {"one field a line", "x\r\ny\r\n", 2, 3, 1, {{{1, 1}, "x"}, {{1, 2}, "y"}, {{2, 1}, ""}}},
        {"last line without line end kept", "a,b\r\nc,d", 3, 3, 1, abcd},
        {"last field empty without line end", "a,b\r\nc,", 3, 3, 1, {{{1, 2}, "c"}, {{2, 2}, ""}}},
        {"lone LF ends a row", "a,b\nc,d\n", 3, 3, 1, abcd},
        {"lone CR ends a row", "a,b\rc,d\r", 3, 3, 1, abcd},
        {"CR LF then LF is an empty row",
         "a\r\n\nb\r\n",
         2,
         4,
         1,
         {{{1, 1}, "a"}, {{1, 2}, ""}, {{1, 3}, "b"}}},
        {"trailing comma gives an empty field", "a,\r\n", 3, 2, 1, {{{1, 1}, "a"}, {{2, 1}, ""}}},
        {"empty file loses the header row", "", 2, 1, 0, {}},
        {"quotes and blanks are plain text",
         "\"a,b\" , c \r\n",
         4,
         2,
         1,
         {{{1, 1}, "\"a"}, {{2, 1}, "b\" "}, {{3, 1}, " c "}}},
        {"bytes pass unchanged",
         std::string("\x00\xff\t\x80", 4) + "\r\n",
         2,
         2,
         1,
         {{{1, 1}, std::string("\x00\xff\t\x80", 4)}}},
        {"99-byte field loads whole",
         std::string(99, 'z') + "\r\n",
         2,
         2,
         1,
         {{{1, 1}, std::string(99, 'z')}}},
    };
    for (const auto &tc : cases) {
        Loaded got = LoadBytes(tc.bytes, StartSheet());
        EXPECT_FALSE(got.failed) << tc.what;
        EXPECT_EQ(got.sheet.ColCount(), tc.cols) << tc.what;
        EXPECT_EQ(got.sheet.RowCount(), tc.rows) << tc.what;
        EXPECT_EQ(got.sheet.FixedRows(), tc.fixedRows) << tc.what;
        for (const auto &[at, text] : tc.cells)
            EXPECT_EQ(got.sheet.Cells(at.first, at.second), text)
                << tc.what << " at " << at.first << "," << at.second;
    }
}

TEST(LoadSheet, GrowsCountsAndLabelsAsFieldsLand) {
    std::string wide;
    for (int c = 1; c <= 30; ++c)
        wide += "f" + std::to_string(c) + (c < 30 ? "," : "\r\n");
    std::string tall;
    for (int r = 1; r <= 300; ++r)
        tall += "r" + std::to_string(r) + "\r\n";

    Loaded w = LoadBytes(wide, StartSheet());
    EXPECT_EQ(w.sheet.ColCount(), 31);
    EXPECT_EQ(w.sheet.Cells(27, 0), "[");
    EXPECT_EQ(w.sheet.Cells(30, 0), "^");
    EXPECT_EQ(w.sheet.Cells(30, 1), "f30");

    Loaded t = LoadBytes(tall, StartSheet());
    EXPECT_EQ(t.sheet.RowCount(), 301);
    EXPECT_EQ(t.sheet.Cells(0, 255), "255");
    EXPECT_EQ(t.sheet.Cells(0, 256), "0");
    EXPECT_EQ(t.sheet.Cells(0, 257), "1");
    EXPECT_EQ(t.sheet.Cells(1, 300), "r300");
    // The settled count is a row past the last one read; no label reaches further than that.
    EXPECT_EQ(t.sheet.Cells(0, 302), "");
}

TEST(LoadSheet, DoesNotClearTheSheetFirst) {
    Loaded first = LoadBytes("p,q,r\r\nx,y,z\r\n", StartSheet());
    Loaded second = LoadBytes("s\r\n", std::move(first.sheet));
    EXPECT_EQ(second.sheet.Cells(1, 1), "s");
    EXPECT_EQ(second.sheet.Cells(2, 1), "q");
    EXPECT_EQ(second.sheet.Cells(3, 2), "z");
    EXPECT_EQ(second.sheet.ColCount(), 2);
    EXPECT_EQ(second.sheet.RowCount(), 2);
}

TEST(LoadSheet, FieldOfHundredBytesFailsAndKeepsWhatCameBefore) {
    Loaded got = LoadBytes("a,b\r\nc," + std::string(100, 'x') + ",d\r\n", StartSheet());
    EXPECT_TRUE(got.failed);
    EXPECT_EQ(got.sheet.Cells(2, 1), "b");
    EXPECT_EQ(got.sheet.Cells(1, 2), "c");
    EXPECT_EQ(got.sheet.Cells(2, 2), "");
    EXPECT_EQ(got.sheet.RowCount(), 11) << "counts are not settled after a failure";
}

// A bound ends the reading once a row or a column past it has come, so that an input without
// end ends, with the counts past the bound; what is within the bound loads whole.
TEST(LoadSheet, ABoundStopsTheReadingOncePassed) {
    const Loaded within = LoadBytes("a,b\r\nc,d\r\n", StartSheet(), 2);
    EXPECT_EQ(within.sheet.ColCount() - 1, 2);
    EXPECT_EQ(within.sheet.RowCount() - 1, 2);
    EXPECT_EQ(within.sheet.Cells(2, 2), "d");

    const Loaded wide = LoadBytes("a,b,c,d\r\ne\r\n", StartSheet(), 2);
    EXPECT_GT(wide.sheet.ColCount() - 1, 2);
    EXPECT_EQ(wide.sheet.Cells(1, 2), "") << "read on past the bound";

    const Loaded tall = LoadBytes("a\r\nb\r\nc\r\nd\r\n", StartSheet(), 2);
    EXPECT_EQ(tall.sheet.RowCount() - 1, 3);
    EXPECT_EQ(tall.sheet.Cells(1, 4), "") << "read on past the bound";
    EXPECT_FALSE(within.failed || wide.failed || tall.failed);
}

TEST(LoadSheet, ReadFailureIsNotTakenForTheEnd) {
    TempDir dir;
    FileHandle folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder.IsOpen());
    Sheet sheet = StartSheet();
    EXPECT_THROW(SheetReader(folder.Get()).Load(sheet), SheetFileError);
    EXPECT_EQ(sheet.RowCount(), 11);
}

TEST(SaveSheet, WritesDataCellsByteExact) {
    Sheet start = StartSheet();
    start.SetCells(1, 1, "a");
    start.SetCells(5, 1, "e");
    start.SetCells(2, 10, "j");
    start.SetCells(6, 1, "outside");
    std::string expected = "a,,,,e\r\n";
    for (int r = 2; r <= 9; ++r)
        expected += ",,,,\r\n";
    expected += ",j,,,\r\n";
    EXPECT_EQ(SaveBytes(start), expected);

    Sheet one;
    one.SetRowCount(1);
    one.SetCells(1, 1, "hidden");
    EXPECT_EQ(SaveBytes(one), "");

    Sheet narrow;
    narrow.SetColCount(2);
    narrow.SetRowCount(3);
    narrow.SetCells(1, 2, "b");
    EXPECT_EQ(SaveBytes(narrow), "\r\nb\r\n");

    Sheet noColumns;
    noColumns.SetColCount(1);
    noColumns.SetRowCount(3);
    EXPECT_EQ(SaveBytes(noColumns), "\r\n\r\n");
}

TEST(SaveSheet, CommaOrCrInACellReadsBackAsMoreFields) {
    Sheet sheet;
    sheet.SetColCount(3);
    sheet.SetRowCount(2);
    sheet.SetCells(1, 1, "a,b");
    sheet.SetCells(2, 1, "c");
    EXPECT_EQ(SaveBytes(sheet), "a,b,c\r\n");
    Loaded back = LoadBytes(SaveBytes(sheet));
    EXPECT_EQ(back.sheet.ColCount(), 4);
    EXPECT_EQ(back.sheet.Cells(2, 1), "b");
}

TEST(SaveSheet, RoundTripsTextsWithoutSeparators) {
    std::mt19937 rng(7);
    Sheet sheet;
    sheet.SetColCount(40);
    sheet.SetRowCount(300);
    for (int r = 1; r < 300; ++r)
        for (int c = 1; c < 40; ++c) {
            std::string text(rng() % 100, '\0');
            for (char &ch : text) {
                do
                    ch = static_cast<char>(rng() % 256);
                while (ch == ',' || ch == '\r' || ch == '\n');
            }
            sheet.SetCells(c, r, text);
        }
    std::string bytes = SaveBytes(sheet);
    Loaded back = LoadBytes(bytes);
    ASSERT_FALSE(back.failed);
    EXPECT_EQ(back.sheet.ColCount(), 40);
    EXPECT_EQ(back.sheet.RowCount(), 300);
    for (int r = 1; r < 300; ++r)
        for (int c = 1; c < 40; ++c)
            ASSERT_EQ(back.sheet.Cells(c, r), sheet.Cells(c, r)) << c << "," << r;
    EXPECT_EQ(SaveBytes(back.sheet), bytes);
}

// What a save must write, cell by cell through Cells: the rows from 1 and columns from 1 the
// counts show, "," between fields and CR LF after each row.
std::string SavedByCells(const Sheet &sheet) {
    std::string out;
    for (int r = 1; r < sheet.RowCount(); ++r) {
        for (int c = 1; c < sheet.ColCount(); ++c) {
            if (c > 1)
                out += ',';
            out += sheet.Cells(c, r);
        }
        out += "\r\n";
    }
    return out;
}

// A line of n fields "f1".."fn": more than a packed row holds, so a load keeps it whole.
std::string LongLine(int n, const std::string &stem = "f") {
    std::string line;
    for (int c = 1; c <= n; ++c)
        line += (c > 1 ? "," : "") + stem + std::to_string(c);
    return line + "\r\n";
}

TEST(SaveSheet, RunsOfLoadedCellsWriteWhatTheCellsHold) {
    const std::string two = LongLine(40) + LongLine(40, "g");
    struct Case {
        const char *what;
        std::string bytes;
        void (*edit)(Sheet &);
    } cases[] = {
        {"untouched lines", two, [](Sheet &) {}},
        {"cell in a run shortened", two, [](Sheet &s) { s.SetCells(7, 2, "x"); }},
        {"cell in a run lengthened", two, [](Sheet &s) { s.SetCells(7, 1, "a longer text than before"); }},
        {"cell in a run rewritten to the same length", two, [](Sheet &s) { s.SetCells(7, 1, "zz"); }},
        {"cell in a run erased", two, [](Sheet &s) { s.SetCells(7, 1, ""); }},
        {"shortened to end in a comma", two, [](Sheet &s) { s.SetCells(12, 2, "f,"); }},
        {"comma inside a moved text", two, [](Sheet &s) { s.SetCells(3, 3, "p,q,r,s"); }},
        {"empty fields between runs", ",a,,b,,,c\r\n" + LongLine(40), [](Sheet &) {}},
        {"cells at and beyond the column count", two, [](Sheet &s) { s.SetColCount(20); }},
        {"a cell written past the loaded line", two, [](Sheet &s) { s.SetCells(41, 2, "past"); }},
        {"own text in column 0 and row 0", two,
         [](Sheet &s) {
             s.SetCells(0, 2, "mine");
             s.SetCells(-3, 3, "far left");
             s.SetCells(5, 0, "head");
         }},
        {"labels from the start sheet kept", two, [](Sheet &s) { s.SetCells(0, 3, "3"); }},
        {"row packed after many rewrites", LongLine(200, "long field "),
         [](Sheet &s) {
             for (int k = 0; k < 40; ++k)
                 for (int c = 1; c <= 200; c += 3)
                     s.SetCells(c, 2, std::string(30 + k, static_cast<char>('a' + k % 26)));
             s.SetCells(2, 2, "after");
         }},
        {"short lines kept packed", "a,b\r\nc,,d\r\n", [](Sheet &) {}},
        {"short line changed", "a,b\r\nc,,d\r\n", [](Sheet &s) { s.SetCells(2, 3, "e"); }},
        {"cells written one by one", "",
         [](Sheet &s) {
             s.SetColCount(8);
             s.SetRowCount(3);
             s.SetCells(1, 1, "ab,");
             s.SetCells(2, 1, "x");
             s.SetCells(1, 1, "ab"); // its old comma now sits where a run would have one
             s.SetCells(1, 2, "cd,");
             s.SetCells(3, 2, "z");
             s.SetCells(1, 2, "cd"); // the same, with a column between the two cells
             for (int c = 4; c < 8; ++c)
                 s.SetCells(c, 2, std::string(c, 'y'));
         }},
    };
    for (const Case &test : cases) {
        // The first line of a file is read field by field, the lines after it whole.
        Loaded loaded = LoadBytes("first\r\n" + test.bytes, StartSheet());
        ASSERT_FALSE(loaded.failed) << test.what;
        test.edit(loaded.sheet);
        const std::string expected = SavedByCells(loaded.sheet);
        EXPECT_EQ(SaveBytes(loaded.sheet), expected) << test.what;
        EXPECT_EQ(SavedSize(loaded.sheet), expected.size()) << test.what;
    }

    // The untouched line is the case a save copies at once: make sure it is one run.
    Loaded loaded = LoadBytes("first\r\n" + two, StartSheet());
    std::vector<int> runs;
    loaded.sheet.VisitRowRuns(2, 1, loaded.sheet.ColCount(), [&](int c, int count, std::string_view) {
        runs.insert(runs.end(), {c, count});
    });
    EXPECT_EQ(runs, (std::vector<int>{1, 40}));
}

TEST(LoadSheet, LinesAcrossTheReadBufferLoadAsAnyOther) {
    // The first line ends with CR as the 65,536th byte and its LF starts the next read; 704
    // fields of 92 or 93 bytes make it exactly 65,535 bytes long.
    std::string first;
    std::vector<std::string> fields;
    for (int c = 1; c <= 704; ++c) {
        fields.push_back(std::string(c <= 64 ? 93 : 92, static_cast<char>('a' + c % 26)));
        first += (c > 1 ? "," : "") + fields.back();
    }
    ASSERT_EQ(first.size(), 65535u);
    std::string bytes = first + "\r\n";
    // Then rows of every line end, long enough to cross the following reads at other places.
    const char *ends[] = {"\r\n", "\n", "\r"};
    std::mt19937 rng(3);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < 200; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 40; ++c)
            row.push_back(std::string(1 + rng() % 60, static_cast<char>('A' + (r + c) % 26)));
        for (std::size_t c = 0; c < row.size(); ++c)
            bytes += (c ? "," : "") + row[c];
        bytes += ends[r % 3];
        rows.push_back(row);
    }
    Loaded got = LoadBytes(bytes, StartSheet());
    ASSERT_FALSE(got.failed);
    EXPECT_EQ(got.sheet.RowCount(), 202);
    EXPECT_EQ(got.sheet.ColCount(), 705);
    for (int c = 1; c <= 704; ++c)
        ASSERT_EQ(got.sheet.Cells(c, 1), fields[c - 1]) << c;
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 40; ++c)
            ASSERT_EQ(got.sheet.Cells(c + 1, r + 2), rows[r][c]) << r << "," << c;
    EXPECT_EQ(got.sheet.Cells(41, 2), "") << "no row runs into the next";
}

TEST(SeparatorMask, BothScansFindEverySeparatorAndNothingElse) {
    auto expected = [](const char *block) {
        std::uint64_t mask = 0;
        for (std::size_t k = 0; k < kScanBlock; ++k)
            if (block[k] == ',' || block[k] == '\r' || block[k] == '\n')
                mask |= std::uint64_t{1} << k;
        return mask;
    };
    std::vector<std::string> blocks;
    // Each separator, and each byte one bit away from one, at every place of a block of its
    // neighbours: the word scan's carries and high bits are where it would go wrong.
    for (unsigned char sep : {',', '\r', '\n'})
        for (unsigned char bit = 1; bit != 0; bit = static_cast<unsigned char>(bit << 1))
            for (unsigned char fill : {static_cast<unsigned char>(0), static_cast<unsigned char>(sep ^ bit),
                                       static_cast<unsigned char>(0xFF)})
                for (std::size_t k = 0; k < kScanBlock; ++k) {
                    std::string block(kScanBlock, static_cast<char>(fill));
                    block[k] = static_cast<char>(sep);
                    blocks.push_back(block);
                    block[k] = static_cast<char>(sep ^ bit);
                    blocks.push_back(block);
                }
    std::mt19937 rng(11);
    for (int n = 0; n < 2000; ++n) {
        std::string block(kScanBlock, '\0');
        for (char &ch : block)
            ch = static_cast<char>(rng() % 4 == 0 ? ",\r\n"[rng() % 3] : rng() % 256);
        blocks.push_back(block);
    }
    for (const std::string &block : blocks) {
        ASSERT_EQ(SeparatorMaskByWords(block.data()), expected(block.data()))
            << testing::PrintToString(block);
        ASSERT_EQ(SeparatorMask(block.data()), expected(block.data())) << testing::PrintToString(block);
    }
}
