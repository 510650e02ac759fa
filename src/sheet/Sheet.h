#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor {

// The table of text the program shows, loads, saves and transfers. Cells are byte strings
// addressed column first and kept apart from the counts: a cell may lie outside the visible
// range and shows again once the counts grow. Memory follows the cells written, not the counts:
// each row keeps its texts in one block of bytes, so a million small cells cost no million
// allocations. Not thread-safe: one thread owns a sheet.
class Sheet {
public:
    static constexpr int kStartColCount = 6;
    static constexpr int kStartRowCount = 11;

    Sheet() = default;
    // The row cache points into rows_, so copies and moves start without it.
    Sheet(const Sheet &other)
        : rows_(other.rows_), colCount_(other.colCount_), rowCount_(other.rowCount_),
          fixedCols_(other.fixedCols_), fixedRows_(other.fixedRows_) {}
    Sheet(Sheet &&other) noexcept
        : rows_(std::move(other.rows_)), colCount_(other.colCount_), rowCount_(other.rowCount_),
          fixedCols_(other.fixedCols_), fixedRows_(other.fixedRows_) {
        other.lastRow_ = nullptr;
    }
    Sheet &operator=(Sheet other) noexcept {
        rows_ = std::move(other.rows_);
        lastRow_ = nullptr;
        colCount_ = other.colCount_;
        rowCount_ = other.rowCount_;
        fixedCols_ = other.fixedCols_;
        fixedRows_ = other.fixedRows_;
        return *this;
    }

    // The view stays valid until the sheet is next written.
    std::string_view Cells(int c, int r) const;
    // An empty text erases the cell, which reads the same and costs nothing.
    void SetCells(int c, int r, std::string_view text) {
        // Loads write each row left to right: appending to the row last used is the hot path.
        if (lastRow_ && lastRowIndex_ == r && !text.empty()) {
            Row &row = const_cast<Row &>(*lastRow_);
            if ((row.cells.empty() || row.cells.back().col < c) && row.bytes.size() < kAppendLimit) {
                row.cells.push_back({c, static_cast<std::uint32_t>(row.bytes.size()),
                                     static_cast<std::uint32_t>(text.size())});
                row.bytes.append(text);
                return;
            }
        }
        SetCellsSlow(c, r, text);
    }

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    // 0 or less is taken as 1; the header band shrinks to fit and never grows back.
    void SetColCount(int n);
    void SetRowCount(int n);

    // Calls fn(column, text) for each written cell of row r in column order; fn returns false
    // to stop.
    template <class Fn> void VisitRow(int r, Fn &&fn) const {
        if (const Row *row = FindRow(r))
            for (const Cell &cell : row->cells)
                if (!fn(cell.col, std::string_view(row->bytes).substr(cell.offset, cell.length)))
                    return;
    }

    std::size_t WrittenCells() const;
    // A hint for loads: room for this many cells and bytes in row r.
    void ReserveRow(int r, std::size_t cells, std::size_t bytes);
    // True when row r holds no cell at column c or beyond.
    bool RowEndsBefore(int r, int c) const;
    // Writes a line's fields into row r from column 1 on, as SetCells would one by one: bounds
    // holds each field's start and end in bytes. The row must end before column 1.
    void AppendCells(int r, const char *bytes, const std::vector<std::uint32_t> &bounds);

private:
    struct Cell {
        int col;
        std::uint32_t offset;
        std::uint32_t length;
    };
    struct Row {
        std::vector<Cell> cells; // sorted by column; loads append in column order
        std::string bytes;
        std::size_t garbage = 0; // bytes no cell points at any more
    };
    static constexpr std::size_t kAppendLimit = 1u << 30; // keeps offsets within 32 bits
    void SetCellsSlow(int c, int r, std::string_view text);
    const Row *FindRow(int r) const;
    Row &RowForWrite(int r);
    static void Store(Row &row, Cell &cell, std::string_view text);

    std::unordered_map<int, Row> rows_;
    mutable int lastRowIndex_ = 0;
    mutable const Row *lastRow_ = nullptr;
    int colCount_ = kStartColCount;
    int rowCount_ = kStartRowCount;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
};

// The label of column c: the byte 64 + c, modulo 256 (A for column 1).
std::string ColumnLabel(int c);
// Labels the header row and column two past the visible ones, so that a sheet that grows by
// a row or two shows labels at once.
void LabelHeaders(Sheet &sheet);

} // namespace velmor
