#pragma once

#include "sheet/Sheet.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>

// A plain sheet written from the rules, to hold the real one against: cells in an ordered map,
// counts and header band as the rules have them.
struct SheetModel {
    std::map<std::pair<int, int>, std::string> cells; // (row, column) -> text, never empty
    int colCount = velmor::Sheet::kStartColCount;
    int rowCount = velmor::Sheet::kStartRowCount;
    int fixedCols = 1;
    int fixedRows = 1;

    void Set(int c, int r, std::string_view text) {
        if (text.empty())
            cells.erase({r, c});
        else
            cells[{r, c}] = std::string(text);
    }
    void SetColCount(int n) {
        n = n <= 0 ? 1 : n;
        if (fixedCols >= n)
            fixedCols = n - 1;
        colCount = n;
    }
    void SetRowCount(int n) {
        n = n <= 0 ? 1 : n;
        if (fixedRows >= n)
            fixedRows = n - 1;
        rowCount = n;
    }
    // The start sheet as the window labels it.
    void LabelStart() {
        for (int i = 1; i <= rowCount + 1; ++i)
            Set(0, i, std::to_string(i));
        for (int i = 1; i <= colCount + 1; ++i)
            Set(i, 0, std::string(1, static_cast<char>(64 + i)));
    }
};

[[noreturn]] inline void Mismatch(const char *what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// Every cell, count and band of the sheet equals the model's.
inline void ExpectSame(const velmor::Sheet &sheet, const SheetModel &model) {
    if (sheet.ColCount() != model.colCount || sheet.RowCount() != model.rowCount)
        Mismatch("counts");
    if (sheet.FixedCols() != model.fixedCols || sheet.FixedRows() != model.fixedRows)
        Mismatch("header band");
    if (sheet.WrittenCells() != model.cells.size())
        Mismatch("number of written cells");
    for (const auto &[at, text] : model.cells)
        if (sheet.Cells(at.second, at.first) != text)
            Mismatch("cell text");
}
