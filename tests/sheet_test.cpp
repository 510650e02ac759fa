#include "sheet/Sheet.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>

using velmor::Sheet;

TEST(Sheet, StartsWithLabelledHeaderBand) {
    Sheet sheet;
    velmor::LabelHeaders(sheet);
    EXPECT_EQ(sheet.ColCount(), 6);
    EXPECT_EQ(sheet.RowCount(), 11);
    EXPECT_EQ(sheet.FixedCols(), 1);
    EXPECT_EQ(sheet.FixedRows(), 1);
    const char *letters[] = {"A", "B", "C", "D", "E", "F", "G"};
    for (int c = 1; c <= 7; ++c)
        EXPECT_EQ(sheet.Cells(c, 0), letters[c - 1]) << c;
    for (int r = 1; r <= 12; ++r)
        EXPECT_EQ(sheet.Cells(0, r), std::to_string(r)) << r;
    EXPECT_EQ(sheet.Cells(8, 0), "");
    EXPECT_EQ(sheet.Cells(0, 13), "");
    EXPECT_EQ(sheet.Cells(0, 0), "");
    EXPECT_EQ(sheet.Cells(1, 1), "");
}

TEST(Sheet, ColumnLabelIsByteSixtyFourPlusColumnModulo256) {
    EXPECT_EQ(velmor::ColumnLabel(1), "A");
    EXPECT_EQ(velmor::ColumnLabel(26), "Z");
    EXPECT_EQ(velmor::ColumnLabel(27), "[");
    EXPECT_EQ(velmor::ColumnLabel(191), "\xFF");
    EXPECT_EQ(velmor::ColumnLabel(192), std::string_view("\0", 1));
    EXPECT_EQ(velmor::ColumnLabel(257), "A");
}

TEST(Sheet, CountRules) {
    struct Case {
        const char *what;
        std::vector<int> rowCounts; // set in turn
        int rows, fixedRows;
    } cases[] = {
        {"zero becomes one, header lost", {0}, 1, 0}, {"negative becomes one", {-7}, 1, 0},
        {"header does not grow back", {0, 5}, 5, 0},  {"two keeps the header", {2}, 2, 1},
        {"one removes the header", {1, 11}, 11, 0},   {"growing keeps the header", {1000000}, 1000000, 1},
    };
    for (const auto &tc : cases) {
        Sheet sheet;
        for (int n : tc.rowCounts)
            sheet.SetRowCount(n);
        EXPECT_EQ(sheet.RowCount(), tc.rows) << tc.what;
        EXPECT_EQ(sheet.FixedRows(), tc.fixedRows) << tc.what;
        EXPECT_EQ(sheet.ColCount(), 6) << tc.what;
        EXPECT_EQ(sheet.FixedCols(), 1) << tc.what;
    }
    Sheet sheet;
    sheet.SetColCount(1);
    EXPECT_EQ(sheet.FixedCols(), 0);
    sheet.SetColCount(6);
    EXPECT_EQ(sheet.FixedCols(), 0);
    EXPECT_EQ(sheet.FixedRows(), 1);
}

TEST(Sheet, CellsAreKeptApartFromCounts) {
    Sheet sheet;
    sheet.SetCells(3, 40, "far");
    EXPECT_EQ(sheet.RowCount(), 11);
    sheet.SetRowCount(41);
    EXPECT_EQ(sheet.Cells(3, 40), "far");

    for (int c = 1; c <= 5; ++c)
        sheet.SetCells(c, 1, std::string(1, static_cast<char>('0' + c)));
    sheet.SetColCount(3);
    sheet.SetColCount(6);
    for (int c = 1; c <= 5; ++c)
        EXPECT_EQ(sheet.Cells(c, 1), std::string(1, static_cast<char>('0' + c)));
}

TEST(Sheet, WritesOverwriteInsertAndErase) {
    Sheet sheet;
    sheet.SetCells(5, 2, "e");
    sheet.SetCells(1, 2, "a");
    sheet.SetCells(3, 2, "c");
    sheet.SetCells(3, 2, "C");
    sheet.SetCells(2, 7, std::string("x\0y", 3));
    EXPECT_EQ(sheet.Cells(1, 2), "a");
    EXPECT_EQ(sheet.Cells(3, 2), "C");
    EXPECT_EQ(sheet.Cells(5, 2), "e");
    EXPECT_EQ(sheet.Cells(4, 2), "");
    EXPECT_EQ(sheet.Cells(2, 7), std::string("x\0y", 3));
    sheet.SetCells(3, 2, "");
    EXPECT_EQ(sheet.Cells(3, 2), "");
    EXPECT_EQ(sheet.WrittenCells(), 3u);
}

TEST(Sheet, MemoryFollowsCellsWrittenNotCounts) {
    Sheet sheet;
    sheet.SetRowCount(1000000);
    sheet.SetColCount(1000000);
    for (int i = 0; i < 10; ++i)
        sheet.SetCells(i * 99991, i * 100003, "x");
    EXPECT_EQ(sheet.WrittenCells(), 10u);
    EXPECT_EQ(sheet.Cells(9 * 99991, 9 * 100003), "x");
}

TEST(Sheet, CopiesAndMovesAreIndependent) {
    Sheet a;
    a.SetCells(1, 1, "one"); // the row written last is cached
    Sheet b = a;
    b.SetCells(1, 1, "changed");
    EXPECT_EQ(a.Cells(1, 1), "one");
    Sheet c = std::move(b);
    c.SetCells(2, 1, "two");
    EXPECT_EQ(c.Cells(1, 1), "changed");
    b.SetCells(3, 1, "into the sheet moved from");
    EXPECT_EQ(c.Cells(3, 1), "");
    a = c;
    c.SetCells(1, 1, "again");
    EXPECT_EQ(a.Cells(1, 1), "changed");
    EXPECT_EQ(a.Cells(2, 1), "two");
}

// However a cell got in (a load's labels, a line appended whole, a cell written alone, one
// written over any of these), the sheet reads, walks and copies as a plain map of cells would.
TEST(Sheet, StoresLikeAPlainMapOfCells) {
    Sheet sheet;
    std::mt19937 rng(7);
    std::map<std::pair<int, int>, std::string> model; // by row, then column
    auto set = [&](int c, int r, const std::string &text) {
        sheet.SetCells(c, r, text);
        if (text.empty())
            model.erase({r, c});
        else
            model[{r, c}] = text;
    };
    // A short line, and a long one with empty fields among its cells and at its end.
    struct Line {
        std::string bytes;
        std::vector<std::uint32_t> bounds;
    } lines[2] = {{"ab,,c,dd,,", {0, 2, 3, 3, 4, 5, 6, 8, 9, 9, 10, 10}}, {}};
    for (int f = 1; f <= 150; ++f) {
        const std::string text = f % 5 == 0 || f > 140 ? "" : "f" + std::to_string(f);
        lines[1].bytes += (f > 1 ? "," : "");
        lines[1].bounds.push_back(static_cast<std::uint32_t>(lines[1].bytes.size()));
        lines[1].bytes += text;
        lines[1].bounds.push_back(static_cast<std::uint32_t>(lines[1].bytes.size()));
    }
    auto append = [&](int r) {
        ASSERT_TRUE(sheet.RowEndsBefore(r, 1));
        const Line &line = lines[r % 3 == 0];
        sheet.AppendCells(r, line.bytes.data(), line.bounds);
        for (std::size_t k = 0; k < line.bounds.size(); k += 2)
            if (line.bounds[k + 1] > line.bounds[k])
                model[{r, static_cast<int>(k / 2) + 1}] =
                    line.bytes.substr(line.bounds[k], line.bounds[k + 1] - line.bounds[k]);
    };
    // A load that reads a row field by field writes it left to right, empty fields included.
    auto load = [&](int r, int c, int n) {
        for (int k = 0; k < n; ++k, c += 1 + static_cast<int>(rng() % 3) * 35) {
            const std::string text = rng() % 4 ? "g" + std::to_string(c) : "";
            sheet.LoadField(c, r, text);
            if (text.empty())
                model.erase({r, c});
            else
                model[{r, c}] = text;
        }
    };
    for (int c = 1; c <= 300; ++c)
        set(c, 0, std::string(velmor::ColumnLabel(c)));
    load(601, 1, 200);
    for (int r = 1; r <= 600; ++r) {
        set(0, r, std::to_string(r % 256));
        if (r % 7 != 0)
            append(r);
    }

    for (int op = 0; op < 20000; ++op) {
        const int c = static_cast<int>(rng() % 44) - 2;
        const int r = static_cast<int>(rng() % 704) - 2;
        const std::string texts[] = {
            "", "x", "yy", "a longer text", std::to_string(r % 256), std::string(velmor::ColumnLabel(c))};
        if (rng() % 20 == 0 && r >= 1) {
            auto last = model.lower_bound({r + 1, INT_MIN});
            const int after = last == model.begin() || std::prev(last)->first.first != r
                                  ? 0
                                  : std::prev(last)->first.second;
            load(r, std::max(after, 0) + 1 + static_cast<int>(rng() % 70), 1 + static_cast<int>(rng() % 5));
        } else if (rng() % 10 == 0) {
            const bool endsBefore = model.lower_bound({r, 1}) == model.lower_bound({r + 1, INT_MIN});
            ASSERT_EQ(sheet.RowEndsBefore(r, 1), endsBefore) << r;
            if (endsBefore && r > 0)
                append(r);
        } else {
            set(c, r, texts[rng() % std::size(texts)]);
        }
    }

    const Sheet copy = sheet;
    sheet.SetCells(1, 1, "changed");
    for (int r = -2; r < 702; ++r) {
        std::vector<std::pair<int, std::string>> walked, expected;
        copy.VisitRow(r, [&](int c, std::string_view text) {
            walked.emplace_back(c, std::string(text));
            return true;
        });
        for (auto it = model.lower_bound({r, INT_MIN}); it != model.end() && it->first.first == r; ++it)
            expected.emplace_back(it->first.second, it->second);
        ASSERT_EQ(walked, expected) << "row " << r;
        for (int c = -2; c < 300; ++c) {
            const auto it = model.find({r, c});
            ASSERT_EQ(copy.Cells(c, r), it == model.end() ? "" : it->second) << c << "," << r;
        }
    }
    for (const auto &[at, text] : model)
        ASSERT_EQ(copy.Cells(at.second, at.first), text) << at.second << "," << at.first;
    EXPECT_EQ(copy.WrittenCells(), model.size());
}

TEST(Sheet, LabelsAtTheLastColumnAndRow) {
    Sheet sheet;
    const std::string last(velmor::ColumnLabel(INT_MAX)), before(velmor::ColumnLabel(INT_MAX - 1));
    sheet.SetCells(INT_MAX, 0, last);
    sheet.SetCells(INT_MAX - 1, 0, before);
    sheet.SetCells(0, INT_MAX, std::to_string(INT_MAX % 256));
    std::vector<std::pair<int, std::string>> walked;
    sheet.VisitRow(0, [&](int c, std::string_view text) {
        walked.emplace_back(c, std::string(text));
        return true;
    });
    EXPECT_EQ(walked, (std::vector<std::pair<int, std::string>>{{INT_MAX - 1, before}, {INT_MAX, last}}));
    sheet.SetCells(INT_MAX, 0, "");
    EXPECT_EQ(sheet.Cells(INT_MAX, 0), "");
    EXPECT_EQ(sheet.Cells(INT_MAX - 1, 0), before);
    EXPECT_EQ(sheet.Cells(0, INT_MAX), std::to_string(INT_MAX % 256));
    EXPECT_EQ(sheet.WrittenCells(), 2u);
}
